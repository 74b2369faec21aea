"""The one escape: what may be printed as it is, and what is shown escaped."""
import pytest

from verify_release.text import escape

# text | in a subject | printed as
ROWS = [
    ("tokendisk-1.0.0-win32.zip", False, "tokendisk-1.0.0-win32.zip"),
    ("Acme \u20b9 Payments", False, "Acme \\u20b9 Payments"),  # a symbol, not a letter or digit
    ("M\u00fcller \u0420\u043e\u043c\u0430\u043d \u5f20\u4e09 \u0663", False,
     "M\u00fcller \u0420\u043e\u043c\u0430\u043d \u5f20\u4e09 \u0663"),
    ("e\u0301", False, "\u00e9"),  # NFC first
    ("a\nb\r\tc", False, "a\\x0ab\\x0d\\x09c"),  # a line end would start a forged verdict line
    ("x.zip\n/x.zip: identical to what the sources give", False,
     "x.zip\\x0a/x.zip: identical to what the sources give"),
    ("\x1b[1A\x85\u2028\u202e\u200b", False, "\\x1b[1A\\x85\\u2028\\u202e\\u200b"),
    ("\u2768x\u2769", True, "\\u2768x\\u2769"),  # look-alike parentheses
    ("a\u037eb", True, "a\\x3bb"),  # the Greek question mark is a semicolon after NFC
    # Modifier letters drawn as punctuation: Lisu tone letters as ; and :, the triangular colon.
    ("x\ua4fc verified to y\ua4fd z\u02d0", True, "x\\ua4fc verified to y\\ua4fd z\\u02d0"),
    ("\u3164\u115f\u034f\ufe0f\u17b4\u2800", False, "\\u3164\\u115f\\u034f\\ufe0f\\u17b4\\u2800"),  # invisible
    ("\ue000\u0378\U0001f600", False, "\\ue000\\u0378\\U0001f600"),  # private use, unassigned, a symbol
    ("(x; verified to y) \\", True, "\\x28x\\x3b verified to y\\x29 \\x5c"),
    ("(x; y) \\", False, "(x; y) \\"),  # outside a subject the words cannot be imitated
    ("caf\udce9", False, "caf\\xe9"),  # a byte that was not UTF-8
    ("x, has the fingerprint AB:CD, not", True, "x\\x2c has the fingerprint AB\\x3aCD\\x2c not"),  # the note's words
    ("x/CN=y", True, "x\\x2fCN\\x3dy"),  # another attribute
]


@pytest.mark.parametrize("text, subject, shown", ROWS, ids=[repr(row[0]) for row in ROWS])
def test_escape(text, subject, shown):
    assert escape(text, subject=subject) == shown
