"""Authenticode: a signature's DER in, its findings out.

Only what signing makes is accepted: one SignedData with one signer, of the
versions and with the algorithm parameters that osslsigncode's signing
(OpenSSL's PKCS #7) writes, signed attributes only those that it writes,
unauthenticated attributes at most one time stamp (an RFC 3161 token, or
the older counter-signature), each of one value, no optional set written
empty, at most MAX_CERTIFICATES certificates (limits.py), counted first.
Anything else is a problem, and a problem makes the file DIFFERS. Which
certificates it carries is the signer's choice; that each is on a chain
that the signature uses (cms.walk) or a given root, carried once and
unchanged, and whom the chains lead to, is for verify_release.trust and
.certs.
"""
from .cms import (HASHES, INDIRECT_DATA, not_x509, one_signer, present, signed_data_checked, signed_only,
                  signer_checked, signer_name, subject, x509s)
from .text import escape
from . import der, limits, timestamps

NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"
OPUS_INFO = "1.3.6.1.4.1.311.2.1.12"  # the program's description and URL, which osslsigncode prints as they are
# What osslsigncode's signing writes: content type, signing time, the
# statement type, the description and the message digest.
CONTENT_TYPE, SIGNING_TIME, MESSAGE_DIGEST = "1.2.840.113549.1.9.3", "1.2.840.113549.1.9.5", "1.2.840.113549.1.9.4"
STATEMENT_TYPE = "1.3.6.1.4.1.311.2.1.11"
SIGNED_BY_SIGNING = {CONTENT_TYPE, SIGNING_TIME, STATEMENT_TYPE, OPUS_INFO, MESSAGE_DIGEST}
# The statement types that signing writes: individual or commercial code signing.
STATEMENTS = {"1.3.6.1.4.1.311.2.1.21", "1.3.6.1.4.1.311.2.1.22"}
PE_IMAGE_DATA, SIP_INFO = "1.3.6.1.4.1.311.2.1.15", "1.3.6.1.4.1.311.2.1.30"  # what a program's, a package's digest is of


def _forms():
    """The SPC structures, as Authenticode defines them, for asn1crypto:
    what der.strict() judges the signed content and the SPC attributes by.
    Registered in asn1crypto's tables of attributes, as its own modules
    register theirs (tsp.py, pdf.py)."""
    from asn1crypto import algos, cms, core

    class SpcString(core.Choice):
        _alternatives = [("unicode", core.BMPString, {"implicit": 0}), ("ascii", core.IA5String, {"implicit": 1})]

    class SpcSerializedObject(core.Sequence):
        _fields = [("class_id", core.OctetString), ("serialized_data", core.OctetString)]

    class SpcLink(core.Choice):
        _alternatives = [("url", core.IA5String, {"implicit": 0}), ("moniker", SpcSerializedObject, {"implicit": 1}),
                         ("file", SpcString, {"explicit": 2})]

    class SpcPeImageData(core.Sequence):
        # flags DEFAULT { includeResources }: what signing writes, though DER would leave it out.
        _fields = [("flags", core.BitString, {"optional": True}), ("file", SpcLink, {"explicit": 0, "optional": True})]

    class SpcSipInfo(core.Sequence):
        _fields = [("version", core.Integer), ("guid", core.OctetString)] + [
            ("reserved%d" % number, core.Integer) for number in range(1, 6)]

    class SpcAttributeTypeAndOptionalValue(core.Sequence):
        _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]
        _oid_pair = ("type", "value")
        _oid_specs = {PE_IMAGE_DATA: SpcPeImageData, SIP_INFO: SpcSipInfo}

    class SpcIndirectDataContent(core.Sequence):
        _fields = [("data", SpcAttributeTypeAndOptionalValue), ("message_digest", algos.DigestInfo)]

    class SpcStatementType(core.SequenceOf):
        _child_spec = core.ObjectIdentifier

    class SpcSpOpusInfo(core.Sequence):
        _fields = [("program_name", SpcString, {"explicit": 0, "optional": True}),
                   ("more_info", SpcLink, {"explicit": 1, "optional": True})]

    for oid, form in ((STATEMENT_TYPE, SpcStatementType), (OPUS_INFO, SpcSpOpusInfo)):
        cms.CMSAttributeType._map.setdefault(oid, oid)
        cms.CMSAttribute._oid_specs[oid] = type("SetOf" + form.__name__, (core.SetOf,), {"_child_spec": form})
    return SpcIndirectDataContent


