"""Certificates: that every certificate a signature carries is unchanged,
and the rules of each chain.

Each chain is the one walk up the issuers (verify_release.cms.walk): from
the certificate whose key signed, link by link to the carried certificate
(else the given root, --ca or --tsa-ca) whose subject is the last one's
issuer and whose key verifies its signature, to a certificate byte-identical
to a given root (only that counts as the root), a self-issued one, or one
whose issuer is nowhere to be found. Every rule reads that walk.

Every certificate carried, the time stamp's too, has an outer signature
algorithm (which its signature does not cover) byte-identical to the one in
its signed part, and of the plain form (no parameters, or NULL; RSASSA-PSS,
whose parameters are signed as well, aside), and a serial number of at
most MAX_SERIAL_OCTETS (limits.py); else it is a problem (DIFFERS), on a
copy of a root too. It is a given root, or a link of a walk verified under its issuer's key; else, where
the walk stopped, one whose issuer is known but whose signature fails was
changed after issuing: a problem (DIFFERS); one whose issuer is nowhere to
be found cannot be checked: a reason (NOT VERIFIED). OpenSSL, which builds
its chain through a trusted copy of a certificate, never looks at the
carried one, hence this.

The rules of each chain, and each reason's words, are written once, as
RELEASING.md's list "The certificate rules"; tests/verifier/test_rules.py
holds the reasons given here to it. Their bounds are in limits.py.
"""
import datetime

from . import limits
from .cms import HASHES, issued, issuer_in, plain, same_name, subject
from .der import bounded, read_bytes

WEAK_HASHES = {"md2", "md5", "sha1", "sha224"}
PURPOSE_WORDS = {"code_signing": "code-signing", "time_stamping": "time-stamping"}
# The key usages that a signing certificate may have, digitalSignature among
# them: a time-stamp authority's may add nonRepudiation (RFC 3161 2.3 allows
# it), a signer's anything.
SIGNING_KEY_USAGES = {"code_signing": {"digital_signature", "non_repudiation", "key_encipherment", "data_encipherment",
                                       "key_agreement", "key_cert_sign", "crl_sign", "encipher_only", "decipher_only"},
                      "time_stamping": {"digital_signature", "non_repudiation"}}
# Windows' lifetime-signing purpose: a time stamp does not extend the
# certificate's validity, so it is checked at the present time.
LIFETIME_SIGNING = "microsoft_lifetime_signing"


def carried(certificates, chains, roots):
    """(problems, reasons) for CERTIFICATES (x509.Certificate) of one
    SignedData, whose CHAINS are the walks (cms.walk) that its signers'
    certificates begin, under ROOTS."""
    problems, reasons = [], []
    root_ders = {read_bytes(root) for root in roots}
    # Every link below a chain's top was verified by the walk under its issuer's key.
    verified = [c for chain, _ in chains for c in chain[:-1]]
    for certificate in certificates:
        outer, signed = certificate["signature_algorithm"], certificate["tbs_certificate"]["signature"]
        if read_bytes(outer) != read_bytes(signed) or not (plain(outer) or outer["algorithm"].native == "rsassa_pss"):
            problems.append("a certificate whose unsigned signature algorithm is not the one it signs, as signing "
                            "writes it: %s" % subject(certificate.subject))
            continue
        bounded(certificate.serial_number, limits.MAX_SERIAL_OCTETS, "a certificate with a serial number", problems)
        if read_bytes(certificate) in root_ders or any(certificate is c for c in verified):
            continue
        # The top of a walk, or a certificate on none: the step of the walk again, to say why it stopped.
        if issuer_in(certificate, list(certificates) + list(roots)) is not None:
            continue
        issuers = [c for c in list(certificates) + list(roots) if same_name(c.subject, certificate.issuer)]
        name = subject(certificate.subject)
        if not issuers:
            reasons.append("no root to check %s, issued by %s" % (name, subject(certificate.issuer)))
        elif all(issued(certificate, issuer) is None for issuer in issuers):
            problems.append("a certificate whose signature it cannot check: %s" % name)
        else:
            problems.append("a certificate whose signature does not verify: %s" % name)
    return problems, reasons


