"""Forged and weak signatures, one row each: how the file is made, the roots
given, and the status and verdict line that the verifier gives it, with its
bytes identical to what the sources give (the rebuild is for the end-to-end
test). Each file is the tiny program signed by osslsigncode, then changed as
an attacker would: without a key, or with the signer's."""
import hashlib
import os
import shutil

import pytest
from asn1crypto import algos
from cryptography.hazmat.primitives import hashes
from cryptography.x509.oid import ExtendedKeyUsageOID

import forge
import made
from verify_release import authenticode, child, limits, text, trust, verdicts
from verify_release.formats import exe

TIME_STAMPING = (ExtendedKeyUsageOID.TIME_STAMPING,)


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    """The honest parties: a root and an intermediate that issue the signer
    (with a CRL distribution point, as public code-signing certificates
    have), a time-stamp root that issues the authority; and the attacker's
    own authority of the same name."""
    folder = str(tmp_path_factory.mktemp("pki"))
    p = {"folder": folder}
    month = 30 * made.DAY  # so that a time stamp of a week ago is within them
    p["root"] = made.certificate(folder, "Test Root", ca=True, usages=(), since=month)
    p["intermediate"] = made.certificate(folder, "Test Intermediate", issuer=p["root"], ca=True, usages=(), since=month)
    p["signer"] = made.certificate(folder, "Test Signer", issuer=p["intermediate"],
                                   crl_url="http://127.0.0.1:9/intermediate.crl")
    p["tsa_root"] = made.certificate(folder, "Test TSA Root", ca=True, usages=(), since=month)
    p["tsa"] = made.certificate(folder, "Test TSA", issuer=p["tsa_root"], usages=TIME_STAMPING, usage_critical=True)
    p["attacker_tsa"] = made.certificate(folder, "Test TSA", usages=TIME_STAMPING, usage_critical=True)
    p["counter_signer"] = made.certificate(folder, "Test Counter-Signer", usages=TIME_STAMPING, usage_critical=True)
    p["roots"] = made.bundle(folder, "roots.pem", p["root"])
    p["tsa_roots+counter"] = made.bundle(folder, "tsa-roots-counter.pem", p["tsa_root"], p["counter_signer"])
    p["tsa_roots"] = made.bundle(folder, "tsa-roots.pem", p["tsa_root"])
    p["other_roots"] = made.bundle(folder, "other-roots.pem",
                                   made.certificate(folder, "Someone Else's Root", ca=True, usages=()))
    return p


def honest(p, folder, name, signer=None, chain=None, tsa=None, **how):
    """The program signed by the signer through the intermediate, time-stamped by the authority."""
    program = made.signed_program(folder, name, signer or p["signer"],
                                  chain if chain is not None else [p["intermediate"]], **how)
    signature = made.signature_of(program)
    made.time_stamp(signature, tsa or p["tsa"])
    return made.attached(signature, program, program + ".stamped")


def restamped(p, folder, name, tsa, **stamp):
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.time_stamp(made.signature_of(program), tsa, **stamp)
    return made.attached(signature, program, program + ".stamped")


def changed_carried(p, folder, name, common_name, also_in_roots=False):
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.signature_of(program)
    data = signature["content"]
    data["certificates"] = made.changed_certificate(data["certificates"], common_name)
    return made.attached(made.time_stamp(signature, p["tsa"]), program, program + ".changed")


def changed_tsa_certificate(p, folder, name):
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.time_stamp(made.signature_of(program), p["tsa"])
    token = signature["content"]["signer_infos"][0]["unsigned_attrs"][0]["values"][0]
    token_data = token["content"]
    token_data["certificates"] = made.changed_certificate(token_data["certificates"], "Test TSA")
    token["content"] = token_data
    signature["content"]["signer_infos"][0]["unsigned_attrs"] = [
        {"type": "1.3.6.1.4.1.311.3.3.1", "values": [token]}]
    return made.attached(signature, program, program + ".changed")


def reframed_carried(p, folder, name, common_name, root_added=False):
    """The signature with the certificate of COMMON_NAME holding the ZIP in the
    signature algorithm outside its signed part; with ROOT_ADDED, a copy of
    the root is put beside the others first."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.signature_of(program)
    data = signature["content"]
    carried = [made.asn1_x509.Certificate.load(choice.chosen.dump()) for choice in data["certificates"]]
    carried += [made.asn1_x509.Certificate.load(p["root"].der)] if root_added else []
    data["certificates"] = [made.reframed(c.dump()) if c.subject.native["common_name"] == common_name else c
                            for c in carried]
    return made.attached(made.time_stamp(signature, p["tsa"]), program, program + ".reframed")


def token_root_reframed(p, folder, name):
    """The time stamp's token with a copy of its root beside the authority's
    certificate, holding the ZIP in the signature algorithm outside its signed part."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    own = [made.asn1_x509.Certificate.load(p["tsa"].der), made.reframed(p["tsa_root"].der)]
    return made.attached(made.time_stamp(made.signature_of(program), p["tsa"], certificates=own), program,
                         program + ".reframed")


