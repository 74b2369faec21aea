# Sourced by the check-verify-release*.sh scripts, after "set -u", with
# their options (and those that $more_options names): the folders by name, the runs of scripts/verify-release.sh
# that they start side by side and check (a failing check shows the expected
# line and the actual one), and the words in which the verifier names the
# signing test's signatures.
#
#   --source DIR --build DIR --release DIR --signed DIR --next-version-msi FILE --work DIR --signer DIR --tsa-root FILE
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
options ${more_options-} source build release signed next-version-msi work signer tsa-root -- "$@"
verify=$source/scripts/verify-release.sh
zip=$(cd "$release" && ls *.zip) msi=$(cd "$release" && ls *.msi) record=$(cd "$release" && ls *-build-record.txt)
python=/usr/bin/python3 forge=$(cd "$(dirname "$0")" && pwd)/forge.py
setup "a fresh work folder" bash -c 'rm -rf "$1" && mkdir -p "$1"' - "$work"

# started NAME COMMAND...: runs COMMAND in the background; what it prints goes
# to WORK/NAME.out, its exit status to WORK/NAME.status. finished NAME waits for it.
started() {
  local name=$1
  shift
  rm -f "$work/$name.status"
  ("$@" >"$work/$name.out" 2>&1; echo $? >"$work/$name.status-"; mv "$work/$name.status-" "$work/$name.status") &
}
finished() {
  while [ ! -f "$work/$1.status" ]; do sleep 0.2; done
  touch "$work/$1.checked"
  return "$(<"$work/$1.status")"
}
verify() { bash "$verify" "$@"; }
# verifies NAME STATUS: the run NAME exited with STATUS.
verifies() {
  local actual
  finished "$1"
  actual=$?
  [ "$actual" = "$2" ] && return
  printf '  expected status: %s\n  actual status:   %s\n' "$2" "$actual"
  sed 's/^/  | /' "$work/$1.out" | head -n 40
  return 1
}
# verdict_is NAME FILE LINE: the line of FILE in the run NAME is "FILE: LINE".
verdict_is() {
  grep -qxF -- "$2: $3" "$work/$1.out" && return
  printf '  expected: %s\n  actual:   %s\n' "$2: $3" "$(grep -F -- "$2: " "$work/$1.out" | head -n 3)"
  return 1
}
has() { grep -qF -- "$2" "$work/$1.out" || { printf '  expected a line with: %s\n' "$2"; sed 's/^/  | /' "$work/$1.out" | head -n 40; return 1; }; }

# How the files of the signing test are signed, in the verifier's words.
fingerprint() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^.*=//'; }
short() { echo "certificate SHA-256 $(fingerprint "$1" | cut -c 1-23)..."; }
stamp_time() {
  date -u -d "$(osslsigncode verify -in "$1" 2>&1 | sed -n 's/^[[:space:]]*Timestamp time: //p' | head -n 1)" '+%Y-%m-%d %H:%M:%S UTC'
}
unchecked="revocation not checked"
signer_words() { echo "signed by /CN=tokendisk test signer ($(short "$signer/cert.pem"); $1)"; }
stamp_words() { echo "time-stamped $(stamp_time "$1") by /CN=tokendisk test time-stamp authority ($2)"; }
to_signer="verified to /CN=tokendisk test signer; $unchecked"
to_tsa="verified to /CN=tokendisk test time-stamp root; $unchecked"
# The programs that the release signs, in the ship list's order, which is
# the order in which a verdict names them after the file's own signature.
mapfile -t signed_programs < <(signed_programs "$source")
# inside FUNCTION: "P inside: $(FUNCTION P)" for each signed program P, apart by "; ".
inside() {
  local program words=""
  for program in "${signed_programs[@]}"; do words+="${words:+; }$program inside: $("$1" "$program")"; done
  printf '%s' "$words"
}
# inside_each REASONS: each of the "; "-separated REASONS, for each signed program.
inside_each() {
  local program words=""
  for program in "${signed_programs[@]}"; do words+="${words:+; }$program inside: ${1//; /; $program inside: }"; done
  printf '%s' "$words"
}
unsigned() { echo unsigned; }
program_signed() { echo "$(signer_words "$to_signer"), $(stamp_words "$signed/$1" "$to_tsa")"; }
program_untrusted() {
  echo "$(signer_words "not verified: self-signed certificate"), $(stamp_words "$signed/$1" \
    "not verified: unable to get local issuer certificate")"
}
exe_signed=$(program_signed tokendisk.exe)
msi_signed="$(signer_words "$to_signer"), $(stamp_words "$signed/$msi" "$to_tsa")"
exe_untrusted=$(program_untrusted tokendisk.exe)
msi_untrusted="$(signer_words "not verified: self-signed certificate"), $(stamp_words "$signed/$msi" \
  "not verified: unable to get local issuer certificate")"
why_untrusted="no root to check /CN=tokendisk test time-stamp authority, issued by /CN=tokendisk test time-stamp root; the signer's chain: self-signed certificate; the time stamp's chain: unable to get local issuer certificate"
test_roots=(--ca "$signer/cert.pem" --tsa-ca "$tsa_root")
identical="identical to what the sources give"
unverified="the sources' bytes apart from signatures that do not verify"
epoch=$(sed -n 's/^SOURCE_DATE_EPOCH: \([0-9]*\) .*/\1/p' "$release/$record")

unchecked_runs() {
  local status
  for status in "$work"/*.status; do
    [ -f "${status%.status}.checked" ] || echo "${status##*/}"
  done
}
# all_checked: every run started was checked, and every check passed.
all_checked() {
  check "every run started was checked" equal "$(unchecked_runs)" ""
  checks_passed
}
