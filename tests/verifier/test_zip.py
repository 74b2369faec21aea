"""ZIP files given: read entry by entry within the bounds, whatever they declare."""
import os
import zipfile

import pytest

from verify_release import tables
from verify_release.formats import Over, Refused, zip as zip_format

SHIPPED = tables.shipped()  # packaging/shipped-files.txt: (SHIPS-AS, IN, SIGNED)
SIGNED_IN_ZIP = [name for name, where, signed in SHIPPED if "zip" in where.split(",") and signed == "signed"]
BOUNDS = {"max_entries": 8, "max_bytes": 1 << 20, "msi_name": "x.msi"}


def made_zip(folder, entries, method=zipfile.ZIP_DEFLATED):
    path = os.path.join(folder, "given.zip")
    with zipfile.ZipFile(path, "w", method) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return path


# entries | method | the words it raises
ROWS = [
    ([("filler-%d" % n, b"") for n in range(9)], zipfile.ZIP_DEFLATED, (Over, "it holds more than 8 entries")),
    ([("tokendisk.exe", bytes(2 << 20))], zipfile.ZIP_DEFLATED, (Over, "it unpacks to more than 1048576 bytes")),
    ([("tokendisk.exe", b"MZ")], zipfile.ZIP_BZIP2,
     (Refused, "tokendisk.exe inside is compressed with method 12; only stored (0) and deflated (8) entries are read")),
]


@pytest.mark.parametrize("entries, method, raised", ROWS, ids=["entries", "bomb", "bzip2"])
def test_over_the_bounds(tmp_path, entries, method, raised):
    path = made_zip(str(tmp_path), entries, method)
    with pytest.raises(raised[0]) as caught:
        zip_format.inspect(path, str(tmp_path), BOUNDS, SHIPPED)
    assert str(caught.value) == raised[1]


def test_not_a_zip(tmp_path):
    path = os.path.join(str(tmp_path), "given.zip")
    with open(path, "wb") as file:
        file.write(b"PK\x03\x04" + bytes(100))
    with pytest.raises(Refused) as caught:
        zip_format.inspect(path, str(tmp_path), BOUNDS, SHIPPED)
    assert str(caught.value).startswith("not a ZIP that it can read (")


def test_each_signed_program_is_read(tmp_path):
    """Every program that the shipped list signs in the ZIP is looked for, not only the first."""
    assert len(SIGNED_IN_ZIP) > 1, SIGNED_IN_ZIP  # else the test shows nothing
    path = made_zip(str(tmp_path), [(name, b"MZ") for name in SIGNED_IN_ZIP])
    zip_format.inspect(path, str(tmp_path), BOUNDS, SHIPPED)
    assert sorted(os.listdir(os.path.join(str(tmp_path), "given"))) == sorted(SIGNED_IN_ZIP)


def test_differences_name_entries(tmp_path):
    one = made_zip(str(tmp_path), [("a", b"1"), ("b", b"2"), ("\x1b[2K", b"")])
    os.rename(one, one + ".given")
    other = made_zip(str(tmp_path), [("a", b"1"), ("b", b"3")])
    assert zip_format.differences(one + ".given", other, str(tmp_path), BOUNDS) == ["\\x1b[2K", "b"]
