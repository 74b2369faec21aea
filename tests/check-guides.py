"""The guides, README.md and tokendisk-reference.md (the administrator's,
installed side by side as tokendisk-README.md and tokendisk-reference.md),
RELEASING.md and HACKING.md: no sentence in two of them, and every link
from one to a heading of another, or of itself, lands on that heading.
A fact has one place, and the others point to it; a sentence copied into a
second guide is a fact that the next change will leave wrong in one of them,
and a link whose heading moved points the administrator nowhere.

    check-guides.py SOURCE

A sentence is what ends in . ! or ? before a capital, a backquote, a * or
a (, within a paragraph, a list item or a table's cell, of six words or
more (shorter ones, such as "Untested on Windows.", say no fact of their
own); code blocks and headings are not sentences. Prints each sentence found
in two guides as FAIL, with both names; exits 1 after one, and when a guide
cannot be read or holds no sentence. A heading's anchor is its text in
lower case, without what is not a letter, a digit, a space or a hyphen,
spaces as hyphens, as Markdown's renderers make it.
"""
import itertools
import os
import re
import sys

GUIDES = ["README.md", "tokendisk-reference.md", "RELEASING.md", "HACKING.md"]
SENTENCE_END = re.compile(r"(?<=[.!?])\s+(?=[A-Z`*(])")


# The installed README's name, which the reference's links use, is README.md in the sources.
NAMES = {"tokendisk-README.md": "README.md"}
LINK = re.compile(r"\]\(([^)#\s]*)#([^)\s]+)\)")


def anchors(text):
    return {re.sub(r"[^a-z0-9 -]", "", heading.lower()).replace(" ", "-")
            for heading in re.findall(r"^#+ (.*)$", text, re.M)}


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
said, texts = {}, {}
for guide in GUIDES:
    try:
        with open(os.path.join(source, guide), encoding="utf-8") as file:
            texts[guide] = file.read()
    except OSError as error:
        texts[guide] = ""
        print("SETUP FAILED: reading %s: %s" % (guide, error.strerror))
    said[guide] = sentences(texts[guide])
    if not said[guide]:
        failures += 1
        print("FAIL: %s holds sentences\n  expected: its sentences\n  actual:   none" % guide)
for first, second in itertools.combinations(GUIDES, 2):
    for sentence in sorted(said[first] & said[second]):
        failures += 1
        print("FAIL: a sentence in one guide only\n  expected: in %s or in %s\n  actual:   in both: %s"
              % (first, second, sentence))
links = 0
for guide in GUIDES:
    for target, anchor in LINK.findall(texts[guide]):
        target = NAMES.get(target, target) or guide
        links += 1
        if anchor not in anchors(texts.get(target, "")):
            failures += 1
            print("FAIL: %s's link to %s#%s\n  expected: a heading of %s with that anchor\n  actual:   none"
                  % (guide, target, anchor, target))
if not links:
    failures += 1
    print("FAIL: the guides link to each other's headings\n  expected: links\n  actual:   none")
if not failures:
    print("ok: no sentence in two of %s, and each of their %d links to a heading lands on it" % (", ".join(GUIDES), links))
sys.exit(1 if failures else 0)
