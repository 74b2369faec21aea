"""Small fixtures that the verifier's tests make: certificates, a tiny
Windows program, signatures made with osslsigncode, RFC 3161 tokens, and
the changes an attacker makes to them."""
import datetime
import hashlib
import os
import struct
import subprocess

from asn1crypto import cms, core, tsp
from asn1crypto import x509 as asn1_x509
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

UNKNOWN = "1.3.6.1.4.1.55555.7"  # the attribute or extension that carries the attacker's ZIP
PAYLOAD = b"PK\x03\x04 the attacker's ZIP"
NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
DAY = datetime.timedelta(days=1)
_KEYS = {}
KEY_USAGES = ("digital_signature", "content_commitment", "key_encipherment", "data_encipherment", "key_agreement",
              "key_cert_sign", "crl_sign", "encipher_only", "decipher_only")  # as x509.KeyUsage takes them


def key(size=2048, curve=None):
    """A key of SIZE bits (or on CURVE), made once a test run and a size: a
    key of its own is one of another size than the others' (a 3072-bit key
    took 0.3 to 1 s to make, each time it was asked for)."""
    name = (size, curve)
    if name not in _KEYS:
        _KEYS[name] = ec.generate_private_key(curve) if curve else \
            rsa.generate_private_key(public_exponent=65537, key_size=size)
    return _KEYS[name]


class Made:
    """A certificate and its key, as objects and as PEM files in a folder."""
    def __init__(self, folder, name, certificate, private):
        self.name, self.certificate, self.key = name, certificate, private
        self.cert_pem = os.path.join(folder, name + ".pem")
        self.key_pem = os.path.join(folder, name + ".key")
        with open(self.cert_pem, "wb") as file:
            file.write(certificate.public_bytes(serialization.Encoding.PEM))
        with open(self.key_pem, "wb") as file:
            file.write(private.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                             serialization.NoEncryption()))

    @property
    def der(self):
        return self.certificate.public_bytes(serialization.Encoding.DER)

    def fingerprint(self):
        return hashlib.sha256(self.der).hexdigest().upper()


def certificate(folder, name, issuer=None, ca=False, usages=(ExtendedKeyUsageOID.CODE_SIGNING,), usage_critical=False,
                private=None, digest=hashes.SHA256, expired=False, crl_url=None, extension=None, basic=True,
                since=DAY, key_usage=None, serial=None):
    """A certificate of the common name NAME, issued by ISSUER (a Made; itself when None); KEY_USAGE,
    the names of its critical key usage (digital_signature, key_cert_sign...), else those of a CA or not."""
    private = private or key()
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    builder = (x509.CertificateBuilder().subject_name(subject)
               .issuer_name(issuer.certificate.subject if issuer else subject)
               .public_key(private.public_key()).serial_number(serial or x509.random_serial_number())
               .not_valid_before(NOW - 10 * DAY if expired else NOW - since)
               .not_valid_after(NOW - 5 * DAY if expired else NOW + 2 * DAY))
    if basic:
        builder = builder.add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    key_usage = key_usage or (("key_cert_sign", "crl_sign") if ca else ("digital_signature",))
    builder = builder.add_extension(x509.KeyUsage(*[name in key_usage for name in KEY_USAGES]), critical=True)
    if usages:
        builder = builder.add_extension(x509.ExtendedKeyUsage(list(usages)), critical=usage_critical)
    if crl_url:
        builder = builder.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            [x509.UniformResourceIdentifier(crl_url)], None, None, None)]), critical=False)
    if extension:
        builder = builder.add_extension(x509.UnrecognizedExtension(x509.ObjectIdentifier(UNKNOWN), extension),
                                        critical=False)
    made = builder.sign(issuer.key if issuer else private, digest())
    return Made(folder, name.replace(" ", "-").replace("/", "-"), made, private)


