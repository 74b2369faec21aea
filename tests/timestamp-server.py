"""A throwaway RFC 3161 time-stamp server on 127.0.0.1, for signing tests.

    timestamp-server.py start STATE_DIR   makes a TSA certificate and its root in
                                          a temporary folder, serves in the
                                          background, and writes STATE_DIR/url
                                          and STATE_DIR/tsa-root.pem
    timestamp-server.py stop STATE_DIR    stops it, if it is still the process
                                          that start left running

The server answers with `openssl ts -reply` and stops by itself after
LIFETIME seconds; its key never leaves the temporary folder, which goes with it.
"""
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LIFETIME = 900

TSA_CONFIG = """\
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {dir}/serial
signer_cert = {dir}/tsa.pem
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.0.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_tsa(folder):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-noenc", "-days", "2", "-keyout", "root.key",
            "-out", "root.pem", "-subj", "/CN=tokendisk test time-stamp root",
            "-addext", "basicConstraints=critical,CA:true",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-noenc", "-keyout", "tsa.key", "-out", "tsa.csr",
            "-subj", "/CN=tokendisk test time-stamp authority", cwd=folder)
    with open(os.path.join(folder, "tsa.ext"), "w") as ext:
        ext.write("basicConstraints=critical,CA:false\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=critical,timeStamping\n")
    openssl("x509", "-req", "-in", "tsa.csr", "-CA", "root.pem", "-CAkey", "root.key", "-set_serial", "2",
            "-days", "2", "-extfile", "tsa.ext", "-out", "tsa.pem", cwd=folder)
    with open(os.path.join(folder, "serial"), "w") as serial:
        serial.write("01\n")
    with open(os.path.join(folder, "tsa.cnf"), "w") as config:
        config.write(TSA_CONFIG.format(dir=folder))


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    folder = ""

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory(dir=self.folder) as work:
            query_file, reply_file = os.path.join(work, "query.tsq"), os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as out:
                out.write(query)
            answered = subprocess.run(
                ["openssl", "ts", "-reply", "-config", os.path.join(self.folder, "tsa.cnf"),
                 "-queryfile", query_file, "-out", reply_file],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
            reply = open(reply_file, "rb").read() if answered else b""
        if not reply:
            self.send_error(400, "not a time-stamp query")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def identity(pid):
    """What tells a process apart from a later one given the same PID: its
    start time (in clock ticks since boot) and its command line."""
    with open("/proc/%d/stat" % pid) as stat:
        start_time = stat.read().rsplit(")", 1)[1].split()[19]  # field 22; the name may hold ")"
    with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
        return "%d %s %s" % (pid, start_time, cmdline.read().hex())


def start(state):
    stop(state)  # a server that an earlier start left, as ctest --repeat does
    os.makedirs(state, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="tokendisk-tsa-")
    make_tsa(folder)
    TimeStampHandler.folder = folder
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
    server.timeout = 1
    child = os.fork()
    if child:  # the parent reports where the child serves
        shutil.copy(os.path.join(folder, "root.pem"), os.path.join(state, "tsa-root.pem"))
        with open(os.path.join(state, "pid"), "w") as pid:
            pid.write(identity(child) + "\n")
        with open(os.path.join(state, "url"), "w") as url:
            url.write("http://127.0.0.1:%d/\n" % server.server_address[1])
        return
    os.setsid()  # out of the test's process group, with no hold on its output
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    deadline = time.monotonic() + LIFETIME
    try:
        while not stopping and time.monotonic() < deadline:
            server.handle_request()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        os._exit(0)


def stop(state):
    # The server may have ended by itself long ago, and its PID gone to
    # another process since: only the very process that start left is signalled.
    try:
        recorded = open(os.path.join(state, "pid")).read().strip()
        pid = int(recorded.split()[0])
        if identity(pid) == recorded:
            os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError, IndexError):
        pass  # not started, or already ended
    for name in ("pid", "url"):
        try:
            os.remove(os.path.join(state, name))
        except OSError:
            pass


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("usage: timestamp-server.py start|stop STATE_DIR")
    {"start": start, "stop": stop}[sys.argv[1]](sys.argv[2])
