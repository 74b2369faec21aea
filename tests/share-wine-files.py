"""Makes a Wine prefix share another's copies of Wine's own files.

    share-wine-files.py MODEL PREFIX

Each copy of a Wine library or program (a file marked "Wine builtin DLL") in
PREFIX's Windows folder that is identical to MODEL's at the same place, or in
MODEL's SysWOW64 for a 32-bit prefix's System32, becomes a hard link to
MODEL's. Nothing but Wine's update of a prefix writes into these files, and
it writes in place, through the links: wine-prefix.sh never lets a linked
prefix be updated. (ext4 here has no reflinks.) A win64 prefix takes 1.3 GB,
nearly all of it such copies; sharing took the build tree from 3.1 GB to
1.4 GB, for 1 to 1.5 s of a fresh tree's prefix setup.
"""
import contextlib
import filecmp
import os
import stat
import sys

MARK = b"Wine builtin DLL"


def wine_builtin(path):
    with open(path, "rb") as file:
        return file.read(0x40 + len(MARK))[0x40:] == MARK


def share(model, prefix):
    for folder, _, names in os.walk(prefix):
        for name in names:
            own = os.path.join(folder, name)
            status = os.lstat(own)
            if not stat.S_ISREG(status.st_mode) or status.st_nlink != 1 or not wine_builtin(own):
                continue
            place = os.path.relpath(own, prefix)
            places = [place]
            if place.startswith("system32" + os.sep):
                places.append("syswow64" + place[len("system32"):])
            for theirs in (os.path.join(model, place) for place in places):
                if os.path.isfile(theirs) and filecmp.cmp(own, theirs, shallow=False):
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(own + ".shared")  # left by a killed run
                    os.link(theirs, own + ".shared")
                    os.replace(own + ".shared", own)  # never a moment without the file
                    break


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: share-wine-files.py MODEL PREFIX")
    share(*(os.path.join(prefix, "drive_c", "windows") for prefix in sys.argv[1:]))
