"""The rebuild's cpack runs: which files given one run makes (the same time,
and the same signatures but a package's own), and that a run shared with a
package that fails leaves the ZIP a run of its own. cpack itself is not
run: each run is recorded by the signatures that it attaches."""
import os

import pytest

from verify_release import rebuild

MSI = "tokendisk-1.0.0-x86.msi"
PROGRAMS = {"tokendisk.exe.sig": b"program", "tokendisk-logon.exe.sig": b"runner"}
PACKAGE = dict(PROGRAMS, **{MSI + ".sig": b"package", MSI + ".msi-dse": b"its MsiDigitalSignatureEx"})
OTHER_PROGRAM = dict(PACKAGE, **{"tokendisk.exe.sig": b"another program"})
OTHER_PACKAGE = dict(PACKAGE, **{MSI + ".sig": b"another package"})
T, LATER = "1700000000", "1700086400"


def planned(tmp_path, monkeypatch, files, failing=None):
    """{name: the folder whose signatures the run that made it attached, or
    the error} for FILES, (name, kind, time, signatures) each, in order; and
    the number of runs."""
    runs = []

    def logged(command, seconds, log, env, words):
        runs.append(env["TOKENDISK_ATTACH_SIGNATURES"])
        if os.path.basename(os.path.dirname(env["TOKENDISK_ATTACH_SIGNATURES"])) == failing:
            raise rebuild.BuildFailed(words)
        os.makedirs(command[-1])
        with open(os.path.join(command[-1], "attached"), "w") as file:
            file.write(os.path.basename(os.path.dirname(env["TOKENDISK_ATTACH_SIGNATURES"])))

    monkeypatch.setattr(rebuild, "_logged", logged)
    build = rebuild.Build.__new__(rebuild.Build)  # the runs' plan only: no configure, no build
    build.env, build.tree, build.wanted, build.done = {}, str(tmp_path / "tree"), {}, {}
    build.zip_name, build.msi_name = "tokendisk-1.0.0-win32.zip", MSI
    for name, kind, epoch, signatures in files:
        os.makedirs(tmp_path / name / "signatures")
        for signature, content in signatures.items():
            (tmp_path / name / "signatures" / signature).write_bytes(content)
        build.expect(kind, str(tmp_path / name), None, epoch)
    made = {}
    for name, kind, epoch, _ in files:
        try:
            with open(os.path.join(os.path.dirname(build.rebuilt(kind, str(tmp_path / name), None, epoch)),
                                   "attached")) as file:
                made[name] = file.read()
        except rebuild.BuildFailed:
            made[name] = "BuildFailed"
    return made, len(runs)


# the files given | the folder whose signatures each one's run attached | the runs
RUNS = [
    ([("zip", "zip", T, {}), ("msi", "msi", T, {})], {"zip": "msi", "msi": "msi"}, 1),
    ([("zip", "zip", T, PROGRAMS), ("msi", "msi", T, PACKAGE)], {"zip": "msi", "msi": "msi"}, 1),
    ([("msi", "msi", T, PACKAGE), ("zip", "zip", T, PROGRAMS)], {"zip": "msi", "msi": "msi"}, 1),
    ([("zip", "zip", T, PROGRAMS), ("other", "zip", T, PROGRAMS)], {"zip": "zip", "other": "zip"}, 1),
    ([("zip", "zip", T, {}), ("msi", "msi", T, PACKAGE)], {"zip": "zip", "msi": "msi"}, 2),
    ([("zip", "zip", T, PROGRAMS), ("msi", "msi", T, PROGRAMS)], {"zip": "msi", "msi": "msi"}, 1),
    ([("zip", "zip", T, PROGRAMS), ("msi", "msi", T, OTHER_PROGRAM)], {"zip": "zip", "msi": "msi"}, 2),
    ([("zip", "zip", T, PROGRAMS), ("msi", "msi", LATER, PACKAGE)], {"zip": "zip", "msi": "msi"}, 2),
    ([("zip", "zip", T, PROGRAMS), ("later", "zip", LATER, PROGRAMS)], {"zip": "zip", "later": "later"}, 2),
    ([("zip", "zip", T, PROGRAMS), ("msi", "msi", T, PACKAGE), ("other", "msi", T, OTHER_PACKAGE)],
     {"zip": "msi", "msi": "msi", "other": "other"}, 2),
]
IDS = ["unsigned", "signed", "package first", "two ZIPs", "unsigned ZIP, signed package", "package unsigned itself",
       "a program signed otherwise", "another time",
       "two ZIPs of two times", "two packages"]


@pytest.mark.parametrize("files, attached, runs", RUNS, ids=IDS)
def test_runs(tmp_path, monkeypatch, files, attached, runs):
    assert planned(tmp_path, monkeypatch, files) == (attached, runs)


def test_a_failing_shared_run_leaves_the_zip_its_own(tmp_path, monkeypatch):
    files = [("zip", "zip", T, PROGRAMS), ("msi", "msi", T, PACKAGE)]
    assert planned(tmp_path, monkeypatch, files, failing="msi") == ({"zip": "zip", "msi": "BuildFailed"}, 3)
