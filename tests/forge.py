"""Forged release files for the verify-release tests, made as an attacker
without a signing key would make them. Run by Debian's /usr/bin/python3.

WHERE is the signer of SIG itself (signature), of its RFC 3161 time stamp
(time-stamp), or its old-style counter-signer (counter-signature).

  forge.py strip-time-stamp SIG OUT      SIG without its unauthenticated attributes
  forge.py carry SIG FILE WHERE OUT      SIG with FILE in an unknown unauthenticated
                                         attribute of WHERE
  forge.py counter-sign SIG TIME KEY CERT OUT [FILE]
                                         SIG with, for its time stamp, an old-style
                                         counter-signature of TIME (YYYY-MM-DD HH:MM:SS, UTC),
                                         signed with KEY, CERT (PEM files) among SIG's
                                         certificates; with FILE in one more signed attribute
  forge.py time-stamp SIG TIME KEY CERT OUT [FILE]
                                         SIG with, for its time stamp, an RFC 3161 token of
                                         TIME signed with KEY, CERT (in the token); with FILE
                                         in one more signed attribute
  forge.py tsa-certificate SUBJECT FILE KEY CERT
                                         a self-signed time-stamping certificate (CERT) of
                                         the common name SUBJECT, its key (KEY), with FILE
                                         in an extension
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
  forge.py add-entries ZIP OUT NAME SIZE COUNT [bzip2]
                                         ZIP with COUNT entries of SIZE zero bytes, named
                                         NAME (or NAME-1 ... when COUNT > 1), in place of
                                         one of that name; deflated, or with bzip2
  forge.py loop-stream MSI STREAM SIZE OUT
                                         MSI with its stream \\x05STREAM claiming SIZE bytes
                                         (at least 4096, so in the main sector table) over a
                                         chain of one sector that is its own next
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
_LOADED_KEYS = {}  # a key file's bytes: its key, checked once (a check of a 3072-bit key took 50 ms)


def signer(content_info):
    return content_info["content"]["signer_infos"][0]


def load(sig):
    return cms.ContentInfo.load(open(sig, "rb").read())


def renewed(content_info):
    """CONTENT_INFO with its SignedData and signer set again, so that no stale
    encoding of a part changed below them is kept (asn1crypto keeps a
    parent's bytes; dump(force=True) takes exponential time on a deep one)."""
    data = content_info["content"]
    data["signer_infos"] = list(data["signer_infos"])
    if data["certificates"]:
        data["certificates"] = list(data["certificates"])
    content_info["content"] = data
    return content_info


def save(content_info, out):
    open(out, "wb").write(renewed(content_info).dump())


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
            attributes[number] = cms.CMSAttribute({"type": TIME_STAMP, "values": [renewed(token)]})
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


def signed_by(key_file, cert_file, content_type, when, digest, payload):
    """A SignerInfo of KEY_FILE and CERT_FILE over signed attributes that say
    CONTENT_TYPE, WHEN and the message DIGEST, with PAYLOAD (a file) in one
    more; and the certificate."""
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    pem_bytes = open(key_file, "rb").read()
    if pem_bytes not in _LOADED_KEYS:
        _LOADED_KEYS[pem_bytes] = serialization.load_pem_private_key(pem_bytes, None)
    key = _LOADED_KEYS[pem_bytes]
    certificate = x509.Certificate.load(pem.unarmor(open(cert_file, "rb").read())[2])
    when = datetime.datetime.strptime(when, "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    signed_attrs = cms.CMSAttributes([
        {"type": "content_type", "values": [content_type]},
        {"type": "signing_time", "values": [cms.Time({"utc_time": when})]},
        {"type": "message_digest", "values": [digest]}] + ([carried(payload)] if payload else []))
    info = cms.SignerInfo({
        "version": "v1",
        "sid": {"issuer_and_serial_number": {"issuer": certificate.issuer, "serial_number": certificate.serial_number}},
        "digest_algorithm": {"algorithm": "sha256"}, "signed_attrs": signed_attrs,
        "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"},
        "signature": key.sign(signed_attrs.dump(), padding.PKCS1v15(), hashes.SHA256())})
    return info, certificate


def counter_sign(sig, time, key_file, cert_file, out, payload=None):
    content_info = load(sig)
    outer = signer(content_info)
    counter, certificate = signed_by(key_file, cert_file, "data", time,
                                     hashlib.sha256(outer["signature"].native).digest(), payload)
    outer["unsigned_attrs"] = [{"type": "counter_signature", "values": [counter]}]
    signed_data = content_info["content"]
    signed_data["certificates"] = list(signed_data["certificates"]) + [certificate]
    save(content_info, out)


