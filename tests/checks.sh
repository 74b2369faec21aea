# Sourced by the check-*.sh scripts: named checks with a readable report.

failures=0

# check WHAT COMMAND...: runs COMMAND; prints "ok: WHAT", or "FAIL: WHAT" with
# what COMMAND printed.
check() {
  local what=$1 details
  shift
  if details=$("$@" 2>&1); then
    echo "ok: $what"
  else
    printf 'FAIL: %s\n%s' "$what" "${details:+$details$'\n'}"
    failures=$((failures + 1))
  fi
}

# equal ACTUAL EXPECTED
equal() {
  [ "$1" = "$2" ] && return
  printf '  expected: %s\n  actual:   %s\n' "$2" "$1"
  return 1
}

# not COMMAND...: COMMAND fails
not() { ! "$@" >/dev/null 2>&1; }

# same_file ACTUAL EXPECTED
same_file() { cmp -- "$2" "$1"; }

checks_passed() { [ "$failures" -eq 0 ]; }
