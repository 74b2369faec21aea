"""Roots and revocation lists: PEM or DER, bounded; an error names the file."""
import os

import pytest
from cryptography.hazmat.primitives import serialization

import made
from verify_release import limits, trust


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    return made.certificate(str(tmp_path_factory.mktemp("roots")), "Some Root", ca=True, usages=())


def written(tmp_path, name, data):
    path = os.path.join(str(tmp_path), name)
    with open(path, "wb") as file:
        file.write(data)
    return path


def test_der_root_is_written_as_pem(root, tmp_path):
    der = written(tmp_path, "root.der", root.der)
    out = trust.bundle([der], "CERTIFICATE", os.path.join(str(tmp_path), "bundle.pem"))
    assert [c.dump() for c in trust.load_bundle(out)] == [root.der]


def test_der_revocation_list(root, tmp_path):
    pem = made.revocation_list(str(tmp_path), "root.crl", root)
    from cryptography import x509
    der = written(tmp_path, "root.crl.der", x509.load_pem_x509_crl(open(pem, "rb").read())
                  .public_bytes(serialization.Encoding.DER))
    trust.bundle([der, pem], "X509 CRL", os.path.join(str(tmp_path), "crl.pem"))


# what the file holds | the error, after its name
ROWS = [
    ("not a certificate\n", " holds no certificate to verify a chain to"),
    (b"", " holds no certificate to verify a chain to"),
    ("-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n", " holds no certificate to verify a chain to"),
    ("a list", " holds no certificate to verify a chain to"),
    ("many", " holds more than %d items" % limits.MAX_ROOTS),
    ("huge", " is more than %d bytes, more than roots or revocation lists need" % limits.MAX_ROOTS_BYTES),
]


@pytest.mark.parametrize("content, error", ROWS, ids=["text", "empty", "an empty SEQUENCE as PEM",
                                                       "a revocation list as PEM", "many", "huge"])
def test_roots_that_cannot_be_used(root, tmp_path, content, error):
    pem = open(root.cert_pem, "rb").read()
    making = {"many": lambda: pem * (limits.MAX_ROOTS + 1), "huge": lambda: pem * (limits.MAX_ROOTS_BYTES // len(pem) + 1),
              "a list": lambda: open(made.revocation_list(str(tmp_path), "root.crl", root), "rb").read()}
    data = making[content]() if content in making else content if isinstance(content, bytes) else content.encode()
    path = written(tmp_path, "given.pem", data)
    with pytest.raises(trust.RootsError) as raised:
        trust.bundle([path], "CERTIFICATE", os.path.join(str(tmp_path), "out.pem"))
    assert str(raised.value) == path + error
