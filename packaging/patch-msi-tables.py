"""Writes into a Windows Installer package built by wixl what wixl cannot
write. Each table is exported with msiinfo, edited, and imported again with
msibuild, which replaces it:

- File: the Version of each PROGRAM (tokendisk.exe, tokendisk-logon.exe, ...),
  from the version information of the staged (and possibly signed) file that
  the package holds, so that Windows Installer's file versioning rules
  apply: a newer copy found in the folder is kept. wixl leaves it empty, and
  drops File/@DefaultVersion (with a warning, which fails the release);
- Upgrade: a row that finds an installed product of this very version,
  minimum and maximum inclusive (attributes 768), so that another build of
  the version replaces it, as one of a lower version is. wixl drops
  UpgradeVersion/@IncludeMaximum without a word (attributes 256), so
  check-package-tables.sh reads the rows back;
- Property: the ProductCode, until then {00000000-0000-0000-0000-000000000000},
  becomes a UUID derived, in the UpgradeCode's namespace, from every stream of
  the package, its summary information too: each different build is a
  product of its own, and identical builds share it. Packages that differ
  only there (in their time, which the cabinet keeps to two seconds, or in
  the msitools that made them) would otherwise share a ProductCode under two
  package codes, which Windows Installer refuses to install over each other.

    patch-msi-tables.py PACKAGE.msi MSIINFO MSIBUILD PROGRAM.exe...

The same package gives the same bytes. pin-msi-summary.py must have pinned
the summary information's clock times and random package code before, and
derives the package code of the result after.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import uuid

try:
    import olefile
    import pefile
except ImportError:
    sys.exit("python3-olefile and python3-pefile are needed (apt-get install python3-olefile python3-pefile)")

package, msiinfo, msibuild, *programs = sys.argv[1:]
PLACEHOLDER = "{00000000-0000-0000-0000-000000000000}"
work = tempfile.mkdtemp()


def export(table):
    """The table's column names, its two other header lines, and its rows as
    lists of fields."""
    text = subprocess.run([msiinfo, "export", package, table], check=True, capture_output=True).stdout
    lines = text.decode().split("\r\n")
    assert lines[-1] == "", "msiinfo's export of %s does not end in a line end" % table
    return lines[0].split("\t"), lines[1:3], [line.split("\t") for line in lines[3:-1]]


def import_(table, columns, header, rows):
    idt = os.path.join(work, table + ".idt")
    with open(idt, "wb") as out:
        out.write("".join(line + "\r\n" for line in ["\t".join(columns)] + header +
                          ["\t".join(row) for row in rows]).encode())
    subprocess.run([msibuild, package, "-i", idt], check=True)
    os.remove(idt)


def file_version(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    fixed = pe.VS_FIXEDFILEINFO[0]
    high, low = fixed.FileVersionMS, fixed.FileVersionLS
    return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)


columns, header, rows = export("Property")
properties = dict(row[:2] for row in rows)
assert properties["ProductCode"] == PLACEHOLDER, "wixl was not given the placeholder ProductCode"
version, upgrade_code = properties["ProductVersion"], properties["UpgradeCode"]

columns, header, rows = export("File")
name, version_column = columns.index("FileName"), columns.index("Version")
assert programs, "no program given"
for program in programs:
    matches = [row for row in rows if row[name] == os.path.basename(program)]
    assert len(matches) == 1, "the package holds no %s" % os.path.basename(program)
    matches[0][version_column] = file_version(program)
import_("File", columns, header, rows)

columns, header, rows = export("Upgrade")
same_version = dict(UpgradeCode=upgrade_code, VersionMin=version, VersionMax=version, Language="",
                    Attributes="768", Remove="", ActionProperty="WIX_UPGRADE_DETECTED")
assert any(row[columns.index("ActionProperty")] == "WIX_UPGRADE_DETECTED" for row in rows), \
    "wixl wrote no upgrade row"
rows.append([same_version[column] for column in columns])
import_("Upgrade", columns, header, rows)

content = hashlib.sha256()
with olefile.OleFileIO(package) as ole:
    for stream in sorted(ole.listdir(streams=True, storages=False)):
        data = ole.openstream(stream).read()
        content.update(b"%s %d\n" % ("/".join(stream).encode("utf-8", "surrogatepass"), len(data)))
        content.update(data)
product_code = ("{%s}" % uuid.uuid5(uuid.UUID(upgrade_code), content.hexdigest())).upper()
columns, header, rows = export("Property")
for row in rows:
    if row[0] == "ProductCode":
        row[1] = product_code
import_("Property", columns, header, rows)
os.rmdir(work)
