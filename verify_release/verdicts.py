"""The entry point (main) and the verdicts: the options, the loop over the
files given, and their verdict lines; and scripts/sign.sh's judgement of a
file that it has just signed (signing_verdict), the same judgement without
the rebuild.

  verify-release.sh [--ca FILE] [--tsa-ca FILE] [--crl FILE]... [--signer SHA256]... [--] FILE...

One line a file, and the exit status is the worst of the files', 2 over 1
over 3 over 0: 0 identical to what the sources give and every signature
verifies (or the file is unsigned); 1 DIFFERS; 2 an error (the run, a tool,
the roots, a file that cannot be checked; its line goes to standard error);
3 identical bytes, but a signature or time stamp does not verify. One file's
error or difference stops none of the others.

For a file: its kind by its name and by its first bytes; the build, once;
then the child reads it (verify_release.child): its version, its signatures
and the signed programs inside. A signature that carries more than signing
writes DIFFERS at once. Else the file is rebuilt with its signatures attached
and compared byte for byte; what differs inside is named, and diffoscope
shows how. The rebuilds wait until every file has been read, so that files
that one cpack run makes share it (verify_release.rebuild); the lines keep
the order of the files given.
"""
import importlib.util
import os
import shutil
import stat
import sys
import tempfile

from . import limits, record, rebuild, tables, trust
from .formats import kind_named, kind_of, kinds
from .text import escape, limit_sentence, note, verdict

SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt"  # what osslsigncode verify uses by default
USAGE = "usage: scripts/verify-release.sh [--ca FILE] [--tsa-ca FILE] [--crl FILE]... [--signer SHA256]... [--] FILE..."
WORSE = {0: 0, 3: 1, 1: 2, 2: 3}  # the exit status of a run is its files' worst
NOT_RELEASE = "not a tokendisk release ZIP, Windows Installer package or tokendisk.exe"


class Stop(Exception):
    """An error of the run itself: exit 2 with these words."""


def options(args):
    given = {"ca": SYSTEM_ROOTS, "tsa_ca": SYSTEM_ROOTS, "crl": [], "signers": []}
    while args and args[0].startswith("--"):
        name = args.pop(0)
        if name == "--":
            break
        if name not in ("--ca", "--tsa-ca", "--crl", "--signer") or not args:
            raise Stop(USAGE)
        value = args.pop(0)
        if name == "--signer":
            digest = value.replace(":", "").upper()
            if len(digest) != 64 or any(c not in "0123456789ABCDEF" for c in digest):
                raise Stop("--signer: %s is not a certificate's full SHA-256 fingerprint" % escape(value))
            given["signers"].append(digest)
        elif name == "--crl":
            given["crl"].append(value)
        else:
            given[name[2:].replace("-", "_")] = value
    if not args:
        raise Stop(USAGE)
    return given, args


def missing_tools(use="verify", modules_only=False):
    """The Debian packages that USE needs (verify: the verifier's tools;
    MODULES_ONLY: only Python modules) that are not here."""
    missing, libraries = [], []
    for package, needed_by, shown_by in tables.rows(tables.DEBIAN_PACKAGES, tables.DEBIAN_FIELDS):
        if use not in needed_by.split(",") or modules_only and not shown_by.startswith("python3:"):
            continue
        if shown_by.startswith("python3:"):
            if importlib.util.find_spec(shown_by[len("python3:"):]) is None:
                missing.append(package)
        elif shown_by == "-":
            libraries.append(package)
        elif shutil.which(shown_by) is None:
            missing.append(package)
    if libraries and shutil.which("dpkg-query"):
        status, out, _ = limits.run(["dpkg-query", "-W", "-f", "${binary:Package} ${Status}\n", "--"] + libraries,
                                    limits.SECONDS["query"])
        found = {line.split(" ")[0].split(":")[0] for line in out.decode().splitlines() if line.endswith(" installed")}
        missing += [package for package in libraries if package not in found]
    return missing


