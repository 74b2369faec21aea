#!/usr/bin/env bash
# Makes the signed, time-stamped release files with CPack from BUILD_DIR, for
# the tests that check and use them: signed with a throwaway self-signed
# code-signing certificate made here, time-stamped by the test's own server.
# Leaves the certificate, its key and their password in SIGNER_DIR, and in
# SIGNED_DIR the release files, the programs they hold, and what cpack
# printed (cpack.log). Fails only when they cannot be made.
#
#   make-signed-release.sh BUILD_DIR MSI_NAME TIMESTAMP_SERVER_DIR SIGNER_DIR SIGNED_DIR
set -u
source "$(dirname "$0")/checks.sh"  # throwaway_signer; no signing settings but those given here
build=$1 msi_name=$2 timestamp_server=$3 signer=$4 signed=$5
tsa_url=$(cat "$timestamp_server/url") tsa_root=$timestamp_server/tsa-root.pem || exit 2

rm -rf "$signer" "$signed" && mkdir -p "$signer" "$signed" && chmod 700 "$signer" || exit 2
export THROWAWAY_PASSWORD="throwaway $RANDOM$RANDOM"
throwaway_signer "$signer" ||
  { echo "FAIL: could not make the throwaway certificate"; exit 1; }

# Only these signing settings, and the release's time from the sources.
package=$(mktemp -d)
trap 'rm -rf "$package"' EXIT
env -u SOURCE_DATE_EPOCH \
  TOKENDISK_SIGN_PKCS12="$signer/signer.p12" TOKENDISK_SIGN_PASSWORD_ENV=THROWAWAY_PASSWORD \
  TOKENDISK_SIGN_CAFILE="$signer/cert.pem" \
  TOKENDISK_SIGN_TIMESTAMP_URL="$tsa_url" TOKENDISK_SIGN_TSA_CAFILE="$tsa_root" \
  cpack --config "$build/CPackConfig.cmake" -B "$package" >"$signed/cpack.log" 2>&1 ||
  { cat "$signed/cpack.log"; echo "FAIL: cpack with signing settings"; exit 1; }
msiextract -C "$package/msi" "$package/$msi_name" >/dev/null &&
  cp "$package"/*.{zip,msi,txt} "$package/msi/Program Files/tokendisk/"*.exe "$signed/" ||
  { echo "FAIL: cpack made: $(ls "$package")"; exit 1; }
echo "ok: signed release files in $signed"
