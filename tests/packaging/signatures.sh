#!/usr/bin/env bash
# The packages' Authenticode signatures: every DLL, MSI and cabinet in DIST verifies against the
# build tree's test CA, carries a time stamp that verifies against the time-stamping CA, and so
# still verifies on a day after the certificate has expired; one changed byte in a signed file, or another CA, makes verification
# fail; the build's own DLLs (the ones the other tests load) stay unsigned. The x86 packages
# have cabinets for pages; the x64 ones have none.
# usage: signatures.sh ARCH DIST CA_CERT TSA_CA_CERT WORK BUILT_DLL...
set -u
arch=$1 dist=$2 ca=$3 tsa_ca=$4 work=$5
shift 5
fail=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
verify() {  # FILE CA [OPTIONS]: verification succeeds
  osslsigncode verify -CAfile "$2" -TSA-CAfile "$tsa_ca" -in "$1" "${@:3}" >"$work/verify.log" 2>&1 &&
    grep -q '^Succeeded' "$work/verify.log"
}
rm -rf "$work" && mkdir -p "$work"

expiry=$(openssl x509 -in "$(dirname "$ca")/codesign.crt" -noout -enddate | cut -d= -f2)
after_expiry=$(( $(date -d "$expiry" +%s) + 86400 ))

shopt -s nullglob
signed=("$dist"/*.dll "$dist"/*.exe "$dist"/*.msi "$dist"/*.cab)
tampered=("$dist/Velquist.dll" "$dist"/*.msi)
if [ "$arch" = x86 ]; then
  check "six signed files (2 DLLs, swipecheck, 1 MSI, 2 cabinets): ${signed[*]##*/}" [ ${#signed[@]} -eq 6 ]
  tampered+=("$dist/QuorvaneBiometric.cab")
else
  check "four signed files (2 DLLs, swipecheck, 1 MSI): ${signed[*]##*/}" [ ${#signed[@]} -eq 4 ]
fi
for f in "${signed[@]}"; do
  verify "$f" "$ca"
  check "${f##*/} verifies against the test CA" [ $? -eq 0 ]
  check "${f##*/} is signed by the test code-signing certificate" \
    grep -q 'CN *= *Controls Test Code Signing' "$work/verify.log"
  check "... with a time stamp that verifies" \
    grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"
  verify "$f" "$ca" -time "$after_expiry"
  check "... and still verifies a day after the certificate expires" [ $? -eq 0 ]
done

# One byte changed in the middle of each kind of signed file.
for f in "${tampered[@]}"; do
  copy=$work/tampered-${f##*/}
  cp "$f" "$copy"
  python3 - "$copy" <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[len(data) // 2] ^= 0x01
open(path, "wb").write(data)
EOF
  ! verify "$copy" "$ca"
  check "${f##*/} with one byte changed fails verification" [ $? -eq 0 ]
  check "... on a digest mismatch" grep -q 'MISMATCH' "$work/verify.log"
done

# Another CA does not vouch for the signatures.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 1 -subj "/CN=Another CA" \
  -addext "basicConstraints=critical,CA:TRUE" -keyout "$work/other.key" -out "$work/other.crt" 2>/dev/null
! verify "$dist/Velquist.dll" "$work/other.crt"
check "another CA does not verify the signature" [ $? -eq 0 ]

# The DLLs the build made, which the other tests register and load, are left unsigned.
for dll in "$@"; do
  osslsigncode verify -CAfile "$ca" -in "$dll" >"$work/verify.log" 2>&1
  check "the built ${dll##*/} is not signed" grep -qi 'no signature' "$work/verify.log"
done

[ $fail -eq 0 ] && echo "signatures: ok"
exit $fail
