"""Time stamps: an RFC 3161 token in the signature's unauthenticated
attributes, or the older PKCS #9 counter-signature.

Either must be of this very signature, by one signer, with no
unauthenticated attributes, and signed attributes only those that
time-stamp authorities write (content type, signing time, message digest;
in a token also the ESS signing certificate, v1 or v2, and CMS algorithm
protection). A token's TSTInfo holds only the fields that authorities write
(version, policy, message imprint, serial number, time, accuracy, ordering,
nonce, and as the authority's name only its signer's subject) and no
extension. Anything else is a problem: the file DIFFERS. The authority's
certificate is judged in verify_release.certs.
"""
import hashlib

from .cms import (HASHES, TST_INFO, not_x509, one_signer, present, set_words, signed_data_checked, signed_only,
                  signer_checked, signer_name, subject, x509s)
from .der import bounded, load, read_bytes, strict
from .limits import MAX_ACCURACY_OCTETS, MAX_NONCE_OCTETS, MAX_OID_OCTETS, MAX_SERIAL_OCTETS
from .text import escape

RFC3161_TIME_STAMP = "1.3.6.1.4.1.311.3.3.1"
COUNTER_SIGNATURE = "1.2.840.113549.1.9.6"
KINDS = {RFC3161_TIME_STAMP, COUNTER_SIGNATURE}
COUNTER_SIGNED = {"1.2.840.113549.1.9.3", "1.2.840.113549.1.9.5", "1.2.840.113549.1.9.4"}
TOKEN_SIGNED = COUNTER_SIGNED | {"1.2.840.113549.1.9.16.2.12", "1.2.840.113549.1.9.16.2.47", "1.2.840.113549.1.9.52"}
TST_FIELDS = {"version", "policy", "message_imprint", "serial_number", "gen_time", "accuracy", "ordering", "nonce",
              "tsa"}
WORDS = "time stamps do not carry"


class Stamp:
    def __init__(self, counter):
        self.counter = counter  # an old-style counter-signature, whose certificates are the signature's
        self.words = None  # "TIME by TSA"
        self.certificate = None  # the authority's: the one whose key verified it
        self.carried = []  # what its chain is walked through: a token's own certificates, else the signature's
        self.digests = []


def utc(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S UTC")


def _name(certificate, signer, certificates):
    """The authority's name: that of the certificate whose key verified its
    signature, never of another that its identifier names too."""
    return subject(certificate.subject) if certificate else signer_name(signer, certificates)


def _counter(value, signature, certificates, problems):
    from asn1crypto import cms
    within = "a counter-signature with "
    stamp = Stamp(True)
    counter = load(cms.SignerInfo, read_bytes(value))
    strict(counter, problems)
    if present(counter["unsigned_attrs"]):
        problems.append(set_words("a counter-signature", counter["unsigned_attrs"], "unauthenticated attributes"))
    stamp.certificate = signer_checked(counter, signature, certificates, problems, within)
    signed_only(counter, COUNTER_SIGNED, problems, within, WORDS)
    stamp.digests = [counter["digest_algorithm"]["algorithm"].native]
    stamp.carried = x509s(certificates)
    times = [a["values"][0].native for a in counter["signed_attrs"] or [] if a["type"].native == "signing_time"]
    if not times:
        problems.append("a counter-signature without a time")
        return stamp
    stamp.words = "%s by %s" % (utc(times[0]), _name(stamp.certificate, counter, certificates))
    return stamp


def _tst_info_checked(content, certificate, problems):
    """The TSTInfo of CONTENT (its DER), with a problem for each field that
    authorities do not write."""
    from asn1crypto import tsp
    info = load(tsp.TSTInfo, content)
    strict(info, problems)
    bounded(info["serial_number"].native, MAX_SERIAL_OCTETS, "a time stamp with a serial number", problems)
    bounded(info["nonce"].native, MAX_NONCE_OCTETS, "a time stamp with a nonce", problems)
    accuracy = info["accuracy"].native or {}
    for name, limit in MAX_ACCURACY_OCTETS.items():
        bounded(accuracy.get(name), limit, "a time stamp with an accuracy in %s" % name, problems)
    policy = read_bytes(info["policy"], header=False)
    if len(policy) > MAX_OID_OCTETS:
        problems.append("a time stamp with a policy of %d bytes, more than %d" % (len(policy), MAX_OID_OCTETS))
    present = {name for name, value in info.native.items() if value is not None}
    if "extensions" in present:
        problems.append("a time stamp with extensions in what it signs")
    for name in sorted(present - TST_FIELDS - {"extensions"}):
        problems.append("a time stamp with a field that time-stamp authorities do not write: %s" % escape(name))
    if "tsa" in present:
        tsa = info["tsa"]
        if tsa.name != "directory_name" or certificate is None or read_bytes(tsa.chosen) != read_bytes(certificate.subject):
            problems.append("a time stamp that names another authority than its signer")
    return info


def _token(value, signature, problems):
    from asn1crypto import cms
    within = "a time stamp with "
    stamp = Stamp(False)
    token = load(cms.ContentInfo, read_bytes(value))
    strict(token, problems)
    signed_data, signer = one_signer(token, "a time stamp", problems)
    if not signer:
        return None
    if present(signer["unsigned_attrs"]):
        problems.append(set_words("a time stamp", signer["unsigned_attrs"], "unauthenticated attributes"))
    # RFC 5652 5.1 asks for 3, as OpenSSL's CMS writes it; its PKCS #7 writes 1.
    content = signed_data_checked(signed_data, signer, TST_INFO, problems, within, versions=("v1", "v3"))
    if not content:
        return None
    own = signed_data["certificates"]
    stamp.carried = x509s(own)
    not_x509(own, problems, within)
    stamp.certificate = signer_checked(signer, content, own, problems, within)
    signed_only(signer, TOKEN_SIGNED, problems, within, WORDS)
    stamp.digests = [signer["digest_algorithm"]["algorithm"].native]
    # The TSTInfo as it was read, without what may follow it in its OCTET STRING (strict() names that).
    info = _tst_info_checked(read_bytes(signed_data["encap_content_info"]["content"].parsed), stamp.certificate,
                             problems)
    imprint = info["message_imprint"]
    imprint_hash = imprint["hash_algorithm"]["algorithm"].native
    stamp.digests.append(imprint_hash)
    if imprint_hash not in HASHES or imprint["hashed_message"].native != hashlib.new(imprint_hash, signature).digest():
        problems.append("a time stamp of another signature")
    stamp.words = "%s by %s" % (utc(info["gen_time"].native), _name(stamp.certificate, signer, own))
    return stamp


def read(attribute, signature, certificates, problems):
    """The Stamp of ATTRIBUTE, a time-stamp attribute of the signature value
    SIGNATURE whose SignedData carries CERTIFICATES; None when it has no signer."""
    values = attribute["values"]
    if len(values) != 1:
        problems.append("a time-stamp attribute with %d values" % len(values))
        return None
    if attribute["type"].dotted == COUNTER_SIGNATURE:
        return _counter(values[0], signature, certificates, problems)
    return _token(values[0], signature, problems)
