"""Writes a ZIP of a folder that depends on nothing but the files' names, contents
and executable bits: entries sorted by name, every time EPOCH, no owner, fixed
modes, no extra fields.

    reproducible-zip.py FOLDER EPOCH OUT.zip
"""
import os
import sys
import time
import zipfile

folder, epoch, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
# A ZIP holds local date and time from 1980 on; UTC stands in for local time.
date_time = time.gmtime(max(epoch, 315532800))[:6]

entries = []
for parent, dirs, files in os.walk(folder):
    for name in dirs + files:
        path = os.path.join(parent, name)
        entries.append((os.path.relpath(path, folder).replace(os.sep, "/"), path))

with zipfile.ZipFile(out, "w") as archive:
    for name, path in sorted(entries):
        if os.path.isdir(path):
            info = zipfile.ZipInfo(name + "/", date_time)
            info.external_attr = (0o40755 << 16) | 0x10  # and MS-DOS's directory bit
            archive.writestr(info, b"")
            continue
        info = zipfile.ZipInfo(name, date_time)
        info.external_attr = (0o100755 if os.stat(path).st_mode & 0o100 else 0o100644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as data:
            archive.writestr(info, data.read(), compresslevel=9)
