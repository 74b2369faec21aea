"""A release ZIP, read entry by entry and counted as it is read: the sizes
that a ZIP declares can lie. An entry is read only when stored or deflated:
Python's zipfile bounds neither time nor memory for the other methods. The
signed programs inside are those that packaging/shipped-files.txt marks
signed for the ZIP; the version is that of the first of them."""
import os
import zipfile

from . import Inspection, Over, Refused, signed_programs
from . import exe
from ..text import escape

KIND, WORDS = "zip", "a ZIP"
CHUNK = 1 << 16


def is_kind(head):
    return head[:4] == b"PK\x03\x04"


def open_zip(path, max_entries):
    try:
        archive = zipfile.ZipFile(path)
    except Exception as error:  # whatever a hostile ZIP makes zipfile raise
        raise Refused("not a ZIP that it can read (%s)" % escape(str(error) or type(error).__name__))
    entries = archive.infolist()
    if len(entries) > max_entries:
        raise Over("it holds more than %d entries" % max_entries)
    for entry in entries:
        if entry.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            raise Refused("%s inside is compressed with method %d; only stored (0) and deflated (8) entries are read"
                          % (escape(entry.filename), entry.compress_type))
    return archive, entries


def read_entry(archive, entry, budget):
    """Yields ENTRY's bytes, taking them from BUDGET: [bytes left, limit]."""
    try:
        with archive.open(entry) as stream:
            while True:
                chunk = stream.read(CHUNK)
                if not chunk:
                    return
                budget[0] -= len(chunk)
                if budget[0] < 0:
                    raise Over("it unpacks to more than %d bytes" % budget[1])
                yield chunk
    except (Over, Refused):
        raise
    except Exception as error:
        raise Refused("not a ZIP that it can read (%s)" % escape(str(error) or type(error).__name__))


def inspect(path, here, bounds, shipped):
    found = Inspection()
    archive, entries = open_zip(path, bounds["max_entries"])
    budget = [bounds["max_bytes"], bounds["max_bytes"]]
    for name in signed_programs(shipped, "zip"):
        matches = [entry for entry in entries if entry.filename == name]
        if len(matches) != 1:
            continue
        out = os.path.join(here, "given", name)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "wb") as file:
            for chunk in read_entry(archive, matches[0], budget):
                file.write(chunk)
        original, product = exe.version(out)
        if original != os.path.basename(name):
            continue
        if found.version is None:
            found.version = product
        found.signed.append(exe.signed(out, "%s inside" % name, os.path.basename(name)))
    return found


def _entry_bytes(archive, entry, budget):
    return b"".join(read_entry(archive, entry, budget)) if entry else None


def differences(given_path, rebuilt_path, here, bounds):
    given, given_entries = open_zip(given_path, bounds["max_entries"])
    rebuilt, rebuilt_entries = open_zip(rebuilt_path, bounds["max_entries"])
    given_names = [entry.filename for entry in given_entries]
    given_by_name = {entry.filename: entry for entry in given_entries}
    rebuilt_by_name = {entry.filename: entry for entry in rebuilt_entries}
    budget = [bounds["max_bytes"], bounds["max_bytes"]]
    names = []
    for name in sorted(set(given_by_name) | set(rebuilt_by_name)):
        if given_names.count(name) > 1:
            names.append(escape(name) + " (more than once)")
        elif _entry_bytes(given, given_by_name.get(name), budget) != \
                _entry_bytes(rebuilt, rebuilt_by_name.get(name), [bounds["max_bytes"]] * 2):
            names.append(escape(name))
    return names
