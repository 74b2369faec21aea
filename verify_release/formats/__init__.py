"""The file formats that the verifier takes, one module each behind one
interface. Each module has:

  KIND, WORDS        its name (exe, msi, zip) and how a verdict names it;
  is_kind(head)      whether the first bytes of a file are of that kind;
  inspect(path, here, bounds, shipped)
                     run in the child: an Inspection of the file PATH, which
                     unpacks what it needs into the folder HERE, within
                     BOUNDS (max_entries, max_bytes); SHIPPED are the rows of
                     packaging/shipped-files.txt (SHIPS-AS, IN, SIGNED);
  differences(given, rebuilt, here, bounds)
                     run in the child: the names of what differs inside.
Over a bound they raise Over (the verdict adds the limit sentence); a file
that they refuse to read further raises Refused with the words why.
"""
import os


class Over(Exception):
    """Over a bound: the words name it; the limit sentence follows."""


class Refused(Exception):
    """A file that is not read further, with the words why."""


class Signed:
    """One signature to judge: LABEL ('' for the file's own, 'NAME inside'),
    NAME (what the rebuild attaches it to: DIR/NAME.sig), FILE (where
    osslsigncode verifies it), DER (or None: unsigned), DSE (a package's
    MsiDigitalSignatureEx), PROBLEMS and WORDS when it cannot be read;
    DIGEST, the SHA-256 of the bytes of FILE that DER was read from."""
    def __init__(self, label, name, file, der=None, dse=None, problems=None, words=None, digest=None):
        self.label, self.name, self.file, self.der, self.dse = label, name, file, der, dse
        self.problems, self.words, self.digest = problems or [], words, digest


class Inspection:
    def __init__(self):
        self.version = None  # None: not a tokendisk release file of this kind
        self.program = None  # for a program given: its path as shipped, which the rebuild installs
        self.signed = []  # Signed, the file's own first


def signed_programs(shipped, place):
    """The names as shipped of the signed programs that go into PLACE (zip, msi)."""
    return [ships_as for ships_as, where, signed in shipped if signed == "signed" and place in where.split(",")]


def program_names(shipped):
    """{name: SHIPS-AS} of the shipped programs, by their file names."""
    return {os.path.basename(ships_as): ships_as for ships_as, _, _ in shipped if ships_as.lower().endswith(".exe")}


def kinds():
    from . import exe, msi, zip
    return {module.KIND: module for module in (zip, msi, exe)}


def kind_named(name):
    return next((kind for kind in kinds() if name.lower().endswith("." + kind)), None)


def kind_of(head):
    """The kind of a file whose first bytes are HEAD, or None."""
    return next((kind for kind, module in kinds().items() if module.is_kind(head)), None)