SPC_INDIRECT_DATA_CONTENT = _forms()


class Signature:
    """What a signature says of itself."""
    def __init__(self, words=None):
        self.words = words  # set when it cannot be read: the words instead of a signer's
        self.problems = []
        self.signer = None  # the subject of the certificate whose key verified it, escaped
        self.certificate = None  # that certificate
        self.carried = []  # the certificates of its SignedData, which its chain and a counter-signature's are walked through
        self.digests = []  # the hash names of the file's digest and of the signer's
        self.stamp = None  # a timestamps.Stamp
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


def elements(content):
    """(tag, contents) of each DER element in CONTENT, one after another."""
    while content:
        end = der_length(content)
        if end > len(content):
            raise ValueError("cut short")
        yield content[0], content[end - len(_body(content[:end])):end]
        content = content[end:]


def _body(element):
    return element[2 + (element[1] & 0x7f if element[1] & 0x80 else 0):]


def _opus_form(value):
    """Whether VALUE (DER) is an SpcSpOpusInfo of signing: a SEQUENCE of at
    most the program name ([0], a Unicode or ASCII string) and its URL ([1],
    an ASCII URL), in that order, each one string and nothing more."""
    if value[:1] != b"\x30":
        return False
    inner = {0xa0: (0x80, 0x81), 0xa1: (0x80,)}  # [0] unicode / ascii; [1] url
    tags = []
    try:
        for tag, body in elements(_body(value)):
            within = list(elements(body))
            if tag not in inner or len(within) != 1 or within[0][0] not in inner[tag]:
                return False
            tags.append(tag)
    except ValueError:
        return False
    return tags in ([], [0xa0], [0xa1], [0xa0, 0xa1])


def _attributes_of_signing(signer, problems):
    """Adds a problem for each signed attribute of SIGNER not of one value of
    the form that osslsigncode's signing writes (the content type and the
    message digest are matched with what is signed elsewhere)."""
    from asn1crypto import core
    statements = {b"\x30" + bytes([len(core.ObjectIdentifier(oid).dump())]) + core.ObjectIdentifier(oid).dump()
                  for oid in STATEMENTS}
    for attribute in signer["signed_attrs"] or []:
        oid, values = attribute["type"].dotted, attribute["values"]
        if oid not in SIGNED_BY_SIGNING:
            continue
        if len(values) != 1:
            problems.append("a signed attribute with %d values: %s" % (len(values), escape(oid)))
            continue
        value = next(der.read_elements(values))  # as read: a value not of its form is not parsed as one
        forms = {CONTENT_TYPE: lambda: value[:1] == b"\x06", MESSAGE_DIGEST: lambda: value[:1] == b"\x04",
                 SIGNING_TIME: lambda: value[:1] in (b"\x17", b"\x18"), STATEMENT_TYPE: lambda: value in statements,
                 OPUS_INFO: lambda: _opus_form(value)}
        if not forms[oid]():
            problems.append("a signed attribute of a form that signing does not write: %s" % escape(oid))


def _too_many_certificates(content_info, cms):
    """The words for a signature (a cms.ContentInfo) whose SignedData, or its
    time stamp's, carries more than MAX_CERTIFICATES, or None; counted
    before anything else reads them."""
    try:
        data = content_info["content"]
        counts = [len(data["certificates"] or [])]
        for attribute in data["signer_infos"][0]["unsigned_attrs"] or []:
            if attribute["type"].dotted == timestamps.RFC3161_TIME_STAMP and len(attribute["values"]) == 1:
                counts.append(len(attribute["values"][0]["content"]["certificates"] or []))
    except (ValueError, TypeError, KeyError, IndexError):
        return None  # not of the form that counts them: what reads it says so
    return next(("%d certificates in one SignedData, more than %d" % (count, limits.MAX_CERTIFICATES)
                 for count in counts if count > limits.MAX_CERTIFICATES), None)


