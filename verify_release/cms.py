"""The CMS parts that an Authenticode signature and its time stamps share:
a SignedData of one signer, the signer's own signature, and the names and
algorithms around them. Every function adds to a list of problems: what a
signature carries beyond what signing makes, each of which makes a file
DIFFERS. Only signed attributes are covered by a signer's signature: the
certificates, unauthenticated attributes, the signature value, and the
algorithm identifiers and version numbers around them could each carry bytes
that ZIP tools find, so each is checked to be what signing makes.
"""
import hashlib

from .der import load, read_bytes
from .text import escape

HASHES = {"sha1", "sha256", "sha384", "sha512"}
INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"  # what Authenticode signs: the file's digest
TST_INFO = "1.2.840.113549.1.9.16.1.4"  # what a time stamp signs
SHORT_NAMES = {"common_name": "CN", "country_name": "C", "organization_name": "O",
               "organizational_unit_name": "OU", "locality_name": "L", "state_or_province_name": "ST",
               "email_address": "emailAddress", "serial_number": "serialNumber"}


def subject(name):
    """A certificate's name as openssl prints it on one line, /C=../O=../CN=..,
    each value escaped before they are joined; read again from its bytes as
    read, whatever became of the value."""
    parts = []
    for rdn in load(type(name), read_bytes(name)).chosen:
        for attribute in rdn:
            key = attribute["type"].native
            parts.append("/%s=%s" % (SHORT_NAMES.get(key, attribute["type"].dotted),
                                     escape(str(attribute["value"].native), subject=True)))
    return "".join(parts) or "(no name)"


def same_name(one, other):
    """Whether two Names are the same as RFC 5280 compares them, or, where the
    RFC 4518 preparation fails (a character newer than Python's Unicode 3.2
    tables for it), byte for byte."""
    try:
        return one == other
    except ValueError:
        return read_bytes(one) == read_bytes(other)


def identifies(sid, certificate):
    """Whether SID, a SignerInfo's signer, names CERTIFICATE, byte for byte."""
    if sid.name == "issuer_and_serial_number":
        return (read_bytes(certificate.issuer) == read_bytes(sid.chosen["issuer"])
                and certificate.serial_number == sid.chosen["serial_number"].native)
    return certificate.key_identifier == sid.chosen.native


def x509s(certificates):
    return [c.chosen for c in certificates or [] if c.name == "certificate"]


def signer_certificate(signer, certificates):
    return next((c for c in x509s(certificates) if identifies(signer["sid"], c)), None)


def signer_name(signer, certificates):
    certificate = signer_certificate(signer, certificates)
    return subject(certificate.subject) if certificate else "a signer whose certificate it does not carry"


def verifies(key_info, algorithm, hash_name, signature, data):
    """Whether SIGNATURE over DATA verifies with KEY_INFO (a PublicKeyInfo):
    True, False, or None for an algorithm or key that it does not check (RSA
    with PKCS #1 v1.5 and ECDSA it does)."""
    from cryptography.exceptions import InvalidSignature, UnsupportedAlgorithm
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
    try:
        kind = algorithm.signature_algo
        key = serialization.load_der_public_key(read_bytes(key_info))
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
        elif kind in ("rsassa_pkcs1v15", "ecdsa") and isinstance(key, (rsa.RSAPublicKey, ec.EllipticCurvePublicKey)):
            return False  # an algorithm that it checks, but another kind of key: it does not verify
        else:
            return None
    except (InvalidSignature, ValueError):
        return False
    return True


def issued(certificate, issuer):
    """Whether ISSUER's key verifies CERTIFICATE's signature (None: it cannot check)."""
    return verifies(issuer.public_key, certificate["signature_algorithm"], None,
                    certificate["signature_value"].native, read_bytes(certificate["tbs_certificate"]))


def present(value):
    """Whether an optional field was written at all, empty or not."""
    from asn1crypto import core
    return not isinstance(value, core.Void)


def set_words(what, value, words):
    """The problem of WHAT holding the optional set VALUE: WORDS, or, when
    it was written empty (a form that no signer writes), the same set named empty."""
    return "%s with %s" % (what, words if len(value) else "an empty set of " + words)


def signing_form(algorithm):
    """Whether ALGORITHM is exactly as osslsigncode's signing writes it
    (OpenSSL's PKCS #7): an RSA key's rsaEncryption and a digest with NULL
    parameters, an ECDSA signature algorithm with none."""
    oid = read_bytes(algorithm["algorithm"])
    null = algorithm["algorithm"].dotted != "1.2.840.10045.2.1" and not algorithm["algorithm"].dotted.startswith(
        "1.2.840.10045.4.")
    return read_bytes(algorithm, header=False) == (oid + b"\x05\x00" if null else oid)


def plain(algorithm):
    """Whether ALGORITHM, an AlgorithmIdentifier, has no parameters but NULL,
    as signing makes it (read from its bytes: asn1crypto refuses others)."""
    oid = read_bytes(algorithm["algorithm"])
    return read_bytes(algorithm, header=False) in (oid, oid + b"\x05\x00")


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
    if present(signed_data["crls"]):
        problems.append(set_words(what, signed_data["crls"], "revocation lists"))
    return signed_data, signers[0]


def signed_only(signer, known, problems, within, words):
    """Adds to PROBLEMS each signed attribute of SIGNER that is not in KNOWN."""
    for attribute in signer["signed_attrs"] or []:
        if attribute["type"].dotted not in known:
            problems.append(within + "a signed attribute that %s: %s" % (words, escape(attribute["type"].dotted)))


