"""The parts of scripts/verify-release.sh that read untrusted files, within limits.
Run by Debian's /usr/bin/python3, which sees python3-asn1crypto and python3-olefile.

  verify-release.py signature exe|msi FILE SIG DSE
      Reads FILE's Authenticode signature and accepts only what signing makes:
      one SignedData with one signer, whose unauthenticated attributes are at
      most one time stamp (RFC 3161, or the older counter-signature), and
      after it nothing but zero padding to 8 bytes. Prints "unsigned", or
      "signed by SUBJECT, time-stamped TIME by TSA-SUBJECT", or "signed by
      SUBJECT, no time stamp"; then, one a line, what else the signature
      carries. Writes the signature to SIG, and a package's
      MsiDigitalSignatureEx to DSE. Exit status 0 when accepted, 1 when it
      carries anything else, 2 when FILE is not of that kind.
  verify-release.py zip-entry ZIP NAME OUT MAX_ENTRIES MAX_BYTES
      Writes the entry NAME of ZIP to OUT. Exit status 1 when there is none,
      3 (with a line on why) when ZIP is over a limit.
  verify-release.py zip-differences GIVEN REBUILT MAX_ENTRIES MAX_BYTES
      Prints the names of the entries that differ between two ZIPs, one a
      line; exit status 3 (with a line on why) when GIVEN is over a limit.
  verify-release.py escape
      Copies its input with control characters escaped, as \\xNN.

Every name and subject that it prints has its control characters escaped.
"""
import struct
import sys
import zipfile

CHUNK = 1 << 16
RFC3161_TIME_STAMP = "1.3.6.1.4.1.311.3.3.1"
COUNTER_SIGNATURE = "1.2.840.113549.1.9.6"
NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"
SHORT_NAMES = {"common_name": "CN", "country_name": "C", "organization_name": "O",
               "organizational_unit_name": "OU", "locality_name": "L", "state_or_province_name": "ST",
               "email_address": "emailAddress", "serial_number": "serialNumber"}


def escape(text, keep=""):
    return "".join(c if c in keep or not (ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0)
                   else "\\x%02x" % ord(c) for c in text)


class OverLimit(Exception):
    pass


# Signatures.

def subject(name):
    """A certificate's name as openssl prints it on one line: /C=../O=../CN=.."""
    parts = []
    for rdn in name.chosen:
        for attribute in rdn:
            key = attribute["type"].native
            parts.append("/%s=%s" % (SHORT_NAMES.get(key, attribute["type"].dotted), attribute["value"].native))
    return escape("".join(parts)) or "(no name)"


def signer_name(signer, certificates):
    sid = signer["sid"]
    for certificate in certificates or []:
        if certificate.name != "certificate":
            continue
        tbs = certificate.chosen["tbs_certificate"]
        if sid.name == "issuer_and_serial_number":
            if (tbs["issuer"] == sid.chosen["issuer"]
                    and tbs["serial_number"].native == sid.chosen["serial_number"].native):
                return subject(tbs["subject"])
        elif certificate.chosen.key_identifier == sid.chosen.native:
            return subject(tbs["subject"])
    return "a signer whose certificate it does not carry"


