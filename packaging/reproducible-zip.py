"""Writes a ZIP of the files NAME... of a folder, and of the folders they lie in,
that depends on nothing but the files' names, contents and executable bits:
entries sorted by name, every time EPOCH, no owner, fixed modes, no extra fields.

    reproducible-zip.py FOLDER EPOCH OUT.zip NAME...
"""
import os
import sys
import time
import zipfile

folder, epoch, out, names = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
# A ZIP holds local date and time from 1980 on; UTC stands in for local time.
date_time = time.gmtime(max(epoch, 315532800))[:6]

entries = set(names)
for name in names:
    parts = name.split("/")
    entries.update("/".join(parts[:end]) + "/" for end in range(1, len(parts)))

with zipfile.ZipFile(out, "w") as archive:
    for name in sorted(entries):
        if name.endswith("/"):
            info = zipfile.ZipInfo(name, date_time)
            info.external_attr = (0o40755 << 16) | 0x10  # and MS-DOS's directory bit
            archive.writestr(info, b"")
            continue
        path = os.path.join(folder, name)
        info = zipfile.ZipInfo(name, date_time)
        info.external_attr = (0o100755 if os.stat(path).st_mode & 0o100 else 0o100644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as data:
            archive.writestr(info, data.read(), compresslevel=9)
