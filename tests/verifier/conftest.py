"""The verifier's in-process tests: run by Debian's /usr/bin/python3 -m pytest
from ctest; the package verify_release/ at the top of the tree."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/forge.py
