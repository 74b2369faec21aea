"""The verifier's reading of a file given: a FIFO put where the name check
saw a regular file is refused, not waited on."""
import os

from verify_release import files


def test_fifo_after_the_name_check(tmp_path, monkeypatch, capsys):
    fifo = str(tmp_path / "tokendisk.exe")
    os.mkfifo(fifo)  # no writer: a blocking open would wait for ever
    monkeypatch.setattr(files.os.path, "isfile", lambda path: True)  # as if swapped in after the check
    run = files.Run.__new__(files.Run)
    run.work, run.status, run.count = str(tmp_path), 0, 0
    run.check(fifo)
    assert (run.status, capsys.readouterr().err) == (2, "%s: not a regular file\n" % fifo)