def read(blob):
    """What BLOB, the DER of a PKCS #7 Authenticode signature, says, with its problems."""
    from asn1crypto import cms, tsp  # noqa: F401 (tsp: so that a time stamp's content is known)
    problems = []
    # Counted on a parse of its own, which no check reads: keeping the bytes of each value costs a walk.
    many = _too_many_certificates(cms.ContentInfo.load(blob, strict=True), cms)
    if many:  # before any walk: each certificate more costs a walk over all of them
        found = Signature("signed, in a form that signing does not make")
        found.problems = [many]
        return found
    content_info = der.load(cms.ContentInfo, blob)
    der.strict(content_info, problems)
    signed_data, signer = one_signer(content_info, "a signature", problems)
    if not signer:
        found = Signature("signed, in a form that signing does not make")
        found.problems = problems
        return found
    found = Signature()
    found.problems = problems
    certificates = signed_data["certificates"]
    carried = x509s(certificates)
    not_x509(certificates, problems)
    content = signed_data_checked(signed_data, signer, INDIRECT_DATA, problems, "")
    certificate = signer_checked(signer, content, certificates, problems, "", of_signing=True) if content else None
    signed_only(signer, SIGNED_BY_SIGNING, problems, "", "signing does not write")
    _attributes_of_signing(signer, problems)
    found.signer = subject(certificate.subject) if certificate else signer_name(signer, certificates)
    found.certificate = certificate
    found.carried = carried
    if content:
        # SpcIndirectDataContent: the data's type and value, then the file's DigestInfo.
        indirect = der.load(SPC_INDIRECT_DATA_CONTENT,
                            der.within(der.read_bytes(signed_data["encap_content_info"]["content"])))
        der.strict(indirect, problems)
        digest_info = indirect["message_digest"]
        found.digests = [digest_info["digest_algorithm"]["algorithm"].native,
                         signer["digest_algorithm"]["algorithm"].native]
    # A line end in the description (in either of its string types) would put
    # the signer's own text on lines that read as osslsigncode's.
    found.line_ends = any(b"\n" in text or b"\r" in text
                          for attribute in signer["signed_attrs"] or [] if attribute["type"].dotted == OPUS_INFO
                          for value in der.read_elements(attribute["values"]) for text in primitives(value))
    stamps = []
    if present(signer["unsigned_attrs"]) and not len(signer["unsigned_attrs"]):
        problems.append("an empty set of unauthenticated attributes")
    for attribute in signer["unsigned_attrs"] or []:
        oid = attribute["type"].dotted
        if len(attribute["values"]) != 1:
            problems.append("an unsigned attribute with %d values: %s" % (len(attribute["values"]), escape(oid)))
        elif oid in timestamps.KINDS:
            stamp = timestamps.read(attribute, signer["signature"].native, certificates, problems)
            stamps.append(stamp)
        elif oid == NESTED_SIGNATURE:
            nested = der.load(cms.ContentInfo, der.read_bytes(attribute["values"][0]))
            der.strict(nested, problems)
            nested_data, nested_signer = one_signer(nested, "a nested signature", problems)
            problems.append("a nested signature by %s" % signer_name(nested_signer, nested_data["certificates"])
                            if nested_signer else "a nested signature")
        else:
            problems.append("an unknown attribute %s" % escape(oid))
    if len(stamps) > 1:
        problems.append("%d time stamps" % len(stamps))
    found.stamp = stamps[0] if stamps else None
    for name in found.digests:
        if name not in HASHES:
            problems.append("a digest algorithm that it does not know: %s" % escape(name))
    return found
