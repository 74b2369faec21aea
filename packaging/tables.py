"""Reads the project's whitespace tables: packaging/debian-packages.txt,
packaging/shipped-files.txt and packaging/build-environment.txt.

A line whose first non-blank character is "#" is a comment, a blank line is
nothing; every other line holds exactly the table's fields, apart by blanks or
tabs. Anything else stops the reader at that line, named with its number:
- another number of fields (a trailing comment is extra fields);
- a field that starts with "#" (a comment where a value belongs);
- a ";", "[" or "]" in a field, which CMake's lists cannot hold (a ";"
  splits an item, a bracket joins the items up to its pair);
- a control character other than a tab, or a character outside ASCII, on
  any line, comments too.
No line is ever skipped unseen, so every reader of a table takes the same rows
from it or refuses it with the same words.

As a module: rows(PATH, FIELDS) gives each row as a tuple of len(FIELDS)
strings, or raises TableError. As a command, for CMake and the shell scripts:

    /usr/bin/python3 packaging/tables.py PATH FIELD...

prints each row, its fields apart by one tab, and exits 0; or prints
"PATH:LINE: not FIELD...: LINE" on standard error and exits 2.
"""
import sys

__all__ = ["TableError", "rows"]


class TableError(Exception):
    """A line that the table's fields do not describe."""


def _bad_character(text):
    if any((ord(c) < 32 and c != "\t") or ord(c) > 126 for c in text):
        return "a control character or one outside ASCII"
    return None


def _fault(text, count):
    fields = text.split()
    if len(fields) != count:
        return f"{len(fields)} fields"
    if any(field.startswith("#") for field in fields):
        return "a comment after the fields"
    if any(c in text for c in ";[]"):
        return "a ; [ or ] in a field"
    return None


def rows(path, fields):
    """The rows of the table at PATH, whose lines hold FIELDS (their names)."""
    try:
        with open(path, "rb") as table:
            data = table.read()
    except OSError as error:
        raise TableError(f"{path}: cannot read it: {error.strerror}") from None
    found = []
    # Only \n ends a line: a \r, a form feed or a Unicode line end is a fault.
    for number, raw in enumerate(data.split(b"\n"), 1):
        text = raw.decode("latin-1")
        fault = _bad_character(text)
        if not fault and (not text.strip(" \t") or text.lstrip(" \t").startswith("#")):
            continue
        fault = fault or _fault(text, len(fields))
        if fault:
            shown = text.encode("unicode_escape").decode("ascii")
            raise TableError(f"{path}:{number}: not {' '.join(fields)} ({fault}): {shown}")
        found.append(tuple(text.split()))
    return found


def main(argv):
    if len(argv) < 3:
        print("usage: tables.py PATH FIELD...", file=sys.stderr)
        return 2
    try:
        table = rows(argv[1], argv[2:])
    except TableError as error:
        print(error, file=sys.stderr)
        return 2
    sys.stdout.write("".join("\t".join(row) + "\n" for row in table))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
