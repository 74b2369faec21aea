"""Text: the one escape for everything the verifier prints, and each verdict
sentence once.

Whatever it prints that did not come from this program itself (file names as
given, subjects, ZIP entry names, versions, tool output) goes through
escape(): the text is taken to NFC, and then every character is kept only when
it is printable ASCII, or a letter or digit (Unicode categories L and N) that
is not a modifier letter (Lm) and not default-ignorable; anything else (line
ends and tabs, controls, format characters, look-alike punctuation such as
U+2768 or U+037E, modifier letters drawn as punctuation such as U+02D0 or
U+A4FC, invisible letters such as U+3164 or U+115F) becomes \\xNN up to U+00FF, \\uXXXX up to
U+FFFF and \\UXXXXXXXX above. In each value of a subject's attributes,
( ) ; , : \\ / and = are escaped too: the verdict's own words, and the
/KEY=VALUE of a name, are built with them. A byte that was not UTF-8 (read with
surrogateescape) is shown as \\xNN of that byte.
"""
import unicodedata

# Letters and digits that render as nothing (Unicode's
# Default_Ignorable_Code_Point among L and N): Hangul fillers and the like.
DEFAULT_IGNORABLE_LETTERS = {0x115F, 0x1160, 0x3164, 0xFFA0, 0x17B4, 0x17B5}
# The rest of Default_Ignorable_Code_Point is of categories Cf, Mn, Lo and
# Cn; Mn and Cf are escaped anyway. The ranges of Lo/Cn among them:
DEFAULT_IGNORABLE_RANGES = [(0x2800, 0x2800), (0xE0000, 0xE0FFF), (0xFFF0, 0xFFF8), (0x1D173, 0x1D17A)]
# What the verdict's words are built with: ( ) ; , : and \\, and / and =,
# which join a name's attributes; a value holding one could read as more
# words, a fingerprint, or another attribute.
SUBJECT_SPECIAL = "();,:\\/="


def _default_ignorable(code):
    return code in DEFAULT_IGNORABLE_LETTERS or any(low <= code <= high for low, high in DEFAULT_IGNORABLE_RANGES)


def _kept(c, also):
    if c in also:
        return False
    code = ord(c)
    if 0x20 <= code < 0x7F:
        return True
    if code < 0x80 or 0xDC80 <= code <= 0xDCFF:
        return False
    category = unicodedata.category(c)
    # Modifier letters include look-alikes of : and ; (U+02D0, U+A4FC, U+A4FD).
    return category[0] in "LN" and category != "Lm" and not _default_ignorable(code)


def escape(text, subject=False):
    """TEXT as it may be printed on a verdict line (see the module's docstring)."""
    also = SUBJECT_SPECIAL if subject else ""
    out = []
    # NFC leaves a lone surrogate (a byte that was not UTF-8) as it is.
    for c in unicodedata.normalize("NFC", text):
        code = ord(c)
        if _kept(c, also):
            out.append(c)
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02x" % (code - 0xDC00))
        elif code <= 0xFF:
            out.append("\\x%02x" % code)
        elif code <= 0xFFFF:
            out.append("\\u%04x" % code)
        else:
            out.append("\\U%08x" % code)
    return "".join(out)


def shown_path(path):
    """A file name as given on the command line (bytes that are not UTF-8 kept as \\xNN)."""
    return escape(path)


# Each verdict sentence, once.
IDENTICAL = "identical to what the sources give"  # only with exit 0: every signature verified
# Status 3: a signature that does not verify vouches for nothing, and its bytes
# (a certificate of the signer's own making) can carry anything, a ZIP too.
UNVERIFIED_BYTES = "the sources' bytes apart from signatures that do not verify"
DIFFERS = "DIFFERS from what the sources give"
NOT_VERIFIED = "NOT VERIFIED"
UNSIGNED = "unsigned"
# A chain's revocation: without --crl; with it, every certificate below the
# root checked, or those that no list checked named; one revoked.
REVOCATION_NOT_CHECKED = "revocation not checked"
NOT_REVOKED = "not revoked (%s)"
REVOCATION_OF_NOT_CHECKED = "revocation of %s not checked"
REVOKED = "certificate revoked"  # osslsigncode's own words for the signer's


def limit_sentence(factor):
    return "the limit is %d times what the rebuilt release holds" % factor


def verdict(shown, status, why="", signatures=""):
    """The line of one file: STATUS 0 identical, 1 DIFFERS, 3 the same bytes but for signatures not verified."""
    tail = " (%s)" % signatures if signatures else ""
    if status == 1:
        return "%s: %s%s%s" % (shown, DIFFERS, ": " + why if why else "", tail)
    if status == 3:
        return "%s: %s, %s: %s%s" % (shown, UNVERIFIED_BYTES, NOT_VERIFIED, why, tail)
    return "%s: %s%s" % (shown, IDENTICAL, tail)


def note(text):
    return "  note: " + text
