"""Limits: every bound of the verifier once, and running a tool or a parse of
an untrusted file under them.

Everything that the verifier starts (cmake, cpack, osslsigncode, msiinfo,
msiextract, diffoscope, and its own parser, verify_release.child) runs:
- in a process group of its own, so that a stop reaches all it started;
- with at most MEMORY_BYTES of address space (or less, when the caller's
  limit is lower) and its own time limit, after which its group gets TERM
  and, GRACE_SECONDS later, KILL;
- once the rebuilt release's size is known, with no file it writes larger
  than the limit on what a file given may unpack to (state.file_bytes).
TERM, INT or HUP to the verifier stops every group that runs, waits until
each has gone (a cpack left running would make the work folder again),
removes the work folder and ends the verifier by that same signal.

Untrusted files are parsed only in the child (parse()), which answers in
JSON on its standard output: a bomb takes the child, never this process.
"""
import json
import os
import resource
import shutil
import signal
import subprocess
import time

MEMORY_BYTES = 1 << 30
GRACE_SECONDS = 5
LIMIT_FACTOR = 4  # what a file given may hold, in bytes and entries: times what the rebuilt release holds
MAX_RECORD_BYTES = 65536  # a build record is about 2 KB; a larger one is not read
MAX_ROOTS_BYTES = 4 << 20  # Debian's bundle of about 150 certificates is some 220 KB
MAX_ROOTS = 1000  # certificates (or revocation lists) in one --ca, --tsa-ca or --crl file
SECONDS = {"configure": 300, "build": 600, "install": 300, "rebuild": 300, "tool": 120, "parse": 180,
           "diffoscope": 300, "query": 60}
# What authorities and CAs write, bounded: a serial number (RFC 5280 4.1.2.2);
# a time stamp's nonce (RFC 3161 asks for a large random number: 64 bits is
# usual, 128 plenty), its accuracy (millis and micros are 1..999) and its
# policy OID (some 10 bytes); the depth of any structure that signing makes.
MAX_SERIAL_OCTETS = 20
MAX_NONCE_OCTETS = 16
MAX_ACCURACY_OCTETS = {"seconds": 4, "millis": 2, "micros": 2}
MAX_OID_OCTETS = 32
MAX_DEPTH = 64
# The strength floor of a key that signs or issues (below the roots).
MIN_RSA_BITS = 2048
MIN_EC_BITS = 256
# What diffoscope may print below a DIFFERS, how deep it opens, and for how long.
DIFFOSCOPE_TEXT_CHARS = 30000
DIFFOSCOPE_DEPTH = 2
DIFFOSCOPE_SECONDS = 120
# Certificates in one SignedData (the signature's, a time stamp's): a signer,
# its intermediates, perhaps a copy of the root; 200 took 10 s to walk.
MAX_CERTIFICATES = 16
PYTHON = "/usr/bin/python3"  # Debian's, which sees python3-olefile, -pefile, -asn1crypto and -cryptography


class State:
    work = None  # the work folder, removed on a stop
    file_bytes = None  # the largest file that a tool may write, once known
    running = {}  # pid: Popen of each group that runs
    in_child = False  # the child runs its tools in its own group, which a stop reaches


state = State()


class ChildFailed(Exception):
    """The parser could not read a file within the limits."""


def _limited():
    """In the new process: its own group, and the limits."""
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    if soft == resource.RLIM_INFINITY or soft > MEMORY_BYTES:
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_BYTES, hard))
    if state.file_bytes is not None:
        soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.setrlimit(resource.RLIMIT_FSIZE, (state.file_bytes, hard))
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def _stop_group(process):
    """TERM to PROCESS's group; KILL to what is left after GRACE_SECONDS. In
    the child, whose tools run in its own group, to PROCESS alone."""
    if state.in_child:
        process.terminate()
        try:
            process.wait(GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + GRACE_SECONDS
    while time.monotonic() < deadline:
        process.poll()  # reaps the leader, whose zombie would keep the group
        try:
            os.killpg(process.pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def run(command, seconds, env=None, cwd=None, stdin=None, output=None):
    """COMMAND under the limits. Returns (status, stdout bytes, stderr bytes);
    status None when the time limit ended it. OUTPUT, an open file, takes
    stdout and stderr both (a build's log) instead."""
    streams = {"stdout": output, "stderr": subprocess.STDOUT} if output else \
        {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
    try:
        process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.PIPE if stdin is not None
                                   else subprocess.DEVNULL, start_new_session=not state.in_child, preexec_fn=_limited, **streams)
    except OSError as error:
        return 127, b"", str(error).encode()
    state.running[process.pid] = process
    try:
        out, err = process.communicate(stdin, timeout=seconds)
        return process.returncode, out or b"", err or b""
    except subprocess.TimeoutExpired:
        _stop_group(process)
        return None, b"", b""
    finally:
        state.running.pop(process.pid, None)
        # A group whose leader ended may still hold what the leader left running.
        if not state.in_child:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def parse(task, **request):
    """The child's answer to TASK with REQUEST, or ChildFailed."""
    package = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ)
    status, out, _ = run([PYTHON, "-I", "-B", package, "--child"],
                         SECONDS["parse"], env=env, stdin=json.dumps({"task": task, **request}).encode())
    try:
        answer = json.loads(out.decode("utf-8")) if status == 0 else None
    except ValueError:
        answer = None
    if not isinstance(answer, dict):
        raise ChildFailed("it cannot be read within the time and memory limits")
    return answer


def _stop(number, frame):
    for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signo, signal.SIG_IGN)
    for process in list(state.running.values()):
        _stop_group(process)
    if state.work:
        shutil.rmtree(state.work, ignore_errors=True)
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)


def on_signals(work):
    """Stops everything and removes WORK on TERM, INT or HUP."""
    state.work = work
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, _stop)

