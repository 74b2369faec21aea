"""Chains that hold a signer or an authority to every rule, one row each:
a given root that signs or stamps itself, key usages, the lifetime-signing
purpose. Each row makes the program, the roots given (--ca, --tsa-ca) and
expects a status and a verdict line, its bytes identical to what the
sources give (as in test_forgeries)."""
import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509 import ObjectIdentifier
from cryptography.x509.oid import ExtendedKeyUsageOID

import made
from test_forgeries import NOT_VERIFIED, TIME_STAMPING, honest, pki, verdict_of  # noqa: F401 (pki: the fixture)

CODE_SIGNING = (ExtendedKeyUsageOID.CODE_SIGNING,)
LIFETIME_SIGNING = ObjectIdentifier("1.3.6.1.4.1.311.10.3.13")


def root_signs(**certificate):
    """The program signed directly by a self-signed signer of CERTIFICATE's settings, given as the --ca root."""
    def how(p, folder):
        signer = made.certificate(folder, "Signing Root", **certificate)
        return honest(p, folder, "p.exe", signer=signer, chain=[]), made.bundle(folder, "given-ca.pem", signer), \
            p["tsa_roots"]
    return how


def root_stamps(**certificate):
    """The honest program stamped directly by a self-signed authority of CERTIFICATE's settings, the --tsa-ca root."""
    def how(p, folder):
        tsa = made.certificate(folder, "Stamping Root", **certificate)
        return honest(p, folder, "p.exe", tsa=tsa), p["roots"], made.bundle(folder, "given-tsa-ca.pem", tsa)
    return how


def signer_with(**certificate):
    def how(p, folder):
        signer = made.certificate(folder, "Test Signer 2", issuer=p["intermediate"], **certificate)
        return honest(p, folder, "p.exe", signer=signer), p["roots"], p["tsa_roots"]
    return how


def tsa_with(**certificate):
    def how(p, folder):
        settings = {"usages": TIME_STAMPING, "usage_critical": True, **certificate}
        tsa = made.certificate(folder, "Test TSA 2", issuer=p["tsa_root"], **settings)
        return honest(p, folder, "p.exe", tsa=tsa), p["roots"], p["tsa_roots"]
    return how


def weak_intermediate(p, folder):
    """A signer issued by an intermediate CA of RSA-1024."""
    intermediate = made.certificate(folder, "Weak Intermediate", issuer=p["root"], ca=True, usages=(),
                                    private=made.key(1024), since=30 * made.DAY)
    signer = made.certificate(folder, "Signer Under It", issuer=intermediate)
    return honest(p, folder, "p.exe", signer=signer, chain=[intermediate]), p["roots"], p["tsa_roots"]


def issuer_for_signing_only(p, folder):
    """A signer issued by an intermediate CA whose key usage is digitalSignature alone."""
    intermediate = made.certificate(folder, "Signing-only Intermediate", issuer=p["root"], ca=True, usages=(),
                                    key_usage=("digital_signature",), since=30 * made.DAY)
    signer = made.certificate(folder, "Signer Under It", issuer=intermediate)
    return honest(p, folder, "p.exe", signer=signer, chain=[intermediate]), p["roots"], p["tsa_roots"]


def lifetime_signer_expired(p, folder):
    """Expired 5 days ago, with the lifetime-signing purpose, and time-stamped
    7 days ago while it was valid (by an authority valid then)."""
    signer = made.certificate(folder, "Lifetime Signer", issuer=p["intermediate"], expired=True,
                              usages=CODE_SIGNING + (LIFETIME_SIGNING,))
    tsa = made.certificate(folder, "Test TSA", issuer=p["tsa_root"], usages=TIME_STAMPING, usage_critical=True,
                           since=10 * made.DAY)
    program = made.signed_program(folder, "p.exe", signer, [p["intermediate"]])
    signature = made.time_stamp(made.signature_of(program), tsa, when=made.NOW - 7 * made.DAY)
    return made.attached(signature, program, program + ".stamped"), p["roots"], p["tsa_roots"]


