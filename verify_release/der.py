"""Strict DER, and the bytes of every value as they were read.

The one rule of the verifier's reading: every decision (a comparison, a
fingerprint, a signature checked, a name, a nested structure loaded) is
made on the bytes as they stand in the file. asn1crypto 1.5.1's dump()
encodes a value again, and rewrites it and everything within it in place,
whenever its header ends in the byte 0x80 (a definite length such as 81 80
or 82 05 80 included, taken for an indefinite one): an OCTET STRING is
rebuilt from what it was parsed as, dropping what follows that; a BOOLEAN,
an INTEGER, a length take DER's form. So a value read from a file is loaded
with load(), which keeps, on it and on every value within it, the bytes it
was read from, before anything can dump it; read_bytes() gives them, and
is the one way to a read value's bytes (it refuses a read value whose bytes
were not kept). dump() serves only values that the verifier builds itself.

asn1crypto keeps the elements that follow the last field of a SEQUENCE (or
SET) as children of no name, and dumps them again as they came: a place for
bytes that ZIP tools find, which no signature covers when the structure is a
certificate's frame, a SignedData, or a SignerInfo's unsigned parts. strict()
is called once at each point where the verifier parses something of a
signature (the signature, a nested one, a time stamp's token, a
counter-signature, a TSTInfo), on the bytes kept: it walks every structure,
and what the walk can parse by its form (a known extension's value, a known
attribute's, the SPC structures, a token's content, a key within its BIT
STRING), and names the first problem: a structure nested deeper than
MAX_DEPTH levels (limits.py); a length not in its shortest form, at any
depth, inside an OCTET STRING or BIT STRING that holds DER too; an element
more than a structure's fields; bytes after the value that an OCTET STRING
or BIT STRING holds, or one written in pieces; a value not encoded as DER
encodes it (an INTEGER without a leading zero, a BOOLEAN of 00 or FF, no
field of its default value, and so on), so that a re-encoding gives exactly
the bytes that were read.

The values that authorities and CAs write are bounded as well (bounded()):
a serial number, a time stamp's nonce, its accuracy and its policy, each
within its bound in verify_release.limits. Each over its bound is a
problem: DIFFERS.
"""
from .limits import MAX_DEPTH

# Where load() keeps a value's bytes as read: (header, contents, trailer).
_KEPT = "_read_as"


