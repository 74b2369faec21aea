"""No sentence in two of the guides: README.md and tokendisk-reference.md
(the administrator's, installed side by side), RELEASING.md and HACKING.md.
A fact has one place, and the others point to it; a sentence copied into a
second guide is a fact that the next change will leave wrong in one of them.

    check-guides-say-each-once.py SOURCE

A sentence is what ends in . ! or ? before a capital, a backquote, a * or
a (, within a paragraph, a list item or a table's cell, of six words or
more (shorter ones, such as "Untested on Windows.", say no fact of their
own); code blocks and headings are not sentences. Prints each sentence found
in two guides as FAIL, with both names; exits 1 after one, and when a guide
cannot be read or holds no sentence.
"""
import itertools
import os
import re
import sys

GUIDES = ["README.md", "tokendisk-reference.md", "RELEASING.md", "HACKING.md"]
SENTENCE_END = re.compile(r"(?<=[.!?])\s+(?=[A-Z`*(])")


def sentences(text):
    found, paragraph = set(), []

    def end_paragraph():
        for sentence in SENTENCE_END.split(" ".join(paragraph)):
            if len(sentence.split()) >= 6:
                found.add(sentence.strip())
        paragraph.clear()

    for line in text.split("\n"):
        if line.startswith("    ") or line.startswith("#") or not line.strip():
            end_paragraph()
        elif line.startswith("|"):
            end_paragraph()
            for cell in line.strip().strip("|").split(" | "):
                paragraph.append(cell.strip())
                end_paragraph()
        else:
            if re.match(r"^(- |\d+\. )", line):
                end_paragraph()
            paragraph.append(line.strip())
    end_paragraph()
    return found


failures = 0
source = sys.argv[1]
said = {}
for guide in GUIDES:
    try:
        with open(os.path.join(source, guide), encoding="utf-8") as file:
            said[guide] = sentences(file.read())
    except OSError as error:
        said[guide] = set()
        print("SETUP FAILED: reading %s: %s" % (guide, error.strerror))
    if not said[guide]:
        failures += 1
        print("FAIL: %s holds sentences\n  expected: its sentences\n  actual:   none" % guide)
for first, second in itertools.combinations(GUIDES, 2):
    for sentence in sorted(said[first] & said[second]):
        failures += 1
        print("FAIL: a sentence in one guide only\n  expected: in %s or in %s\n  actual:   in both: %s"
              % (first, second, sentence))
if not failures:
    print("ok: no sentence in two of", ", ".join(GUIDES))
sys.exit(1 if failures else 0)
