"""The parts of scripts/verify-release.sh that read untrusted files, within limits.
Run by Debian's /usr/bin/python3, which sees python3-asn1crypto, python3-cryptography
and python3-olefile.

  verify-release.py signature exe|msi FILE SIG DSE CA TSA_CA MAX_BYTES
      Reads FILE's Authenticode signature and accepts only what signing makes:
      one SignedData with one signer, whose unauthenticated attributes are at
      most one time stamp (RFC 3161, or the older counter-signature), and
      after it nothing but zero padding to 8 bytes; each signer's signature
      verifies, every certificate is on a signer's chain, and a time stamp's
      signed attributes are those that time-stamp authorities write. Then has
      osslsigncode verify FILE against the roots in CA (the signer's) and
      TSA_CA (the time stamp's). Prints "unsigned", or "signed by SUBJECT
      (certificate SHA-256 FINGERPRINT...; TRUST), time-stamped TIME by TSA
      (TRUST)", or "signed by SUBJECT (...), no time stamp", where TRUST is
      "verified to ROOT" or "not verified: REASON"; then, one a line, what
      else the signature carries, and notes. Writes the signature to SIG, and
      a package's MsiDigitalSignatureEx to DSE; reads no package stream of
      more than MAX_BYTES. Exit status 0 when accepted, 1 when it carries
      anything else, 2 when FILE is not of that kind.
  verify-release.py zip-entry ZIP NAME OUT MAX_ENTRIES MAX_BYTES
      Writes the entry NAME of ZIP to OUT. Exit status 1 when there is none,
      3 (with a line on why) when ZIP is over a limit, 4 (likewise) when it
      does not read it.
  verify-release.py zip-differences GIVEN REBUILT MAX_ENTRIES MAX_BYTES
      Prints the names of the entries that differ between two ZIPs, one a
      line; exit status 3 or 4 (with a line on why) as for zip-entry.
  verify-release.py roots FILE
      Exit status 0 when FILE holds a certificate (PEM, or one in DER).
  verify-release.py escape
      Copies its input with every character that is not printable escaped:
      as \\xNN up to U+00FF, \\uXXXX above (\\UXXXXXXXX past U+FFFF).

Every name and subject that it prints is escaped so; in a subject, also the
characters that the verdict's words are built with: ( ) ; and the backslash.
A ZIP entry is read only when stored or deflated: other methods bound
neither time nor memory in Python's zipfile.
"""
import hashlib
import os
import struct
import subprocess
import sys
import unicodedata
import zipfile

CHUNK = 1 << 16
RFC3161_TIME_STAMP = "1.3.6.1.4.1.311.3.3.1"
COUNTER_SIGNATURE = "1.2.840.113549.1.9.6"
NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"
OPUS_INFO = "1.3.6.1.4.1.311.2.1.12"  # the program's description and URL, which osslsigncode prints as they are
INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"  # what Authenticode signs: the file's digest
TST_INFO = "1.2.840.113549.1.9.16.1.4"  # what a time stamp signs
HASHES = {"sha1", "sha256", "sha384", "sha512"}
SHORT_NAMES = {"common_name": "CN", "country_name": "C", "organization_name": "O",
               "organizational_unit_name": "OU", "locality_name": "L", "state_or_province_name": "ST",
               "email_address": "emailAddress", "serial_number": "serialNumber"}


# Controls, format characters (bidi controls, zero-width ones), line and
# paragraph separators, unassigned, private-use and surrogate code points: a
# terminal or an editor could act on them, so none is printed as it is.
UNPRINTABLE = {"Cc", "Cf", "Zl", "Zp", "Cn", "Co", "Cs"}


def escape(text, keep="", also=""):
    out = []
    for c in text:
        code = ord(c)
        if c in keep or (c not in also and unicodedata.category(c) not in UNPRINTABLE):
            out.append(c)
        elif 0xdc80 <= code <= 0xdcff:  # a byte that was not UTF-8 (surrogateescape)
            out.append("\\x%02x" % (code - 0xdc00))
        elif code <= 0xff:
            out.append("\\x%02x" % code)
        elif code <= 0xffff:
            out.append("\\u%04x" % code)
        else:
            out.append("\\U%08x" % code)
    return "".join(out)