def key_words(certificate):
    """'RSA-1024 key' and the like for a key too weak, or None."""
    key = certificate.public_key
    algorithm = key.algorithm
    if algorithm == "rsa":
        bits = key.bit_size
        return "RSA-%d key" % bits if bits < limits.MIN_RSA_BITS else None
    if algorithm == "ec":
        bits = key.bit_size
        return "EC-%d key" % bits if bits < limits.MIN_EC_BITS else None
    return "%s key" % algorithm.upper()


def _hash_of(certificate):
    try:
        return certificate["signature_algorithm"].hash_algo
    except ValueError:
        return None


def _is_ca(certificate):
    constraints = certificate.basic_constraints_value
    return bool(constraints and constraints["ca"].native)


def _critical(certificate, extension):
    return any(found["extn_id"].native == extension and found["critical"].native
               for found in certificate["tbs_certificate"]["extensions"] or [])


def _strength(certificate, what, name):
    """Reasons against CERTIFICATE's key and its own signature's hash."""
    reasons = []
    weak = key_words(certificate)
    if weak:
        reasons.append("%s%s: %s" % (what, weak, name))
    hash_name = _hash_of(certificate)
    if hash_name in WEAK_HASHES or hash_name not in HASHES | {"sha224"}:
        reasons.append("%s%s certificate signature: %s" % (what, (hash_name or "unknown").upper().replace("SHA", "SHA-"),
                                                          name))
    return reasons


def _signer_rules(certificate, purpose, what, name, now):
    """Reasons against CERTIFICATE as the one whose key signs, a root or not."""
    reasons = _strength(certificate, what, name)
    usages = certificate.extended_key_usage_value
    names = [usage.native for usage in usages] if usages else None
    if _is_ca(certificate):
        reasons.append("%sa CA certificate as its signer: %s" % (what, name))
    if names is None or purpose not in names:
        reasons.append("%sa certificate without the %s purpose: %s" % (what, PURPOSE_WORDS[purpose], name))
    elif purpose == "time_stamping" and (names != [purpose] or not _critical(certificate, "extended_key_usage")):
        reasons.append("%sa certificate whose time-stamping purpose is not critical and alone: %s" % (what, name))
    key_usage = certificate.key_usage_value
    allowed = SIGNING_KEY_USAGES[purpose]
    if key_usage is not None and ("digital_signature" not in key_usage.native or not key_usage.native <= allowed):
        reasons.append("%sa key usage that is not for signing: %s" % (what, name))
    if names and LIFETIME_SIGNING in names:
        validity = certificate["tbs_certificate"]["validity"]
        if not validity["not_before"].native <= now <= validity["not_after"].native:
            reasons.append("%sa certificate for lifetime signing, not valid now: %s" % (what, name))
    return reasons


def strength(walked, purpose, what, now=None):
    """Reasons against the chain that cms.walk gave, WALKED (chain, root),
    for PURPOSE (code_signing or time_stamping); WHAT names the chain in
    them. The certificate whose key signs meets every rule even when it is
    a given root: a root is trusted as an issuer, never excused as a signer."""
    chain, root = walked
    now = now or datetime.datetime.now(datetime.timezone.utc)
    reasons = []
    for number, certificate in enumerate(chain):
        name = subject(certificate.subject)
        if number == 0:
            reasons += _signer_rules(certificate, purpose, what, name, now)
        elif certificate is not root:
            reasons += _strength(certificate, what, name)
            usages = certificate.extended_key_usage_value
            names = [usage.native for usage in usages] if usages else None
            if names is not None and purpose not in names and "any_extended_key_usage" not in names:
                reasons.append("%san intermediate limited to other purposes: %s" % (what, name))
        key_usage = certificate.key_usage_value
        if number > 0 and key_usage is not None and "key_cert_sign" not in key_usage.native:
            reasons.append("%san issuer whose key usage does not allow issuing: %s" % (what, name))
    return reasons


def digest_reasons(names, what):
    """Reasons against the digests NAMES of a signature (the file's, the signer's)."""
    return ["%sa %s digest" % (what, name.upper().replace("SHA", "SHA-")) for name in dict.fromkeys(names)
            if name in WEAK_HASHES]
