"""Revocation: every certificate below the root of a chain, checked against
the revocation lists given (--crl).

osslsigncode verify with -CRLfile checks the signer's certificate alone (and
the authority's): an intermediate revoked by its root's list still verifies.
So each certificate of a chain (the signer's or the time stamp's, carried
ones first, then the given roots above them) that is not itself the root is
looked up in the lists of its issuer: a list counts only when its issuer's
name is the certificate's issuer, the issuer's key verifies its signature,
and it is current (thisUpdate not after now, nextUpdate given and not
before). A certificate whose serial number a counting list holds is revoked
(the chain is NOT VERIFIED: "certificate revoked"). A certificate that no
counting list covers is named: "revocation of /CN=X not checked", which,
like "revocation not checked" without --crl, leaves the chain verified;
"not revoked (FILES)" is said only when every certificate was checked.
"""
import datetime

from .cms import same_name, subject, verifies
from .text import NOT_REVOKED, REVOCATION_OF_NOT_CHECKED, escape


def load(path):
    """The CertificateLists of the PEM bundle PATH (written by trust.bundle)."""
    from asn1crypto import crl, pem
    with open(path, "rb") as file:
        return [crl.CertificateList.load(der) for _, _, der in pem.unarmor(file.read(), multiple=True)]


def _current(lists, certificate, issuer, now):
    found = []
    for revocation_list in lists:
        tbs = revocation_list["tbs_cert_list"]
        if not same_name(tbs["issuer"], certificate.issuer):
            continue
        if not verifies(issuer.public_key, revocation_list["signature_algorithm"], None,
                        revocation_list["signature"].native, tbs.dump()):
            continue
        this, next_ = tbs["this_update"].native, tbs["next_update"].native
        if this <= now and next_ is not None and now <= next_:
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
