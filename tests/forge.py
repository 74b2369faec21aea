"""Forged release files for the verify-release tests, made as an attacker
without a signing key would make them. Run by Debian's /usr/bin/python3.

  forge.py strip-time-stamp SIG OUT      SIG without its unauthenticated attributes
  forge.py carry SIG FILE OUT            SIG with FILE in an unknown unauthenticated attribute
  forge.py counter-sign SIG TIME OUT     SIG with, for its time stamp, an old-style
                                         counter-signature of TIME (YYYY-MM-DD HH:MM:SS, UTC)
                                         by its own signer, whose signature bytes are zeros
  forge.py add-entries ZIP OUT NAME SIZE COUNT
                                         ZIP with COUNT entries of SIZE zero bytes, named
                                         NAME (or NAME-1 ... when COUNT > 1), in place of
                                         one of that name
  forge.py append-to-signature EXE FILE OUT
                                         EXE with FILE after the signature, inside its
                                         certificate table
"""
import datetime
import struct
import sys
import zipfile

from asn1crypto import cms, core


def signer(content_info):
    return content_info["content"]["signer_infos"][0]


def strip_time_stamp(sig, out):
    content_info = cms.ContentInfo.load(open(sig, "rb").read())
    signer(content_info)["unsigned_attrs"] = None
    open(out, "wb").write(content_info.dump(force=True))


def carry(sig, payload, out):
    content_info = cms.ContentInfo.load(open(sig, "rb").read())
    attributes = list(signer(content_info)["unsigned_attrs"] or [])
    attributes.append(cms.CMSAttribute({"type": "1.3.6.1.4.1.55555.7",
                                        "values": [core.OctetString(open(payload, "rb").read())]}))
    signer(content_info)["unsigned_attrs"] = cms.CMSAttributes(attributes)
    open(out, "wb").write(content_info.dump(force=True))


def counter_sign(sig, time, out):
    content_info = cms.ContentInfo.load(open(sig, "rb").read())
    outer = signer(content_info)
    when = datetime.datetime.strptime(time, "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    counter = cms.SignerInfo({
        "version": "v1", "sid": outer["sid"], "digest_algorithm": {"algorithm": "sha256"},
        "signed_attrs": [{"type": "content_type", "values": ["data"]},
                         {"type": "signing_time", "values": [cms.Time({"utc_time": when})]},
                         {"type": "message_digest", "values": [bytes(32)]}],
        "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"}, "signature": bytes(256)})
    outer["unsigned_attrs"] = [{"type": "counter_signature", "values": [counter]}]
    open(out, "wb").write(content_info.dump(force=True))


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


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "strip-time-stamp":
        strip_time_stamp(*args)
    elif command == "carry":
        carry(*args)
    elif command == "counter-sign":
        counter_sign(*args)
    elif command == "append-to-signature":
        append_to_signature(*args)
    elif command == "add-entries":
        add_entries(args[0], args[1], args[2], int(args[3]), int(args[4]))
    else:
        sys.exit(__doc__)
