"""Writes a large set of tokendisk-logon.exe logs for the --summary benchmark.

    summary-logs.py FOLDER FILES LINES

FOLDER gets FILES logs, PC-00001.log and up, each with the log's header and
LINES runs, 8 hours apart from 2000-01-01 on, of the size that the runner
writes (about 130 bytes). One computer in ten ends each state but ok: timed
out, three runs in a row that enabled the device, one that enabled it; one in
a hundred holds a malformed line too. The same times and lines for every
computer but its name, so that writing stays fast.
"""
import datetime
import os
import sys

HEADER = "time\tcomputer\tuser\toutcome\tstatus\ttokendisk_version\tlibrary\tlibrary_version"
LIBRARY = "C:\\Program Files (x86)\\Vendor\\Middleware\\QuenCsp11_T820.dll\t6.1.12.4"


def run(time, outcome, status):
    return f"{time}\t@PC@\tCORP\\@USER@\t{outcome}\t{status}\t1.0.0.0\t{LIBRARY}\r\n"


def main():
    folder, files, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    start = datetime.datetime(2000, 1, 1)
    times = [(start + datetime.timedelta(hours=8 * n)).strftime("%Y-%m-%dT%H:%M:%SZ") for n in range(lines)]
    # Now and then a run that enabled the device, which the next one found enabled.
    runs = [run(t, "EnableDiskDevice!", 1) if n % 97 == 0 else run(t, "check ok!", 0) for n, t in enumerate(times)]
    head = "\ufeff" + HEADER + "\r\n"
    ends = {
        "ok": [],
        "fails": [run(times[-1], "timed out after 60 s", 3)],
        "does not stick": [run(t, "EnableDiskDevice!", 1) for t in times[-3:]],
        "disabled": [run(times[-1], "EnableDiskDevice!", 1)],
    }
    bodies = {}
    for state, end in ends.items():
        body = runs[: lines - len(end)] + end
        bodies[state] = head + "".join(body)
        broken = list(body)
        broken[len(body) // 2] = "a line that is not a run\r\n"
        bodies[state, "malformed"] = head + "".join(broken)
    states = ["fails", "does not stick", "disabled"] + ["ok"] * 7
    for number in range(1, files + 1):
        state = states[number % len(states)]
        body = bodies[(state, "malformed") if number % 100 == 0 else state]
        computer = f"PC-{number:05d}"
        text = body.replace("@PC@", computer).replace("@USER@", f"user{number:05d}")
        with open(os.path.join(folder, computer + ".log"), "wb") as log:
            log.write(text.encode("utf-8"))


main()
