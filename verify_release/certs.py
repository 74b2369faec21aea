"""Certificates: that every certificate a signature carries is unchanged,
and the strength and purposes of each chain.

Every certificate carried, the time stamp's too, has an outer signature
algorithm (which its signature does not cover) byte-identical to the one in
its signed part, and of the plain form (no parameters, or NULL; RSASSA-PSS,
whose parameters are signed as well, aside), and a serial number of at most
20 octets; else it is a problem (DIFFERS), on a copy of a root too. It is
byte-identical to a given root (only that counts as the root), or verifies under its issuer's key, the issuer being a carried
certificate (itself, when self-issued) or a given root (--ca or --tsa-ca).
One whose issuer is known but whose signature fails was changed after
issuing: a problem (DIFFERS). One whose issuer is nowhere to be found cannot
be checked: a reason (NOT VERIFIED). OpenSSL, which builds its chain through a
trusted copy of a certificate, never looks at the carried one, hence this.

Strength, below the roots (a given root is the caller's choice): RSA keys of
at least 2048 bits, EC keys of at least 256; SHA-256 or stronger for every
certificate signature and for the signature's digests; the signer is not a
CA and has the purpose (code signing; time stamping for an authority, whose
extended key usage must be critical and that alone, RFC 3161 2.3); an
intermediate that names purposes names that one. Each failing rule is a
reason, such as "RSA-1024 key: /CN=...".
"""
from .cms import HASHES, issued, plain, same_name, subject
from .der import MAX_SERIAL_OCTETS, bounded

WEAK_HASHES = {"md2", "md5", "sha1", "sha224"}
PURPOSE_WORDS = {"code_signing": "code-signing", "time_stamping": "time-stamping"}


def carried(certificates, roots):
    """(problems, reasons) for CERTIFICATES (x509.Certificate) under ROOTS."""
    problems, reasons = [], []
    root_ders = {root.dump() for root in roots}
    for certificate in certificates:
        outer, signed = certificate["signature_algorithm"], certificate["tbs_certificate"]["signature"]
        if outer.dump() != signed.dump() or not (plain(outer) or outer["algorithm"].native == "rsassa_pss"):
            problems.append("a certificate whose unsigned signature algorithm is not the one it signs, as signing "
                            "writes it: %s" % subject(certificate.subject))
            continue
        bounded(certificate.serial_number, MAX_SERIAL_OCTETS, "a certificate with a serial number", problems)
        if certificate.dump() in root_ders:
            continue
        issuers = [c for c in list(certificates) + list(roots) if same_name(c.subject, certificate.issuer)]
        results = [issued(certificate, issuer) for issuer in issuers]
        name = subject(certificate.subject)
        if any(results):
            continue
        if not issuers:
            reasons.append("no root to check %s, issued by %s" % (name, subject(certificate.issuer)))
        elif all(result is None for result in results):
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
        return "RSA-%d key" % bits if bits < 2048 else None
    if algorithm == "ec":
        bits = key.bit_size
        return "EC-%d key" % bits if bits < 256 else None
    return "%s key" % algorithm.upper()


def _hash_of(certificate):
    try:
        return certificate["signature_algorithm"].hash_algo
    except ValueError:
        return None


def _is_ca(certificate):
    constraints = certificate.basic_constraints_value
    return bool(constraints and constraints["ca"].native)


def strength(chain, roots, purpose, what):
    """Reasons against CHAIN (the signer's certificate first), for PURPOSE
    (code_signing or time_stamping); WHAT names the chain in them."""
    reasons = []
    root_ders = {root.dump() for root in roots}
    for number, certificate in enumerate(chain):
        if certificate.dump() in root_ders:
            break
        name = subject(certificate.subject)
        weak = key_words(certificate)
        if weak:
            reasons.append("%s%s: %s" % (what, weak, name))
        hash_name = _hash_of(certificate)
        if hash_name in WEAK_HASHES or hash_name not in HASHES | {"sha224"}:
            reasons.append("%s%s certificate signature: %s" % (what, (hash_name or "unknown").upper().replace("SHA", "SHA-"), name))
        usages = certificate.extended_key_usage_value
        names = [usage.native for usage in usages] if usages else None
        if number == 0:
            if _is_ca(certificate):
                reasons.append("%sa CA certificate as its signer: %s" % (what, name))
            if names is None or purpose not in names:
                reasons.append("%sa certificate without the %s purpose: %s" % (what, PURPOSE_WORDS[purpose], name))
            elif purpose == "time_stamping" and (names != [purpose] or not _critical_usage(certificate)):
                reasons.append("%sa certificate whose time-stamping purpose is not critical and alone: %s"
                               % (what, name))
        elif names is not None and purpose not in names and "any_extended_key_usage" not in names:
            reasons.append("%san intermediate limited to other purposes: %s" % (what, name))
    return reasons


def _critical_usage(certificate):
    return any(extension["extn_id"].native == "extended_key_usage" and extension["critical"].native
               for extension in certificate["tbs_certificate"]["extensions"] or [])


def digest_reasons(names, what):
    """Reasons against the digests NAMES of a signature (the file's, the signer's)."""
    return ["%sa %s digest" % (what, name.upper().replace("SHA", "SHA-")) for name in dict.fromkeys(names)
            if name in WEAK_HASHES]
