"""The child process that reads untrusted files, under the limits of
verify_release.limits: a request in JSON on standard input, the answer in
JSON on standard output, nothing else. A bomb, a loop or a crash ends only
this process; the parent then says that the file cannot be read within the
limits.

Tasks:
  inspect      the version of a file, the signed programs inside (unpacked
               into HERE/given), and each signature read, written to
               HERE/signatures/NAME.sig (and a package's NAME.msi-dse) for the
               rebuild, and judged: its words, its problems (DIFFERS), its
               reasons (NOT VERIFIED) and notes. osslsigncode verifies a
               copy in HERE/verified/, checked to be the bytes that the
               signature was read from.
  differences  the names of what differs inside two files of one kind.
"""
import hashlib
import json
import os
import sys
import tempfile

from . import authenticode, formats, trust
from .formats import Over, Refused
from .text import escape, UNSIGNED


def _copy(path, folder):
    """(a copy of PATH in FOLDER, under its own name, and its SHA-256):
    osslsigncode verifies the copy, whose bytes must be those the signature
    was read from, never PATH, which another writer could change meanwhile."""
    copy = os.path.join(folder, os.path.basename(path))
    digest = hashlib.sha256()
    with open(path, "rb") as source, open(copy, "wb") as out:
        for block in iter(lambda: source.read(1 << 20), b""):
            digest.update(block)
            out.write(block)
    return copy, digest.hexdigest()


def judged(signed, here, options):
    """The findings of one formats.Signed, as a dict for JSON."""
    if signed.words:
        return {"label": signed.label, "words": signed.words, "problems": signed.problems, "reasons": [], "notes": []}
    if signed.der is None:
        reasons = ["unsigned, not signed by the certificate given"] if options.get("signers") else []
        return {"label": signed.label, "words": UNSIGNED, "problems": signed.problems, "reasons": reasons, "notes": []}
    folder = os.path.join(here, "signatures")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, signed.name + ".sig"), "wb") as file:
        file.write(signed.der)
    if signed.dse is not None:
        with open(os.path.join(folder, signed.name + ".msi-dse"), "wb") as file:
            file.write(signed.dse)
    try:
        found = authenticode.read(signed.der)
    except Exception as error:  # whatever a hostile signature makes the parsers raise
        found = authenticode.Signature("signed, in a form that it cannot read")
        found.problems = ["what is not a signature that it can read (%s)" % escape(str(error) or type(error).__name__)]
    found.problems = signed.problems + found.problems
    result = {"words": "", "problems": list(found.problems), "reasons": [], "notes": []}
    os.makedirs(os.path.join(here, "verified"), exist_ok=True)  # beside signatures/, which the rebuild reads whole
    verified = _copy(signed.file, tempfile.mkdtemp(dir=os.path.join(here, "verified")))
    if signed.digest and verified[1] != signed.digest:
        result["problems"].append("what changed while it was read: the file is not the one its signature came from")
    try:
        trust.judge(found, verified[0], options, result)
    except Exception as error:  # a structure made so that the checks cannot follow it: it carries more than signing makes
        why = escape(str(error) or type(error).__name__)
        result["words"] = "signed by %s (not verified: its chains cannot be followed)" % found.signer
        result["problems"].append("what its chains cannot be followed through (%s)" % why)
    result["label"] = signed.label
    return result


def inspect(request):
    module = formats.kinds()[request["kind"]]
    answer = {"version": None, "program": None, "over": None, "refused": None, "signatures": []}
    try:
        found = module.inspect(request["path"], request["here"], request["bounds"], request["shipped"])
    except Over as over:
        answer["over"] = str(over)
        return answer
    except Refused as refused:
        answer["refused"] = str(refused)
        return answer
    answer["version"], answer["program"] = found.version, found.program
    if found.version is not None:
        answer["signatures"] = [judged(signed, request["here"], request["trust"]) for signed in found.signed]
    return answer


def differences(request):
    module = formats.kinds()[request["kind"]]
    try:
        return {"names": module.differences(request["given"], request["rebuilt"], request["here"], request["bounds"])}
    except Over as over:
        return {"over": str(over)}
    except Refused as refused:
        return {"refused": str(refused)}


def main():
    from . import limits
    limits.state.in_child = True
    request = json.loads(sys.stdin.read())
    answer = {"inspect": inspect, "differences": differences}[request["task"]](request)
    sys.stdout.write(json.dumps(answer))
    return 0