def time_stamp(sig, time, key_file, cert_file, out, payload=None):
    from asn1crypto import tsp
    content_info = load(sig)
    outer = signer(content_info)
    when = datetime.datetime.strptime(time, "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    info = tsp.TSTInfo({
        "version": "v1", "policy": "1.3.6.1.4.1.0.1",
        "message_imprint": {"hash_algorithm": {"algorithm": "sha256"},
                            "hashed_message": hashlib.sha256(outer["signature"].native).digest()},
        "serial_number": 7, "gen_time": when})
    token_signer, certificate = signed_by(key_file, cert_file, "tst_info", time,
                                          hashlib.sha256(info.dump()).digest(), payload)
    token = cms.ContentInfo({"content_type": "signed_data", "content": cms.SignedData({
        "version": "v3", "digest_algorithms": [{"algorithm": "sha256"}],
        "encap_content_info": {"content_type": "tst_info", "content": info},
        "certificates": [certificate], "signer_infos": [token_signer]})})
    outer["unsigned_attrs"] = [{"type": TIME_STAMP, "values": [token]}]
    save(content_info, out)


def tsa_certificate(name, payload, key_out, cert_out):
    from cryptography import x509 as made
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    subject = made.Name([made.NameAttribute(made.oid.NameOID.COMMON_NAME, name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (made.CertificateBuilder().subject_name(subject).issuer_name(subject)
                   .public_key(key.public_key()).serial_number(made.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
                   .add_extension(made.ExtendedKeyUsage([made.oid.ExtendedKeyUsageOID.TIME_STAMPING]), critical=True)
                   .add_extension(made.UnrecognizedExtension(made.ObjectIdentifier(UNKNOWN), open(payload, "rb").read()),
                                  critical=False)
                   .sign(key, hashes.SHA256()))
    open(key_out, "wb").write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                                serialization.NoEncryption()))
    open(cert_out, "wb").write(certificate.public_bytes(serialization.Encoding.PEM))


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


def add_entries(source, out, name, size, count, method="deflate"):
    zeros = bytes(1 << 20)
    compression = {"deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}[method]
    with zipfile.ZipFile(source) as given, zipfile.ZipFile(out, "w", compression, compresslevel=9) as made:
        for entry in given.infolist():
            if entry.filename != name:
                made.writestr(entry, given.read(entry))
        for number in range(1, count + 1):
            with made.open(name if count == 1 else "%s-%d" % (name, number), "w", force_zip64=True) as stream:
                left = size
                while left > 0:
                    stream.write(zeros[:min(left, len(zeros))])
                    left -= len(zeros)


def loop_stream(msi, stream, size, out):
    import olefile
    data = bytearray(open(msi, "rb").read())
    package = olefile.OleFileIO(msi)
    sector = package.sectorsize
    sid = package._find("\x05" + stream)
    # One more sector at the end, that the chain is of (the table has room for it).
    data += bytes(-len(data) % sector + sector)
    start = len(data) // sector - 2
    assert start < struct.unpack_from("<I", data, 0x2c)[0] * sector // 4
    # The entry's place: the directory's chain in the main sector table.
    per_sector = sector // 128
    directory = [package.first_dir_sector]
    while package.fat[directory[-1]] < 0xFFFFFFFA:
        directory.append(package.fat[directory[-1]])
    entry = (directory[sid // per_sector] + 1) * sector + (sid % per_sector) * 128
    struct.pack_into("<III", data, entry + 0x74, start, size, 0)
    # The table's entry for START: the sectors of the table are listed in the header.
    per_table = sector // 4
    table = struct.unpack_from("<I", data, 0x4c + 4 * (start // per_table))[0]
    struct.pack_into("<I", data, (table + 1) * sector + (start % per_table) * 4, start)
    open(out, "wb").write(data)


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
    "time-stamp": time_stamp,
    "tsa-certificate": tsa_certificate,
    "loop-stream": lambda msi, stream, size, out: loop_stream(msi, stream, int(size), out),
    "add-certificate": add_certificate,
    "change-certificate": change_certificate,
    "lengthen-signature": lengthen_signature,
    "add-signed-attribute": add_signed_attribute,
    "add-unsigned-part": add_unsigned_part,
    "append-to-signature": append_to_signature,
    "add-entries": lambda source, out, name, size, count, *method: add_entries(source, out, name, int(size), int(count),
                                                                               *method),
}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]](*sys.argv[2:])