class OverLimit(Exception):
    pass


class Refused(Exception):
    """A file that it does not read further, with the words why."""


# Signatures. Only signed attributes are covered by a signer's signature:
# certificates, unauthenticated attributes, the signature value itself, and
# the algorithm identifiers and version numbers around them could each carry
# bytes that ZIP tools find. So every part is checked to be what signing
# makes: each signer's signature value verifies with its certificate's key,
# over signed attributes whose message digest is that of what it signs;
# every certificate is on the chain of a signer, each signed by the next;
# algorithms have no parameters; versions are small. That is no trust: anyone
# with a key can sign. A chain's last certificate, when its issuer is not
# carried, nothing here can check.

def subject(name):
    """A certificate's name as openssl prints it on one line: /C=../O=../CN=.."""
    parts = []
    for rdn in name.chosen:
        for attribute in rdn:
            key = attribute["type"].native
            parts.append("/%s=%s" % (SHORT_NAMES.get(key, attribute["type"].dotted), attribute["value"].native))
    return escape("".join(parts), also="();\\") or "(no name)"


def same_name(one, other):
    """Whether two Names are the same as RFC 5280 compares them (asn1crypto's
    ==: a subject written with other string types is still its issuer's), or,
    where the RFC 4518 preparation that this needs fails (a character newer
    than Python's Unicode 3.2 tables for it), byte for byte."""
    try:
        return one == other
    except ValueError:
        return one.dump() == other.dump()


def identifies(sid, certificate):
    """Whether SID, a SignerInfo's signer, names CERTIFICATE, byte for byte."""
    if sid.name == "issuer_and_serial_number":
        return (certificate.issuer.dump() == sid.chosen["issuer"].dump()
                and certificate.serial_number == sid.chosen["serial_number"].native)
    return certificate.key_identifier == sid.chosen.native


def signer_name(signer, certificates):
    for certificate in certificates or []:
        if certificate.name == "certificate" and identifies(signer["sid"], certificate.chosen):
            return subject(certificate.chosen.subject)
    return "a signer whose certificate it does not carry"


def utc(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S UTC")


def one_signer(content_info, what, problems):
    """The SignedData of CONTENT_INFO and its one signer, or None and a problem."""
    if content_info["content_type"].native != "signed_data":
        problems.append("%s that is not a SignedData but %s" % (what, escape(content_info["content_type"].dotted)))
        return None, None
    signed_data = content_info["content"]
    signers = signed_data["signer_infos"]
    if len(signers) != 1:
        problems.append("%s with %d signers" % (what, len(signers)))
        return None, None
    if signed_data["crls"].native:
        problems.append("%s with revocation lists" % what)
    return signed_data, signers[0]


def verifies(key_info, algorithm, hash_name, signature, data):
    """Whether SIGNATURE over DATA verifies with KEY_INFO (a PublicKeyInfo):
    True, False, or None for an algorithm or key that it does not check (RSA
    with PKCS #1 v1.5 and ECDSA it does)."""
    from cryptography.exceptions import InvalidSignature, UnsupportedAlgorithm
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
    try:
        kind = algorithm.signature_algo
        key = serialization.load_der_public_key(key_info.dump())
    except (ValueError, UnsupportedAlgorithm):
        return None
    try:
        hash_name = algorithm.hash_algo  # sha256_rsa and the like name it; rsassa_pkcs1v15 leaves it to the signer
    except ValueError:
        pass
    if hash_name not in HASHES:
        return None
    digest = getattr(hashes, hash_name.upper())()
    try:
        if kind == "rsassa_pkcs1v15" and isinstance(key, rsa.RSAPublicKey):
            key.verify(signature, data, padding.PKCS1v15(), digest)
        elif kind == "ecdsa" and isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, data, ec.ECDSA(digest))
        else:
            return None
    except (InvalidSignature, ValueError):
        return False
    return True


