"""Strict DER: that a structure read from a signature holds nothing that its
form does not have.

asn1crypto keeps the elements that follow the last field of a SEQUENCE (or
SET) as children of no name, and dumps them again as they came: a place for
bytes that ZIP tools find, which no signature covers when the structure is a
certificate's frame, a SignedData, or a SignerInfo's unsigned parts. strict()
is called once at each point where the verifier parses something of a
signature (the signature, a nested one, a time stamp's token, a
counter-signature, a TSTInfo): it walks every structure already parsed, and
what the walk can parse (a known extension, a known attribute), and names the
first that has an element more than its fields; every length must be in its
shortest form, and every value encoded as DER encodes it (an INTEGER without
a leading zero, a BOOLEAN of 00 or FF, no field of its default value, and
so on), so that a re-encoding gives exactly the bytes that were read. Both
are checked on the bytes as they were read (read_bytes()), never on dump():
asn1crypto's dump() encodes a value again, normalising it, whenever its
header ends in the byte 0x80, a definite length such as 81 80 or 82 05 80
included, and so would show the normalised bytes instead of those read.

The values that authorities and CAs write are bounded as well (bounded()):
a serial number, a time stamp's nonce, its accuracy and its policy, each
within its bound in verify_release.limits. Each over its bound is a
problem: DIFFERS.
"""
from .limits import MAX_DEPTH


def octets(number):
    """The octets of the DER INTEGER NUMBER's contents."""
    return max(1, (number + (number < 0)).bit_length() // 8 + 1) if number else 1


def bounded(number, limit, words, problems):
    """Adds WORDS to PROBLEMS when the INTEGER NUMBER takes more than LIMIT octets."""
    if isinstance(number, int) and octets(number) > limit:
        problems.append("%s of %d bytes, more than %d" % (words, octets(number), limit))


def read_bytes(value):
    """The bytes that VALUE, an asn1crypto value, was read from."""
    # _header and _trailer: what was read around its contents; asn1crypto has
    # no public name for them, and dump() encodes the value again where the
    # header ends in 0x80 (checked with 1.5.1, Debian 12's).
    if value._header is None:  # made, not read: its encoding is all there is
        return value.dump()
    return value._header + value.contents + value._trailer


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


def _parts(value):
    """The values within VALUE that the walks of strict() go into: its fields
    and elements (a field not of its type left to the checks of that field),
    what it has chosen, what its octets were parsed as."""
    from asn1crypto import core
    if type(value) in (core.Sequence, core.Set, core.SequenceOf, core.SetOf):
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
        children = list(value)
    elif isinstance(value, core.Choice):
        children = [value.chosen]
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
    return children


def _extra(value, depth=0):
    """The class name of the first structure within VALUE with an element
    more than its fields, or None."""
    from asn1crypto import core
    if depth > MAX_DEPTH:
        return type(value).__name__
    # _fields, the class's declared fields: asn1crypto has no public
    # name for their number (checked with 1.5.1, Debian 12's).
    if isinstance(value, (core.Sequence, core.Set)) and type(value) not in (core.Sequence, core.Set):
        try:
            if len(value) > len(type(value)._fields):
                return type(value).__name__
        except ValueError:  # not of its form: what reads it says so
            return None
    for child in _parts(value):
        found = _extra(child, depth + 1)
        if found:
            return found
    return None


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
        if type(value) in (core.Sequence, core.Set):
            return True
        # _fields: the class's declared fields, each (name, class, options);
        # no public name for them (checked with 1.5.1).
        for (name, spec, options), child in zip(type(value)._fields, _parts(value)):
            if "default" in options and child._header is not None and \
                    read_bytes(child) == spec(**options).dump():
                return False
        return True
    if isinstance(value, core.SetOf) and type(value) is not core.SetOf and \
            type(value).__name__ not in IN_WRITERS_ORDER:
        elements = [read_bytes(child) for child in value]
        return elements == sorted(elements)
    if isinstance(value, (core.SequenceOf, core.SetOf, core.Choice, core.ParsableOctetString,
                          core.ParsableOctetBitString)) or \
            isinstance(value, core.Any) and getattr(value, "_parsed", None) is not None:
        return True  # what it holds is judged in itself
    again = _encoded_again(value)
    return again is None or again == read_bytes(value)


def _not_der(value, around=None, depth=0):
    """(the class name of the first value within VALUE not as DER encodes
    it, that of the structure around it) or None."""
    if depth > MAX_DEPTH:
        return None
    if not _own_form(value):
        return type(value).__name__, around
    for child in _parts(value):
        found = _not_der(child, type(value).__name__, depth + 1)
        if found:
            return found
    return None


def strict(value, problems):
    """Adds to PROBLEMS what VALUE, an asn1crypto value, holds beyond its
    form, unless a walk from a structure around it said so already (the
    signature's walk reaches its time stamp too). Returns whether it holds
    nothing more."""
    read = read_bytes(value)
    found = None if _shortest(read) else "lengths that are not DER"
    extra = None if found else _extra(value)
    found = found or extra and "an element after the last field of a %s" % extra
    # On a value loaded again from the bytes read: what dump() already
    # encoded again within VALUE holds that encoding now.
    not_der = None if found else _not_der(type(value).load(read))
    if not_der:
        inner, outer = not_der
        found = "a value not encoded as DER encodes it: %s" % (
            "%s in %s %s" % (inner, "an" if outer[0] in "AEIOU" else "a", outer) if outer else inner)
    if found and found not in problems:
        problems.append(found)
    return not found