def token_trailing(p, folder, name):
    """The honest time stamp with the ZIP after the last field of its token's SignedData."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.time_stamp(made.signature_of(program), p["tsa"])
    token = signature["content"]["signer_infos"][0]["unsigned_attrs"][0]["values"][0]
    token["content"] = made.trailing(token["content"])
    signature["content"]["signer_infos"][0]["unsigned_attrs"] = [
        {"type": "1.3.6.1.4.1.311.3.3.1", "values": [token]}]
    return made.attached(signature, program, program + ".trailing")


def counter_trailing(p, folder, name):
    """The counter-signed program with the ZIP after the last field of its counter-signature."""
    program = counter_signed(p, folder, name)
    made.osslsigncode("extract-signature", "-in", program, "-out", program + ".extracted")
    signature = made.cms.ContentInfo.load(open(program + ".extracted", "rb").read())
    outer = signature["content"]["signer_infos"][0]
    counter = made.trailing(made.cms.SignerInfo.load(outer["unsigned_attrs"][0]["values"][0].dump()))
    outer["unsigned_attrs"] = [{"type": "counter_signature", "values": [counter]}]
    return made.attached_der(made.encoded(signature), program.rsplit(".stamped", 1)[0], program + ".trailing")


def loosened(der, boolean, longer):
    """DER re-written in forms that asn1crypto reads back to it: each BOOLEAN's contents the byte BOOLEAN, and
    LONGER[0] zero bytes more spread over its lengths, up to 8 in each (but a NULL's, which asn1crypto keeps)."""
    out = b""
    while der:
        tag, first = der[0], der[1]
        count = first & 0x7f if first & 0x80 else 0
        length = int.from_bytes(der[2:2 + count], "big") if count else first
        body = der[2 + count:2 + count + length]
        body = loosened(body, boolean, longer) if tag & 0x20 else bytes([boolean]) if tag == 0x01 else body
        zeros = min(longer[0], 8) if tag != 0x05 else 0
        longer[0] -= zeros
        size = b"\0" * zeros + len(body).to_bytes(max(1, (len(body).bit_length() + 7) // 8), "big")
        header = bytes([0x80 | len(size)]) + size if zeros or len(body) >= 0x80 else size
        out += bytes([tag]) + header + body
        der = der[2 + count + length:]
    return out


def root_copy_loosened(boolean=0x5a, ending=0x80):
    """The honest signature with a copy of the root carried, the byte BOOLEAN as its BOOLEANs' contents, and
    lengths in its signed part longer by as many zero bytes as make the signature's own length end in the byte
    ENDING (None: none longer): what asn1crypto encodes again to the root's DER where a length ends in 0x80,
    and what OpenSSL, which never reads a carried copy of a trusted root, accepts."""
    def how(p, folder, name):
        program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
        signature = made.time_stamp(made.signature_of(program), p["tsa"])
        data = signature["content"]
        root = made.asn1_x509.Certificate.load(p["root"].der)
        tbs, rest = root["tbs_certificate"].dump(), root["signature_algorithm"].dump() + root["signature_value"].dump()
        fields = b"".join(made.encoded(data[field]) for field in ("version", "digest_algorithms", "encap_content_info"))
        carried = b"".join(made.encoded(c.chosen) for c in data["certificates"])
        for padding in range(512 if ending is not None else 1):
            copy = made._der(0x30, loosened(tbs, boolean, [padding]) + rest)
            der = made._der(0x30, signature["content_type"].dump() + made._der(0xa0, made._der(
                0x30, fields + made._der(0xa0, carried + copy) + made.encoded(data["signer_infos"]))))
            if ending is None or der[1] == 0x82 and der[3] == ending:
                return made.attached_der(der, program, program + ".loosened")
        raise AssertionError("no padding gives a length ending in %02x" % ending)
    return how


BASIC_CONSTRAINTS, NESTED = "2.5.29.19", "1.3.6.1.4.1.311.2.4.1"


def signature_nodes(program):
    """PROGRAM's signature, as made.Nodes: ContentInfo, its SignedData, and that one's signer."""
    made.osslsigncode("extract-signature", "-in", program, "-out", program + ".extracted")
    with open(program + ".extracted", "rb") as file:
        top = made.nodes(file.read())[0]
    data = top.value[1].value[0]
    return top, data, data.value[-1].value[0]


def attribute_value(signer, oid, tag=0xa1):
    """The value of the attribute OID (dotted) among the signed (TAG 0xa0) or unsigned attributes of SIGNER."""
    wanted = made.core.ObjectIdentifier(oid).contents
    attributes = next(n for n in signer.value if n.tag == tag)
    return next(a.value[1].value[0] for a in attributes.value if a.value[0].value == wanted)


def appended(holder, extra=made.PAYLOAD):
    """What made.stretched() grows: HOLDER, a primitive Node, with EXTRA and the zeros after its bytes."""
    original = holder.value
    return lambda zeros: setattr(holder, "value", original + extra + bytes(zeros))


def element_added(holder):
    """What made.stretched() grows: HOLDER, a constructed Node, with an OCTET STRING of the ZIP and the zeros
    after its last element."""
    original = list(holder.value)
    return lambda zeros: setattr(holder, "value", original + [made.Node(0x04, made.PAYLOAD + bytes(zeros))])


def in_certificate(whose, ending, target="certificate", token=False, extra=made.PAYLOAD):
    """The honest signature with the attacker's ZIP after the DER of the basicConstraints of the carried
    certificate of WHOSE (root: a copy added, to the time stamp's TOKEN if asked; intermediate; signer), inside
    its extension's OCTET STRING, and as many zero bytes as make the length of TARGET (the certificate, or the
    extension's OCTET STRING) end in ENDING; EXTRA, the attacker's bytes."""
    def how(p, folder, name):
        top, data, signer = signature_nodes(honest(p, folder, name))
        if token:
            data = attribute_value(signer, "1.3.6.1.4.1.311.3.3.1").value[1].value[0]
        carried = next(n for n in data.value if n.tag == 0xa0)
        if whose == "root":
            carried.value.append(made.nodes(p["root"].der)[0])
        certificate = next(n for n in carried.value if n.der() == p[whose].der)
        holder = made.extension(certificate, BASIC_CONSTRAINTS)
        der = made.stretched(top, certificate if target == "certificate" else holder, appended(holder, extra), ending)
        return made.attached_der(der, os.path.join(folder, name), os.path.join(folder, name + ".stretched"))
    return how


def root_copy_longer_inside(p, folder, name):
    """The honest signature with a copy of the root carried whose basicConstraints, inside its extension's OCTET
    STRING, has its length in a longer form than DER's."""
    top, data, _ = signature_nodes(honest(p, folder, name))
    carried = next(n for n in data.value if n.tag == 0xa0)
    carried.value.append(made.nodes(p["root"].der)[0])
    holder = made.extension(carried.value[-1], BASIC_CONSTRAINTS)
    holder.value = b"\x30\x81" + holder.value[1:]
    return made.attached_der(top.der(), os.path.join(folder, name), os.path.join(folder, name + ".longer"))


def in_token(ending):
    """The honest time stamp with the attacker's ZIP after the TSTInfo inside its OCTET STRING, and as many zero
    bytes as make the token's length end in ENDING."""
    def how(p, folder, name):
        top, _, signer = signature_nodes(honest(p, folder, name))
        token = attribute_value(signer, "1.3.6.1.4.1.311.3.3.1")
        holder = token.value[1].value[0].value[2].value[1].value[0]
        der = made.stretched(top, token, appended(holder), ending)
        return made.attached_der(der, os.path.join(folder, name), os.path.join(folder, name + ".stretched"))
    return how


def in_counter_signature(ending):
    """The counter-signature with the attacker's ZIP after the last field of its digest algorithm, and as many
    zero bytes as make the counter-signature's length end in ENDING."""
    def how(p, folder, name):
        top, _, signer = signature_nodes(counter_signed(p, folder, name))
        counter = attribute_value(signer, "1.2.840.113549.1.9.6")
        der = made.stretched(top, counter, element_added(counter.value[2]), ending)
        return made.attached_der(der, os.path.join(folder, name), os.path.join(folder, name + ".stretched"))
    return how


def in_nested(ending):
    """The nested signature with the attacker's ZIP after the DER of its signer's basicConstraints, inside the
    extension's OCTET STRING, and as many zero bytes as make the nested signature's length end in ENDING."""
    def how(p, folder, name):
        top, _, signer = signature_nodes(nested(p, folder, name))
        inner = attribute_value(signer, NESTED)
        certificate = next(n for n in inner.value[1].value[0].value if n.tag == 0xa0).value[0]
        holder = made.extension(certificate, BASIC_CONSTRAINTS)
        der = made.stretched(top, inner, appended(holder), ending)
        return made.attached_der(der, os.path.join(folder, name), os.path.join(folder, name + ".stretched"))
    return how


def in_attribute_value(ending):
    """Signed again with the signer's key, not time-stamped: the attacker's ZIP after the last field of the
    program's description (SpcSpOpusInfo), a signed attribute that signing writes, and as many zero bytes as make
    its length end in ENDING."""
    def how(p, folder, name):
        program = made.signed_program(folder, name, p["signer"], [p["intermediate"]], description="tokendisk")
        top, _, signer = signature_nodes(program)
        value = attribute_value(signer, "1.3.6.1.4.1.311.2.1.12", tag=0xa0)
        grow = element_added(value)
        attributes = next(n for n in signer.value if n.tag == 0xa0)

        def signed(zeros):
            grow(zeros)
            signer.value[-1].value = p["signer"].key.sign(b"\x31" + attributes.der()[1:], made.padding.PKCS1v15(),
                                                         hashes.SHA256())
        der = made.stretched(top, value, signed, ending)
        return made.attached_der(der, program, program + ".stretched")
    return how


def indirect_data_trailing(p, folder, name):
    """Signed again with the signer's key, not time-stamped: the attacker's ZIP after the last field of the
    SpcIndirectDataContent that the signature signs, its message digest made again."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    top, data, signer = signature_nodes(program)
    indirect = data.value[2].value[1].value[0]
    indirect.value.append(made.Node(0x04, made.PAYLOAD))
    attribute_value(signer, "1.2.840.113549.1.9.4", tag=0xa0).value = hashlib.sha256(indirect.contents()).digest()
    attributes = next(n for n in signer.value if n.tag == 0xa0)
    signer.value[-1].value = p["signer"].key.sign(b"\x31" + attributes.der()[1:], made.padding.PKCS1v15(),
                                                 hashes.SHA256())
    return made.attached_der(top.der(), program, program + ".trailing")


def nested_deeper(p, folder, name):
    """The honest signature with a copy of itself as its nested signature, that one with another, twelve deep:
    seven levels each, past limits.MAX_DEPTH."""
    program = honest(p, folder, name)
    made.osslsigncode("extract-signature", "-in", program, "-out", program + ".extracted")
    with open(program + ".extracted", "rb") as file:
        der = file.read()
    inner = made.nodes(der)[0]
    for _ in range(12):
        top = made.nodes(der)[0]
        signer = top.value[1].value[0].value[-1].value[0]
        unsigned = next(n for n in signer.value if n.tag == 0xa1)
        unsigned.value.append(made.Node(0x30, [made.Node(0x06, made.core.ObjectIdentifier(NESTED).contents),
                                               made.Node(0x31, [inner])]))
        inner = top
    return made.attached_der(inner.der(), os.path.join(folder, name), os.path.join(folder, name + ".deeper"))


def changed_and_unreadable(p, folder, name):
    """The carried intermediate changed (a ZIP in an extension), and a time stamp of the attacker's own authority
    whose extended key usage is not DER of one: the checks of chains raise."""
    from cryptography import x509
    from cryptography.x509.oid import ExtensionOID, NameOID
    private = made.key()
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Test TSA")])
    unreadable = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(private.public_key())
                  .serial_number(5).not_valid_before(made.NOW - made.DAY).not_valid_after(made.NOW + made.DAY)
                  .add_extension(x509.UnrecognizedExtension(ExtensionOID.EXTENDED_KEY_USAGE, b"\x04\x01"), critical=True)
                  .sign(private, hashes.SHA256()))
    tsa = made.Made(folder, "unreadable-tsa", unreadable, private)
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.signature_of(program)
    data = signature["content"]
    data["certificates"] = made.changed_certificate(data["certificates"], "Test Intermediate")
    return made.attached(made.time_stamp(signature, tsa), program, program + ".changed")


def many_certificates(p, folder, name):
    """The honest signature with 2,000 copies of the intermediate among its certificates (200 took 10 s to walk)."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.signature_of(program)
    data = signature["content"]
    data["certificates"] = list(data["certificates"]) + [made.asn1_x509.Certificate.load(p["intermediate"].der)] * 2000
    return made.attached(made.time_stamp(signature, p["tsa"]), program, program + ".many")


def signature_changed(p, folder, name, change):
    """The honest program and its signature, time stamp and all, with CHANGE(p, signed_data, signer_info) made to it."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.time_stamp(made.signature_of(program), p["tsa"])
    data = signature["content"]
    signer = data["signer_infos"][0]
    change(p, data, signer)
    data["signer_infos"] = [signer]
    signature["content"] = data
    return program, signature


def outer_changed(change):
    """How the honest program is made with CHANGE(signed_data, signer_info) made to its signature, time stamp and all."""
    def how(p, folder, name):
        program, signature = signature_changed(p, folder, name, change)
        return made.attached(signature, program, program + ".changed")
    return how


def token_changed(change):
    """How the honest program is made with CHANGE(signed_data, signer_info) made to its time stamp's token."""
    def changed(p, data, signer):
        attribute = signer["unsigned_attrs"][0]
        token = attribute["values"][0]
        token_data = token["content"]
        token_signer = token_data["signer_infos"][0]
        change(p, token_data, token_signer)
        token_data["signer_infos"] = [token_signer]
        token["content"] = token_data
        signer["unsigned_attrs"] = [{"type": attribute["type"].dotted, "values": [token]}]
    return outer_changed(changed)


def empty_nested(p, data, signer):
    signer["unsigned_attrs"] = list(signer["unsigned_attrs"]) + [{"type": "1.3.6.1.4.1.311.2.4.1", "values": []}] * 3


def version(value):
    def change(p, data, signer):
        signer["version"] = value
    return change


def null_dropped(p, data, signer):
    signer["digest_algorithm"] = algos.DigestAlgorithm.load(bytes.fromhex("300b0609608648016503040201"))
    data["digest_algorithms"] = [signer["digest_algorithm"]]
    signer["signature_algorithm"] = algos.SignedDigestAlgorithm.load(bytes.fromhex("300b06092a864886f70d010101"))


def token_version(p, data, signer):
    data["version"] = "v5"


def empty_sets(p, data, signer):
    data["crls"] = []
    signer["unsigned_attrs"] = []


def certificates(order):
    """The signature's certificates in ORDER, from the carried ones and the root."""
    def change(p, data, signer):
        carried = [made.asn1_x509.Certificate.load(choice.chosen.dump()) for choice in data["certificates"]]
        root = made.asn1_x509.Certificate.load(p["root"].der)
        data["certificates"] = order(carried, root)
    return change


def with_signed_attribute(p, folder, name):
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.with_signed_attribute(made.signature_of(program), p["signer"].key)
    return made.attached(made.time_stamp(signature, p["tsa"]), program, program + ".attribute")


def with_attribute_value(p, folder, name):
    """With the signer's key: the ZIP as a second value of the statement type, a signed attribute that signing writes."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.with_attribute_value(made.signature_of(program), p["signer"].key, "1.3.6.1.4.1.311.2.1.11")
    return made.attached(made.time_stamp(signature, p["tsa"]), program, program + ".value")


def issued_signer(common_name, **certificate):
    """How a program signed by a signer of COMMON_NAME, issued with CERTIFICATE's settings, is made."""
    def how(p, folder, name):
        signer = made.certificate(folder, common_name, issuer=p["intermediate"], **certificate)
        return honest(p, folder, name, signer=signer)
    return how


def under_limited_intermediate(p, folder, name):
    intermediate = made.certificate(folder, "Server Intermediate", issuer=p["root"], ca=True,
                                    usages=(ExtendedKeyUsageOID.SERVER_AUTH,))
    signer = made.certificate(folder, "Signer Under It", issuer=intermediate)
    return honest(p, folder, name, signer=signer, chain=[intermediate])


def expired_restamped(p, folder, name, tsa_kind):
    signer = made.certificate(folder, "Expired Signer", issuer=p["intermediate"], expired=True)
    if tsa_kind == "no purpose":
        tsa = made.certificate(folder, "Test TSA", issuer=p["tsa_root"], usages=(ExtendedKeyUsageOID.CODE_SIGNING,),
                               since=10 * made.DAY)
    else:
        tsa = made.certificate(folder, "Test TSA", issuer=p["tsa_root"], ca=True, usages=(), since=10 * made.DAY)
    program = made.signed_program(folder, name, signer, [p["intermediate"]])
    signature = made.time_stamp(made.signature_of(program), tsa, when=made.NOW - 7 * made.DAY)
    return made.attached(signature, program, program + ".stamped")


def forged(command, where="signature", base=None):
    """How the honest program is made with its signature changed by
    tests/forge.py COMMAND to carry the attacker's ZIP at WHERE (signature,
    time-stamp, counter-signature; for add-unsigned-part, the part)."""
    def how(p, folder, name):
        program = base(p, folder, name) if base else honest(p, folder, name)
        sig, payload, out = program + ".extracted", os.path.join(folder, "payload.zip"), program + ".forged.sig"
        with open(payload, "wb") as file:
            file.write(made.PAYLOAD)
        made.osslsigncode("extract-signature", "-in", program, "-out", sig)
        getattr(forge, command.replace("-", "_"))(sig, payload, where, out)
        with open(out, "rb") as file:
            signature = file.read()
        return made.attached_der(signature, program.rsplit(".stamped", 1)[0], program + ".forged")
    return how


def counter_signed(p, folder, name):
    """The program with an old-style counter-signature of the authority for its time stamp."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    sig = program + ".sig"
    made.osslsigncode("extract-signature", "-in", program, "-out", sig)
    forge.counter_sign(sig, made.NOW.strftime("%Y-%m-%d %H:%M:%S"), p["counter_signer"].key_pem,
                       p["counter_signer"].cert_pem,
                       sig + ".counter")
    with open(sig + ".counter", "rb") as file:
        return made.attached_der(file.read(), program, program + ".stamped")


def blob(p, folder, name):
    program = honest(p, folder, name)
    made.osslsigncode("add", "-addUnauthenticatedBlob", "-in", program, "-out", program + ".blob")
    return program + ".blob"


def nested(p, folder, name):
    program = honest(p, folder, name)
    other = made.certificate(folder, "Another Signer", issuer=p["intermediate"])
    made.osslsigncode("sign", "-certs", other.cert_pem, "-key", other.key_pem, "-h", "sha256", "-nest",
                      "-in", program, "-out", program + ".nested")
    return program + ".nested"


def attributes_changed(change):
    """How the program is made with CHANGE(signed_data, signer_info) made to its signature before the time stamp, and
    its signed attributes signed again with the signer's key: what the signer could do."""
    def how(p, folder, name):
        program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
        signature = made.signature_of(program)
        data = signature["content"]
        signer = data["signer_infos"][0]
        change(p, data, signer)
        signer["signature"] = made.sign_attributes(p["signer"].key, signer["signed_attrs"])
        data["signer_infos"] = [signer]
        signature["content"] = data
        return made.attached(made.time_stamp(signature, p["tsa"]), program, program + ".changed")
    return how


def attribute_values(oid, *values):
    """How the program is made with the signed attribute OID's values VALUES (DER), in its place or added, signed
    again with the signer's key (a SET OF, in DER order)."""
    def change(p, data, signer):
        made_again = made.cms.CMSAttribute.load(made._der(0x30, made.core.ObjectIdentifier(oid).dump() + made._der(
            0x31, b"".join(sorted(values)))))
        attributes = [attribute for attribute in signer["signed_attrs"] if attribute["type"].dotted != oid]
        signer["signed_attrs"] = made.cms.CMSAttributes(sorted(attributes + [made_again], key=lambda a: a.dump()))
    how = attributes_changed(change)
    how.change = change
    return how


def content_of_type(kind):
    """The signature's content of the type KIND, its bytes kept, its content type attribute KIND too."""
    def change(p, data, signer):
        content = data["encap_content_info"]
        data["encap_content_info"] = {"content_type": kind, "content": content["content"].contents}
        attribute_values("1.2.840.113549.1.9.3", made.core.ObjectIdentifier(kind).dump()).change(p, data, signer)
    return attributes_changed(change)


def table_changed(change, padding=None):
    """How the honest program is made with CHANGE(signed_data, signer_info) made to its signature, time stamp and
    all, written into its certificate table here (with PADDING after it), as osslsigncode would not."""
    def how(p, folder, name):
        program, signature = signature_changed(p, folder, name, change)
        return made.with_table(program, made.encoded(signature), program + ".changed", padding)
    return how


def not_signed_data(p, folder, name):
    """A ContentInfo of data, the ZIP, as the program's signature."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    data = made.cms.ContentInfo({"content_type": "data", "content": made.PAYLOAD})
    return made.with_table(program, data.dump(), program + ".data")


def named_by_key(p, data, signer):
    """The signer named by a key identifier (version 3), as signing never names it."""
    signer["version"] = "v3"
    signer["sid"] = {"subject_key_identifier": b"\x01" * 20}


def no_signed_attributes(p, data, signer):
    signer["signed_attrs"] = None


def counter_signed_with_attribute(p, folder, name):
    """A counter-signature with one more signed attribute, the ZIP's."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    sig, payload = program + ".sig", os.path.join(folder, "payload.zip")
    with open(payload, "wb") as file:
        file.write(made.PAYLOAD)
    made.osslsigncode("extract-signature", "-in", program, "-out", sig)
    forge.counter_sign(sig, made.NOW.strftime("%Y-%m-%d %H:%M:%S"), p["counter_signer"].key_pem,
                       p["counter_signer"].cert_pem, sig + ".counter", payload)
    with open(sig + ".counter", "rb") as file:
        return made.attached_der(file.read(), program, program + ".stamped")


def code_changed(p, folder, name):
    """The honest program with a byte of its code changed after signing."""
    program = honest(p, folder, name)
    with open(program, "rb") as file:
        data = bytearray(file.read())
    data[0x201] ^= 1  # tiny_program's code starts at 0x200
    with open(program + ".changed", "wb") as file:
        file.write(bytes(data))
    return program + ".changed"


def counter_changed(keep):
    """The counter-signed program with the counter-signature's signed attributes those that KEEP(oid) keeps (none
    left: none written), signed again with the counter-signer's key."""
    def how(p, folder, name):
        program = counter_signed(p, folder, name)
        made.osslsigncode("extract-signature", "-in", program, "-out", program + ".extracted")
        signature = made.cms.ContentInfo.load(open(program + ".extracted", "rb").read())
        outer = signature["content"]["signer_infos"][0]
        counter = made.cms.SignerInfo.load(outer["unsigned_attrs"][0]["values"][0].dump())
        kept = [attribute for attribute in counter["signed_attrs"] if keep(attribute["type"].dotted)]
        counter["signed_attrs"] = made.cms.CMSAttributes(kept) if kept else None
        if kept:
            counter["signature"] = made.sign_attributes(p["counter_signer"].key, counter["signed_attrs"])
        outer["unsigned_attrs"] = [{"type": "counter_signature", "values": [counter]}]
        return made.attached_der(made.encoded(signature), program.rsplit(".stamped", 1)[0], program + ".changed")
    return how


def other_certificate(p, data, signer):
    """A certificate of another format than X.509 among the signature's, after the others."""
    other = made.cms.CertificateChoices({"other": {"other_cert_format": made.UNKNOWN,
                                                   "other_cert": made.core.OctetString(made.PAYLOAD)}})
    data["certificates"] = list(data["certificates"]) + [other]


def token_other_certificate(p, data, signer):
    other_certificate(p, data, signer)


def two_signers(p, folder, name):
    """The honest signature, time stamp and all, with its one SignerInfo twice."""
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    signature = made.time_stamp(made.signature_of(program), p["tsa"])
    data = signature["content"]
    data["signer_infos"] = [data["signer_infos"][0], made.cms.SignerInfo.load(data["signer_infos"][0].dump())]
    signature["content"] = data
    return made.attached(signature, program, program + ".changed")


def named_by_another_issuer(p, data, signer):
    """The signer's serial number under the name of the root, not of its issuer."""
    root = made.asn1_x509.Certificate.load(p["root"].der)
    signer["sid"] = {"issuer_and_serial_number": {"issuer": root.subject,
                                                  "serial_number": p["signer"].certificate.serial_number}}


def two_time_stamps(p, data, signer):
    stamp = signer["unsigned_attrs"][0]
    signer["unsigned_attrs"] = [stamp, made.cms.CMSAttribute.load(stamp.dump())]


def empty_unsigned(p, data, signer):
    signer["unsigned_attrs"] = []


def md5_digest(p, data, signer):
    """The signer's digest algorithm MD5, which it does not know as one of signing."""
    md5 = algos.DigestAlgorithm({"algorithm": "md5", "parameters": None})
    signer["digest_algorithm"] = md5
    data["digest_algorithms"] = [md5]


def unchecked_signature_algorithm(p, data, signer):
    """The signer's signature algorithm DSA with SHA-256, which it cannot check with an RSA key."""
    signer["signature_algorithm"] = algos.SignedDigestAlgorithm.load(bytes.fromhex("300d060960864801650304030205 00"
                                                                                   .replace(" ", "")))


def intermediate_changed(change):
    """How the program is made with CHANGE(tbs_certificate) made to the intermediate's signed part, and the outer
    algorithm set to its signed one: its issuer's signature kept."""
    def certificates(p, data, signer):
        carried = []
        for choice in data["certificates"]:
            certificate = made.asn1_x509.Certificate.load(choice.chosen.dump())
            if certificate.subject.native["common_name"] == "Test Intermediate":
                tbs = certificate["tbs_certificate"]
                change(tbs)
                certificate = made.asn1_x509.Certificate({"tbs_certificate": made.asn1_x509.TbsCertificate.load(
                    made.encoded(tbs)), "signature_algorithm": tbs["signature"],
                    "signature_value": certificate["signature_value"]})
            carried.append(certificate)
        data["certificates"] = carried
    return outer_changed(certificates)


def long_serial(tbs):
    tbs["serial_number"] = 1 << 170


def algorithm_with_parameters(tbs):
    oid = tbs["signature"]["algorithm"].dump()
    tbs["signature"] = algos.SignedDigestAlgorithm.load(made._der(0x30, oid + made.core.OctetString(made.PAYLOAD).dump()))


def unchecked_algorithm(tbs):
    tbs["signature"] = algos.SignedDigestAlgorithm({"algorithm": "sha256_dsa"})


def revocation(p, revoked):
    """A --crl of the intermediate, and one of the root, revoking the signer
    when REVOKED is True, the intermediate when it is "intermediate"."""
    return [made.revocation_list(p["folder"], "intermediate-%s.crl" % revoked, p["intermediate"],
                                 [p["signer"]] if revoked is True else []),
            made.revocation_list(p["folder"], "root-%s.crl" % revoked, p["root"],
                                 [p["intermediate"]] if revoked == "intermediate" else []),
            made.revocation_list(p["folder"], "tsa-root.crl", p["tsa_root"])]


IDENTICAL = "identical to what the sources give"
NOT_VERIFIED = "the sources' bytes apart from signatures that do not verify, NOT VERIFIED: "
CARRIES = "DIFFERS from what the sources give: its signature carries "
HONEST_ROOTS, UNKNOWN_ROOTS = ("roots", "tsa_roots"), ("other_roots", "other_roots")
LINE_END = "its program description holds a line end, so osslsigncode's words cannot be told from its own"
# A signature whose signer is not found: its carried certificates are on no chain.
OFF = ", a certificate not on the signer's chain: /CN=Test Intermediate, a certificate not on the signer's chain: " \
    "/CN=Test Signer"
STATEMENT_TYPE, OPUS_INFO, MESSAGE_DIGEST = "1.3.6.1.4.1.311.2.1.11", "1.3.6.1.4.1.311.2.1.12", "1.2.840.113549.1.9.4"
STATEMENTS = [made._der(0x30, made.core.ObjectIdentifier(oid).dump()) for oid in ("1.3.6.1.4.1.311.2.1.21",
                                                                                "1.3.6.1.4.1.311.2.1.22")]
# name | how the file is made | roots: (--ca, --tsa-ca) | options | expected status | expected line, after "NAME: "
ROWS = [
    ("honest", honest, HONEST_ROOTS, {}, 0, IDENTICAL),
    ("honest, the roots not given", honest, UNKNOWN_ROOTS, {}, 3,
     NOT_VERIFIED + "no root to check /CN=Test Intermediate, issued by /CN=Test Root; no root to check /CN=Test TSA, "
     "issued by /CN=Test TSA Root; the signer's chain: unable to get local issuer certificate; the time stamp's "
     "chain: unable to get local issuer certificate"),
    ("honest, the roots in DER", honest, ("roots.der", "tsa_roots.der"), {}, 0, IDENTICAL),
    ("honest, with its own signer's fingerprint", honest, HONEST_ROOTS, {"signers": ["signer"]}, 0, IDENTICAL),
    ("honest, with another signer's fingerprint", honest, HONEST_ROOTS, {"signers": ["intermediate"]}, 3,
     NOT_VERIFIED + "signed by /CN=Test Signer, not by the certificate given"),
    ("honest, not revoked", honest, HONEST_ROOTS, {"crl": False}, 0, IDENTICAL),
    ("honest, revoked", honest, HONEST_ROOTS, {"crl": True}, 3,
     NOT_VERIFIED + "the signer's chain: certificate revoked"),
    ("honest, its intermediate revoked by the root's list", honest, HONEST_ROOTS, {"crl": "intermediate"}, 3,
     NOT_VERIFIED + "the signer's chain: certificate revoked"),
    ("counter-signed", counter_signed, ("roots", "tsa_roots+counter"), {}, 0, IDENTICAL),
    ("last certificate carried changed", lambda p, f, n: changed_carried(p, f, n, "Test Intermediate"),
     HONEST_ROOTS, {}, 1, CARRIES + "a certificate whose signature does not verify: /CN=Test Intermediate"),
    ("last certificate carried changed, also among the roots",
     lambda p, f, n: changed_carried(p, f, n, "Test Intermediate"), ("roots+intermediate", "tsa_roots"), {}, 1,
     CARRIES + "a certificate whose signature does not verify: /CN=Test Intermediate"),
    ("last certificate carried changed, the roots not given",
     lambda p, f, n: changed_carried(p, f, n, "Test Intermediate"), UNKNOWN_ROOTS, {}, 3, None),
    ("attacker's own authority of the same name", lambda p, f, n: restamped(p, f, n, p["attacker_tsa"]),
     HONEST_ROOTS, {}, 3, NOT_VERIFIED + "the time stamp's chain: self-signed certificate"),
    ("attacker's authority, a ZIP in a TSTInfo extension",
     lambda p, f, n: restamped(p, f, n, p["attacker_tsa"], extensions=True), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with extensions in what it signs"),
    ("authority's certificate changed", changed_tsa_certificate, HONEST_ROOTS, {}, 1,
     CARRIES + "a certificate whose signature does not verify: /CN=Test TSA"),
    ("signed attribute that signing never writes, with the signer's key", with_signed_attribute, HONEST_ROOTS, {}, 1,
     CARRIES + "a signed attribute that signing does not write: " + made.UNKNOWN),
    ("time stamp's signed attribute, the attacker's authority",
     lambda p, f, n: restamped(p, f, n, p["attacker_tsa"], extra_attribute=True), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with a signed attribute that time stamps do not carry: " + made.UNKNOWN),
    ("unauthenticated blob", blob, HONEST_ROOTS, {}, 1, CARRIES + "an unknown attribute 1.3.6.1.4.1.42921.1.2.1"),
    ("nested signature", nested, HONEST_ROOTS, {}, 1, CARRIES + "a nested signature by /CN=Another Signer"),
    ("certificate off the chain", forged("add-certificate"), HONEST_ROOTS, {}, 1,
     CARRIES + "a certificate not on the signer's chain: /CN=Test Signer, a certificate whose signature does not "
     "verify: /CN=Test Signer"),
    ("time stamp's certificate off the chain", forged("add-certificate", "time-stamp"), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with a certificate not on the signer's chain: /CN=Test TSA, a certificate whose "
     "signature does not verify: /CN=Test TSA"),
    ("time stamp carrying", forged("carry", "time-stamp"), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with unauthenticated attributes"),
    ("counter-signature carrying", forged("carry", "counter-signature", base=counter_signed),
     ("roots", "tsa_roots+counter"), {}, 1,
     CARRIES + "a counter-signature with unauthenticated attributes"),
    ("longer signature value", forged("lengthen-signature"), HONEST_ROOTS, {}, 1, None),
    ("longer time stamp value", forged("lengthen-signature", "time-stamp"), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with a signature value that does not verify"),
    ("digest parameters", forged("add-unsigned-part", "digest-algorithm"), HONEST_ROOTS, {}, 1,
     CARRIES + "digest algorithms other than its signer's, parameters in its digest algorithm"),
    ("signature parameters", forged("add-unsigned-part", "signature-algorithm"), HONEST_ROOTS, {}, 1,
     CARRIES + "parameters in its signature algorithm"),
    ("digest algorithms", forged("add-unsigned-part", "digest-algorithms"), HONEST_ROOTS, {}, 1,
     CARRIES + "digest algorithms other than its signer's"),
    ("version", forged("add-unsigned-part", "version"), HONEST_ROOTS, {}, 1,
     CARRIES + "a SignerInfo version that signing does not write"),
    ("RSA-1024 signer", issued_signer("RSA-1024 Signer", private=made.key(1024)), HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "RSA-1024 key: /CN=RSA-1024 Signer"),
    ("SHA-1 certificate signature", issued_signer("SHA-1 Signed Signer", digest=hashes.SHA1), HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "SHA-1 certificate signature: /CN=SHA-1 Signed Signer"),
    ("SHA-1 file digest", lambda p, f, n: honest(p, f, n, digest="sha1"), HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "a SHA-1 digest"),
    ("CA signer", issued_signer("CA Signer", ca=True), HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "a CA certificate as its signer: /CN=CA Signer; a key usage that is not for signing: /CN=CA Signer"),
    ("serverAuth signer", issued_signer("serverAuth Signer", usages=(ExtendedKeyUsageOID.SERVER_AUTH,)),
     HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "the signer's chain: Unsupported Signer's certificate purpose XKU_CODE_SIGN; a certificate "
     "without the code-signing purpose: /CN=serverAuth Signer"),
    ("intermediate limited to serverAuth", under_limited_intermediate, HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "an intermediate limited to other purposes: /CN=Server Intermediate"),
    ("expired signer, time stamp without the time-stamping purpose",
     lambda p, f, n: expired_restamped(p, f, n, "no purpose"), HONEST_ROOTS, {}, 3, None),
    ("a copy of the root added, a ZIP in its unsigned algorithm parameters",
     lambda p, f, n: reframed_carried(p, f, n, "Test Root", root_added=True), HONEST_ROOTS, {"signers": ["signer"]},
     1, None),
    ("intermediate also among the roots, a ZIP in its unsigned algorithm parameters",
     lambda p, f, n: reframed_carried(p, f, n, "Test Intermediate"), ("roots+intermediate", "tsa_roots"), {}, 1, None),
    ("signer's certificate, a ZIP in its unsigned algorithm parameters",
     lambda p, f, n: reframed_carried(p, f, n, "Test Signer"), HONEST_ROOTS, {}, 1, None),
    ("time stamp's root added to its token, a ZIP in its unsigned algorithm parameters", token_root_reframed,
     HONEST_ROOTS, {}, 1, None),
    ("time stamp's SignedData, a ZIP after its last field", token_trailing, HONEST_ROOTS, {}, 1, None),
    ("counter-signature, a ZIP after its last field", counter_trailing, ("roots", "tsa_roots+counter"), {}, 1, None),
    ("attacker's authority, a ZIP in the nonce",
     lambda p, f, n: restamped(p, f, n, p["attacker_tsa"], nonce=made.PAYLOAD), HONEST_ROOTS, {}, 1, None),
    ("a ZIP in a second value of a signed attribute that signing writes, with the signer's key",
     with_attribute_value, HONEST_ROOTS, {}, 1, None),
    ("last certificate carried changed, and a time stamp that the checks cannot follow", changed_and_unreadable,
     HONEST_ROOTS, {}, 1, None),
    ("2,000 certificates carried", many_certificates, HONEST_ROOTS, {}, 1,
     CARRIES + "2002 certificates in one SignedData, more than %d" % limits.MAX_CERTIFICATES),
    ("three empty nested-signature attributes", outer_changed(empty_nested), HONEST_ROOTS, {}, 1,
     CARRIES + ", ".join(["an unsigned attribute with 0 values: 1.3.6.1.4.1.311.2.4.1"] * 3)),
    ("signer version 5", outer_changed(version("v5")), HONEST_ROOTS, {}, 1,
     CARRIES + "a SignerInfo version that signing does not write"),
    ("NULL parameters dropped", outer_changed(null_dropped), HONEST_ROOTS, {}, 1,
     CARRIES + "a digest algorithm without the NULL parameters that signing writes, a signature algorithm of another "
     "form than signing writes"),
    ("time stamp's SignedData version 5", token_changed(token_version), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with a SignedData version that signing does not write"),
    ("time stamp's empty sets of revocation lists and unauthenticated attributes", token_changed(empty_sets),
     HONEST_ROOTS, {}, 1, CARRIES + "a time stamp with an empty set of revocation lists, a time stamp with an empty "
     "set of unauthenticated attributes"),
    ("a copy of the root added, the certificates reversed",
     outer_changed(certificates(lambda carried, root: [root] + carried[::-1])), HONEST_ROOTS, {}, 0, IDENTICAL),
    ("a copy of the root carried, a byte of the attacker's in its BOOLEANs, its lengths longer",
     root_copy_loosened(), HONEST_ROOTS, {}, 1, CARRIES + "lengths that are not DER, a certificate whose unsigned "
     "signature algorithm is not the one it signs, as signing writes it: /CN=Test Root"),
    ("a copy of the root carried, a byte of the attacker's in its BOOLEANs", root_copy_loosened(ending=None),
     HONEST_ROOTS, {}, 1, CARRIES + "a value not encoded as DER encodes it: Boolean in an Extension, a certificate "
     "whose signature does not verify: /CN=Test Root"),
    ("a copy of the root carried, the length inside its basicConstraints' OCTET STRING longer",
     root_copy_longer_inside, HONEST_ROOTS, {}, 1, CARRIES + "lengths that are not DER inside an OCTET STRING of an "
     "Extension, a certificate whose signature does not verify: /CN=Test Root"),
    ("signed content, a ZIP after its last field, with the signer's key", indirect_data_trailing, HONEST_ROOTS, {},
     1, CARRIES + "an element after the last field of a SpcIndirectDataContent"),
    ("nested signatures twelve deep", nested_deeper, HONEST_ROOTS, {}, 1,
     CARRIES + "a structure nested deeper than %d levels, a nested signature by /CN=Test Signer" % limits.MAX_DEPTH),
    ("a certificate carried twice", outer_changed(certificates(lambda carried, root: carried + carried[-1:])),
     HONEST_ROOTS, {}, 1, None),
    ("expired signer, time stamp from a sub-CA", lambda p, f, n: expired_restamped(p, f, n, "sub-CA"),
     HONEST_ROOTS, {}, 3, NOT_VERIFIED + "the time stamp: a CA certificate as its signer: /CN=Test TSA; the time "
     "stamp: a certificate without the time-stamping purpose: /CN=Test TSA; the time stamp: a key usage that is not for "
     "signing: /CN=Test TSA"),
    ("two signers", two_signers, HONEST_ROOTS, {}, 1, CARRIES + "a signature with 2 signers"),
    ("the signer named under another issuer", outer_changed(named_by_another_issuer), HONEST_ROOTS, {}, 1,
     CARRIES + "no certificate of its signer" + OFF),
    ("an MD5 digest of the signer", outer_changed(md5_digest), HONEST_ROOTS, {}, 1,
     CARRIES + "a digest algorithm without the NULL parameters that signing writes, a digest algorithm that it does "
     "not know: 1.2.840.113549.2.5, a digest algorithm that it does not know: md5" + OFF),
    ("a signature algorithm that it cannot check", outer_changed(unchecked_signature_algorithm), HONEST_ROOTS, {}, 1,
     CARRIES + "a signature algorithm that it cannot check: 2.16.840.1.101.3.4.3.2"),
    ("content of the type data, with the signer's key", content_of_type("1.2.840.113549.1.7.1"), HONEST_ROOTS, {}, 1,
     CARRIES + "content of another type than 1.3.6.1.4.1.311.2.1.4" + OFF),
    ("a content type attribute of data, with the signer's key",
     attribute_values("1.2.840.113549.1.9.3", made.core.ObjectIdentifier("1.2.840.113549.1.7.1").dump()),
     HONEST_ROOTS, {}, 1, CARRIES + "content of another type than 1.3.6.1.4.1.311.2.1.4" + OFF),
    ("both statement types, with the signer's key", attribute_values(STATEMENT_TYPE, *STATEMENTS), HONEST_ROOTS, {}, 1,
     CARRIES + "a signed attribute with 2 values: " + STATEMENT_TYPE),
    ("a statement type of the attacker's, with the signer's key",
     attribute_values(STATEMENT_TYPE, made._der(0x30, made.core.ObjectIdentifier(made.UNKNOWN).dump())),
     HONEST_ROOTS, {}, 1, CARRIES + "a signed attribute of a form that signing does not write: " + STATEMENT_TYPE),
    ("a description that is a SET, with the signer's key", attribute_values(OPUS_INFO, made._der(0x31, b"")),
     HONEST_ROOTS, {}, 1, CARRIES + "a signed attribute of a form that signing does not write: " + OPUS_INFO),
    ("a description of two names, with the signer's key", attribute_values(OPUS_INFO, made._der(0x30, made._der(
        0xa0, made._der(0x80, b"\0a") + made._der(0x80, b"\0b")))),
     HONEST_ROOTS, {}, 1, CARRIES + "a signed attribute of a form that signing does not write: " + OPUS_INFO),
    ("a description with its URL first, with the signer's key", attribute_values(OPUS_INFO, made._der(0x30, made._der(
        0xa1, made._der(0x80, b"u")) + made._der(0xa0, made._der(0x81, b"n")))),
     HONEST_ROOTS, {}, 1, CARRIES + "an element after the last field of a SpcSpOpusInfo, a signed attribute of a form "
     "that signing does not write: " + OPUS_INFO),
    ("an empty set of unauthenticated attributes", outer_changed(empty_unsigned), HONEST_ROOTS, {}, 1,
     CARRIES + "an empty set of unauthenticated attributes"),
    ("two time stamps", outer_changed(two_time_stamps), HONEST_ROOTS, {}, 1, CARRIES + "2 time stamps"),
    ("the intermediate with a serial number of 22 bytes", intermediate_changed(long_serial), HONEST_ROOTS, {}, 1,
     CARRIES + "a certificate with a serial number of 22 bytes, more than 20, a certificate whose signature does not "
     "verify: /CN=Test Intermediate"),
    ("the intermediate with a ZIP in its algorithm's parameters, signed and unsigned",
     intermediate_changed(algorithm_with_parameters), HONEST_ROOTS, {}, 1,
     CARRIES + "a certificate whose unsigned signature algorithm is not the one it signs, as signing writes it: "
     "/CN=Test Intermediate"),
    ("the intermediate with an algorithm that it cannot check", intermediate_changed(unchecked_algorithm),
     HONEST_ROOTS, {}, 1, CARRIES + "a certificate whose signature it cannot check: /CN=Test Intermediate"),
    ("a time stamp with a certificate of another format", token_changed(other_certificate), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with something other than an X.509 certificate among its certificates"),
    ("a time stamp with an MD5 imprint", lambda p, f, n: restamped(p, f, n, p["tsa"], imprint_hash="md5"),
     HONEST_ROOTS, {}, 1, CARRIES + "a time stamp of another signature"),
    ("a time stamp of other bytes", lambda p, f, n: restamped(p, f, n, p["tsa"], imprinted=b"another signature"),
     HONEST_ROOTS, {}, 1, CARRIES + "a time stamp of another signature"),
    ("a time stamp with a serial number of 22 bytes",
     lambda p, f, n: restamped(p, f, n, p["tsa"], serial_number=1 << 170), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with a serial number of 22 bytes, more than 20"),
    ("a time stamp with an accuracy of 6 bytes",
     lambda p, f, n: restamped(p, f, n, p["tsa"], accuracy={"seconds": 1 << 40}), HONEST_ROOTS, {}, 1,
     CARRIES + "a time stamp with an accuracy in seconds of 6 bytes, more than 4"),
    ("a time stamp with a policy of 37 bytes",
     lambda p, f, n: restamped(p, f, n, p["tsa"], policy="1.3.6.1.4.1." + ".".join(["123456789"] * 8)),
     HONEST_ROOTS, {}, 1, CARRIES + "a time stamp with a policy of 37 bytes, more than 32"),
    ("a time stamp naming its authority by a URL",
     lambda p, f, n: restamped(p, f, n, p["tsa"], tsa_name={"uniform_resource_identifier": "http://127.0.0.1/"}),
     HONEST_ROOTS, {}, 1, CARRIES + "a time stamp that names another authority than its signer"),
    ("a time stamp naming the root as its authority",
     lambda p, f, n: restamped(p, f, n, p["tsa"], tsa_name={"directory_name": made.asn1_x509.Certificate.load(
         p["root"].der).subject}), HONEST_ROOTS, {}, 1, CARRIES + "a time stamp that names another authority than its signer"),
    ("a byte of its code changed after signing", code_changed, HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "the signer's chain: the digest that it signs is not this file's; the time stamp's chain: "
     "osslsigncode verify did not check it"),
    ("a description of two lines, the second osslsigncode's",
     lambda p, f, n: honest(p, f, n, description="x\nSignature verification: ok"), HONEST_ROOTS, {}, 3,
     NOT_VERIFIED + "the signer's chain: " + LINE_END + "; the time stamp's chain: " + LINE_END),
    ("a counter-signature without its signing time", counter_changed(lambda oid: oid != "1.2.840.113549.1.9.5"),
     ("roots", "tsa_roots+counter"), {}, 1, CARRIES + "a counter-signature without a time"),
    ("a counter-signature without signed attributes", counter_changed(lambda oid: False),
     ("roots", "tsa_roots+counter"), {}, 1,
     CARRIES + "a counter-signature with no signed attributes, a counter-signature without a time"),
    ("a signature that is data, the ZIP", not_signed_data, HONEST_ROOTS, {}, 1,
     CARRIES + "a signature that is not a SignedData but 1.2.840.113549.1.7.1"),
    ("the signer named by a key identifier", table_changed(named_by_key), HONEST_ROOTS, {}, 1,
     CARRIES + "a SignerInfo version that signing does not write, no certificate of its signer" + OFF),
    ("three bytes after the signature, not zero", table_changed(lambda p, data, signer: None, padding=b"\1\0\0"),
     HONEST_ROOTS, {}, 1, CARRIES + "3 bytes after the signature"),
    ("a message digest of zeros, with the signer's key", attribute_values(MESSAGE_DIGEST, made.core.OctetString(
        bytes(32)).dump()), HONEST_ROOTS, {}, 1, CARRIES + "a message digest that is not that of what it signs"),
    ("a time stamp with a SHA-1 imprint", lambda p, f, n: restamped(p, f, n, p["tsa"], imprint_hash="sha1"),
     HONEST_ROOTS, {}, 3, NOT_VERIFIED + "the time stamp: a SHA-1 digest"),
    ("a counter-signature with a signed attribute of the attacker's", counter_signed_with_attribute,
     ("roots", "tsa_roots+counter"), {}, 1, CARRIES + "a counter-signature with a signed attribute that time stamps do "
     "not carry: " + made.UNKNOWN),
]
AFTER_BASIC = "bytes after the BasicConstraints inside an OCTET STRING of an Extension, "
# Each place where the attacker's bytes can lie within a length that ends in 0x80 (or 0x81, beside it), where
# asn1crypto's dump() would encode them away | how the file is made, for the byte the length ends in | roots |
# what its signature carries
STRETCHED = [
    ("a copy of the root carried, a ZIP inside its basicConstraints", lambda e: in_certificate("root", e),
     HONEST_ROOTS, AFTER_BASIC + "a certificate whose signature does not verify: /CN=Test Root"),
    ("a copy of the root carried, a ZIP inside the OCTET STRING of its basicConstraints",
     lambda e: in_certificate("root", e, target="extension"), HONEST_ROOTS,
     AFTER_BASIC + "a certificate whose signature does not verify: /CN=Test Root"),
    ("intermediate, a ZIP inside its basicConstraints", lambda e: in_certificate("intermediate", e), HONEST_ROOTS,
     AFTER_BASIC + "a certificate whose signature does not verify: /CN=Test Intermediate"),
    ("signer's certificate, a ZIP inside its basicConstraints", lambda e: in_certificate("signer", e), HONEST_ROOTS,
     AFTER_BASIC + "a certificate not on the signer's chain: /CN=Test Intermediate, a certificate whose signature "
     "does not verify: /CN=Test Signer"),
    ("token, a ZIP after its TSTInfo", in_token, HONEST_ROOTS, "bytes after the TSTInfo inside an OCTET STRING of "
     "an EncapsulatedContentInfo, a time stamp with a message digest that is not that of what it signs"),
    ("counter-signature, a ZIP in its digest algorithm", in_counter_signature, ("roots", "tsa_roots+counter"),
     "an element after the last field of a DigestAlgorithm, a counter-signature with parameters in its digest "
     "algorithm"),
    ("nested signature, a ZIP inside its signer's basicConstraints", in_nested, HONEST_ROOTS,
     AFTER_BASIC + "a nested signature by /CN=Another Signer"),
    ("description, with the signer's key, a ZIP after its last field", in_attribute_value, HONEST_ROOTS,
     "an element after the last field of a SpcSpOpusInfo, a signed attribute of a form that signing does not "
     "write: 1.3.6.1.4.1.311.2.1.12"),
]
ROWS += [("%s, its length ending in %02x" % (place, ending), how(ending), roots, {}, 1, CARRIES + carries)
         for place, how, roots, carries in STRETCHED for ending in (0x80, 0x81)]
ROWS += [("a copy of the root carried, a ZIP inside its basicConstraints, its length ending in 80, with the "
          "signer's fingerprint", in_certificate("root", 0x80), HONEST_ROOTS, {"signers": ["signer"]}, 1,
          CARRIES + STRETCHED[0][3]),
         ("a copy of the root carried, 1.1 MB inside its basicConstraints, its length ending in 80",
          in_certificate("root", 0x80, extra=made.PAYLOAD + bytes(1100000)), HONEST_ROOTS, {}, 1,
          CARRIES + STRETCHED[0][3]),
         ("a copy of the root carried in the token, a ZIP inside its basicConstraints, its length ending in 80",
          in_certificate("root", 0x80, token=True), HONEST_ROOTS, {}, 1, CARRIES + AFTER_BASIC + "a time stamp with "
          "a certificate not on the signer's chain: /CN=Test Root, a certificate whose signature does not verify: "
          "/CN=Test Root")]
# Where the line is None, osslsigncode's words vary (or the words are not
# settled yet); the line must hold these.
REASONS = {
    "a copy of the root added, a ZIP in its unsigned algorithm parameters": CARRIES,
    "intermediate also among the roots, a ZIP in its unsigned algorithm parameters": CARRIES,
    "signer's certificate, a ZIP in its unsigned algorithm parameters": CARRIES,
    "time stamp's root added to its token, a ZIP in its unsigned algorithm parameters": CARRIES,
    "time stamp's SignedData, a ZIP after its last field": CARRIES,
    "counter-signature, a ZIP after its last field": CARRIES,
    "attacker's authority, a ZIP in the nonce": CARRIES,
    "last certificate carried changed, and a time stamp that the checks cannot follow":
        CARRIES + "a certificate whose signature does not verify: /CN=Test Intermediate",
    "a ZIP in a second value of a signed attribute that signing writes, with the signer's key": CARRIES,
    "last certificate carried changed, the roots not given":
        "no root to check /CN=Test Intermediate, issued by /CN=Test Root",
    "longer signature value": CARRIES + "a signature value that does not verify",
    "a certificate carried twice": CARRIES + "a certificate carried twice: /CN=Test ",
    "expired signer, time stamp without the time-stamping purpose":
        "the time stamp: a certificate without the time-stamping purpose: /CN=Test TSA",
}


def roots_file(p, name):
    if name.endswith(".der"):  # what osslsigncode does not read: the verifier gives it PEM
        path = os.path.join(p["folder"], name)
        with open(path, "wb") as file:
            file.write(p[{"roots.der": "root", "tsa_roots.der": "tsa_root"}[name]].der)
        return path
    if name == "roots+intermediate":
        return made.bundle(p["folder"], "roots-and-intermediate.pem", p["root"], p["intermediate"])
    return p[name]


def verdict_of(program, folder, ca, tsa_ca, crl=(), signers=()):
    """The status and line of PROGRAM, named NAME, were its bytes identical to the rebuild's."""
    options = {"ca": trust.bundle([ca], "CERTIFICATE", os.path.join(folder, "ca.pem")),
               "tsa_ca": trust.bundle([tsa_ca], "CERTIFICATE", os.path.join(folder, "tsa-ca.pem")),
               "crl": trust.bundle(list(crl), "X509 CRL", os.path.join(folder, "crl.pem")) if crl else None,
               "crl_names": list(crl), "signers": list(signers)}
    found = child.judged(exe.signed(program, "", "p.exe"), folder, options)
    status, why, words, _ = verdicts.signatures_verdict([found])
    return status, text.verdict("p.exe", status, why), words


@pytest.mark.parametrize("name, how, roots, given, status, line", ROWS, ids=[row[0] for row in ROWS])
def test_forgery(pki, tmp_path, name, how, roots, given, status, line):
    folder = str(tmp_path)
    program = how(pki, folder, "p.exe")
    crl = revocation(pki, given["crl"]) if "crl" in given else ()
    signers = [pki[who].fingerprint() for who in given.get("signers", [])]
    actual_status, actual_line, words = verdict_of(program, folder, roots_file(pki, roots[0]),
                                                   roots_file(pki, roots[1]), crl, signers)
    expected = "p.exe: " + line if line else None
    assert (actual_status, actual_line if line else status) == (status, expected if line else status), \
        "\n  expected: %s %s\n  actual:   %s %s" % (status, expected, actual_status, actual_line)
    if not line:
        assert REASONS[name] in actual_line, "\n  expected a reason: %s\n  actual:   %s" % (REASONS[name], actual_line)


def test_checks_read_the_bytes_kept(pki, tmp_path, monkeypatch):
    """Every certificate carried encoded again in place, as asn1crypto's dump() does where a length ends in 0x80,
    before the chains are checked: the verdict is still that of the bytes read. (Encoded again, the copy of the
    root whose basicConstraints holds the ZIP is the root's DER.)"""
    read = authenticode.read

    def dumped(blob):
        found = read(blob)
        for certificate in found.carried + (found.stamp.carried if found.stamp else []):
            certificate.dump(force=True)
        return found
    monkeypatch.setattr(authenticode, "read", dumped)
    folder = str(tmp_path)
    status, line, _ = verdict_of(in_certificate("root", 0x81)(pki, folder, "p.exe"), folder, pki["roots"],
                                 pki["tsa_roots"])
    expected = "p.exe: " + CARRIES + STRETCHED[0][3]
    assert (status, line) == (1, expected), "\n  expected: 1 %s\n  actual:   %s %s" % (expected, status, line)


def test_trust_words(pki, tmp_path):
    """The words of a signature: whom its chains verify to, and whether revocation was checked."""
    folder = str(tmp_path)
    program = honest(pki, folder, "p.exe")
    crl = revocation(pki, False)
    _, _, words = verdict_of(program, folder, pki["roots"], pki["tsa_roots"], crl)
    stamp = made.NOW.strftime("%Y-%m-%d %H:%M:%S UTC")
    checked = "not revoked (%s)" % ", ".join(crl)
    assert words == ("signed by /CN=Test Signer (certificate SHA-256 %s...; verified to /CN=Test Root; %s), "
                     "time-stamped %s by /CN=Test TSA (verified to /CN=Test TSA Root; %s)"
                     % (":".join(pki["signer"].fingerprint()[n:n + 2] for n in range(0, 16, 2)), checked, stamp, checked))


def test_a_subject_cannot_imitate_the_words(pki, tmp_path):
    """Look-alike parentheses, a Greek question mark, invisible letters and a line end in a signer's name."""
    folder = str(tmp_path)
    name = "Evil \u2768x\u037e verified to y\u2769\u3164\nSucceeded"
    signer = made.certificate(folder, name, issuer=pki["intermediate"])
    program = honest(pki, folder, "p.exe", signer=signer)
    _, line, words = verdict_of(program, folder, pki["roots"], pki["tsa_roots"])
    assert words.startswith("signed by /CN=Evil \\u2768x\\x3b verified to y\\u2769\\u3164\\x0aSucceeded (certificate ")


def impostor_counter_signed(p, folder, name):
    """A counter-signature with the attacker's own key, its certificate self-issued in the
    intermediate's name with the signer's serial: the identifier names the signer's certificate too,
    which comes first (a SET is in DER order, and the impostor's extension makes it the longer)."""
    impostor = made.certificate(folder, "Test Intermediate", usages=TIME_STAMPING, usage_critical=True,
                                serial=p["signer"].certificate.serial_number, extension=bytes(300), private=made.key(3072))
    program = made.signed_program(folder, name, p["signer"], [p["intermediate"]])
    made.osslsigncode("extract-signature", "-in", program, "-out", program + ".sig")
    forge.counter_sign(program + ".sig", made.NOW.strftime("%Y-%m-%d %H:%M:%S"), impostor.key_pem, impostor.cert_pem,
                       program + ".counter")
    with open(program + ".counter", "rb") as file:
        return made.attached_der(file.read(), program, program + ".stamped")


def named_signer(common_name):
    return lambda p, f, n: honest(p, f, n, signer=made.certificate(f, common_name, issuer=p["intermediate"]))


PLANTED = ", has the SHA-256 fingerprint %s, not" % ":".join("AB" for _ in range(32))
# name | how the file is made | what its signatures' words hold
NAMES = [
    ("a counter-signer named as the signer's issuer, with its serial", impostor_counter_signed,
     made.NOW.strftime("time-stamped %Y-%m-%d %H:%M:%S UTC by /CN=Test Intermediate (not verified: ")),
    ("a fingerprint planted in the subject", named_signer("Evil" + PLANTED),
     "signed by /CN=Evil" + PLANTED.replace(",", "\\x2c").replace(":", "\\x3a") + " (certificate SHA-256 "),
    ("an attribute within a value", named_signer("x/CN=Test Signer"), "signed by /CN=x\\x2fCN\\x3dTest Signer ("),
    ("a copy of the root carried, byte for byte", outer_changed(certificates(lambda carried, root: [root] + carried)),
     "verified to /CN=Test Root; revocation not checked), time-stamped"),
    ("a copy of the root carried, a ZIP inside its basicConstraints, its length ending in 80",
     in_certificate("root", 0x80), "verified to a root given; the carried /CN=Test Root that its chain ends at is "
     "not that root; revocation not checked), time-stamped"),
    ("a copy of the root carried, its bytes changed", lambda p, f, n: reframed_carried(p, f, n, "Test Root",
                                                                                       root_added=True),
     "verified to a root given; the carried /CN=Test Root that its chain ends at is not that root; revocation not "
     "checked), time-stamped"),
]


@pytest.mark.parametrize("name, how, held", NAMES, ids=[row[0] for row in NAMES])
def test_names(pki, tmp_path, name, how, held):
    """The names that the words give: escaped value by value, from the certificate whose key verified."""
    folder = str(tmp_path)
    _, _, words = verdict_of(how(pki, folder, "p.exe"), folder, pki["roots"], pki["tsa_roots"])
    assert held in words, "\n  expected: ...%s...\n  actual:   %s" % (held, words)


def test_fingerprint_of_the_bytes_read(pki, tmp_path):
    """The signer's certificate with the ZIP inside its basicConstraints, its length ending in 0x80: the
    fingerprint is that of the bytes carried, never that of the honest certificate, which asn1crypto's encoding
    again would give."""
    folder = str(tmp_path)
    program = in_certificate("signer", 0x80)(pki, folder, "p.exe")
    _, data, _ = signature_nodes(program)
    carried = next(n for n in data.value if n.tag == 0xa0).value
    fingerprint = hashlib.sha256(next(n.der() for n in carried if n.der() != pki["intermediate"].der)).hexdigest()
    _, _, words = verdict_of(program, folder, pki["roots"], pki["tsa_roots"])
    held = "certificate SHA-256 %s..." % ":".join(fingerprint.upper()[n:n + 2] for n in range(0, 16, 2))
    assert held in words, "\n  expected: ...%s...\n  actual:   %s" % (held, words)


def test_file_changed_while_read(pki, tmp_path, monkeypatch):
    """A file that another writer changes while it is checked (a share, a
    download folder that others write): the forged one is read as the
    signature, the honest one while osslsigncode verifies it, and the forged
    one again for the byte comparison. The forged one is stamped by the
    attacker's own authority, whose certificate holds the ZIP: only
    osslsigncode tells it from the honest one. The verdict must be of one
    reading."""
    folder = str(tmp_path)
    own_tsa = made.certificate(folder, "Test TSA", usages=TIME_STAMPING, usage_critical=True, extension=made.PAYLOAD)
    forged = restamped(pki, folder, "forged.exe", own_tsa)
    honest_copy = honest(pki, folder, "h.exe")
    given = os.path.join(folder, "p.exe")
    shutil.copy(forged, given)
    run = trust.limits.run

    def swapped(command, *args, **kwargs):
        if command[:2] == ["osslsigncode", "verify"]:
            shutil.copy(honest_copy, given)
            try:
                return run(command, *args, **kwargs)
            finally:
                shutil.copy(forged, given)
        return run(command, *args, **kwargs)
    monkeypatch.setattr(trust.limits, "run", swapped)
    status, line, _ = verdict_of(given, folder, pki["roots"], pki["tsa_roots"])
    # Its bytes are the sources' but for the attacker's certificate: never "identical".
    expected = "p.exe: " + NOT_VERIFIED + "the time stamp's chain: self-signed certificate"
    assert (status, line) == (3, expected), "\n  expected: 3 %s\n  actual:   %s %s" % (expected, status, line)


def revocation_rows(p):
    """Lists given, and the trust words of the signer's chain and of the time stamp's that they give.
    osslsigncode itself checks the signer and the authority: their issuers' lists are always given."""
    folder = p["folder"]
    intermediate = made.revocation_list(folder, "intermediate-only.crl", p["intermediate"])
    tsa_root = made.revocation_list(folder, "tsa-root-only.crl", p["tsa_root"])
    # A list in the root's name, signed by another key, revoking the intermediate: it counts for nothing.
    impostor = made.certificate(folder, "Test Root", ca=True, usages=(), private=made.key(3072))  # a key of its own
    forged = made.revocation_list(folder, "forged-root.crl", impostor, [p["intermediate"]])
    unchecked = "verified to /CN=Test Root; revocation of /CN=Test Intermediate not checked"
    # Lists of the root that do not cover the intermediate, none revoking it.
    from cryptography import x509
    end_entities = x509.IssuingDistributionPoint(None, None, True, False, None, False, False)
    partial = [made.revocation_list(folder, "root-%s.crl" % kind, p["root"], **how) for kind, how in (
        ("end-entities", {"extensions": [(end_entities, True)]}),
        ("unknown-critical", {"extensions": [(x509.UnrecognizedExtension(x509.ObjectIdentifier(made.UNKNOWN), b"\5\0"),
                                              True)]}),
        ("delta", {"extensions": [(x509.DeltaCRLIndicator(1), True)]}),
        ("sha1", {"digest": hashes.SHA1}),
        ("some-reasons", {"extensions": [(x509.IssuingDistributionPoint(
            None, None, False, False, frozenset({x509.ReasonFlags.key_compromise}), False, False), True)]}),
        ("indirect", {"extensions": [(x509.IssuingDistributionPoint(None, None, False, False, None, True, False), True)]}),
        ("attribute-certificates", {"extensions": [(x509.IssuingDistributionPoint(
            None, None, False, False, None, False, True), True)]}),
        ("another-point", {"extensions": [(x509.IssuingDistributionPoint(
            [x509.UniformResourceIdentifier("http://127.0.0.1:9/other.crl")], None, False, False, None, False, False),
            True)]}),
        ("critical-entry", {"entry": (x509.CertificateIssuer([x509.DNSName("127.0.0.1")]), True)}),
        ("not-yet", {"updates": (made.DAY, 2 * made.DAY)}),
        ("out-of-date", {"updates": (-3 * made.DAY, -made.DAY)}),
        ("without-next-update", {"updates": (-made.DAY, None)}))]
    return [([intermediate, tsa_root], unchecked), ([intermediate, forged, tsa_root], unchecked)] + \
        [([intermediate, root, tsa_root], unchecked) for root in partial]


@pytest.mark.parametrize("row", range(14), ids=["no list of the root", "a forged list of the root",
                                                "the root's list of end entities only",
                                                "the root's list with an unknown critical extension",
                                                "the root's delta list", "the root's list signed with SHA-1",
                                                "the root's list of some reasons", "the root's indirect list",
                                                "the root's list of attribute certificates",
                                                "the root's list of another distribution point",
                                                "the root's list with a critical entry extension",
                                                "the root's list, not yet current", "the root's list, out of date",
                                                "the root's list without a next update"])
def test_revocation_checked_for_every_certificate(pki, tmp_path, row):
    """A certificate below the root that no list of its issuer covers is named, and its chain stays verified."""
    folder = str(tmp_path)
    program = honest(pki, folder, "p.exe")
    crl, signer_words = revocation_rows(pki)[row]
    stamp_words = "verified to /CN=Test TSA Root; not revoked (%s)" % ", ".join(crl)
    status, _, words = verdict_of(program, folder, pki["roots"], pki["tsa_roots"], crl)
    assert (status, signer_words in words, stamp_words in words) == (0, True, True), \
        "\n  expected: 0 %s ... %s\n  actual:   %s %s" % (signer_words, stamp_words, status, words)
