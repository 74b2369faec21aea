"""Forged release files for the verify-release tests, made as an attacker
without a signing key would make them. Run by Debian's /usr/bin/python3.

WHERE is the signer of SIG itself (signature), of its RFC 3161 time stamp
(time-stamp), or its old-style counter-signer (counter-signature).

  forge.py strip-time-stamp SIG OUT      SIG without its unauthenticated attributes
  forge.py carry SIG FILE WHERE OUT      SIG with FILE in an unknown unauthenticated
                                         attribute of WHERE
  forge.py counter-sign SIG TIME KEY CERT OUT
                                         SIG with, for its time stamp, an old-style
                                         counter-signature of TIME (YYYY-MM-DD HH:MM:SS, UTC),
                                         signed with KEY, CERT (PEM files) among SIG's certificates
  forge.py add-certificate SIG FILE WHERE OUT
                                         SIG with one more certificate in the SignedData of
                                         WHERE (signature or time-stamp): one with the subject,
                                         issuer and serial number of its signer's, a key of
                                         its own, and FILE in an extension
  forge.py change-certificate SIG FILE WHERE OUT
                                         SIG with the certificate of WHERE's signer changed,
                                         its key and signature kept: its subject written in
                                         PrintableStrings, FILE in an extension
  forge.py lengthen-signature SIG FILE WHERE OUT
                                         SIG with FILE after the signature value of WHERE
  forge.py add-signed-attribute SIG FILE WHERE OUT
                                         SIG with FILE in an unknown signed attribute of WHERE
  forge.py add-unsigned-part SIG FILE PART OUT
                                         SIG with FILE in a part of its SignedData that no
                                         signature covers: as parameters of its signer's
                                         digest-algorithm or signature-algorithm, in one more
                                         of its digest-algorithms, or as its signer's version
  forge.py add-entries ZIP OUT NAME SIZE COUNT
                                         ZIP with COUNT entries of SIZE zero bytes, named
                                         NAME (or NAME-1 ... when COUNT > 1), in place of
                                         one of that name
  forge.py append-to-signature EXE FILE OUT
                                         EXE with FILE after the signature, inside its
                                         certificate table
"""
import datetime
import hashlib
import struct
import sys
import zipfile

from asn1crypto import algos, cms, core, keys, pem, x509


UNKNOWN = "1.3.6.1.4.1.55555.7"  # the attribute, extension or certificate format that carries FILE
TIME_STAMP = "1.3.6.1.4.1.311.3.3.1"


def signer(content_info):
    return content_info["content"]["signer_infos"][0]


def load(sig):
    return cms.ContentInfo.load(open(sig, "rb").read())


def save(content_info, out):
    open(out, "wb").write(content_info.dump(force=True))


def at(content_info, where, change):
    """Calls CHANGE(signed_data, signer_info) for WHERE in CONTENT_INFO, and puts the result back."""
    outer = signer(content_info)
    if where == "signature":
        change(content_info["content"], outer)
        return
    attributes = list(outer["unsigned_attrs"])
    for number, attribute in enumerate(attributes):
        if where == "time-stamp" and attribute["type"].dotted == TIME_STAMP:
            token = cms.ContentInfo.load(attribute["values"][0].dump())
            change(token["content"], signer(token))
            attributes[number] = cms.CMSAttribute({"type": TIME_STAMP, "values": [token]})
        elif where == "counter-signature" and attribute["type"].native == "counter_signature":
            counter = cms.SignerInfo.load(attribute["values"][0].dump())
            change(content_info["content"], counter)
            attributes[number] = cms.CMSAttribute({"type": "counter_signature", "values": [counter]})
    outer["unsigned_attrs"] = cms.CMSAttributes(attributes)


def strip_time_stamp(sig, out):
    content_info = load(sig)
    signer(content_info)["unsigned_attrs"] = None
    save(content_info, out)


def carried(payload):
    return cms.CMSAttribute({"type": UNKNOWN, "values": [core.OctetString(open(payload, "rb").read())]})


def carry(sig, payload, where, out):
    def change(signed_data, signer_info):
        signer_info["unsigned_attrs"] = cms.CMSAttributes(list(signer_info["unsigned_attrs"] or []) + [carried(payload)])
    content_info = load(sig)
    at(content_info, where, change)
    save(content_info, out)


def counter_sign(sig, time, key_file, cert_file, out):
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    key = serialization.load_pem_private_key(open(key_file, "rb").read(), None)
    certificate = x509.Certificate.load(pem.unarmor(open(cert_file, "rb").read())[2])
    content_info = load(sig)
    outer = signer(content_info)
    when = datetime.datetime.strptime(time, "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    signed_attrs = cms.CMSAttributes([
        {"type": "content_type", "values": ["data"]},
        {"type": "signing_time", "values": [cms.Time({"utc_time": when})]},
        {"type": "message_digest", "values": [hashlib.sha256(outer["signature"].native).digest()]}])
    counter = cms.SignerInfo({
        "version": "v1",
        "sid": {"issuer_and_serial_number": {"issuer": certificate.issuer, "serial_number": certificate.serial_number}},
        "digest_algorithm": {"algorithm": "sha256"}, "signed_attrs": signed_attrs,
        "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"},
        "signature": key.sign(signed_attrs.dump(), padding.PKCS1v15(), hashes.SHA256())})
    outer["unsigned_attrs"] = [{"type": "counter_signature", "values": [counter]}]
    signed_data = content_info["content"]
    signed_data["certificates"] = list(signed_data["certificates"]) + [certificate]
    save(content_info, out)


