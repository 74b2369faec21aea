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
shortest form, so that a re-encoding gives exactly the bytes that were read.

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


def _extra(value, depth=0):
    """The class name of the first structure within VALUE with an element
    more than its fields, or None."""
    from asn1crypto import core
    if depth > MAX_DEPTH:
        return type(value).__name__
    if type(value) in (core.Sequence, core.Set, core.SequenceOf, core.SetOf):
        return None  # of no form that it knows (an unknown extension's value): what reads it judges it
    children = []
    if isinstance(value, (core.Sequence, core.Set)):
        try:
            count = len(value)  # parses its elements, each one a child, those past its fields too
        except ValueError:  # not of its form: what reads it says so
            return None
        # _fields, the class's declared fields: asn1crypto has no public
        # name for their number (checked with 1.5.1, Debian 12's).
        if count > len(type(value)._fields):
            return type(value).__name__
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
    for child in children:
        found = _extra(child, depth + 1)
        if found:
            return found
    return None


def strict(value, problems):
    """Adds to PROBLEMS what VALUE, an asn1crypto value, holds beyond its
    form, unless a walk from a structure around it said so already (the
    signature's walk reaches its time stamp too). Returns whether it holds
    nothing more."""
    found = None if _shortest(value.dump()) else "lengths that are not DER"
    extra = None if found else _extra(value)
    found = found or extra and "an element after the last field of a %s" % extra
    if found and found not in problems:
        problems.append(found)
    return not found
