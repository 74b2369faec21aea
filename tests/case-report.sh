# Sourced by the case drivers, run-case.sh and run-logon-case.sh: how a case
# reports what it expected and what it got.

# shown FILE: its bytes with bash's quoting, so that "\r", "\n" and missing
# bytes are visible.
shown() { local text; text=$(cat "$1" 2>/dev/null; printf x); printf '%q' "${text%x}"; }

# fail WHAT EXPECTED ACTUAL
failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
}
