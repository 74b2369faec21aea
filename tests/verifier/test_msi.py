"""A package's signature stream, read with olefile only within the bounds,
and its cabinets, unpacked only within them: on small compound files that
the test makes."""
import os
import struct

import pytest

import made
from verify_release.formats import Over, msi


def test_the_signature_is_read_with_what_follows_it(tmp_path):
    der = bytes.fromhex("3003020101")  # a DER element, then zero padding to 4096 bytes
    path = made.package(os.path.join(str(tmp_path), "given.msi"), "DigitalSignature", der + bytes(4091))
    signed = msi.own_signed(path, "given.msi", 1 << 20)
    assert (signed.der, signed.problems, signed.words) == (der, ["4091 bytes after the signature"], None)


# how the stream is changed | the words
ROWS = [
    ({"claimed": 0xFFFFFFFF}, "a package whose DigitalSignature stream claims 4294967295 bytes, more than the 5632 "
                              "that it can hold"),
    ({"claimed": 4608, "next_sector": 2}, "a package whose DigitalSignature stream's sectors loop"),
]


@pytest.mark.parametrize("changed, words", ROWS, ids=["claims", "loop"])
def test_a_stream_that_is_not_read(tmp_path, changed, words):
    path = made.package(os.path.join(str(tmp_path), "given.msi"), "DigitalSignature", bytes(4096), **changed)
    signed = msi.own_signed(path, "given.msi", 1 << 20)
    assert (signed.words, signed.problems) == ("signed, in a form that it cannot read", [words])


def cabinet(count, size):
    """A cabinet of COUNT file entries of SIZE bytes each, all pointing at its one data block."""
    entries = b"".join(struct.pack("<IIHHHH", size, 0, 0, 0, 0, 0) + b"f%d\0" % n for n in range(count))
    header = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, 0, 0, 36 + 8, 0, 3, 1, 1, count, 0, 0, 0)
    folder = struct.pack("<IHH", 36 + 8 + len(entries), 1, 0)
    return header + folder + entries + struct.pack("<IHH", 0, 23, 23) + bytes(23)


# the cabinet | the words: unpacking never starts
ROWS = [
    (cabinet(3, 1 << 19), "it unpacks to more than 1048576 bytes"),  # three entries of one range: 23 bytes
    (cabinet(9, 1), "it holds more than 8 files"),
]


@pytest.mark.parametrize("data, words", ROWS, ids=["bytes", "entries"])
def test_a_cabinet_over_the_bounds_is_not_unpacked(tmp_path, data, words):
    path = made.package(os.path.join(str(tmp_path), "given.msi"), "\u4840\u3c3b\u4831",
                        data + bytes(max(0, 4096 - len(data))), prefix="")  # a name of the _Streams table
    folder = os.path.join(str(tmp_path), "given")
    with pytest.raises(Over) as raised:
        msi.unpack(path, folder, {"max_entries": 8, "max_bytes": 1 << 20})
    assert (str(raised.value), os.path.exists(folder)) == (words, False)
