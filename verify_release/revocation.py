"""Revocation: every certificate below the root of a chain, checked against
the revocation lists given (--crl).

osslsigncode verify with -CRLfile checks the signer's certificate alone (and
the authority's): an intermediate revoked by its root's list still verifies.
So each certificate of a chain (the signer's or the time stamp's, carried
ones first, then the given roots above them) that is not itself the root is
looked up in the lists of its issuer: a list counts only when its issuer's
name is the certificate's issuer, the issuer's key (of the strength floor,
allowed to sign lists where it has a key usage) verifies its signature of
SHA-256 or stronger, it is current (thisUpdate not after now, nextUpdate
given and not before), and it covers the certificate: a full list, not a
delta, of every reason, of end-entity or CA certificates as the certificate
is, of its distribution point where the list names one, and with no
critical extension that it does not know, of its entries neither. A certificate whose serial number a counting list holds is revoked
(the chain is NOT VERIFIED: "certificate revoked"). A certificate that no
counting list covers is named: "revocation of /CN=X not checked", which,
like "revocation not checked" without --crl, leaves the chain verified;
"not revoked (FILES)" is said only when every certificate was checked.
"""
import datetime

from .cms import present, same_name, subject, verifies
from .der import load as load_der, read_bytes
from .text import NOT_REVOKED, REVOCATION_OF_NOT_CHECKED, escape


def load(path):
    """The CertificateLists of the PEM bundle PATH (written by trust.bundle)."""
    from asn1crypto import crl, pem
    with open(path, "rb") as file:
        return [load_der(crl.CertificateList, der) for _, _, der in pem.unarmor(file.read(), multiple=True)]


# The extensions of a list that it reads (RFC 5280 5.2); a critical one of
# any other kind could narrow what the list covers in a way that it cannot see.
KNOWN_EXTENSIONS = {"authority_key_identifier", "issuer_alt_name", "crl_number", "delta_crl_indicator",
                    "issuing_distribution_point", "freshest_crl", "authority_information_access"}


def _covers(tbs, certificate):
    """Whether the list TBS, a full one, speaks for CERTIFICATE: every
    certificate of its issuer, every reason, no critical extension that it
    does not know, of its entries neither."""
    extensions = {extension["extn_id"].native: extension for extension in tbs["crl_extensions"] or []}
    if any(extension["critical"].native and name not in KNOWN_EXTENSIONS for name, extension in extensions.items()):
        return False
    if "delta_crl_indicator" in extensions:  # a delta list holds only what changed since a full one
        return False
    if any(extension["critical"].native for entry in tbs["revoked_certificates"] or []
           for extension in entry["crl_entry_extensions"] or []):
        return False  # an indirect list's certificate issuer, or what it does not know
    scope = extensions.get("issuing_distribution_point")
    if scope is None:
        return True
    scope = scope["extn_value"].parsed
    ca = bool(certificate.basic_constraints_value and certificate.basic_constraints_value["ca"].native)
    if scope["only_contains_user_certs"].native and ca or scope["only_contains_ca_certs"].native and not ca:
        return False
    if scope["only_some_reasons"].native or scope["indirect_crl"].native or \
            scope["only_contains_attribute_certs"].native:
        return False
    point = scope["distribution_point"]
    if not present(point):
        return True
    points = certificate.crl_distribution_points_value or []
    return any(present(named["distribution_point"]) and read_bytes(named["distribution_point"]) == read_bytes(point)
               for named in points)


def _current(lists, certificate, issuer, now):
    """The lists that check CERTIFICATE: of its issuer by name, signed by
    ISSUER's key with a signature that meets the strength floor, ISSUER
    allowed to sign lists, current at NOW and covering it."""
    from .certs import WEAK_HASHES, key_words
    key_usage = issuer.key_usage_value
    if key_usage is not None and "crl_sign" not in key_usage.native or key_words(issuer):
        return []
    found = []
    for revocation_list in lists:
        tbs = revocation_list["tbs_cert_list"]
        if not same_name(tbs["issuer"], certificate.issuer):
            continue
        try:
            hash_name = revocation_list["signature_algorithm"].hash_algo
        except ValueError:
            continue
        if hash_name in WEAK_HASHES or not verifies(issuer.public_key, revocation_list["signature_algorithm"], None,
                                                    revocation_list["signature"].native, read_bytes(tbs)):
            continue
        this, next_ = tbs["this_update"].native, tbs["next_update"].native
        if this <= now and next_ is not None and now <= next_ and _covers(tbs, certificate):
            found.append(tbs)
    return found


def checked(walked, lists, now=None):
    """(revoked, the subjects whose revocation no list given checks) of the
    chain WALKED, (chain, root) as cms.walk gives it."""
    now = now or datetime.datetime.now(datetime.timezone.utc)
    chain, root = walked
    revoked, unchecked = False, []
    for number, certificate in enumerate(chain):
        if certificate is root or same_name(certificate.subject, certificate.issuer):
            break
        current = _current(lists, certificate, chain[number + 1], now) if number + 1 < len(chain) else []
        if not current:
            unchecked.append(subject(certificate.subject))
        serial = certificate.serial_number
        revoked = revoked or any(entry["user_certificate"].native == serial
                                 for tbs in current for entry in tbs["revoked_certificates"] or [])
    return revoked, unchecked


def words(unchecked, names):
    """The revocation words of a verified chain, with the lists NAMES given."""
    if unchecked:
        return REVOCATION_OF_NOT_CHECKED % " and ".join(unchecked)
    return NOT_REVOKED % ", ".join(escape(name) for name in names)