def plain(algorithm):
    """Whether ALGORITHM, an AlgorithmIdentifier, has no parameters but NULL,
    as signing makes it (read from its bytes: asn1crypto refuses others)."""
    oid = algorithm["algorithm"].dump()
    return algorithm.contents in (oid, oid + b"\x05\x00")


def issued(certificate, issuer):
    """Whether ISSUER's key verifies CERTIFICATE's signature."""
    return verifies(issuer.public_key, certificate["signature_algorithm"], None,
                    certificate["signature_value"].native, certificate["tbs_certificate"].dump())


# What a chain whose last certificate is unchecked is of, by the WITHIN of
# its problems: (WITHIN, note), dropped when that chain verifies to a root.
NOTES = []
CHAIN_OF = {"": "the signature's", "a time stamp with ": "its time stamp's",
            "a counter-signature with ": "its counter-signature's"}


def chain_of(signer, signed, certificates, hash_name, problems, within):
    """The positions in CERTIFICATES of SIGNER's certificate, whose key must
    verify its signature value over SIGNED, and, link by link, of the
    certificate that issued each: its subject the issuer, its key verifying
    the signature. A chain ends at a certificate that issued itself, whose own
    key must verify it, or at one whose issuer it does not carry. Adds to
    PROBLEMS, each after WITHIN, what does not verify."""
    x509s = {n: c.chosen for n, c in enumerate(certificates or []) if c.name == "certificate"}
    named = [n for n, certificate in x509s.items() if identifies(signer["sid"], certificate)]
    if not named:
        problems.append(within + "no certificate of its signer")
        return []
    algorithm, value = signer["signature_algorithm"], signer["signature"].native
    checked = {n: verifies(x509s[n].public_key, algorithm, hash_name, value, signed) for n in named}
    chain = [next((n for n in named if checked[n]), named[0])]
    if checked[chain[0]] is None:
        problems.append(within + "a signature algorithm that it cannot check: %s" % escape(algorithm["algorithm"].dotted))
    elif not checked[chain[0]]:
        problems.append(within + "a signature value that does not verify")
    while True:
        child = x509s[chain[-1]]
        if child["signature_algorithm"].dump() != child["tbs_certificate"]["signature"].dump():
            problems.append(within + "a certificate whose signature algorithm is not the one it signed: %s"
                            % subject(child.subject))
        if same_name(child.issuer, child.subject):
            itself = issued(child, child)
            if not itself:
                problems.append(within + "a certificate whose signature %s: %s"
                                % ("it cannot check" if itself is None else "does not verify", subject(child.subject)))
            return chain
        issuers = [n for n, issuer in x509s.items()
                   if n not in chain and same_name(issuer.subject, child.issuer) and issued(child, issuer)]
        if not issuers:
            # Its issuer is not carried: nothing here can check it, so say so.
            NOTES.append((within, "note: %s chain ends at %s, issued by %s, which it does not carry: only a check "
                         "against the trusted roots shows that certificate unchanged"
                         % (CHAIN_OF.get(within, "a signature's"), subject(child.subject), subject(child.issuer))))
            return chain
        chain.append(issuers[0])


def signer_checked(signer, content, certificates, problems, within):
    """Checks SIGNER, a SignerInfo, over CONTENT, the bytes that its message
    digest is of; returns its chain's positions in CERTIFICATES."""
    if not isinstance(signer["version"].native, str):
        problems.append(within + "a version number that signing does not make")
    digest = signer["digest_algorithm"]
    hash_name = digest["algorithm"].native
    if not plain(digest):
        problems.append(within + "parameters in its digest algorithm")
    if not plain(signer["signature_algorithm"]):
        problems.append(within + "parameters in its signature algorithm")
    if hash_name not in HASHES:
        problems.append(within + "a digest algorithm that it does not know: %s" % escape(digest["algorithm"].dotted))
        return []
    attributes = signer["signed_attrs"]
    if not attributes:
        problems.append(within + "no signed attributes")
        return []
    digests = [a["values"] for a in attributes if a["type"].native == "message_digest"]
    if [[value.native for value in values] for values in digests] != [[hashlib.new(hash_name, content).digest()]]:
        problems.append(within + "a message digest that is not that of what it signs")
    signed = b"\x31" + attributes.dump()[1:]  # signed as a SET, not as the [0] that holds them here
    return chain_of(signer, signed, certificates, hash_name, problems, within)