class Run:
    def __init__(self, work, given):
        self.work, self.status, self.count = work, 0, 0
        self.queue = []  # until every file has been read: what to print, and the comparisons, in the files' order
        self.build = rebuild.Build(work)
        self.shipped = tables.shipped()
        self.trust = {"ca": os.path.join(work, "ca.pem"), "tsa_ca": os.path.join(work, "tsa-ca.pem"),
                      "signers": given["signers"], "crl": None, "crl_names": given["crl"]}
        for option, key in (("--ca", "ca"), ("--tsa-ca", "tsa_ca")):
            try:
                trust.bundle([given[key]], "CERTIFICATE", self.trust[key])
            except trust.RootsError as error:
                raise Stop("%s: %s" % (option, error))
        if given["crl"]:
            self.trust["crl"] = os.path.join(work, "crl.pem")
            try:
                trust.bundle(given["crl"], "X509 CRL", self.trust["crl"])
            except trust.RootsError as error:
                raise Stop("--crl: %s" % error)

    def worst(self, status):
        if WORSE[status] > WORSE[self.status]:
            self.status = status

    def printed(self, stream, text):
        if self.queue is not None:
            self.queue.append((stream, text))
            return
        sys.stdout.flush()
        stream.write(text)
        stream.flush()

    def failed(self, shown, words):
        self.printed(sys.stderr, "%s: %s\n" % (shown, words))
        self.worst(2)

    def said(self, shown, status, why="", signatures="", notes=()):
        self.printed(sys.stdout, "".join(line + "\n" for line in [verdict(shown, status, why, signatures)]
                                         + [note(line) for line in notes]))
        self.worst(status)

    def finish(self, compare=True):
        """The rebuilds and comparisons of the files read (unless an error of
        the run stopped it), and every line, in the order of the files."""
        queue, self.queue = self.queue or [], None
        for item in queue:
            if not callable(item):
                self.printed(*item)
            elif compare:
                item()

    def check(self, given):
        self.count += 1
        shown = escape(given)
        here = os.path.join(self.work, str(self.count))
        os.makedirs(here)
        if not os.path.lexists(given) or not os.path.exists(given):
            return self.failed(shown, "no such file")
        if not os.path.isfile(given):
            return self.failed(shown, "not a regular file")
        try:
            # O_NONBLOCK: a FIFO put in its place after the check above does not hang the open.
            source = os.open(given, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            return self.failed(shown, "not a file that it can read")
        try:
            if not stat.S_ISREG(os.fstat(source).st_mode):
                return self.failed(shown, "not a regular file")
            return self.checked(given, shown, source, here)
        finally:
            os.close(source)

    def checked(self, given, shown, source, here):
        """The verdict of the file GIVEN, open as SOURCE: every step reads the
        one copy made of it, never the name again (another writer could
        change it between the reading of its signature, osslsigncode's and
        the byte comparison)."""
        kind = kind_named(given)
        if kind is None:
            return self.failed(shown, NOT_RELEASE + ": its name ends in none of .zip, .msi and .exe")
        content = kind_of(os.pread(source, 8, 0))
        if content != kind:
            every = "none of a ZIP, a Windows Installer package and a Windows program"
            return self.failed(shown, "named as %s, but it is %s" % (kinds()[kind].WORDS,
                                                                   kinds()[content].WORDS if content else every))
        self.build.build_once()
        bounds = self.build.bounds
        limit = "; " + limit_sentence(limits.LIMIT_FACTOR)
        given_name, size = given, os.fstat(source).st_size
        if size <= bounds["max_bytes"]:
            given, size = copied(source, kind, here, bounds["max_bytes"])
        if size > bounds["max_bytes"]:
            return self.said(shown, 1, "it is %d bytes, more than %d%s" % (size, bounds["max_bytes"], limit))
        try:
            found = limits.parse("inspect", kind=kind, path=given, here=here, bounds=bounds,
                                 shipped=self.shipped, trust=self.trust)
        except limits.ChildFailed as failed:
            return self.said(shown, 1, str(failed))
        if found["over"] or found["refused"]:
            return self.said(shown, 1, found["over"] + limit if found["over"] else found["refused"])
        if found["version"] is None:
            return self.failed(shown, NOT_RELEASE)
        if found["version"] != self.build.version:
            return self.failed(shown, "version %s, but this checkout builds version %s; check out the commit it "
                               "was built from" % (escape(found["version"]), self.build.version))
        the_record, absent = record.beside(os.path.abspath(given_name), self.build.record_name)
        notes, epoch = [], os.environ.get("SOURCE_DATE_EPOCH") or None
        recorded = the_record.epoch() if the_record else None
        if the_record is None:
            notes.append(absent + ("; rebuilt at SOURCE_DATE_EPOCH=%s, from the environment" % escape(epoch) if epoch
                                   else "; rebuilt at the time of this checkout's last commit"))
        elif epoch and epoch != recorded:
            notes.append("SOURCE_DATE_EPOCH=%s from the environment overrides the build record's %s"
                         % (escape(epoch), escape(recorded or "(none)")))
        if epoch and not record.zip_time(epoch):
            return self.failed(shown, "SOURCE_DATE_EPOCH=%s from the environment is not a time from 1980 to 2107, "
                               "which a ZIP holds" % escape(epoch))
        if not epoch and recorded and not record.zip_time(recorded):
            return self.failed(shown, "its build record's SOURCE_DATE_EPOCH %s is not a time from 1980 to 2107, "
                               "which a ZIP holds" % escape(recorded))
        epoch = epoch or recorded
        status, why, signatures, signature_notes = signatures_verdict(found["signatures"])
        notes += signature_notes
        notes += record.notes(tables.ROOT, the_record)
        if status == 1:
            return self.said(shown, 1, why, signatures, notes)
        self.build.expect(kind, here, found["program"], epoch)
        self.queue.append(lambda: self.compared(shown, kind, given, here, found["program"], epoch,
                                                (status, why, signatures, notes)))

    def compared(self, shown, kind, given, here, program, epoch, verdict_words):
        status, why, signatures, notes = verdict_words
        try:
            rebuilt = self.build.rebuilt(kind, here, program, epoch)
        except rebuild.BuildFailed as failed:
            return self.failed(shown, str(failed))
        if same_bytes(given, rebuilt):
            return self.said(shown, status, why, signatures, notes)
        self.differs(shown, kind, given, rebuilt, here, signatures, notes)

    def differs(self, shown, kind, given, rebuilt, here, signatures, notes):
        why = ""
        try:
            inside = limits.parse("differences", kind=kind, given=given, rebuilt=rebuilt, here=here,
                                  bounds=self.build.bounds)
        except limits.ChildFailed as failed:
            inside = {"refused": str(failed)}
        over = inside.get("over") and inside["over"] + "; " + limit_sentence(limits.LIMIT_FACTOR)
        over = over or inside.get("refused")
        if over:
            why = over
        elif kind != "exe":
            why = " ".join(inside["names"]) + " inside" if inside["names"] else "the package itself, not the files inside"
        self.said(shown, 1, why, signatures, notes)
        if over:
            return
        status, out, err = limits.run(["diffoscope", "--text", "-", "--no-progress", "--max-text-report-size",
                                       str(limits.DIFFOSCOPE_TEXT_CHARS), "--max-container-depth",
                                       str(limits.DIFFOSCOPE_DEPTH), "--timeout", str(limits.DIFFOSCOPE_SECONDS), "--",
                                       given, rebuilt], limits.SECONDS["diffoscope"])
        # Split at its own line ends only: any other (\r, U+2028...) is escaped within the line.
        for line in (out + err).decode("utf-8", "surrogateescape").split("\n"):
            print("  " + escape(line))
        sys.stdout.flush()


def signatures_verdict(signatures):
    """(status, why, words, notes) of a file whose SIGNATURES (the child's
    findings, the file's own first) are these, if its bytes are identical:
    1 when one carries more than signing writes, 3 when one does not verify."""
    words, carries, reasons, notes = [], [], [], []
    for signature in signatures:
        label = signature["label"]
        words.append(label + ": " + signature["words"] if label else signature["words"])
        if signature["problems"]:
            carries.append(("the signature of %s carries " % label if label else "its signature carries ")
                           + ", ".join(signature["problems"]))
        reasons += [label + ": " + reason if label else reason for reason in signature["reasons"]]
        notes += [label + ": " + line if label else line for line in dict.fromkeys(signature["notes"])]
    if carries:
        return 1, "; ".join(carries), "; ".join(words), notes
    return (3 if reasons else 0), "; ".join(dict.fromkeys(reasons)), "; ".join(words), notes


def copied(source, kind, here, limit):
    """(the path of the copy of SOURCE, the open file given, and its size),
    copying at most LIMIT + 1 bytes. The copy is named by the verifier
    (given.KIND), never by the name given: the tools print its path, and a
    name of line ends would split their lines into ones of its choosing."""
    folder = os.path.join(here, "copy")
    os.makedirs(folder)
    copy = os.path.join(folder, "given." + kind)
    size = 0
    with open(copy, "wb") as out:
        while size <= limit:
            block = os.pread(source, min(1 << 20, limit + 1 - size), size)
            if not block:
                break
            out.write(block)
            size += len(block)
    return copy, size


def same_bytes(one, other):
    with open(one, "rb") as a, open(other, "rb") as b:
        while True:
            x, y = a.read(1 << 20), b.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def signing_verdict(args):
    """scripts/sign.sh's check of a file that it has just signed, before it
    takes the place of the unsigned one: the verifier's own judgement of the
    file's signature (child.judged, the same as for a release file, without
    the rebuild), against the roots of --ca and --tsa-ca (default: the
    system's). Prints the signature's words and returns 0 when it verifies;
    else prints why, in the verdict's words, and returns 3 when it does not
    verify (NOT VERIFIED), 1 when it carries what signing does not write
    (DIFFERS), 2 when it cannot judge it."""
    from . import child
    from .formats import exe, msi
    try:
        given, files = options(list(args))
        missing = missing_tools("build", modules_only=True)
        if missing:
            raise Stop("missing Python modules; install them with: apt-get install " + " ".join(missing))
        if len(files) != 1:
            raise Stop("one signed file to judge, not %d" % len(files))
        for path in (given["ca"], given["tsa_ca"]):
            if path == SYSTEM_ROOTS and not os.path.isfile(path):
                raise Stop("no trusted roots in %s; install Debian's ca-certificates" % path)
    except (Stop, tables.TableError) as stop:
        print(stop)
        return 2
    path = files[0]
    work = tempfile.mkdtemp(prefix="tokendisk-signing-", dir=os.environ.get("TMPDIR") or None)
    limits.on_signals(work)
    try:
        trusted = {"ca": os.path.join(work, "ca.pem"), "tsa_ca": os.path.join(work, "tsa-ca.pem"),
                   "signers": [], "crl": None, "crl_names": []}
        for option, key in (("--ca", "ca"), ("--tsa-ca", "tsa_ca")):
            try:
                trust.bundle([given[key]], "CERTIFICATE", trusted[key])
            except trust.RootsError as error:
                print("%s: %s" % (option, error))
                return 2
        with open(path, "rb") as file:
            kind = kind_of(file.read(8))
        name = os.path.basename(path)
        if kind == "exe":
            signed = exe.signed(path, "", name)
        elif kind == "msi":
            signed = msi.own_signed(path, name, os.path.getsize(path))
        else:
            print("%s: neither a Windows program nor a Windows Installer package" % escape(path))
            return 2
        status, why, words, _ = signatures_verdict([child.judged(signed, work, trusted)])
        print(words if status == 0 else why)
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(args):
    sys.stdout.reconfigure(errors="backslashreplace")
    try:
        given, files = options(list(args))
        for path in (given["ca"], given["tsa_ca"]):
            if path == SYSTEM_ROOTS and not os.path.isfile(path):
                raise Stop("no trusted roots in %s; install Debian's ca-certificates, or give --ca and --tsa-ca" % path)
        missing = missing_tools()
        if missing:
            raise Stop("missing tools; install them with: apt-get install " + " ".join(missing))
    except (Stop, tables.TableError) as stop:
        sys.stderr.write("verify-release.sh: %s\n" % stop)
        return 2
    try:
        work = tempfile.mkdtemp(prefix="tokendisk-verify-", dir=os.environ.get("TMPDIR") or None)
    except OSError as error:  # an error of the run, never a verdict
        sys.stderr.write("verify-release.sh: cannot make its work folder in %s: %s\n"
                         % (escape(os.environ.get("TMPDIR") or tempfile.gettempdir()), escape(error.strerror or str(error))))
        return 2
    limits.on_signals(work)
    run = None
    try:
        run = Run(work, given)
        run.build.configure()
        for path in files:
            run.check(path)
        run.finish()
        return run.status
    except (Stop, rebuild.BuildFailed, tables.TableError) as stop:
        if run is not None:
            run.finish(compare=False)
        sys.stderr.write("verify-release.sh: %s\n" % stop)
        return 2
    finally:
        shutil.rmtree(work, ignore_errors=True)
