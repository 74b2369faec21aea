"""The verifier's reading of a file given and of the build record beside
it: a FIFO put where a name check saw a regular file is refused, not
waited on."""
import os

import pytest

from verify_release import record, verdicts


def test_fifo_after_the_name_check(tmp_path, monkeypatch, capsys):
    fifo = str(tmp_path / "tokendisk.exe")
    os.mkfifo(fifo)  # no writer: a blocking open would wait for ever
    monkeypatch.setattr(verdicts.os.path, "isfile", lambda path: True)  # as if swapped in after the check
    run = verdicts.Run.__new__(verdicts.Run)
    run.work, run.status, run.count, run.queue = str(tmp_path), 0, 0, []
    run.check(fifo)
    run.finish()
    assert (run.status, capsys.readouterr().err) == (2, "%s: not a regular file\n" % fifo)


def made_record(folder, kind):
    path = os.path.join(folder, "tokendisk-build-record.txt")
    if kind == "fifo":
        os.mkfifo(path)  # no writer: a blocking open would wait for ever
    elif kind == "folder":
        os.mkdir(path)
    else:
        with open(path, "wb") as file:
            file.write(b"SOURCE_DATE_EPOCH: 1700000000\n" * (1 if kind == "record" else 3000))


# what lies beside the file given | its epoch, or None | the words
RECORDS = [
    ("fifo", None, "the build record (tokendisk-build-record.txt) beside it is not a regular file, and is not read"),
    ("folder", None, "the build record (tokendisk-build-record.txt) beside it is not a regular file, and is not read"),
    ("huge", None, "the build record (tokendisk-build-record.txt) beside it is more than 65536 bytes, and is not read"),
    ("record", "1700000000", "no build record (tokendisk-build-record.txt) beside it"),
]


@pytest.mark.parametrize("kind, epoch, words", RECORDS, ids=[row[0] for row in RECORDS])
def test_the_record_beside_it(tmp_path, monkeypatch, kind, epoch, words):
    made_record(str(tmp_path), kind)
    monkeypatch.setattr(record.os.path, "isfile", lambda path: True)  # as if swapped in after a check
    found, absent = record.beside(str(tmp_path / "tokendisk.zip"), "tokendisk-build-record.txt")
    assert (found and found.epoch(), absent) == (epoch, words)


def test_an_unusable_tmpdir(tmp_path, monkeypatch, capsys):
    """An error of the run, exit 2 with the reason: never a traceback, whose exit 1 would read as DIFFERS."""
    roots = os.path.join(str(tmp_path), "roots.pem")
    open(roots, "w").close()
    monkeypatch.setenv("TMPDIR", str(tmp_path / "missing"))
    monkeypatch.setattr(verdicts.tempfile, "tempdir", None)
    status = verdicts.main(["--ca", roots, "--tsa-ca", roots, "tokendisk.zip"])
    expected = "verify-release.sh: cannot make its work folder in %s: No such file or directory\n" % (tmp_path / "missing")
    assert (status, capsys.readouterr().err) == (2, expected)