def signed_data_checked(signed_data, signer, content_type, problems, within):
    """Checks the parts of SIGNED_DATA around its one SIGNER, which no
    signature covers, and that it holds CONTENT_TYPE; returns the bytes that
    the signer's message digest is of."""
    if not isinstance(signed_data["version"].native, str):
        problems.append(within + "a version number that signing does not make")
    algorithms = [a.dump() for a in signed_data["digest_algorithms"]]
    if algorithms != [signer["digest_algorithm"].dump()]:
        problems.append(within + "digest algorithms other than its signer's")
    content = signed_data["encap_content_info"]
    types = [a["values"].native for a in signer["signed_attrs"] or [] if a["type"].native == "content_type"]
    if content["content_type"].dotted != content_type or [[content["content_type"].native]] != types:
        problems.append(within + "content of another type than %s" % content_type)
        return b""
    if content_type == INDIRECT_DATA:
        return content["content"].parsed.contents  # Authenticode digests it without its tag and length
    return content["content"].contents


# The signed attributes that a counter-signature carries, and those that
# time-stamp authorities write into an RFC 3161 token (the ESS signing
# certificate, and CMS algorithm protection); any other could carry bytes.
COUNTER_SIGNED = {"1.2.840.113549.1.9.3": "content type", "1.2.840.113549.1.9.5": "signing time",
                  "1.2.840.113549.1.9.4": "message digest"}
TOKEN_SIGNED = dict(COUNTER_SIGNED, **{"1.2.840.113549.1.9.16.2.12": "signing certificate",
                                       "1.2.840.113549.1.9.16.2.47": "signing certificate v2",
                                       "1.2.840.113549.1.9.52": "algorithm protection"})


def signed_only(signer, known, problems, within):
    """Adds to PROBLEMS each signed attribute of SIGNER that is not in KNOWN."""
    for attribute in signer["signed_attrs"] or []:
        if attribute["type"].dotted not in known:
            problems.append(within + "a signed attribute that time stamps do not carry: %s"
                            % escape(attribute["type"].dotted))


def time_stamp(attribute, signature, certificates, problems):
    """'TIME by TSA' for a time-stamp attribute of the signature value
    SIGNATURE, the positions in CERTIFICATES of an old-style counter-signer's
    chain, and the time-stamp authority's chain of certificates."""
    values = attribute["values"]
    if len(values) != 1:
        problems.append("a time-stamp attribute with %d values" % len(values))
        return None, [], []
    from asn1crypto import cms
    if attribute["type"].dotted == COUNTER_SIGNATURE:
        counter = cms.SignerInfo.load(values[0].dump())
        if counter["unsigned_attrs"].native:
            problems.append("a counter-signature with unauthenticated attributes")
        chain = signer_checked(counter, signature, certificates, problems, "a counter-signature with ")
        signed_only(counter, COUNTER_SIGNED, problems, "a counter-signature with ")
        tsa_chain = [certificates[n].chosen for n in chain]
        times = [a["values"][0].native for a in counter["signed_attrs"] if a["type"].native == "signing_time"]
        if not times:
            problems.append("a counter-signature without a time")
            return None, chain, tsa_chain
        return "%s by %s" % (utc(times[0]), signer_name(counter, certificates)), chain, tsa_chain
    token = cms.ContentInfo.load(values[0].dump())
    signed_data, signer = one_signer(token, "a time stamp", problems)
    if not signer:
        return None, [], []
    if signer["unsigned_attrs"].native:
        problems.append("a time stamp with unauthenticated attributes")
    content = signed_data_checked(signed_data, signer, TST_INFO, problems, "a time stamp with ")
    if not content:
        return None, [], []
    own = signed_data["certificates"]
    chain = signer_checked(signer, content, own, problems, "a time stamp with ")
    signed_only(signer, TOKEN_SIGNED, problems, "a time stamp with ")
    not_on_chain(own, chain, problems, "a time stamp with ")
    info = signed_data["encap_content_info"]["content"].parsed
    imprint = info["message_imprint"]
    imprint_hash = imprint["hash_algorithm"]["algorithm"].native
    if imprint_hash not in HASHES or imprint["hashed_message"].native != hashlib.new(imprint_hash, signature).digest():
        problems.append("a time stamp of another signature")
    return "%s by %s" % (utc(info["gen_time"].native), signer_name(signer, own)), [], [own[n].chosen for n in chain]