def revocation_list(folder, name, issuer, revoked=(), extensions=(), digest=hashes.SHA256, updates=(-DAY, 2 * DAY),
                    entry=None):
    """A CRL of ISSUER (a Made) revoking the Made certificates REVOKED, with
    EXTENSIONS ((x509 extension, critical) pairs), signed with DIGEST, as PEM;
    UPDATES, its thisUpdate and nextUpdate from now (None: without one);
    ENTRY, an (x509 extension, critical) pair of one more entry, of a serial
    no one has."""
    builder = (x509.CertificateRevocationListBuilder().issuer_name(issuer.certificate.subject)
               .last_update(NOW + updates[0]).next_update(NOW + (updates[1] or DAY)))
    for extension, critical in extensions:
        builder = builder.add_extension(extension, critical=critical)
    if entry:
        builder = builder.add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(1)
                                                  .revocation_date(NOW - DAY).add_extension(*entry).build())
    for made in revoked:
        builder = builder.add_revoked_certificate(x509.RevokedCertificateBuilder()
                                                  .serial_number(made.certificate.serial_number)
                                                  .revocation_date(NOW - DAY).build())
    path = os.path.join(folder, name)
    signed = builder.sign(issuer.key, digest()).public_bytes(serialization.Encoding.DER)
    if updates[1] is None:  # which the builder always writes: taken out, and the list signed again
        from asn1crypto import crl, pem
        parsed = crl.CertificateList.load(signed)
        tbs = crl.TbsCertList.load(parsed["tbs_cert_list"].dump())
        tbs["next_update"] = None
        signed = crl.CertificateList({"tbs_cert_list": tbs, "signature_algorithm": parsed["signature_algorithm"],
                                      "signature": issuer.key.sign(tbs.dump(), padding.PKCS1v15(), digest())}).dump()
        signed = pem.armor("X509 CRL", signed)
    else:
        signed = x509.load_der_x509_crl(signed).public_bytes(serialization.Encoding.PEM)
    with open(path, "wb") as file:
        file.write(signed)
    return path


def bundle(folder, name, *made):
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        for one in made:
            file.write(open(one.cert_pem, "rb").read())
    return path


