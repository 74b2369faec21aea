"""Makes a Windows Installer package's summary information depend only on the
package: its created and saved times become EPOCH, and its package code (the
"revision number") a UUID derived from the whole package, so that identical
packages share it and packages that differ in any byte never do.

    pin-msi-summary.py PACKAGE.msi EPOCH NAMESPACE_UUID

wixl writes the clock's time and a random package code; both are rewritten in
place, at the same size.
"""
import hashlib
import struct
import sys
import uuid

try:
    import olefile
except ImportError:
    sys.exit("python3-olefile is not installed (apt-get install python3-olefile)")

STREAM = "\x05SummaryInformation"
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
PLACEHOLDER = b"{00000000-0000-0000-0000-000000000000}"

package, epoch, namespace = sys.argv[1], int(sys.argv[2]), uuid.UUID(sys.argv[3])


def property_offsets(data):
    """The offset of each property's value in a one-section property set."""
    (section,) = struct.unpack_from("<I", data, 44)
    _, count = struct.unpack_from("<II", data, section)
    offsets = {}
    for index in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * index)
        offsets[pid] = section + offset
    return offsets


def pinned(data, code):
    data = bytearray(data)
    offsets = property_offsets(data)
    filetime = (epoch + 11644473600) * 10**7  # 100 ns since 1601-01-01
    for pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM):
        at = offsets[pid]
        assert struct.unpack_from("<I", data, at)[0] == VT_FILETIME
        struct.pack_into("<Q", data, at + 4, filetime)
    at = offsets[PID_REVNUMBER]
    kind, length = struct.unpack_from("<II", data, at)
    assert kind == VT_LPSTR and length == len(code) + 1, "the package code is not a {GUID}"
    data[at + 8:at + 8 + len(code)] = code
    return bytes(data)


with olefile.OleFileIO(package, write_mode=True) as ole:
    ole.write_stream(STREAM, pinned(ole.openstream(STREAM).read(), PLACEHOLDER))
with open(package, "rb") as content:
    digest = hashlib.sha256(content.read()).hexdigest()
code = ("{%s}" % uuid.uuid5(namespace, digest)).upper().encode()
with olefile.OleFileIO(package, write_mode=True) as ole:
    ole.write_stream(STREAM, pinned(ole.openstream(STREAM).read(), code))
