"""The IDs that a program's message table holds texts for, read back with
pefile, against the IDs that its cases see it write: no text lacks an ID,
and each ID is the same number in Event Viewer (its 16 bits, no severity).

    check-messages.py EXE ID...

The cases themselves format each ID that the program passes from this table
(tests/check-events.py): no ID that it writes lacks a text.
"""
import struct
import sys

import pefile

exe, *written = sys.argv[1:]
pe = pefile.PE(exe)
ids = []
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
    if kind.id != pefile.RESOURCE_TYPE["RT_MESSAGETABLE"]:
        continue
    for name in kind.directory.entries:
        for language in name.directory.entries:
            data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
            # MESSAGE_RESOURCE_DATA: a count of blocks, then each block's lowest and highest ID.
            (blocks,) = struct.unpack_from("<I", data)
            for block in range(blocks):
                low, high, _ = struct.unpack_from("<III", data, 4 + 12 * block)
                ids.extend(range(low, high + 1))
expected = sorted(set(int(number) for number in written))
actual = sorted(ids)
failures = 0
if actual != expected:
    failures += 1
    print("FAIL: the message table holds a text for each ID that the cases see written, and no other")
    print("  expected: %s\n  actual:   %s" % (" ".join(map(str, expected)), " ".join("0x%X" % i if i > 0xFFFF else str(i) for i in actual)))
else:
    print("ok: the message table holds a text for each ID that the cases see written, and no other:", *actual)
sys.exit(1 if failures else 0)