def tiny_program(path):
    """A PE32 program of one section of 512 bytes: what osslsigncode signs."""
    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3c, 0x40)
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14c, 1, 0, 0, 0, 224, 0x102)
    optional = bytearray(224)
    struct.pack_into("<HBBIIIIII", optional, 0, 0x10b, 1, 0, 512, 0, 0, 0x1000, 0x1000, 0x2000)
    struct.pack_into("<IIIHHHHHHIIIIHHIIIIII", optional, 28, 0x400000, 0x1000, 0x200, 4, 0, 0, 0, 4, 0, 0,
                     0x2000, 0x200, 0, 3, 0, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    section = struct.pack("<8sIIIIIIHHI", b".text", 512, 0x1000, 512, 0x200, 0, 0, 0, 0, 0x60000020)
    headers = bytes(dos) + coff + bytes(optional) + section
    with open(path, "wb") as file:
        file.write(headers + bytes(0x200 - len(headers)) + b"\xc3" + bytes(511))
    return path


def osslsigncode(*args):
    if args[0] == "attach-signature":
        # It checks what it attached, which fails without roots and is not
        # read: against none, not the system's, the check took 35 ms, not 59.
        args = args[:1] + ("-CAfile", os.devnull) + args[1:]
    run = subprocess.run(["osslsigncode"] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    assert run.returncode == 0 or args[0] == "attach-signature", run.stdout.decode()


def signed_program(folder, name, signer, chain=(), digest="sha256", description=None):
    """The tiny program signed by SIGNER with the certificates CHAIN beside its own; and its signature's path."""
    plain = tiny_program(os.path.join(folder, name + ".plain"))
    certs = bundle(folder, name + ".certs.pem", signer, *chain)
    out = os.path.join(folder, name)
    osslsigncode("sign", "-certs", certs, "-key", signer.key_pem, "-h", digest, "-in", plain, "-out", out,
                 *(["-n", description] if description else []))
    return out


def signature_of(program):
    sig = program + ".sig"
    osslsigncode("extract-signature", "-in", program, "-out", sig)
    return cms.ContentInfo.load(open(sig, "rb").read())


def attached(content_info, program, out):
    """The plain program of PROGRAM with CONTENT_INFO as its signature, at OUT."""
    sig = out + ".sig"
    with open(sig, "wb") as file:
        file.write(encoded(content_info))
    if os.path.exists(out):
        os.remove(out)
    osslsigncode("attach-signature", "-sigin", sig, "-in", program + ".plain", "-out", out)
    assert os.path.exists(out)
    return out


def encoded(value):
    """VALUE's DER, each part encoded once: from the parts it was built of or changed to, or as it was read,
    so that no stale encoding of a changed part is kept. (asn1crypto's dump() takes a length whose last byte
    is 0x80, as 1408 or 1920, for an indefinite one and encodes that part again at each dump and each set,
    twice a level above it: 10 s for a stamped signature instead of 0.05.)"""
    if isinstance(value, core.Any):
        return encoded(value.parsed) if value._parsed is not None else value.dump()
    if isinstance(value, core.Choice):
        return _explicit(value, encoded(value.chosen))
    if not isinstance(value, (core.Sequence, core.SequenceOf)):
        return value.dump()
    if value.children is None:  # as read, or as given
        return value.dump() if value._header is None else value._header + value._contents + value._trailer
    parts = []
    for index, child in enumerate(value.children):
        part = b"" if child is None else child[3] + child[4] + child[5] if isinstance(child, tuple) else encoded(child)
        if isinstance(value, core.Sequence):
            _, spec, params = value._fields[index]
            if params and "default" in params and spec(**params).dump() == part:
                continue  # DER leaves out a default value
        parts.append(part)
    if isinstance(value, core.SetOf):
        parts.sort()
    return _explicit(value, _der((value.class_ << 6) | 0x20 | value.tag, b"".join(parts)))


def _explicit(value, der):
    for class_, tag in value.explicit or ():  # the first, innermost, as asn1crypto writes them
        der = _der((class_ << 6) | 0x20 | tag, der)
    return der


def attached_der(der, plain_of, out):
    """The plain program of PLAIN_OF with the signature DER, as it is, at OUT."""
    with open(out + ".sig", "wb") as file:
        file.write(der)
    if os.path.exists(out):
        os.remove(out)
    osslsigncode("attach-signature", "-sigin", out + ".sig", "-in", plain_of + ".plain", "-out", out)
    assert os.path.exists(out)
    return out


def with_table(plain_of, der, out, padding=None):
    """The plain program of PLAIN_OF with DER as the one signature of its certificate table, written here, not by
    osslsigncode (which refuses to attach what it cannot read), padded to 8 bytes by PADDING (zeros when None)."""
    with open(plain_of + ".plain", "rb") as file:
        data = bytearray(file.read())
    padding = bytes(-len(der) % 8) if padding is None else padding
    entry = struct.pack("<IHH", 8 + len(der) + len(padding), 0x200, 2) + der + padding
    struct.pack_into("<II", data, 0x40 + 24 + 96 + 4 * 8, len(data), len(entry))  # the certificate table's entry
    with open(out, "wb") as file:
        file.write(bytes(data) + entry)
    return out


def signer_info(content_info):
    return content_info["content"]["signer_infos"][0]


def sign_attributes(private, attributes, hash_name="sha256"):
    digest = getattr(hashes, hash_name.upper())()
    data = b"\x31" + attributes.dump()[1:]  # signed as a SET, whatever its tag where it is
    if isinstance(private, rsa.RSAPrivateKey):
        return private.sign(data, padding.PKCS1v15(), digest)
    return private.sign(data, ec.ECDSA(digest))


def time_stamp(content_info, tsa, certificates=None, extensions=None, extra_attribute=False, when=None, nonce=None,
               **fields):
    """CONTENT_INFO with an RFC 3161 token of TSA (a Made) for its time stamp;
    NONCE, bytes, the big-endian integer of its TSTInfo's nonce; FIELDS, TSTInfo
    fields that replace the honest ones (an imprint_hash replaces the imprint's
    hash algorithm, an imprinted the bytes whose digest it holds)."""
    outer = signer_info(content_info)
    imprint_hash = fields.pop("imprint_hash", "sha256")
    imprinted = fields.pop("imprinted", outer["signature"].native)
    if "tsa_name" in fields:
        fields["tsa"] = fields.pop("tsa_name")
    info = {"version": "v1", "policy": "1.3.6.1.4.1.0.1",
            "message_imprint": {"hash_algorithm": {"algorithm": imprint_hash},
                                "hashed_message": hashlib.new(imprint_hash, imprinted).digest()},
            "serial_number": 7, "gen_time": when or NOW, **fields}
    if nonce:
        info["nonce"] = int.from_bytes(nonce, "big")
    if extensions:
        info["extensions"] = [{"extn_id": UNKNOWN, "critical": False, "extn_value": PAYLOAD}]
    info = tsp.TSTInfo(info)
    certificate = asn1_x509.Certificate.load(tsa.der)
    attributes = [
        {"type": "content_type", "values": ["tst_info"]},
        {"type": "signing_time", "values": [cms.Time({"utc_time": when or NOW})]},
        {"type": "message_digest", "values": [hashlib.sha256(info.dump()).digest()]},
        {"type": "signing_certificate_v2", "values": [{"certs": [{"cert_hash": hashlib.sha256(tsa.der).digest()}]}]}]
    if extra_attribute:
        attributes.append(carried())
    signed_attrs = cms.CMSAttributes(attributes)
    token_signer = cms.SignerInfo({
        "version": "v1",
        "sid": {"issuer_and_serial_number": {"issuer": certificate.issuer, "serial_number": certificate.serial_number}},
        "digest_algorithm": {"algorithm": "sha256"}, "signed_attrs": signed_attrs,
        "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"},
        "signature": sign_attributes(tsa.key, signed_attrs)})
    token = cms.ContentInfo({"content_type": "signed_data", "content": cms.SignedData({
        "version": "v3", "digest_algorithms": [{"algorithm": "sha256"}],
        "encap_content_info": {"content_type": "tst_info", "content": info},
        "certificates": certificates if certificates is not None else [certificate],
        "signer_infos": [token_signer]})})
    outer["unsigned_attrs"] = [{"type": "1.3.6.1.4.1.311.3.3.1", "values": [token]}]
    return content_info


def carried():
    return cms.CMSAttribute({"type": UNKNOWN, "values": [core.OctetString(PAYLOAD)]})


def with_signed_attribute(content_info, private):
    """CONTENT_INFO signed again by PRIVATE, the signer's key, with one more signed attribute."""
    outer = signer_info(content_info)
    outer["signed_attrs"] = cms.CMSAttributes(list(outer["signed_attrs"]) + [carried()])
    outer["signature"] = sign_attributes(private, outer["signed_attrs"])
    return content_info


def with_attribute_value(content_info, private, oid):
    """CONTENT_INFO signed again by PRIVATE, the signer's key, with the ZIP as
    one more value of its signed attribute OID (a SET OF, in DER order)."""
    outer = signer_info(content_info)
    attributes = []
    for attribute in outer["signed_attrs"]:
        if attribute["type"].dotted == oid:
            values = sorted([core.OctetString(PAYLOAD).dump()] + [value.dump() for value in attribute["values"]])
            attribute = cms.CMSAttribute.load(_der(0x30, attribute["type"].dump() + _der(0x31, b"".join(values))))
        attributes.append(attribute)
    outer["signed_attrs"] = cms.CMSAttributes(attributes)
    outer["signature"] = sign_attributes(private, outer["signed_attrs"])
    return content_info


def changed_certificate(certificates, name):
    """CERTIFICATES (CertificateSet) with the one of common name NAME holding the ZIP in one more extension, its
    signature kept."""
    changed = []
    for choice in certificates:
        certificate = choice.chosen
        if certificate.subject.native.get("common_name") == name:
            tbs = certificate["tbs_certificate"]
            tbs["extensions"] = list(tbs["extensions"]) + [{"extn_id": UNKNOWN, "extn_value": PAYLOAD}]
            certificate["tbs_certificate"] = tbs
        changed.append(certificate)
    return changed


def _der(tag, body):
    length = len(body)
    encoded = bytes([length]) if length < 0x80 else \
        bytes([0x80 | (length.bit_length() + 7) // 8]) + length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([tag]) + encoded + body


class Node:
    """One DER element, to change as an attacker does: its TAG, and its
    VALUE, the Nodes within it (constructed) or its bytes (primitive)."""
    def __init__(self, tag, value):
        self.tag, self.value = tag, value

    def contents(self):
        return b"".join(n.der() for n in self.value) if self.tag & 0x20 else self.value

    def der(self):
        return _der(self.tag, self.contents())

    def find(self, match):
        """The first Node within this one, itself included, depth first, for which MATCH(node) holds."""
        if match(self):
            return self
        for node in self.value if self.tag & 0x20 else []:
            found = node.find(match)
            if found:
                return found
        return None


def nodes(der):
    """DER, each element a Node, one after another (DER's shortest lengths only)."""
    found = []
    while der:
        count = der[1] & 0x7f if der[1] & 0x80 else 0
        length = int.from_bytes(der[2:2 + count], "big") if count else der[1]
        body = der[2 + count:2 + count + length]
        found.append(Node(der[0], nodes(body) if der[0] & 0x20 else body))
        der = der[2 + count + length:]
    return found


def extension(certificate, oid):
    """The OCTET STRING Node of CERTIFICATE's (a Node) extension OID (dotted)."""
    wanted = core.ObjectIdentifier(oid).contents
    tbs_extensions = next(n for n in certificate.value[0].value if n.tag == 0xa3)
    return next(e.value[-1] for e in tbs_extensions.value[0].value if e.value[0].value == wanted)


def stretched(top, target, grow, ending):
    """The DER of TOP (a Node) once GROW(zeros) has put the attacker's bytes
    within it, and as many zero bytes as make the length of TARGET (a Node
    within it) end in the byte ENDING: 0x80, which asn1crypto takes for an
    indefinite length, and 0x81 beside it."""
    for zeros in range(512):
        grow(zeros)
        length = len(target.contents())
        if length >= 0x80 and length & 0xff == ending:
            return top.der()
    raise AssertionError("no zeros give a length ending in %02x" % ending)


def reframed(certificate):
    """CERTIFICATE (DER) with the ZIP as the parameters of the signature
    algorithm outside its signed part, its signed part and signature kept."""
    parsed = asn1_x509.Certificate.load(certificate)
    algorithm = _der(0x30, parsed["signature_algorithm"]["algorithm"].dump() + core.OctetString(PAYLOAD).dump())
    return asn1_x509.Certificate.load(_der(0x30, parsed["tbs_certificate"].dump() + algorithm
                                           + parsed["signature_value"].dump()))


def trailing(value):
    """VALUE (an asn1crypto Sequence) with the ZIP as one more element after its last field."""
    return type(value).load(_der(0x30, value.contents + core.OctetString(PAYLOAD).dump()))


FREE, END, FAT_SECTOR, NO_STREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def _directory_entry(name, kind, child, start, size):
    encoded = (name + "\0").encode("utf-16-le") if name else b""
    entry = bytearray(128)
    entry[:len(encoded)] = encoded
    struct.pack_into("<HBBIII", entry, 64, len(encoded), kind, 1, NO_STREAM, NO_STREAM, child)
    struct.pack_into("<II", entry, 116, start, size)
    return bytes(entry)


def package(path, stream, data, claimed=None, next_sector=None, prefix="\x05"):
    """A compound file (what a Windows Installer package is) of one stream
    PREFIX + STREAM holding DATA, at least 4096 bytes so in the main sector table:
    the header, the table in sector 0, the directory in sector 1, the stream
    from sector 2. CLAIMED is the size its entry says; NEXT_SECTOR, what the
    table says follows the stream's first sector."""
    assert len(data) >= 4096
    sectors = (len(data) + 511) // 512
    fat = [FAT_SECTOR, END] + [2 + n + 1 for n in range(sectors - 1)] + [END]
    if next_sector is not None:
        fat[2] = next_sector
    fat += [FREE] * (128 - len(fat))
    header = bytearray(512)
    header[:8] = bytes.fromhex("d0cf11e0a1b11ae1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 0, 1, 1, 0, 4096, END, 0, END, 0)
    struct.pack_into("<I", header, 76, 0)
    struct.pack_into("<108I", header, 80, *([FREE] * 108))
    directory = (_directory_entry("Root Entry", 5, 1, END, 0)
                 + _directory_entry(prefix + stream, 2, NO_STREAM, 2, claimed if claimed is not None else len(data))
                 + _directory_entry("", 0, NO_STREAM, 0, 0) * 2)
    with open(path, "wb") as file:
        file.write(bytes(header) + struct.pack("<128I", *fat) + directory + data + bytes(-len(data) % 512))
    return path
