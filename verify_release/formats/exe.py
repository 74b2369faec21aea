"""A Windows program (a PE file): its Authenticode signature in the
certificate table, and its version resource. Only a program of the release
is taken: one whose OriginalFilename is a shipped program's name."""
import hashlib
import struct

from . import Inspection, Refused, Signed, program_names
from ..authenticode import split_padding

KIND, WORDS = "exe", "a Windows program"


def is_kind(head):
    return head[:2] == b"MZ"


def signature(data, problems):
    """The signature in a PE file's certificate table, or None; Refused
    when DATA is not a PE file."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise Refused("not a Windows program")
    pe = struct.unpack_from("<I", data, 0x3c)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise Refused("not a Windows program")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10b: 96, 0x20b: 112}.get(magic, 0)
    if directories == optional or struct.unpack_from("<I", data, directories - 4)[0] <= 4:
        raise Refused("not a Windows program")
    offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
    if offset == 0 and size == 0:
        return None
    if offset + size != len(data):
        problems.append("%d bytes after the certificate table" % (len(data) - offset - size)
                        if offset + size < len(data) else "a certificate table past the end of the file")
    table = data[offset:offset + size]
    if len(table) < 8:
        problems.append("a certificate table too short for a signature")
        return None
    length, revision, kind = struct.unpack_from("<IHH", table)
    if revision != 0x200 or kind != 2 or not 8 < length <= size:
        problems.append("a certificate table entry that is not one Authenticode signature")
        return None
    der = split_padding(table[8:], problems)
    if len(der) + 8 > length:
        problems.append("a signature longer than its certificate table entry")
    return der


def version(path):
    """(OriginalFilename, ProductVersion) of the program PATH, or (None, None)."""
    import pefile
    try:
        pe = pefile.PE(path)
        strings = {k: v for info in pe.FileInfo[0] for table in getattr(info, "StringTable", [])
                   for k, v in table.entries.items()}
        return strings[b"OriginalFilename"].decode(), strings[b"ProductVersion"].decode()
    except Exception:  # whatever a hostile file makes pefile raise: no version that it can read
        return None, None


def signed(path, label, name):
    """The Signed of the program PATH."""
    problems = []
    try:
        with open(path, "rb") as file:
            data = file.read()
        der = signature(data, problems)
    except Refused:
        raise
    except Exception:
        return Signed(label, name, path, problems=["what is not a signature that it can read"],
                      words="signed, in a form that it cannot read")
    return Signed(label, name, path, der, problems=problems, digest=hashlib.sha256(data).hexdigest())


def inspect(path, here, bounds, shipped):
    found = Inspection()
    original, product = version(path)
    names = program_names(shipped)
    if original not in names:
        return found
    found.version, found.program = product, names[original]
    found.signed.append(signed(path, "", original))
    return found


def differences(given, rebuilt, here, bounds):
    return []