def signer_checked(signer, content, certificates, problems, within, of_signing=False):
    """Checks SIGNER, a SignerInfo, over CONTENT, the bytes that its message
    digest is of: its form (OF_SIGNING: exactly what osslsigncode's signing
    writes; else an authority's, its algorithms' parameters plain), its
    message digest, and that the key of its certificate verifies its
    signature value. Returns the certificate whose key verified, or None."""
    # RFC 5652 5.3: version 1 with an issuer and serial number, 3 with a key identifier.
    if signer["version"].native != ("v1" if signer["sid"].name == "issuer_and_serial_number" else "v3") or \
            of_signing and signer["sid"].name != "issuer_and_serial_number":
        problems.append(within + "a SignerInfo version that signing does not write")
    digest = signer["digest_algorithm"]
    hash_name = digest["algorithm"].native
    if not plain(digest):
        problems.append(within + "parameters in its digest algorithm")
    elif of_signing and not signing_form(digest):
        problems.append(within + "a digest algorithm without the NULL parameters that signing writes")
    if not plain(signer["signature_algorithm"]):
        problems.append(within + "parameters in its signature algorithm")
    elif of_signing and not signing_form(signer["signature_algorithm"]):
        problems.append(within + "a signature algorithm of another form than signing writes")
    if hash_name not in HASHES:
        problems.append(within + "a digest algorithm that it does not know: %s" % escape(digest["algorithm"].dotted))
        return None
    attributes = signer["signed_attrs"]
    if not attributes:
        problems.append(within + "no signed attributes")
        return None
    digests = [a["values"] for a in attributes if a["type"].native == "message_digest"]
    if [[value.native for value in values] for values in digests] != [[hashlib.new(hash_name, content).digest()]]:
        problems.append(within + "a message digest that is not that of what it signs")
    signed = b"\x31" + read_bytes(attributes)[1:]  # signed as a SET, not as the [0] that holds them here
    named = [c for c in x509s(certificates) if identifies(signer["sid"], c)]
    if not named:
        problems.append(within + "no certificate of its signer")
        return None
    algorithm, value = signer["signature_algorithm"], signer["signature"].native
    checked = [(verifies(c.public_key, algorithm, hash_name, value, signed), c) for c in named]
    result, certificate = next((pair for pair in checked if pair[0]), checked[0])
    if result is None:
        problems.append(within + "a signature algorithm that it cannot check: %s" % escape(algorithm["algorithm"].dotted))
    elif not result:
        problems.append(within + "a signature value that does not verify")
    return certificate


def signed_data_checked(signed_data, signer, content_type, problems, within, versions=("v1",)):
    """Checks the parts of SIGNED_DATA around its one SIGNER, which no
    signature covers, its version one of VERSIONS, and that it holds
    CONTENT_TYPE; returns the bytes that the signer's message digest is of."""
    if signed_data["version"].native not in versions:
        problems.append(within + "a SignedData version that signing does not write")
    algorithms = [read_bytes(a) for a in signed_data["digest_algorithms"]]
    if algorithms != [read_bytes(signer["digest_algorithm"])]:
        problems.append(within + "digest algorithms other than its signer's")
    content = signed_data["encap_content_info"]
    types = [a["values"].native for a in signer["signed_attrs"] or [] if a["type"].native == "content_type"]
    if content["content_type"].dotted != content_type or [[content["content_type"].native]] != types:
        problems.append(within + "content of another type than %s" % content_type)
        return b""
    # Authenticode's content is written without the OCTET STRING around it:
    # its contents, the SpcIndirectDataContent's, without its tag and length,
    # are what it digests; a time stamp's TSTInfo is within its OCTET STRING.
    return read_bytes(content["content"], header=False)


def issuer_in(certificate, pool, chain=()):
    """The first of POOL, not already in CHAIN, whose subject is CERTIFICATE's
    issuer and whose key verifies its signature; or None."""
    return next((c for c in pool if all(c is not n for n in chain) and same_name(c.subject, certificate.issuer)
                 and issued(certificate, c)), None)


def walk(certificate, carried, roots):
    """The one walk up the issuers, which every rule of a chain uses:
    (CERTIFICATE and, link by link, its issuer: a CARRIED certificate, else
    one of ROOTS; the given root that it ends at, or None). Only a
    certificate byte-identical to a given root is a root: a carried one of
    the same name is not, and is walked past. The walk ends at a root, at a
    self-issued certificate, or where no issuer verifies the last one."""
    root_ders = {read_bytes(root) for root in roots}
    chain = [certificate]
    for _ in range(len(carried) + len(roots) + 1):
        last = chain[-1]
        if read_bytes(last) in root_ders:
            return chain, last
        if same_name(last.issuer, last.subject):
            break
        issuer = issuer_in(last, list(carried) + list(roots), chain)
        if issuer is None:
            break
        chain.append(issuer)
    return chain, None


def not_x509(certificates, problems, within=""):
    """Adds a problem when CERTIFICATES (CertificateChoices) hold anything but X.509 certificates."""
    if any(choice.name != "certificate" for choice in certificates or []):
        problems.append(within + "something other than an X.509 certificate among its certificates")


def off_chain(certificates, chains, roots, problems, within=""):
    """Adds to PROBLEMS each of CERTIFICATES (x509.Certificate) that is on
    none of CHAINS and is no given root (a carried copy of a root is the
    signer's choice), and each carried twice."""
    root_ders = {read_bytes(root) for root in roots}
    seen = set()
    for certificate in certificates:
        der = read_bytes(certificate)
        if der in seen:
            problems.append(within + "a certificate carried twice: %s" % subject(certificate.subject))
        elif der not in root_ders and not any(certificate is c for chain in chains for c in chain):
            problems.append(within + "a certificate not on the signer's chain: %s" % subject(certificate.subject))
        seen.add(der)
