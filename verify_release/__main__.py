"""Starts the verifier, as scripts/verify-release.sh does:

    /usr/bin/python3 -I -B verify_release [OPTION...] FILE...

or, given --child alone, the child that reads untrusted files (child.py),
which limits.parse starts the same way.
"""
import os
import sys

# Python puts the folder that it runs first on sys.path; the modules import
# each other as verify_release.NAME, from the folder above it.
sys.path[0] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

from verify_release import child, verdicts  # noqa: E402

if sys.argv[1:] == ["--child"]:
    sys.exit(child.main())
sys.exit(verdicts.main(sys.argv[1:]))
