"""The build record beside a release file: the release's time, its commit,
and the Debian packages that made it.

A record is read only when it is at most MAX_RECORD_BYTES (a larger one gets
a note and counts as absent). Of its "package: NAME VERSION" lines only those
that name a package of packaging/debian-packages.txt are compared with this
machine's, in one dpkg-query under the limits: a record cannot make the
verifier run a query a line, nor print a note for each of thousands.
"""
import functools
import os
import re
import stat

from . import limits, tables
from .text import escape

# A release's time: one that a ZIP holds, 1980-01-01 to 2107-12-31 (UTC).
FIRST_ZIP_TIME, LAST_ZIP_TIME = 315532800, 4354819199


def zip_time(text):
    return bool(re.fullmatch(r"[0-9]{1,10}", text or "")) and FIRST_ZIP_TIME <= int(text) <= LAST_ZIP_TIME


class Record:
    def __init__(self, text):
        self.values, self.packages = {}, []
        for line in text.splitlines():
            key, separator, value = line.partition(": ")
            if not separator:
                continue
            if key == "package":
                name, _, version = value.partition(" ")
                self.packages.append((name, version))
            else:
                self.values.setdefault(key, value)

    def epoch(self):
        return (self.values.get("SOURCE_DATE_EPOCH") or "").split(" ")[0] or None


def beside(path, record_name):
    """(Record or None, the words for its absence). The record is opened as
    the files given are: once, without waiting (a FIFO put in its place
    would hang the open, in this process and without a time limit), only a
    regular file, and read once, at most MAX_RECORD_BYTES + 1."""
    record = os.path.join(os.path.dirname(path), record_name)
    absent = "no build record (%s) beside it" % escape(record_name)
    try:
        descriptor = os.open(record, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None, absent
    try:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            return None, "the build record (%s) beside it is not a regular file, and is not read" % escape(record_name)
        data = os.pread(descriptor, limits.MAX_RECORD_BYTES + 1, 0)
    except OSError:
        return None, absent
    finally:
        os.close(descriptor)
    if len(data) > limits.MAX_RECORD_BYTES:
        return None, "the build record (%s) beside it is more than %d bytes, and is not read" % (
            escape(record_name), limits.MAX_RECORD_BYTES)
    return Record(data.decode("utf-8", "surrogateescape")), absent


@functools.lru_cache(maxsize=None)
def installed(names):
    """{package: version} of the frozenset NAMES on this machine, from one
    dpkg-query a run: the files given beside one record ask the same."""
    if not names:
        return {}
    status, out, _ = limits.run(["dpkg-query", "-W", "-f", "${binary:Package}\t${Version}\n", "--"] + sorted(names),
                                limits.SECONDS["query"])
    found = {}
    for line in out.decode("utf-8", "replace").splitlines():
        package, _, version = line.partition("\t")
        for name in (package, package.split(":")[0]):
            found.setdefault(name, version)  # the first of a package installed for several architectures
    return found


@functools.lru_cache(maxsize=None)
def checkout(root):
    """(its commit, whether it has changes) of the checkout ROOT, asked once
    a run, as it is built once."""
    status, out, _ = limits.run(["git", "-C", root, "rev-parse", "HEAD"], limits.SECONDS["query"])
    head = out.decode().strip() if status == 0 else "(not a git checkout)"
    status, out, _ = limits.run(["git", "-C", root, "status", "--porcelain"], limits.SECONDS["query"])
    return head, bool(out.strip())


def notes(root, record):
    """The notes on this checkout against RECORD (or None)."""
    said = []
    head, changed = checkout(root)
    if changed:
        said.append("this checkout has uncommitted changes or untracked files, and the rebuild has them too")
    if record is None:
        return said
    commit = record.values.get("commit", "")
    if commit.split(" ")[0] != head:
        said.append("the build record names commit %s; this checkout is at %s" % (escape(commit), head))
    known = {row[0] for row in tables.rows(tables.DEBIAN_PACKAGES, tables.DEBIAN_FIELDS)}
    compared = [(name, version) for name, version in record.packages if name in known]
    here = installed(frozenset(name for name, _ in compared))
    for name, version in compared:
        if here.get(name) != version:
            said.append("the toolchain differs from the build record's, a likely reason for a difference: "
                        "%s is %s here, %s there" % (escape(name), escape(here.get(name) or "not installed"),
                                                    escape(version)))
    return said
