"""The certificate rules are written once, as RELEASING.md's list "The
certificate rules": every reason that verify_release/certs.py and trust.py
can give is one of its lines, and each of its lines is one of those reasons,
the words' variable parts (a subject, a hash, a count) aside."""
import ast
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PART = "X"  # what a variable part of a reason becomes on both sides


def _code_words(node):
    """The words of a reason built as "..." % (...) or "..." + WHY, its variable parts as PART; or None."""
    if isinstance(node, ast.BinOp) and isinstance(node.left, ast.Constant) and isinstance(node.left.value, str):
        words = node.left.value + ("%s" if isinstance(node.op, ast.Add) else "")
        return re.sub(r"%[sd]", PART, words)
    return None


def code_reasons():
    """Every reason of certs.py and trust.py: the words appended to a list named reasons, those that
    digest_reasons returns, and each weak key's words of key_words before its subject."""
    found, key_words = set(), []
    for module in ("certs.py", "trust.py"):
        with open(os.path.join(ROOT, "verify_release", module)) as file:
            tree = ast.parse(file.read())
        for node in ast.walk(tree):
            if isinstance(node, ast.FunctionDef) and node.name == "key_words":
                key_words += [_code_words(n.value) for n in ast.walk(node) if isinstance(n, ast.Return) and n.value]
                key_words += [_code_words(n.body) for n in ast.walk(node) if isinstance(n, ast.IfExp)]
            elif isinstance(node, ast.FunctionDef) and node.name == "digest_reasons":
                found |= {_code_words(n.elt) for n in ast.walk(node) if isinstance(n, ast.ListComp)}
            elif isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr == "append" \
                    and isinstance(node.func.value, ast.Name) and node.func.value.id == "reasons":
                found.add(_code_words(node.args[0]))
    # The prefix that names the chain (WHAT: "the time stamp: " or nothing) goes first.
    found = {words[len(PART):] if words.startswith(PART) else words for words in found if words}
    # A key too weak: the words of key_words, then the subject.
    found.discard(PART + ": " + PART)
    return found | {words + ": " + PART for words in key_words if words}


def releasing_reasons():
    """The words of each line of RELEASING.md's certificate rules, each of its variable parts as PART."""
    with open(os.path.join(ROOT, "RELEASING.md")) as file:
        text = file.read()
    section = text.split("### The certificate rules\n", 1)[1].split("\n#", 1)[0]
    lines = [line for line in section.splitlines() if line.startswith("- ")]
    words = {reason for line in lines for reason in re.findall(r"`([^`]+)`", line.split("`: ", 1)[0] + "`")}
    return {re.sub(r"\b(SUBJECT|ISSUER|BITS|NAME|HASH|PURPOSE|WHY)\b", PART, reason) for reason in words}


def test_the_code_and_releasing_name_the_same_rules():
    code, written = code_reasons(), releasing_reasons()
    assert code == written, "\n  only in the code: %s\n  only in RELEASING.md: %s" % (sorted(code - written),
                                                                                     sorted(written - code))