def utc(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S UTC")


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
    if signed_data["crls"].native:
        problems.append("%s with revocation lists" % what)
    return signed_data, signers[0]


def time_stamp(attribute, certificates, problems):
    """'TIME by TSA' for a time-stamp attribute."""
    values = attribute["values"]
    if len(values) != 1:
        problems.append("a time-stamp attribute with %d values" % len(values))
        return None
    from asn1crypto import cms
    if attribute["type"].dotted == COUNTER_SIGNATURE:
        counter = cms.SignerInfo.load(values[0].dump())
        if counter["unsigned_attrs"].native:
            problems.append("a counter-signature with unauthenticated attributes")
        times = [a["values"][0].native for a in counter["signed_attrs"] if a["type"].native == "signing_time"]
        if not times:
            problems.append("a counter-signature without a time")
            return None
        return "%s by %s" % (utc(times[0]), signer_name(counter, certificates))
    token = cms.ContentInfo.load(values[0].dump())
    signed_data, signer = one_signer(token, "a time stamp", problems)
    if not signer:
        return None
    if signer["unsigned_attrs"].native:
        problems.append("a time stamp with unauthenticated attributes")
    content = signed_data["encap_content_info"]
    if content["content_type"].native != "tst_info":
        problems.append("a time stamp that holds %s, not a time" % escape(content["content_type"].dotted))
        return None
    return "%s by %s" % (utc(content["content"].parsed["gen_time"].native), signer_name(signer, signed_data["certificates"]))


def read_signature(der, problems):
    """The words for DER, a PKCS#7 signature, adding to PROBLEMS what else it carries."""
    from asn1crypto import cms, tsp  # noqa: F401 (tsp: so that a time stamp's content is known)
    content_info = cms.ContentInfo.load(der, strict=True)
    signed_data, signer = one_signer(content_info, "a signature", problems)
    if not signer:
        return "signed, in a form that signing does not make"
    certificates = signed_data["certificates"]
    stamps = []
    for attribute in signer["unsigned_attrs"] or []:
        oid = attribute["type"].dotted
        if oid in (RFC3161_TIME_STAMP, COUNTER_SIGNATURE):
            stamps.append(time_stamp(attribute, certificates, problems))
        elif oid == NESTED_SIGNATURE:
            for value in attribute["values"]:
                nested = cms.ContentInfo.load(value.dump())
                nested_data, nested_signer = one_signer(nested, "a nested signature", problems)
                if nested_signer:
                    problems.append("a nested signature by %s" % signer_name(nested_signer, nested_data["certificates"]))
        else:
            problems.append("an unknown attribute %s" % escape(oid))
    if len(stamps) > 1:
        problems.append("%d time stamps" % len(stamps))
    words = "signed by %s, " % signer_name(signer, certificates)
    if stamps and stamps[0]:
        return words + "time-stamped " + stamps[0]
    return words + "no time stamp"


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


def pe_signature(data, problems):
    """The signature in a PE file's certificate table, or None."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise SystemExit(2)
    pe = struct.unpack_from("<I", data, 0x3c)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(2)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10b: 96, 0x20b: 112}.get(magic, 0)
    if directories == optional or struct.unpack_from("<I", data, directories - 4)[0] <= 4:
        raise SystemExit(2)
    offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
    if offset == 0 and size == 0:
        return None
    if offset + size != len(data):
        problems.append("%d bytes after the certificate table" % (len(data) - offset - size)
                        if offset + size < len(data) else "a certificate table past the end of the file")
    table = data[offset:offset + size]
    if len(table) < 8:
        problems.append("a certificate table too short for a signature")
        return None
    length, revision, kind = struct.unpack_from("<IHH", table)
    if revision != 0x200 or kind != 2 or not 8 < length <= size:
        problems.append("a certificate table entry that is not one Authenticode signature")
        return None
    der = split_padding(table[8:], problems)
    if len(der) + 8 > length:
        problems.append("a signature longer than its certificate table entry")
    return der


def command_signature(kind, path, sig_out, dse_out):
    problems = []
    dse = None
    try:
        if kind == "exe":
            with open(path, "rb") as file:
                der = pe_signature(file.read(), problems)
        else:
            import olefile
            if not olefile.isOleFile(path):
                return 2
            package = olefile.OleFileIO(path)
            der = None
            if package.exists("\x05DigitalSignature"):
                der = split_padding(package.openstream("\x05DigitalSignature").read(), problems)
            if package.exists("\x05MsiDigitalSignatureEx"):
                dse = package.openstream("\x05MsiDigitalSignatureEx").read()
        words = read_signature(der, problems) if der is not None else "unsigned"
    except SystemExit:
        raise
    except Exception as error:  # whatever a hostile file makes the parsers raise
        words = "signed, in a form that it cannot read"
        problems.append("what is not a signature that it can read (%s)" % escape(str(error) or type(error).__name__))
        der = None
    print(words)
    for problem in problems:
        print(problem)
    if der is not None:
        with open(sig_out, "wb") as out:
            out.write(der)
    if dse is not None:
        with open(dse_out, "wb") as out:
            out.write(dse)
    return 1 if problems else 0


# ZIP files, read entry by entry and counted as they are read: the sizes that
# a ZIP declares can lie.

def open_zip(path, max_entries):
    archive = zipfile.ZipFile(path)
    entries = archive.infolist()
    if len(entries) > max_entries:
        raise OverLimit("it holds more than %d entries" % max_entries)
    return archive, entries


def read_entry(archive, entry, budget):
    """Yields ENTRY's bytes, taking them from BUDGET: [bytes left, limit]."""
    with archive.open(entry) as stream:
        while True:
            chunk = stream.read(CHUNK)
            if not chunk:
                return
            budget[0] -= len(chunk)
            if budget[0] < 0:
                raise OverLimit("it unpacks to more than %d bytes" % budget[1])
            yield chunk


def command_zip_entry(path, name, out, max_entries, max_bytes):
    archive, entries = open_zip(path, max_entries)
    matches = [entry for entry in entries if entry.filename == name]
    if len(matches) != 1:
        return 1
    budget = [max_bytes, max_bytes]
    with open(out, "wb") as file:
        for chunk in read_entry(archive, matches[0], budget):
            file.write(chunk)
    return 0


def entry_bytes(archive, entry, budget):
    return b"".join(read_entry(archive, entry, budget)) if entry else None


def command_zip_differences(given_path, rebuilt_path, max_entries, max_bytes):
    given, given_entries = open_zip(given_path, max_entries)
    rebuilt, rebuilt_entries = open_zip(rebuilt_path, max_entries)
    given_names = [entry.filename for entry in given_entries]
    given_by_name = {entry.filename: entry for entry in given_entries}
    rebuilt_by_name = {entry.filename: entry for entry in rebuilt_entries}
    budget = [max_bytes, max_bytes]
    for name in sorted(set(given_by_name) | set(rebuilt_by_name)):
        if given_names.count(name) > 1:
            print(escape(name) + " (more than once)")
        elif entry_bytes(given, given_by_name.get(name), budget) != \
                entry_bytes(rebuilt, rebuilt_by_name.get(name), [max_bytes, max_bytes]):
            print(escape(name))
    return 0


def main(args):
    command = args[0] if args else ""
    try:
        if command == "signature" and len(args) == 5 and args[1] in ("exe", "msi"):
            return command_signature(*args[1:])
        if command == "zip-entry" and len(args) == 6:
            return command_zip_entry(args[1], args[2], args[3], int(args[4]), int(args[5]))
        if command == "zip-differences" and len(args) == 5:
            return command_zip_differences(args[1], args[2], int(args[3]), int(args[4]))
        if command == "escape" and len(args) == 1:
            for line in sys.stdin:
                sys.stdout.write(escape(line, keep="\n\t"))
            return 0
    except OverLimit as limit:
        print(limit)
        return 3
    except Exception as error:  # whatever a hostile ZIP makes zipfile raise
        print("not a ZIP that it can read (%s)" % escape(str(error) or type(error).__name__))
        return 3
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.stdin.reconfigure(errors="surrogateescape")
    sys.stdout.reconfigure(errors="backslashreplace")
    sys.exit(main(sys.argv[1:]))
