"""The project's tables, read through packaging/tables.py, the one reader."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "packaging"))
from tables import TableError, rows  # noqa: E402  (packaging/tables.py)

DEBIAN_PACKAGES = os.path.join(ROOT, "packaging", "debian-packages.txt")
DEBIAN_FIELDS = ("PACKAGE", "NEEDED-BY", "SHOWN-BY")
SHIPPED_FILES = os.path.join(ROOT, "packaging", "shipped-files.txt")
SHIPPED_FIELDS = ("SOURCE", "SHIPS-AS", "IN", "GUID", "SIGNED")
BUILD_ENVIRONMENT = os.path.join(ROOT, "packaging", "build-environment.txt")

__all__ = ["TableError", "rows", "ROOT", "shipped"]


def shipped():
    """(SHIPS-AS, IN, SIGNED) of each shipped file."""
    return [(ships_as, where, signed) for _, ships_as, where, _, signed in rows(SHIPPED_FILES, SHIPPED_FIELDS)]
