"""Trust: the roots and revocation lists given, osslsigncode verify and the
reading of its output, and the words and reasons of one signature.

The roots (--ca, --tsa-ca; default: the system's bundle) and revocation
lists (--crl, repeatable) are PEM or DER, at most MAX_ROOTS_BYTES and
MAX_ROOTS items a file; they are written again as one PEM bundle each, which
is what osslsigncode reads. A file over a bound, or holding nothing of its
kind, is an error that names it (exit 2), never a verdict on a release file.

osslsigncode verify runs with -ignore-cdp, so that nothing reaches the
network, and either -ignore-crl (the chain verifies, "revocation not
checked") or -CRLfile and -TSA-CRLfile with the lists given, which check only the
signer's and the authority's certificates: verify_release.revocation checks
every certificate below the root ("not revoked (FILE)", "revocation of X
not checked"; a revoked certificate is a reason). Its exit status says
"Succeeded" when only the time stamp failed, so both results are read from
its lines, and a line of "failed" always wins: text from the file that it
prints could add lines, but never take its own away; a signature whose
description holds a line end is never taken as verified. Its reason is read
from its own lines: the purpose line, the "Error:" lines of each section.
"""
import hashlib

from . import certs, der, limits, revocation
from .cms import off_chain, subject, walk
from .text import REVOCATION_NOT_CHECKED, REVOKED, escape


class RootsError(Exception):
    """Roots or revocation lists that cannot be used; the words name the file."""


def _items(path, kind):
    """The DER items (CERTIFICATE or X509 CRL) of the file PATH, PEM or DER, bounded."""
    from asn1crypto import crl, pem, x509
    shown = escape(path)
    try:
        with open(path, "rb") as file:
            data = file.read(limits.MAX_ROOTS_BYTES + 1)
    except OSError:
        raise RootsError("%s is not a file that it can read" % shown)
    if len(data) > limits.MAX_ROOTS_BYTES:
        raise RootsError("%s is more than %d bytes, more than roots or revocation lists need"
                         % (shown, limits.MAX_ROOTS_BYTES))
    loader = x509.Certificate if kind == "CERTIFICATE" else crl.CertificateList
    what = "certificate to verify a chain to" if kind == "CERTIFICATE" else "revocation list"
    try:
        if pem.detect(data):
            items = [item for found, _, item in pem.unarmor(data, multiple=True) if found == kind]
        else:
            items = [data]  # loaded below, as it is: nothing after it
        if len(items) > limits.MAX_ROOTS:
            raise RootsError("%s holds more than %d items" % (shown, limits.MAX_ROOTS))
        for item in items:
            loader.load(item, strict=True).native
    except RootsError:
        raise
    except Exception:
        raise RootsError("%s holds no %s" % (shown, what))
    if not items:
        raise RootsError("%s holds no %s" % (shown, what))
    return items


def bundle(paths, kind, out):
    """Writes the items of PATHS as one PEM file OUT."""
    from asn1crypto import pem
    with open(out, "wb") as file:
        for path in paths:
            for item in _items(path, kind):
                file.write(pem.armor(kind, item))
    return out


def load_bundle(path):
    from asn1crypto import pem, x509
    with open(path, "rb") as file:
        return [der.load(x509.Certificate, item) for _, _, item in pem.unarmor(file.read(), multiple=True)]


def fingerprint(certificate, short=False):
    digest = hashlib.sha256(der.read_bytes(certificate)).hexdigest().upper()
    pairs = [digest[n:n + 2] for n in range(0, len(digest), 2)]
    return ":".join(pairs[:8]) + "..." if short else ":".join(pairs)


def osslsigncode(path, options):
    """((signer verified, why), (time stamp verified, why)) from osslsigncode verify of PATH."""
    command = ["osslsigncode", "verify", "-ignore-cdp", "-CAfile", options["ca"], "-TSA-CAfile", options["tsa_ca"]]
    command += ["-CRLfile", options["crl"], "-TSA-CRLfile", options["crl"]] if options.get("crl") else ["-ignore-crl"]
    status, out, err = limits.run(command + ["-in", path], limits.SECONDS["tool"])
    if status is None:
        why = "osslsigncode verify did not end within the time limit"
        return (False, why), (False, why)
    lines = out.decode("utf-8", "surrogateescape").splitlines()
    index = [n for n, line in enumerate(lines) if line.startswith("Signature Index: ")]
    primary = lines[:index[1]] if len(index) > 1 else lines
    errors = {"signer": [], "time stamp": []}
    section = "signer"
    for line in primary:
        if line.startswith("Timestamp verified using:"):
            section = "time stamp"
        elif line.startswith("Signing certificate chain verified using:"):
            section = "signer"
        elif line.strip().startswith("Error: "):
            errors[section].append(line.strip()[len("Error: "):])
    mismatch = any("MISMATCH" in line for line in primary)
    signer_ok = (status == 0 and "Signature verification: ok" in primary and not mismatch
                 and "Signature verification: failed" not in lines)
    stamp_ok = ("Timestamp Server Signature verification: ok" in primary
                and "Timestamp Server Signature verification: failed" not in lines)
    openssl = err.decode("utf-8", "replace")
    purpose = [line.strip() for line in openssl.splitlines() + lines if "certificate purpose" in line]
    signer_value = "PKCS7 routines:PKCS7_signatureVerify:signature failure" in openssl
    stamp_value = "CMS routines:CMS_SignerInfo_verify:verification failure" in openssl
    signer_why = ("the digest that it signs is not this file's" if mismatch else
                  (errors["signer"] or purpose or ["its signature value does not verify" if signer_value else
                                                   "osslsigncode verify fails it"])[0])
    checked = any(line.startswith("Timestamp Server Signature verification: ") for line in primary)
    stamp_why = (errors["time stamp"] or ["its signature value does not verify" if stamp_value else
                                          "osslsigncode verify fails it" if checked else
                                          "osslsigncode verify did not check it"])[0]
    return (signer_ok, escape(signer_why)), (stamp_ok, escape(stamp_why))


