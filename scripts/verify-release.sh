#!/bin/sh
# Checks tokendisk's release files against this checkout: rebuilds each one,
# moves its signatures onto the rebuilt file and compares them byte for byte.
# RELEASING.md ("Verifying a release") says how to read it; the program is
# the Python package verify_release/ beside this folder, run by Debian's own
# Python, which sees Debian's python3-pefile, -olefile, -asn1crypto and
# -cryptography.
#
#   scripts/verify-release.sh [--ca FILE] [--tsa-ca FILE] [--crl FILE]... [--signer SHA256]... [--] FILE...
root=$(cd "$(dirname "$0")/.." && pwd) || exit 2
exec /usr/bin/python3 -I -B "$root/verify_release" "$@"