CA, CODE, STAMP = "a CA certificate as its signer: ", "a certificate without the code-signing purpose: ", \
    "a certificate without the time-stamping purpose: "
USAGE = "a key usage that is not for signing: "
NOT_CRITICAL = "a certificate whose time-stamping purpose is not critical and alone: "
# name | how the program and its roots are made | expected status | expected line, after "p.exe: "
ROWS = [
    ("a root CA without purposes signs", root_signs(ca=True, usages=()), 3,
     NOT_VERIFIED + CA + "/CN=Signing Root; " + CODE + "/CN=Signing Root; " + USAGE + "/CN=Signing Root"),
    ("a root that is a CA, for code signing, signs", root_signs(ca=True), 3,
     NOT_VERIFIED + CA + "/CN=Signing Root; " + USAGE + "/CN=Signing Root"),
    ("a root of RSA-1024 signs", root_signs(private=made.key(1024)), 3,
     NOT_VERIFIED + "RSA-1024 key: /CN=Signing Root"),
    ("a root signed with SHA-1 signs", root_signs(digest=hashes.SHA1), 3,
     NOT_VERIFIED + "SHA-1 certificate signature: /CN=Signing Root"),
    ("a root signed with SHA3-256 signs", root_signs(digest=hashes.SHA3_256), 3,
     NOT_VERIFIED + "UNKNOWN certificate signature: /CN=Signing Root"),
    ("a TSA root CA stamps", root_stamps(ca=True, usages=()), 3,
     NOT_VERIFIED + "the time stamp: " + CA + "/CN=Stamping Root; the time stamp: " + STAMP + "/CN=Stamping Root; "
     "the time stamp: " + USAGE + "/CN=Stamping Root"),
    ("a root without the time-stamping purpose stamps", root_stamps(usages=()), 3,
     NOT_VERIFIED + "the time stamp: " + STAMP + "/CN=Stamping Root"),
    ("a root of RSA-1024 stamps", root_stamps(private=made.key(1024), usages=TIME_STAMPING, usage_critical=True), 3,
     NOT_VERIFIED + "the time stamp: RSA-1024 key: /CN=Stamping Root"),
    ("a root for time stamping stamps", root_stamps(usages=TIME_STAMPING, usage_critical=True), 0,
     "identical to what the sources give"),
    ("a signer for key encipherment only", signer_with(key_usage=("key_encipherment",)), 3,
     NOT_VERIFIED + USAGE + "/CN=Test Signer 2"),
    ("a signer for issuing only", signer_with(key_usage=("key_cert_sign",)), 3,
     NOT_VERIFIED + USAGE + "/CN=Test Signer 2"),
    ("a signer for signing and key encipherment", signer_with(key_usage=("digital_signature", "key_encipherment")), 0,
     "identical to what the sources give"),
    ("an EC P-224 signer", signer_with(private=made.key(curve=ec.SECP224R1())), 3,
     NOT_VERIFIED + "EC-224 key: /CN=Test Signer 2"),
    ("an EC P-256 signer", signer_with(private=made.key(curve=ec.SECP256R1())), 0,
     "identical to what the sources give"),
    ("a signer under an intermediate of RSA-1024", weak_intermediate, 3,
     NOT_VERIFIED + "RSA-1024 key: /CN=Weak Intermediate"),
    ("an authority whose time-stamping purpose is not critical", tsa_with(usage_critical=False), 3,
     NOT_VERIFIED + "the time stamp: " + NOT_CRITICAL + "/CN=Test TSA 2"),
    ("an authority for time stamping and code signing", tsa_with(usages=TIME_STAMPING + CODE_SIGNING), 3,
     NOT_VERIFIED + "the time stamp: " + NOT_CRITICAL + "/CN=Test TSA 2"),
    ("an authority for signing and key encipherment", tsa_with(key_usage=("digital_signature", "key_encipherment")), 3,
     NOT_VERIFIED + "the time stamp: " + USAGE + "/CN=Test TSA 2"),
    ("an authority for issuing only", tsa_with(key_usage=("key_cert_sign",)), 3,
     NOT_VERIFIED + "the time stamp: " + USAGE + "/CN=Test TSA 2"),
    ("an authority for key encipherment only", tsa_with(key_usage=("key_encipherment",)), 3,
     NOT_VERIFIED + "the time stamp: " + USAGE + "/CN=Test TSA 2"),
    ("an authority for signing and non-repudiation", tsa_with(key_usage=("digital_signature", "content_commitment")), 0,
     "identical to what the sources give"),
    ("an issuer whose key usage does not allow issuing", issuer_for_signing_only, 3,
     NOT_VERIFIED + "the signer's chain: invalid CA certificate; an issuer whose key usage does not allow issuing: "
     "/CN=Signing-only Intermediate"),
    ("a lifetime signer, expired, stamped while valid", lifetime_signer_expired, 3,
     NOT_VERIFIED + "a certificate for lifetime signing, not valid now: /CN=Lifetime Signer"),
]


