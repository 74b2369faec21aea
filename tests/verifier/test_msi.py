"""A package's signature stream, read with olefile only within the bounds:
on small compound files that the test makes."""
import os

import pytest

import made
from verify_release.formats import msi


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
