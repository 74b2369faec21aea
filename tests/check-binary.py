"""Reads a built program back with pefile and checks what the file itself carries.

    check-binary.py EXE VERSION IMPORTS MAX_BYTES SUBSYSTEM [TEXT_THAT_MUST_NOT_APPEAR...]

IMPORTS: the DLLs it may import, all of them, apart by commas; MAX_BYTES: its
largest size, or - for none; SUBSYSTEM: console, or windows for a program
that opens no console window (the PE header's field, which decides that and
which Wine does not show). Its version information names it after EXE's
file name (tokendisk-logon for tokendisk-logon.exe).
"""
import os
import sys

import pefile

exe, version, allowed_imports, max_bytes, subsystem, *absent = sys.argv[1:]
file_name = os.path.basename(exe)
allowed_imports = sorted(allowed_imports.split(","))
failures = 0


def check(what, ok, actual=None, expected=None):
    global failures
    if ok:
        print("ok:", what)
        return
    failures += 1
    print("FAIL:", what)
    if expected is not None or actual is not None:
        print("  expected: %s\n  actual:   %s" % (expected, actual))


pe = pefile.PE(exe)
header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
check("PE32 for i386", header.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]
      and optional.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE, (hex(header.Machine), hex(optional.Magic)))
subsystems = {"console": "IMAGE_SUBSYSTEM_WINDOWS_CUI", "windows": "IMAGE_SUBSYSTEM_WINDOWS_GUI"}
check("%s subsystem" % subsystem, optional.Subsystem == pefile.SUBSYSTEM_TYPE[subsystems[subsystem]],
      optional.Subsystem, pefile.SUBSYSTEM_TYPE[subsystems[subsystem]])
imports = sorted(entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
check("imports only %s" % ", ".join(allowed_imports), imports == allowed_imports, imports, allowed_imports)
check("DYNAMIC_BASE (ASLR)", optional.IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE)
check("NX_COMPAT (DEP)", optional.IMAGE_DLLCHARACTERISTICS_NX_COMPAT)
check("no time stamp in the PE header", header.TimeDateStamp == 0, header.TimeDateStamp, 0)

# Resources: type -> name -> the data of each language.
resources = {}
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
    for name in kind.directory.entries:
        for language in name.directory.entries:
            data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
            resources.setdefault(kind.id, {}).setdefault(name.id, []).append(data)
manifests = resources.get(pefile.RESOURCE_TYPE["RT_MANIFEST"], {})
count = sum(len(languages) for languages in manifests.values())
check("exactly one manifest", count == 1, count, 1)
check("the manifest is resource 1", list(manifests) == [1], list(manifests), [1])
manifest = b"".join(manifests.get(1, []))
check("manifest asks for asInvoker without UI access",
      b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' in manifest)

numbers = [int(part) for part in version.split(".")] + [0]
for field in ("FileVersion", "ProductVersion"):
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    high, low = getattr(fixed, field + "MS", 0), getattr(fixed, field + "LS", 0)
    actual = [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF]
    check("fixed %s %s.0" % (field, version), actual == numbers, actual, numbers)
strings = {}
for info in getattr(pe, "FileInfo", [[]])[0]:
    for table in getattr(info, "StringTable", []):
        strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
for key, expected in (("FileVersion", version), ("ProductVersion", version),
                      ("OriginalFilename", file_name), ("InternalName", os.path.splitext(file_name)[0]),
                      ("ProductName", "tokendisk")):
    check("version information %s=%s" % (key, expected), strings.get(key) == expected, strings.get(key), expected)
check("version information has a FileDescription", strings.get("FileDescription"))

size = os.path.getsize(exe)
if max_bytes != "-":
    check("at most %s bytes (%d bytes)" % (max_bytes, size), size <= int(max_bytes))
content = open(exe, "rb").read()
for text in absent:
    check('does not contain "%s"' % text, text.encode() not in content)

sys.exit(1 if failures else 0)