def not_on_chain(certificates, chains, problems, within=""):
    """Adds to PROBLEMS each of CERTIFICATES that is not at one of the positions CHAINS."""
    for number, certificate in enumerate(certificates or []):
        if number in chains:
            continue
        if certificate.name != "certificate":
            problems.append(within + "something other than an X.509 certificate among its certificates")
        else:
            problems.append(within + "a certificate not on the signer's chain: %s" % subject(certificate.chosen.subject))


class Signature:
    """What a signature says of itself: the signer's name and chain of
    certificates, its time stamp's words and chain, and whether its text
    breaks osslsigncode's output into lines."""
    def __init__(self, words):
        self.words, self.signer, self.chain, self.stamp, self.tsa_chain = words, None, [], None, []
        self.line_ends = False


def primitives(der):
    """The contents of every primitive element in DER, at any depth."""
    while der:
        tag, end = der[0], der_length(der)
        header = end - (int.from_bytes(der[2:2 + (der[1] & 0x7f)], "big") if der[1] & 0x80 else der[1])
        if end > len(der):
            raise ValueError("cut short")
        if tag & 0x20:
            yield from primitives(der[header:end])
        else:
            yield der[header:end]
        der = der[end:]


def read_signature(der, problems):
    """What DER, a PKCS#7 signature, says, adding to PROBLEMS what else it carries."""
    from asn1crypto import cms, tsp  # noqa: F401 (tsp: so that a time stamp's content is known)
    content_info = cms.ContentInfo.load(der, strict=True)
    signed_data, signer = one_signer(content_info, "a signature", problems)
    if not signer:
        return Signature("signed, in a form that signing does not make")
    certificates = signed_data["certificates"]
    content = signed_data_checked(signed_data, signer, INDIRECT_DATA, problems, "")
    chains = signer_checked(signer, content, certificates, problems, "") if content else []
    read = Signature(None)
    read.signer = signer_name(signer, certificates)
    # A line end in the description (in either of its string types) would put
    # the signer's own text on lines that read as osslsigncode's.
    read.line_ends = any(b"\n" in text or b"\r" in text
                         for attribute in signer["signed_attrs"] or [] if attribute["type"].dotted == OPUS_INFO
                         for value in attribute["values"] for text in primitives(value.dump()))
    read.chain = [certificates[n].chosen for n in chains]
    signature = signer["signature"].native
    stamps = []
    for attribute in signer["unsigned_attrs"] or []:
        oid = attribute["type"].dotted
        if oid in (RFC3161_TIME_STAMP, COUNTER_SIGNATURE):
            words, chain, read.tsa_chain = time_stamp(attribute, signature, certificates, problems)
            stamps.append(words)
            chains += chain
        elif oid == NESTED_SIGNATURE:
            for value in attribute["values"]:
                nested = cms.ContentInfo.load(value.dump())
                nested_data, nested_signer = one_signer(nested, "a nested signature", problems)
                if nested_signer:
                    problems.append("a nested signature by %s" % signer_name(nested_signer, nested_data["certificates"]))
        else:
            problems.append("an unknown attribute %s" % escape(oid))
    if len(stamps) > 1:
        problems.append("%d time stamps" % len(stamps))
    not_on_chain(certificates, chains, problems)
    read.stamp = stamps[0] if stamps else None
    return read