def add_certificate(sig, payload, where, out):
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec

    def change(signed_data, signer_info):
        sid = signer_info["sid"].chosen
        model = next(c.chosen for c in signed_data["certificates"]
                     if c.chosen.issuer == sid["issuer"] and c.chosen.serial_number == sid["serial_number"].native)
        key = ec.generate_private_key(ec.SECP256R1())
        public = key.public_key().public_bytes(serialization.Encoding.DER,
                                               serialization.PublicFormat.SubjectPublicKeyInfo)
        tbs = x509.TbsCertificate({
            "version": "v3", "serial_number": model.serial_number,
            "signature": {"algorithm": "sha256_ecdsa"}, "issuer": model.issuer,
            "validity": model["tbs_certificate"]["validity"], "subject": model.subject,
            "subject_public_key_info": keys.PublicKeyInfo.load(public),
            "extensions": [{"extn_id": UNKNOWN, "extn_value": open(payload, "rb").read()}]})
        added = x509.Certificate({"tbs_certificate": tbs, "signature_algorithm": {"algorithm": "sha256_ecdsa"},
                                  "signature_value": key.sign(tbs.dump(), ec.ECDSA(hashes.SHA256()))})
        signed_data["certificates"] = list(signed_data["certificates"]) + [added]
    content_info = load(sig)
    at(content_info, where, change)
    save(content_info, out)


def change_certificate(sig, payload, where, out):
    def change(signed_data, signer_info):
        sid = signer_info["sid"].chosen
        certificates = list(signed_data["certificates"])
        for number, choice in enumerate(certificates):
            certificate = choice.chosen
            if certificate.issuer == sid["issuer"] and certificate.serial_number == sid["serial_number"].native:
                tbs = certificate["tbs_certificate"]
                tbs["subject"] = x509.Name.build(certificate.subject.native, use_printable=True)
                tbs["extensions"] = list(tbs["extensions"]) + [{"extn_id": UNKNOWN, "extn_value": open(payload, "rb").read()}]
                certificate["tbs_certificate"] = tbs
                certificates[number] = certificate
        signed_data["certificates"] = certificates
    content_info = load(sig)
    at(content_info, where, change)
    save(content_info, out)


def lengthen_signature(sig, payload, where, out):
    def change(signed_data, signer_info):
        signer_info["signature"] = signer_info["signature"].native + open(payload, "rb").read()
    content_info = load(sig)
    at(content_info, where, change)
    save(content_info, out)


def add_signed_attribute(sig, payload, where, out):
    def change(signed_data, signer_info):
        signer_info["signed_attrs"] = cms.CMSAttributes(list(signer_info["signed_attrs"]) + [carried(payload)])
    content_info = load(sig)
    at(content_info, where, change)
    save(content_info, out)


def add_unsigned_part(sig, payload, part, out):
    carrying = open(payload, "rb").read()
    content_info = load(sig)
    signed_data = content_info["content"]
    outer = signer(content_info)
    if part == "version":
        outer["version"] = cms.CMSVersion(int.from_bytes(b"\1" + carrying, "big"))
    else:
        # asn1crypto allows no such parameters; the DER made here is kept as it is.
        oid = {"digest-algorithm": "2.16.840.1.101.3.4.2.1", "digest-algorithms": "2.16.840.1.101.3.4.2.3",
               "signature-algorithm": "1.2.840.113549.1.1.1"}[part]
        body = core.ObjectIdentifier(oid).dump() + core.OctetString(carrying).dump()
        algorithm = core.Sequence(contents=body).dump()
        if part == "digest-algorithm":
            outer["digest_algorithm"] = algos.DigestAlgorithm.load(algorithm)
        elif part == "signature-algorithm":
            outer["signature_algorithm"] = algos.SignedDigestAlgorithm.load(algorithm)
        else:
            signed_data["digest_algorithms"] = cms.DigestAlgorithms(
                list(signed_data["digest_algorithms"]) + [algos.DigestAlgorithm.load(algorithm)])
    open(out, "wb").write(content_info.dump())  # not re-encoded, which would drop them


def add_entries(source, out, name, size, count):
    zeros = bytes(1 << 20)
    with zipfile.ZipFile(source) as given, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as made:
        for entry in given.infolist():
            if entry.filename != name:
                made.writestr(entry, given.read(entry))
        for number in range(1, count + 1):
            with made.open(name if count == 1 else "%s-%d" % (name, number), "w", force_zip64=True) as stream:
                left = size
                while left > 0:
                    stream.write(zeros[:min(left, len(zeros))])
                    left -= len(zeros)


def append_to_signature(exe, payload, out):
    data = bytearray(open(exe, "rb").read())
    directory = struct.unpack_from("<I", data, 0x3c)[0] + 24 + 96 + 4 * 8  # a PE32's certificate table
    offset, size = struct.unpack_from("<II", data, directory)
    added = open(payload, "rb").read()
    added += bytes(-len(added) % 8)
    struct.pack_into("<II", data, directory, offset, size + len(added))
    struct.pack_into("<I", data, offset, struct.unpack_from("<I", data, offset)[0] + len(added))
    open(out, "wb").write(data + added)


COMMANDS = {
    "strip-time-stamp": strip_time_stamp,
    "carry": carry,
    "counter-sign": counter_sign,
    "add-certificate": add_certificate,
    "change-certificate": change_certificate,
    "lengthen-signature": lengthen_signature,
    "add-signed-attribute": add_signed_attribute,
    "add-unsigned-part": add_unsigned_part,
    "append-to-signature": append_to_signature,
    "add-entries": lambda source, out, name, size, count: add_entries(source, out, name, int(size), int(count)),
}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]](*sys.argv[2:])
