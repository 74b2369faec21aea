"""Compares the events that a run of tokendisk-logon.exe wrote, as Wine's
trace shows them, with what its case expects, and formats each one with the
runner's own message table.

    check-events.py TRACE WINE FORMAT_EVENT RUNNER [EXPECTED...]

TRACE: the lines of Wine's debug output that WINEDEBUG=-all,fixme+advapi,
+eventlog gives: Wine 8's ReportEventW records nothing, but prints a fixme
line with the type, the ID and the SID's address, then each string with
eventlog's trace, warn or err (for an Information, Warning or Error), as
Wine's debugstr_w writes it: in quotes, \\ \" \\n \\r \\t and \\XXXX escaped,
cut after about 300 characters with ... after the quote.
EXPECTED: one event each, in order, "TYPE ID" and its strings, apart by tabs;
TYPE is information, warning or error, ID in decimal; "none": no event. An
expected string longer than an event holds, 31,839 UTF-16 code units,
stands for what tokendisk-reference.md says of it: its first 128 units,
"...", and its last 31,708, less the half of a surrogate pair that either
would cut.
FORMAT_EVENT: format-event.exe, run with WINE, formats each event's ID exactly
as the runner passed it, with the expected strings, from RUNNER (a Windows
path): the text must be there, hold each string on a line of its own after
its label, and name no string that the runner does not pass. The SID itself
is not in the trace: only that one was passed.
Prints each difference as FAIL: WHAT, expected and actual; exits 1 after one.
"""
import re
import subprocess
import sys

trace_file, wine, format_event, runner, *expected = sys.argv[1:]
types = {"0004": "information", "0002": "warning", "0001": "error"}
report = re.compile(r"^[0-9a-f]+:fixme:advapi:ReportEventW \((\w+),0x([0-9a-f]{4}),0x[0-9a-f]{4},"
                    r"0x([0-9a-f]{8}),([0-9A-Fa-f]{8}),0x([0-9a-f]{4}),")
string_line = re.compile(r'^[0-9a-f]+:(?:trace|warn|err):eventlog:ReportEventW L"(.*)"(\.\.\.)?$')
escape = re.compile(r'\\([\\"nrt]|[0-9a-f]{4})')
failures = 0


def fail(what, expected, actual):
    global failures
    failures += 1
    print("FAIL: %s\n  expected: %s\n  actual:   %s" % (what, expected, actual))


def unescaped(shown):
    """The string that the trace SHOWN shows, each surrogate pair as its character."""
    named = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}
    text = escape.sub(lambda match: named.get(match.group(1)) or chr(int(match.group(1), 16)), shown)
    return text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")


# Each event: [type, id, with a SID, [(string, cut by the trace)...], count].
events = []
with open(trace_file, encoding="utf-8", errors="replace") as trace:
    for line in trace.read().splitlines():
        match = report.match(line)
        if match:
            events.append([types.get(match.group(2), "type 0x" + match.group(2)), int(match.group(3), 16),
                           int(match.group(4), 16) != 0, [], int(match.group(5), 16)])
            continue
        match = string_line.match(line)
        if match and events and len(events[-1][3]) < events[-1][4]:
            events[-1][3].append((unescaped(match.group(1)), bool(match.group(2))))



def as_event_string(text, limit=31839, start=128):
    units = text.encode("utf-16-le", "surrogatepass")
    if len(units) <= 2 * limit:
        return text
    end = limit - start - 3
    head, tail = units[:2 * start], units[len(units) - 2 * end:]
    if 0xD800 <= int.from_bytes(head[-2:], "little") <= 0xDBFF:
        head = head[:-2]
    if 0xDC00 <= int.from_bytes(tail[:2], "little") <= 0xDFFF:
        tail = tail[2:]
    return (head + "...".encode("utf-16-le") + tail).decode("utf-16-le")


wanted = [] if expected == ["none"] else [[as_event_string(field) for field in event.split("\t")]
                                          for event in expected]


def brief(text):
    """TEXT as a failure shows it: a long one by its first 300 characters and its length."""
    return text if len(text) <= 300 else "%s[... %d characters]" % (text[:300], len(text))


def shown(event):
    kind, number, sid, strings, _ = event
    return "%s %s%s: %s" % (kind, number if number <= 0xFFFF else "0x%08X" % number, "" if sid else " without a SID",
                            " | ".join(brief(text) + ("[... cut by the trace]" if cut else "") for text, cut in strings))


def matches(event, want):
    kind, number, sid, strings, _ = event
    if [kind, str(number)] != want[:2] or not sid or len(strings) != len(want) - 2:
        return False
    # A string that the trace cut matches the start of the expected one.
    return all(want_text[:len(text)] == text if cut else want_text == text
               for (text, cut), want_text in zip(strings, want[2:]))


expected_text = "; ".join("%s %s: %s" % (want[0], want[1], " | ".join(map(brief, want[2:]))) for want in wanted) or "no event"
actual_text = "; ".join(shown(event) for event in events) or "no event"
if len(events) != len(wanted) or not all(matches(event, want) for event, want in zip(events, wanted)):
    fail("the events written (type, ID, a SID, the strings)", expected_text, actual_text)
else:
    for event, want in zip(events, wanted):
        result = subprocess.run([wine, format_event, runner, "0x%08x" % event[1], *want[2:]], capture_output=True)
        text = result.stdout.decode("utf-8", "replace")
        # Each string on a line of its own after its label ("Token library: C:\\..."),
        # never inside a sentence, where "none" or "0.0.0.0 simulated" misleads.
        # (The message's CR LF reaches us as CR CR LF: format-event.exe's standard output is in text mode.)
        lines = [line.rstrip("\r") for line in text.split("\n")]
        missing = [string for string in want[2:]
                   if not any(line.endswith(": " + string) and len(line) > len(string) + 2 for line in lines)]
        if result.returncode != 0 or missing or "<no string" in text:
            fail("event %d formatted from the runner's message table, each string on a line after its label" % event[1],
                 "a text with the lines LABEL: " + " | LABEL: ".join(map(brief, want[2:])),
                 brief(text or result.stderr.decode("utf-8", "replace")))
sys.exit(1 if failures else 0)