# Trust. osslsigncode verifies each chain against the trusted roots, and the
# signature over the file; it reaches no network with -ignore-cdp. Its exit
# status says "Succeeded" when only the time stamp failed, so both results
# are read from its output, and a line of "failed" always wins: text from the
# file that it prints could add lines, but never take its own away.

def roots_in(path):
    from asn1crypto import pem, x509
    with open(path, "rb") as file:
        data = file.read()
    if not pem.detect(data):
        return [x509.Certificate.load(data)]
    return [x509.Certificate.load(der) for kind, _, der in pem.unarmor(data, multiple=True) if kind == "CERTIFICATE"]


def root_of(chain, roots):
    """The trusted root that CHAIN, a list of certificates, ends at, or None."""
    if not chain:
        return None
    last = chain[-1]
    for _ in range(len(roots) + 1):
        if any(root.dump() == last.dump() for root in roots):
            return last
        issuers = [root for root in roots if same_name(root.subject, last.issuer) and issued(last, root)]
        if not issuers:
            return None
        last = issuers[0]
        if same_name(last.subject, last.issuer):
            return last
    return None


def osslsigncode_verdict(path, ca, tsa_ca):
    """(signer verified, its reason), (time stamp verified, its reason), from
    osslsigncode verify of PATH's primary signature."""
    try:
        run = subprocess.run(["osslsigncode", "verify", "-ignore-cdp", "-CAfile", ca, "-TSA-CAfile", tsa_ca,
                              "-in", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    except OSError as error:
        return (False, escape(str(error))), (False, escape(str(error)))
    lines = run.stdout.decode("utf-8", "surrogateescape").splitlines()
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
    signer_ok = (run.returncode == 0 and "Signature verification: ok" in primary and not mismatch
                 and "Signature verification: failed" not in lines)
    stamp_ok = ("Timestamp Server Signature verification: ok" in primary
                and "Timestamp Server Signature verification: failed" not in lines)
    # OpenSSL's own errors, on standard error: PKCS7_verify checks the
    # signer's signature value, CMS_verify the time stamp's.
    openssl = run.stderr.decode("utf-8", "replace")
    signer_value = "PKCS7 routines:PKCS7_signatureVerify:signature failure" in openssl
    stamp_value = "CMS routines:CMS_SignerInfo_verify:verification failure" in openssl
    signer_why = ("the digest that it signs is not this file's" if mismatch else
                  (errors["signer"] or ["its signature value does not verify" if signer_value else
                                        "osslsigncode verify fails it"])[0])
    checked = any(line.startswith("Timestamp Server Signature verification: ") for line in primary)
    stamp_why = (errors["time stamp"] or ["its signature value does not verify" if stamp_value else
                                          "osslsigncode verify fails it" if checked else
                                          "osslsigncode verify did not check it"])[0]
    return (signer_ok, escape(signer_why)), (stamp_ok, escape(stamp_why))


def trust(verdict, chain, roots_file):
    verified, why = verdict
    if not verified:
        return "not verified: " + why
    root = root_of(chain, roots_in(roots_file))
    return "verified to " + (subject(root.subject) if root else "a root in " + escape(roots_file))


def fingerprint(certificate, short=False):
    digest = hashlib.sha256(certificate.dump()).hexdigest().upper()
    pairs = [digest[n:n + 2] for n in range(0, len(digest), 2)]
    return ":".join(pairs[:8]) + "..." if short else ":".join(pairs)


def words_for(read, path, ca, tsa_ca, notes):
    """READ's words, with whom its chains verify to."""
    if read.words:
        return read.words
    signer_verdict, stamp_verdict = osslsigncode_verdict(path, ca, tsa_ca)
    if read.line_ends:
        why = "its program description holds a line end, so osslsigncode's words cannot be told from its own"
        signer_verdict = stamp_verdict = (False, why)
    certificate = "certificate SHA-256 %s; " % fingerprint(read.chain[0], short=True) if read.chain else ""
    if read.chain:
        notes.append("note: the signer's certificate, %s, has the SHA-256 fingerprint %s"
                     % (subject(read.chain[0].subject), fingerprint(read.chain[0])))
    words = "signed by %s (%s%s), " % (read.signer, certificate, trust(signer_verdict, read.chain, ca))
    verified = {"": signer_verdict[0], "a time stamp with ": stamp_verdict[0],
                "a counter-signature with ": stamp_verdict[0]}
    NOTES[:] = [(within, note) for within, note in NOTES if not verified.get(within)]
    if read.stamp:
        return words + "time-stamped %s (%s)" % (read.stamp, trust(stamp_verdict, read.tsa_chain, tsa_ca))
    return words + "no time stamp"


def der_length(blob):
    """The length of the DER element at the start of BLOB, header included."""
    if len(blob) < 2:
        raise ValueError("too short")
    first = blob[1]
    if first < 0x80:
        return 2 + first
    count = first & 0x7f
    if count == 0 or count > 4 or len(blob) < 2 + count:
        raise ValueError("not a DER length")
    return 2 + count + int.from_bytes(blob[2:2 + count], "big")


def split_padding(blob, problems):
    """BLOB's signature, adding to PROBLEMS any byte after it but zero padding to 8 bytes."""
    length = der_length(blob)
    rest = blob[length:]
    if length > len(blob):
        raise ValueError("cut short")
    if len(rest) >= 8 or rest.strip(b"\0"):
        problems.append("%d bytes after the signature" % len(rest))
    return blob[:length]


def pe_signature(data, problems):
    """The signature in a PE file's certificate table, or None."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise SystemExit(2)
    pe = struct.unpack_from("<I", data, 0x3c)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(2)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10b: 96, 0x20b: 112}.get(magic, 0)
    if directories == optional or struct.unpack_from("<I", data, directories - 4)[0] <= 4:
        raise SystemExit(2)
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


def chain_checked(fat, start, size, sector_size, what):
    """Follows the sectors of a stream of SIZE bytes from START in FAT,
    refusing a chain that loops or leaves the table."""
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
            raise Refused("a package whose %s stream claims %d bytes, more than the %d that it can hold" % (what, size, limit))
    if small:
        chain_checked(package.fat, package.root.isectStart, package.root.size, package.sectorsize, "mini")
        chain_checked(package.fat, package.minifatsect, package.num_mini_fat_sectors * package.sectorsize,
                      package.sectorsize, "mini table")
        package.loadminifat()
        chain_checked(package.minifat, entry.isectStart, entry.size, package.minisectorsize, what)
    else:
        chain_checked(package.fat, entry.isectStart, entry.size, package.sectorsize, what)
    return package.openstream(name).read()


def command_signature(kind, path, sig_out, dse_out, ca, tsa_ca, max_bytes):
    problems, notes = [], []
    dse = None
    read = None
    try:
        if kind == "exe":
            with open(path, "rb") as file:
                der = pe_signature(file.read(), problems)
        else:
            import olefile
            if not olefile.isOleFile(path):
                return 2
            # Stops at a stream too large for the FAT, one cut short, or a sector out of range.
            package = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
            limit = min(int(max_bytes), os.path.getsize(path))
            der = None
            if package.exists("\x05DigitalSignature"):
                der = split_padding(stream_bytes(package, "\x05DigitalSignature", limit), problems)
            if package.exists("\x05MsiDigitalSignatureEx"):
                dse = stream_bytes(package, "\x05MsiDigitalSignatureEx", limit)
        read = read_signature(der, problems) if der is not None else Signature("unsigned")
    except SystemExit:
        raise
    except Refused as refused:
        read = Signature("signed, in a form that it cannot read")
        problems.append(str(refused))
        der = None
    except Exception as error:  # whatever a hostile file makes the parsers raise
        read = Signature("signed, in a form that it cannot read")
        problems.append("what is not a signature that it can read (%s)" % escape(str(error) or type(error).__name__))
        der = None
    try:
        words = words_for(read, path, ca, tsa_ca, notes)
    except Exception as error:  # a chain that the roots' search cannot follow
        words = read.words or "signed by %s (not verified: %s)" % (read.signer, escape(str(error) or type(error).__name__))
    print(words)
    for problem in problems:
        print(problem)
    for note in dict.fromkeys([note for _, note in NOTES] + notes):
        print(note)
    if der is not None:
        with open(sig_out, "wb") as out:
            out.write(der)
    if dse is not None:
        with open(dse_out, "wb") as out:
            out.write(dse)
    return 1 if problems else 0


# ZIP files, read entry by entry and counted as they are read: the sizes that
# a ZIP declares can lie.

def open_zip(path, max_entries):
    archive = zipfile.ZipFile(path)
    entries = archive.infolist()
    if len(entries) > max_entries:
        raise OverLimit("it holds more than %d entries" % max_entries)
    for entry in entries:
        if entry.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            raise Refused("%s inside is compressed with method %d; only stored (0) and deflated (8) entries are read"
                          % (escape(entry.filename), entry.compress_type))
    return archive, entries


def read_entry(archive, entry, budget):
    """Yields ENTRY's bytes, taking them from BUDGET: [bytes left, limit]."""
    with archive.open(entry) as stream:
        while True:
            chunk = stream.read(CHUNK)
            if not chunk:
                return
            budget[0] -= len(chunk)
            if budget[0] < 0:
                raise OverLimit("it unpacks to more than %d bytes" % budget[1])
            yield chunk


def command_zip_entry(path, name, out, max_entries, max_bytes):
    archive, entries = open_zip(path, max_entries)
    matches = [entry for entry in entries if entry.filename == name]
    if len(matches) != 1:
        return 1
    budget = [max_bytes, max_bytes]
    with open(out, "wb") as file:
        for chunk in read_entry(archive, matches[0], budget):
            file.write(chunk)
    return 0


def entry_bytes(archive, entry, budget):
    return b"".join(read_entry(archive, entry, budget)) if entry else None


def command_zip_differences(given_path, rebuilt_path, max_entries, max_bytes):
    given, given_entries = open_zip(given_path, max_entries)
    rebuilt, rebuilt_entries = open_zip(rebuilt_path, max_entries)
    given_names = [entry.filename for entry in given_entries]
    given_by_name = {entry.filename: entry for entry in given_entries}
    rebuilt_by_name = {entry.filename: entry for entry in rebuilt_entries}
    budget = [max_bytes, max_bytes]
    for name in sorted(set(given_by_name) | set(rebuilt_by_name)):
        if given_names.count(name) > 1:
            print(escape(name) + " (more than once)")
        elif entry_bytes(given, given_by_name.get(name), budget) != \
                entry_bytes(rebuilt, rebuilt_by_name.get(name), [max_bytes, max_bytes]):
            print(escape(name))
    return 0


def main(args):
    command = args[0] if args else ""
    try:
        if command == "signature" and len(args) == 8 and args[1] in ("exe", "msi"):
            return command_signature(*args[1:])
        if command == "zip-entry" and len(args) == 6:
            return command_zip_entry(args[1], args[2], args[3], int(args[4]), int(args[5]))
        if command == "zip-differences" and len(args) == 5:
            return command_zip_differences(args[1], args[2], int(args[3]), int(args[4]))
        if command == "roots" and len(args) == 2:
            try:
                return 0 if roots_in(args[1]) else 1
            except Exception:
                return 1
        if command == "escape" and len(args) == 1:
            for line in sys.stdin:
                sys.stdout.write(escape(line, keep="\n\t"))
            return 0
    except OverLimit as limit:
        print(limit)
        return 3
    except Refused as refused:
        print(refused)
        return 4
    except Exception as error:  # whatever a hostile ZIP makes zipfile raise
        print("not a ZIP that it can read (%s)" % escape(str(error) or type(error).__name__))
        return 4
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.stdin.reconfigure(errors="surrogateescape")
    sys.stdout.reconfigure(errors="backslashreplace")
    sys.exit(main(sys.argv[1:]))
