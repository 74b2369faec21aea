"""A Windows Installer package: an OLE compound file. Its signature streams
are read with olefile, only when a stream claims no more than the limit and
the package's own size and its sectors do not loop (olefile follows a loop).
msiinfo and msiextract, run under the limits, read its tables and unpack it;
the signed programs inside are those that packaging/shipped-files.txt marks
signed for the package."""
import hashlib
import os
import struct

from . import Inspection, Over, Refused, Signed, signed_programs
from . import exe
from .. import limits
from ..authenticode import split_padding
from ..text import escape

KIND, WORDS = "msi", "a Windows Installer package"
SIGNATURE, DSE = "\x05DigitalSignature", "\x05MsiDigitalSignatureEx"


def is_kind(head):
    return head == bytes.fromhex("d0cf11e0a1b11ae1")


def _chain_checked(fat, start, size, sector_size, what):
    seen = set()
    sector = start
    for _ in range((size + sector_size - 1) // sector_size):
        if sector in seen:
            raise Refused("a package whose %s stream's sectors loop" % what)
        if not 0 <= sector < len(fat):
            raise Refused("a package whose %s stream's sectors lie outside it" % what)
        seen.add(sector)
        sector = fat[sector]


def stream_bytes(package, name, limit):
    """The stream NAME of PACKAGE, an olefile.OleFileIO, read only when it
    claims at most LIMIT bytes and its sectors do not loop."""
    what = name.lstrip("\x05")
    entry = package.direntries[package._find(name)]
    small = entry.size < package.minisectorcutoff
    for size in (entry.size, package.root.size if small else 0):
        if size > limit:
            raise Refused("a package whose %s stream claims %d bytes, more than the %d that it can hold"
                          % (what, size, limit))
    if small:
        _chain_checked(package.fat, package.root.isectStart, package.root.size, package.sectorsize, "mini")
        _chain_checked(package.fat, package.minifatsect, package.num_mini_fat_sectors * package.sectorsize,
                       package.sectorsize, "mini table")
        package.loadminifat()
        _chain_checked(package.minifat, entry.isectStart, entry.size, package.minisectorsize, what)
    else:
        _chain_checked(package.fat, entry.isectStart, entry.size, package.sectorsize, what)
    return package.openstream(name).read()


def own_signed(path, name, max_bytes):
    import olefile
    problems = []
    try:
        with open(path, "rb") as file:
            data = file.read(max_bytes + 1)  # read once: the signature and its digest are of the same bytes
        package = olefile.OleFileIO(data, raise_defects=olefile.DEFECT_INCORRECT)
        limit = min(max_bytes, len(data))
        der = dse = None
        if package.exists(SIGNATURE):
            der = split_padding(stream_bytes(package, SIGNATURE, limit), problems)
        if package.exists(DSE):
            dse = stream_bytes(package, DSE, limit)
    except Refused as refused:
        return Signed("", name, path, problems=[str(refused)], words="signed, in a form that it cannot read")
    except Exception:  # whatever a hostile package makes olefile raise
        return Signed("", name, path, problems=["what is not a signature that it can read"],
                      words="signed, in a form that it cannot read")
    return Signed("", name, path, der, dse, problems, digest=hashlib.sha256(data).hexdigest())


def _property(path, name):
    status, out, _ = limits.run(["msiinfo", "export", path, "Property"], limits.SECONDS["tool"])
    for line in out.decode("utf-8", "replace").replace("\r", "").splitlines():
        fields = line.split("\t")
        if status == 0 and len(fields) >= 2 and fields[0] == name:
            return fields[1]
    return None


def cabinet_sizes(data):
    """(entries, bytes) that the cabinet DATA unpacks to, from its header and
    its file entries (CFHEADER, CFFILE): what msiextract writes, whatever
    the compressed data holds; each entry may point at the same range."""
    if len(data) < 36 or data[:4] != b"MSCF":
        return 0, 0
    files_at, = struct.unpack_from("<I", data, 16)
    count, = struct.unpack_from("<H", data, 28)
    total = 0
    for _ in range(count):
        if files_at + 16 > len(data):
            raise Refused("a package whose cabinet's file entries lie outside it")
        total += struct.unpack_from("<I", data, files_at)[0]
        end = data.find(b"\0", files_at + 16)
        if end < 0:
            raise Refused("a package whose cabinet's file entries lie outside it")
        files_at = end + 1
    return count, total


def unpacked_sizes(path, max_bytes):
    """(entries, bytes) that the cabinets in the package PATH unpack to, read
    with olefile within the bounds of stream_bytes: every stream that is a
    cabinet counts, whichever table names it. Streams named \\x05... (the
    summary, the signatures, read on their own) are property sets and
    signatures, never a cabinet: the _Streams table's names are encoded
    above U+3800."""
    import olefile
    with open(path, "rb") as file:
        data = file.read(max_bytes + 1)
    try:
        package = olefile.OleFileIO(data, raise_defects=olefile.DEFECT_INCORRECT)
        streams = ["/".join(entry) for entry in package.listdir(streams=True, storages=False)
                   if not entry[-1].startswith("\x05")]
        found = [cabinet_sizes(stream_bytes(package, name, min(max_bytes, len(data)))) for name in streams]
    except Refused:
        raise
    except Exception:  # whatever a hostile package makes olefile raise
        raise Refused("not a package whose cabinets it can read")
    return sum(entries for entries, _ in found), sum(size for _, size in found)


def unpack(path, folder, bounds):
    """The files of the package PATH, unpacked into FOLDER; Over, before
    anything is written, when its cabinets would unpack to more than the
    bounds (msiextract unpacks every entry of a cabinet, the File table's or
    not)."""
    status, out, _ = limits.run(["msiinfo", "export", path, "File"], limits.SECONDS["tool"])
    files = max(0, len(out.splitlines()) - 3)  # after the header's three lines
    entries, total = unpacked_sizes(path, bounds["max_bytes"])
    if max(files, entries) > bounds["max_entries"]:
        raise Over("it holds more than %d files" % bounds["max_entries"])
    if total > bounds["max_bytes"]:
        raise Over("it unpacks to more than %d bytes" % bounds["max_bytes"])
    os.makedirs(folder, exist_ok=True)
    status, _, _ = limits.run(["msiextract", "-C", folder, path], limits.SECONDS["tool"])
    if status != 0:
        raise Over("msiextract cannot unpack it, or it unpacks to more than %d bytes" % bounds["max_bytes"])
    total = sum(os.lstat(os.path.join(top, name)).st_size for top, _, names in os.walk(folder) for name in names)
    if total > bounds["max_bytes"]:
        raise Over("it unpacks to more than %d bytes" % bounds["max_bytes"])


def _find(folder, name):
    for top, _, names in sorted(os.walk(folder)):
        if os.path.basename(name) in names and os.path.join(top, os.path.basename(name)).endswith(name):
            return os.path.join(top, os.path.basename(name))
    return None


def inspect(path, here, bounds, shipped):
    found = Inspection()
    if _property(path, "ProductName") != "tokendisk":
        return found
    given = os.path.join(here, "given")
    unpack(path, given, bounds)
    inner = []
    for name in signed_programs(shipped, "msi"):
        program = _find(given, name)
        if program and exe.version(program)[0] == os.path.basename(name):
            inner.append(exe.signed(program, "%s inside" % name, os.path.basename(name)))
    if not inner:
        return found
    found.version = _property(path, "ProductVersion")
    found.signed = [own_signed(path, bounds["msi_name"], bounds["max_bytes"])] + inner
    return found


def differences(given, rebuilt, here, bounds):
    """The files inside that differ, by name (the package given is unpacked in HERE/given)."""
    given_folder, rebuilt_folder = os.path.join(here, "given"), os.path.join(here, "rebuilt-contents")
    unpack(rebuilt, rebuilt_folder, bounds)

    def files(folder):
        return {os.path.relpath(os.path.join(top, name), folder) for top, _, names in os.walk(folder) for name in names}
    names = []
    for relative in sorted(files(given_folder) | files(rebuilt_folder)):
        one, other = os.path.join(given_folder, relative), os.path.join(rebuilt_folder, relative)
        if not (os.path.isfile(one) and os.path.isfile(other)) or open(one, "rb").read() != open(other, "rb").read():
            names.append(escape(os.path.basename(relative)))
    return names