def octets(number):
    """The octets of the DER INTEGER NUMBER's contents."""
    return max(1, (number + (number < 0)).bit_length() // 8 + 1) if number else 1


def bounded(number, limit, words, problems):
    """Adds WORDS to PROBLEMS when the INTEGER NUMBER takes more than LIMIT octets."""
    if isinstance(number, int) and octets(number) > limit:
        problems.append("%s of %d bytes, more than %d" % (words, octets(number), limit))


def load(spec, blob):
    """The value of SPEC (an asn1crypto class) that BLOB holds, and nothing
    more, with the bytes of it and of every value within it kept as read."""
    value = spec.load(blob, strict=True)
    for found, _, _ in _values(value, unknown=True):
        # _header, _trailer: what was read around its contents; asn1crypto has
        # no public name for them (checked with 1.5.1, Debian 12's). None: an
        # absent field, of no bytes.
        if found._header is not None:
            setattr(found, _KEPT, (found._header, found.contents, found._trailer))
    return value


def read_bytes(value, header=True):
    """The bytes that VALUE, an asn1crypto value, was read from (without
    HEADER: its contents alone), as load() kept them; VALUE's encoding where
    the verifier made it. A read value whose bytes were not kept is refused:
    what dump() says of it could be an encoding made again."""
    from asn1crypto import core
    kept = getattr(value, _KEPT, None)
    if isinstance(value, core.Choice) and kept is not None:
        # A CHOICE is what it chose, within its explicit tags, if any: what
        # asn1crypto keeps as its contents differs with how it was reached.
        return kept[0] + read_bytes(value.chosen) if header else read_bytes(value.chosen)
    if kept is None:
        if value._header is not None:  # read, by a load() other than this module's
            raise ValueError("a %s whose bytes as read were not kept" % type(value).__name__)
        return value.dump() if header else value.contents  # made, not read: its encoding is all there is
    start, contents, trailer = kept
    return start + contents + trailer if header else contents


def read_elements(value):
    """The bytes of each element of VALUE, a constructed asn1crypto value, as
    read (read_bytes()), one after another: none is parsed, so that one not
    of its form is there all the same."""
    contents = read_bytes(value, header=False)
    while contents:
        count = contents[1] & 0x7f if len(contents) > 1 and contents[1] & 0x80 else 0
        length = int.from_bytes(contents[2:2 + count], "big") if count else contents[1] if len(contents) > 1 else 0
        yield contents[:2 + count + length]
        contents = contents[2 + count + length:]


def within(blob):
    """The contents of BLOB, which must be one DER element (an explicit tag,
    say, and what it holds); ValueError if it is not."""
    count = blob[1] & 0x7f if len(blob) > 1 and blob[1] & 0x80 else 0
    if len(blob) < 2 + count or blob[1] == 0x80 or count > 4:
        raise ValueError("not one DER element")
    length = int.from_bytes(blob[2:2 + count], "big") if count else blob[1]
    if 2 + count + length != len(blob):
        raise ValueError("not one DER element")
    return blob[2 + count:]


def _shortest(der):
    """Whether every length in DER, at any depth, is DER's shortest form;
    the elements of a constructed one must fill it exactly."""
    stack = [der]
    while stack:
        blob = stack.pop()
        while blob:
            if len(blob) < 2 or blob[0] & 0x1f == 0x1f:
                return False
            first = blob[1]
            if first < 0x80:
                header, length = 2, first
            else:
                count = first & 0x7f
                length = int.from_bytes(blob[2:2 + count], "big")
                if count == 0 or count > 4 or len(blob) < 2 + count or length < 0x80 or blob[2] == 0:
                    return False
                header = 2 + count
            if header + length > len(blob):
                return False
            if blob[0] & 0x20:
                stack.append(blob[header:header + length])
            blob = blob[header + length:]
    return True


def _generic(value):
    from asn1crypto import core
    return type(value) in (core.Sequence, core.Set, core.SequenceOf, core.SetOf)


def _parts(value, unknown=False):
    """The values within VALUE that the walks go into: its fields and
    elements (a field not of its type left to the checks of that field),
    what it has chosen, what its octets were parsed as; with UNKNOWN, the
    elements of a structure of no form that it knows too."""
    from asn1crypto import core
    if _generic(value) and not unknown:
        return []  # of no form that it knows (an unknown extension's value): what reads it judges it
    children = []
    if isinstance(value, (core.Sequence, core.Set)):
        try:
            count = len(value)  # parses its elements, each one a child, those past its fields too
        except ValueError:  # not of its form: what reads it says so
            return []
        for index in range(count):
            try:
                children.append(value[index])
            except (ValueError, TypeError, KeyError):  # a field not of its type: the checks of that field name it
                pass
    elif isinstance(value, (core.SequenceOf, core.SetOf)):
        try:
            children = list(value)
        except ValueError:
            return []
    elif isinstance(value, core.Choice):
        try:
            children = [value.chosen]
        except ValueError:
            return []
    elif isinstance(value, (core.ParsableOctetString, core.ParsableOctetBitString)):
        try:
            children = [value.parsed] if value.parsed is not None else []
        except ValueError:  # not DER within: what reads it says so, or nothing does
            children = []
    elif isinstance(value, core.Any) and getattr(value, "_parsed", None) is not None:
        # _parsed: what asn1crypto already parsed it as (a known extension's
        # or attribute's value); .parsed would parse an unknown one too,
        # which no form bounds. No public way to ask (checked with 1.5.1).
        children = [value.parsed]
    return [child for child in children if isinstance(child, core.Asn1Value)]


def _values(value, unknown=False):
    """(each value within VALUE, VALUE's own first, the structure around
    it, its depth), depth first, to MAX_DEPTH + 1 levels and no deeper."""
    stack = [(value, None, 0)]
    while stack:
        found, around, depth = stack.pop()
        yield found, around, depth
        if depth <= MAX_DEPTH:
            stack.extend((child, found, depth + 1) for child in reversed(_parts(found, unknown)))


def _more_fields(value):
    """Whether VALUE is a structure of known fields with an element more."""
    from asn1crypto import core
    # _fields, the class's declared fields: asn1crypto has no public
    # name for their number (checked with 1.5.1, Debian 12's).
    if isinstance(value, (core.Sequence, core.Set)) and not _generic(value):
        try:
            return len(value) > len(type(value)._fields)
        except ValueError:  # not of its form: what reads it says so
            return False
    return False


def _encoded_again(value):
    """VALUE encoded again, as asn1crypto's dump() does where a header ends
    in 0x80, on a copy; None where it cannot encode it. Only for a value
    without fields: on a structure, asn1crypto encodes each level twice."""
    try:
        return value.copy().dump(force=True)
    except (ValueError, TypeError, KeyError, IndexError, OverflowError):
        return None


# What OpenSSL's PKCS #7 writes in the signer's order, though CMS says SET
# OF (a SEQUENCE OF in OpenSSL): the SignedData's certificates and lists.
IN_WRITERS_ORDER = ("CertificateSet", "RevocationInfoChoices")


def _own_form(value):
    """Whether VALUE's own level is as DER encodes it: a value without
    fields as asn1crypto encodes it again; no field of a structure written
    with its default value (asn1crypto fills an absent one in, unread); the
    elements of a SET OF in DER's order."""
    from asn1crypto import core
    if isinstance(value, (core.Sequence, core.Set)):
        if _generic(value):
            return True
        # _fields: the class's declared fields, each (name, class, options);
        # no public name for them (checked with 1.5.1).
        for (name, spec, options), child in zip(type(value)._fields, _parts(value)):
            if "default" in options and child._header is not None and \
                    read_bytes(child) == spec(**options).dump():
                return False
        return True
    if isinstance(value, core.SetOf) and not _generic(value) and type(value).__name__ not in IN_WRITERS_ORDER:
        elements = list(read_elements(value))
        return elements == sorted(elements)
    if isinstance(value, (core.SequenceOf, core.SetOf, core.Choice, core.ParsableOctetString,
                          core.ParsableOctetBitString)) or \
            isinstance(value, core.Any) and getattr(value, "_parsed", None) is not None:
        return True  # what it holds is judged in itself
    again = _encoded_again(value)
    return again is None or again == read_bytes(value)


def _holds(value):
    """The bytes that VALUE, an OCTET STRING or BIT STRING, holds DER in by
    its form, or None: one that holds no DER, or none that it can read."""
    from asn1crypto import core
    if not isinstance(value, (core.ParsableOctetString, core.ParsableOctetBitString)):
        return None
    # _parsed: (what it was parsed as, by which form); the form is None where
    # it holds DER of no form known (an unknown extension's value).
    if getattr(value, "_parsed", None) is None or value._parsed[1] is None:
        return None
    contents = read_bytes(value, header=False)
    return contents[1:] if isinstance(value, core.ParsableOctetBitString) else contents


def _a(name):
    return ("an " if name[0] in "AEIOU" else "a ") + name


def _inside(value, around):
    """The problem of what VALUE, an OCTET STRING or BIT STRING of the
    structure AROUND, holds by its form, or None: lengths not DER, a string
    written in pieces or with unused bits, bytes after the value it holds."""
    held = _holds(value)
    if held is None:
        return None
    from asn1crypto import core
    where = "%s of %s" % ("an OCTET STRING" if not isinstance(value, core.ParsableOctetBitString) else "a BIT STRING",
                          _a(type(around).__name__) if around is not None else "its own")
    contents = read_bytes(value, header=False)
    if value.method != 0 or isinstance(value, core.ParsableOctetBitString) and contents[:1] != b"\0":
        return "%s not in one piece of whole bytes" % where
    if read_bytes(value.parsed) != held:
        return "bytes after the %s inside %s" % (type(value.parsed).__name__, where)
    if not _shortest(held):
        return "lengths that are not DER inside %s" % where
    return None


def strict(value, problems):
    """Adds to PROBLEMS what VALUE, an asn1crypto value, holds beyond its
    form, unless a walk from a structure around it said so already (the
    signature's walk reaches its time stamp too). Returns whether it holds
    nothing more. Judged on a value loaded again from the bytes kept."""
    read = read_bytes(value)
    found = None if _shortest(read) else "lengths that are not DER"
    walked = [] if found else list(_values(load(type(value), read)))
    if any(depth > MAX_DEPTH for _, _, depth in walked):
        found, walked = "a structure nested deeper than %d levels" % MAX_DEPTH, []
    for step in (lambda one, around: _inside(one, around),
                 lambda one, around: "an element after the last field of %s" % _a(type(one).__name__)
                 if _more_fields(one) else None,
                 lambda one, around: None if _own_form(one) else "a value not encoded as DER encodes it: %s" % (
                     "%s in %s" % (type(one).__name__, _a(type(around).__name__)) if around is not None
                     else type(one).__name__)):
        found = found or next((words for words in (step(one, around) for one, around, _ in walked) if words), None)
    if found and found not in problems:
        problems.append(found)
    return not found