@pytest.mark.parametrize("name, how, status, line", ROWS, ids=[row[0] for row in ROWS])
def test_chain(pki, tmp_path, name, how, status, line):
    folder = str(tmp_path)
    program, ca, tsa_ca = how(pki, folder)
    actual_status, actual_line, words = verdict_of(program, folder, ca, tsa_ca)
    assert (actual_status, actual_line) == (status, "p.exe: " + line), \
        "\n  expected: %s p.exe: %s\n  actual:   %s %s\n  words:    %s" % (status, line, actual_status, actual_line,
                                                                        words)


def lists_under(p, folder, root):
    """A chain under ROOT, given as the only root; each issuer's list given, the root's too."""
    intermediate = made.certificate(folder, "Its Intermediate", issuer=root, ca=True, usages=(), since=30 * made.DAY)
    signer = made.certificate(folder, "Its Signer", issuer=intermediate)
    program = honest(p, folder, "p.exe", signer=signer, chain=[intermediate])
    crl = [made.revocation_list(folder, "intermediate.crl", intermediate), made.revocation_list(folder, "root.crl", root),
           made.revocation_list(folder, "tsa-root.crl", p["tsa_root"])]
    return program, made.bundle(folder, "given-ca.pem", root), p["tsa_roots"], crl


def lists_of_a_root_that_may_not_sign_them(p, folder):
    """Lists under a root whose key usage allows issuing certificates but not lists."""
    return lists_under(p, folder, made.certificate(folder, "No-CRL Root", ca=True, usages=(), key_usage=("key_cert_sign",),
                                                   since=30 * made.DAY))


def lists_of_a_weak_root(p, folder):
    """Lists under a root of RSA-1024, which signs the intermediate's list."""
    return lists_under(p, folder, made.certificate(folder, "Weak Root", ca=True, usages=(), private=made.key(1024),
                                                   since=30 * made.DAY))


# name | how the program, its roots and the lists given are made | what its signatures' words hold
REVOCATION_ROWS = [
    ("a list whose issuer may not sign lists", lists_of_a_root_that_may_not_sign_them,
     "verified to /CN=No-CRL Root; revocation of /CN=Its Intermediate not checked), time-stamped "),
    ("a list whose issuer's key is RSA-1024", lists_of_a_weak_root,
     "verified to /CN=Weak Root; revocation of /CN=Its Intermediate not checked), time-stamped "),
]


@pytest.mark.parametrize("name, how, held", REVOCATION_ROWS, ids=[row[0] for row in REVOCATION_ROWS])
def test_revocation_lists(pki, tmp_path, name, how, held):
    folder = str(tmp_path)
    program, ca, tsa_ca, crl = how(pki, folder)
    status, line, words = verdict_of(program, folder, ca, tsa_ca, crl)
    assert (status, held in words) == (0, True), "\n  expected: 0 ...%s...\n  actual:   %s %s" % (held, status, words)
