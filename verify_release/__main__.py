"""Starts the verifier, as scripts/verify-release.sh does:

    /usr/bin/python3 -I -B verify_release [OPTION...] FILE...

or, given --child alone, the child that reads untrusted files (child.py),
which limits.parse starts the same way; or, given --signing first,
scripts/sign.sh's judgement of a file that it has just signed
(verdicts.signing_verdict):

    /usr/bin/python3 -I -B verify_release --signing [--ca FILE] [--tsa-ca FILE] [--] FILE
"""
import os
import sys

# Python puts the folder that it runs first on sys.path; the modules import
# each other as verify_release.NAME, from the folder above it.
sys.path[0] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

from verify_release import child, verdicts  # noqa: E402

if sys.argv[1:] == ["--child"]:
    sys.exit(child.main())
if sys.argv[1:2] == ["--signing"]:
    sys.exit(verdicts.signing_verdict(sys.argv[2:]))
sys.exit(verdicts.main(sys.argv[1:]))
