"""Writes a large set of tokendisk-logon.exe logs for the --summary benchmark.

    summary-logs.py FOLDER FILES LINES

FOLDER gets FILES logs, PC-00001.log and up, each with the log's header and
LINES runs, 8 hours apart from 2000-01-01 on, of the size that the runner
writes (about 130 bytes), each file last written 5 s after its last run. One computer in ten ends each state but ok: timed
out, three runs in a row that enabled the device, one that enabled it; one in
a thousand holds a malformed line too (a note each: few enough that the
summary gives each its own line). The same times and lines for every
computer but its name, so that writing stays fast.

Beside FOLDER it writes what the summary of that set must say, for the
benchmark to check each run against, so that the states are named here only:
- FOLDER.expect: an --expect list of FILES * 1.1 names, each computer's in
  one of the forms that a list may hold (a DNS name, an account's name with
  its $, another letter case) and one in eleven without a log, in no order;
- FOLDER.states: "COUNT STATE" a line, in the order of the states' names, and
  "COUNT notes", of the summary without --expect;
- FOLDER.expect-states: the same with --expect FOLDER.expect.
"""
import datetime
import os
import sys

HEADER = "time\tcomputer\tuser\toutcome\tstatus\ttokendisk_version\tlibrary\tlibrary_version"
LIBRARY = "C:\\Program Files (x86)\\Vendor\\Middleware\\QuenCsp11_T820.dll\t6.1.12.4"
NEVER_SEEN = "never seen"  # a listed computer without a log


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
    # Each file as last written by its last run, 5 s after that run's time:
    # the summary's last_seen, with no note of a clock far off.
    last = start + datetime.timedelta(hours=8 * (lines - 1), seconds=5)
    written = last.replace(tzinfo=datetime.timezone.utc).timestamp()
    ends = {  # each state's last runs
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
    counts, notes = dict.fromkeys(ends, 0), 0
    for number in range(1, files + 1):
        state = states[number % len(states)]
        counts[state] += 1
        notes += number % 1000 == 0
        body = bodies[(state, "malformed") if number % 1000 == 0 else state]
        computer = f"PC-{number:05d}"
        text = body.replace("@PC@", computer).replace("@USER@", f"user{number:05d}")
        path = os.path.join(folder, computer + ".log")
        with open(path, "wb") as log:
            log.write(text.encode("utf-8"))
        os.utime(path, (written, written))

    listed = files + files // 10
    forms = ["{}", "{}$", "{}.corp.example.com", "{}", "{}"]
    names = [forms[number % len(forms)].format(f"PC-{number:05d}" if number % 2 else f"pc-{number:05d}")
             for number in range(1, listed + 1)]
    names = names[1::2] + names[::2]  # in no order
    with open(folder + ".expect", "w", encoding="utf-8", newline="\r\n") as expect:
        expect.write("\n".join(names) + "\n")
    for path, extra in ((folder + ".states", {}), (folder + ".expect-states", {NEVER_SEEN: listed - files})):
        with open(path, "w", encoding="utf-8") as out:
            for state, count in sorted({**counts, **extra}.items()):
                out.write(f"{count} {state}\n")
            out.write(f"{notes} notes\n")


main()
