#!/usr/bin/env bash
# scripts/verify-release.sh end to end: the honest release files, unsigned
# and signed, with the test's roots and the environment's build settings set
# (exit 0); the signed ones without the roots (the sources' bytes, not verified, exit
# 3); roots that cannot be used, a bad --signer, a missing tool (exit 2). The
# signatures themselves, forged and weak, are checked in-process
# (tests/verifier); the batch of files, and the limits with SOURCE_DATE_EPOCH
# overriding the record's, in check-verify-release-files.sh and
# check-verify-release-limits.sh, which go side by side with this one.
#
#   check-verify-release.sh --source DIR --build DIR --release DIR --signed DIR
#       --next-version-msi FILE --work DIR --signer DIR --tsa-root FILE
set -u
source "$(dirname "$0")/verify-release-runs.sh"
# Build settings in the caller's environment, which would change the bytes.
flags=(CFLAGS=-fno-omit-frame-pointer CXXFLAGS=-fno-omit-frame-pointer CPPFLAGS=-DFROM_THE_ENVIRONMENT
  LDFLAGS=-Wl,--build-id RCFLAGS=-DFROM_THE_ENVIRONMENT)
started honest env "${flags[@]}" bash "$verify" "${test_roots[@]}" -- "$release/$zip" "$release/$msi" \
  "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
started untrusted verify "$signed/$zip" "$signed/$msi" "$signed/tokendisk.exe"
started bad-roots verify --ca "$work/no-such-roots.pem" -- "$release/$zip"
echo "not a certificate" >"$work/not-roots.pem"
started not-roots verify --tsa-ca "$work/not-roots.pem" -- "$release/$zip"
started bad-signer verify --signer 12:34 -- "$release/$zip"
mkdir -p "$work/bin-without-diffoscope" || exit 2
for command in /usr/bin/*; do
  [ "${command##*/}" = diffoscope ] || ln -s "$command" "$work/bin-without-diffoscope/"
done
started missing-tool env PATH="$work/bin-without-diffoscope" bash "$verify" "$release/$zip"
check "honest files, with the test's roots and the environment's build settings: exit 0" verifies honest 0
while IFS='|' read -r file signatures; do
  check "  ${file#"${file%/*/*}"/}: identical ($signatures)" verdict_is honest "$file" "$identical ($signatures)"
done <<EOF2
$release/$zip|$(inside unsigned)
$release/$msi|unsigned; $(inside unsigned)
$signed/$zip|$(inside program_signed)
$signed/$msi|$msi_signed; $(inside program_signed)
$signed/tokendisk.exe|$exe_signed
EOF2
check "  with the signer's full fingerprint" has honest \
  "  note: the signer's certificate, /CN=tokendisk test signer, has the SHA-256 fingerprint $(fingerprint "$signer/cert.pem")"
check "the signed files without the test's roots: the sources' bytes, not verified, exit 3" verifies untrusted 3
while IFS='|' read -r file why signatures; do
  check "  ${file#"${file%/*/*}"/}: NOT VERIFIED" verdict_is untrusted "$file" "$unverified, NOT VERIFIED: $why ($signatures)"
done <<EOF2
$signed/$zip|$(inside_each "$why_untrusted")|$(inside program_untrusted)
$signed/$msi|$why_untrusted; $(inside_each "$why_untrusted")|$msi_untrusted; $(inside program_untrusted)
$signed/tokendisk.exe|$why_untrusted|$exe_untrusted
EOF2
while IFS='|' read -r run line; do
  check "an error of the run: $line" verifies "$run" 2
  check "  that says so" has "$run" "$line"
done <<EOF2
bad-roots|verify-release.sh: --ca: $work/no-such-roots.pem is not a file that it can read
not-roots|verify-release.sh: --tsa-ca: $work/not-roots.pem holds no certificate to verify a chain to
bad-signer|verify-release.sh: --signer: 12:34 is not a certificate's full SHA-256 fingerprint
missing-tool|verify-release.sh: missing tools; install them with: apt-get install diffoscope-minimal
EOF2
all_checked