def _revoked(verdict, walked, options):
    """VERDICT, (verified, why), with every certificate of the chain WALKED
    (cms.walk's) below its root checked against the lists given; and the
    revocation words."""
    if not options.get("crl"):
        return verdict, REVOCATION_NOT_CHECKED
    revoked, unchecked = revocation.checked(walked, revocation.load(options["crl"]))
    if revoked and verdict[0]:
        verdict = (False, REVOKED)
    return verdict, revocation.words(unchecked, options["crl_names"])


def _trust_words(verdict, walked, revocation_words):
    """The words of a chain: VERDICT, osslsigncode's, and WALKED, cms.walk's
    (chain, root), which names the root: OpenSSL builds its chain through the
    trusted root, never through a copy carried, so where the walk ends at a
    carried certificate that is not a given root, byte for byte, it says so."""
    verified, why = verdict
    if not verified:
        return "not verified: " + why
    chain, root = walked
    if root is not None:
        return "verified to %s; %s" % (subject(root.subject), revocation_words)
    if chain:
        return "verified to a root given; the carried %s that its chain ends at is not that root; %s" % (
            subject(chain[-1].subject), revocation_words)
    return "verified to a root given; %s" % revocation_words


def judge(found, path, options, result):
    """The findings of FOUND (an authenticode.Signature of the file PATH),
    added to RESULT, {"words", "problems", "reasons", "notes"}, as they are
    found: a check that raises leaves those before it (the caller then
    adds the problem of a chain that cannot be followed)."""
    if found.words:
        result["words"] = found.words
        return result
    roots, tsa_roots = load_bundle(options["ca"]), load_bundle(options["tsa_ca"])
    problems, reasons, notes = result["problems"], result["reasons"], result["notes"]
    stamp = found.stamp if found.stamp and found.stamp.words else None
    signer_walk = walk(found.certificate, found.carried, roots) if found.certificate else ([], None)
    stamp_walk = walk(stamp.certificate, stamp.carried, tsa_roots) if stamp and stamp.certificate else ([], None)
    # Each SignedData's certificates: on a chain that its signers use, or a given root, and none twice.
    outer_chains = [signer_walk] + ([stamp_walk] if stamp and stamp.counter else [])
    off_chain(found.carried, [chain for chain, _ in outer_chains], roots + tsa_roots, problems)
    if stamp and not stamp.counter:
        off_chain(stamp.carried, [stamp_walk[0]], roots + tsa_roots, problems, "a time stamp with ")
    for carried, chains in ((found.carried, outer_chains), (stamp.carried if stamp and not stamp.counter else [],
                                                            [stamp_walk])):
        changed, unchecked = certs.carried(carried, chains, roots + tsa_roots)
        problems += changed
        reasons += unchecked
    signer_verdict, stamp_verdict = osslsigncode(path, options)
    if found.line_ends:
        why = "its program description holds a line end, so osslsigncode's words cannot be told from its own"
        signer_verdict = stamp_verdict = (False, why)
    signer_verdict, signer_revocation = _revoked(signer_verdict, signer_walk, options)
    if not signer_verdict[0]:
        reasons.append("the signer's chain: " + signer_verdict[1])
    reasons += certs.strength(signer_walk, "code_signing", "")
    reasons += certs.digest_reasons(found.digests, "")
    certificate = found.certificate
    short = "certificate SHA-256 %s; " % fingerprint(certificate, short=True) if certificate else ""
    if certificate:
        notes.append("the signer's certificate, %s, has the SHA-256 fingerprint %s"
                     % (subject(certificate.subject), fingerprint(certificate)))
    if options.get("signers") and (not certificate or fingerprint(certificate).replace(":", "") not in options["signers"]):
        reasons.append("signed by %s, not by the certificate given" % found.signer)
    words = "signed by %s (%s%s), " % (found.signer, short, _trust_words(signer_verdict, signer_walk,
                                                                         signer_revocation))
    if not stamp:
        result["words"] = words + "no time stamp"
        return result
    stamp_verdict, stamp_revocation = _revoked(stamp_verdict, stamp_walk, options)
    if not stamp_verdict[0]:
        reasons.append("the time stamp's chain: " + stamp_verdict[1])
    reasons += certs.strength(stamp_walk, "time_stamping", "the time stamp: ")
    reasons += certs.digest_reasons(stamp.digests, "the time stamp: ")
    result["words"] = words + "time-stamped %s (%s)" % (stamp.words, _trust_words(stamp_verdict, stamp_walk,
                                                                                   stamp_revocation))
    return result
