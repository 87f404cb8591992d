#!/usr/bin/env bash
# Signing with a real certificate (packaging/signing.sh, as make_dist.sh uses it), against a
# certificate authority made here and a time-stamping service on 127.0.0.1 (with_tsa.sh):
#   1. make_dist.sh refuses a real certificate without a time-stamping service, with one line,
#      before it makes anything (CONTROLS_SIGN_NO_TIMESTAMP=1 lets it sign without);
#   2. a certificate for server authentication, an expired one, one not yet valid, a key that
#      is not the certificate's, a wrong key password, a key file that is not there, and a
#      certificate without its key (or a key without its certificate) are each refused with
#      one line, and a refused run leaves no packages of an earlier one;
#   3. a code-signing certificate valid for one day signs a DLL with a time stamp that verifies,
#      and the signature still verifies when checked three days later, after the certificate has
#      expired; the same certificate without a time stamp fails then; a signed file that does not
#      verify against the roots given for it fails the signing.
# usage: signing.sh WORK SOURCE_DIR DLL   (run under with_tsa.sh)
set -u
work=$1 source_dir=$2 dll=$3
here=$(cd "$(dirname "$0")" && pwd)
fail=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
[ -n "${CONTROLS_SIGN_TIMESTAMP_URL:-}" ] || { echo "FAIL: no time-stamping service (run under with_tsa.sh)"; exit 1; }
tsa_url=$CONTROLS_SIGN_TIMESTAMP_URL tsa_ca=$CONTROLS_SIGN_TSA_CAFILE
unset CONTROLS_SIGN_CERT CONTROLS_SIGN_KEY CONTROLS_SIGN_KEY_PASSWORD CONTROLS_SIGN_TIMESTAMP_URL \
      CONTROLS_SIGN_NO_TIMESTAMP CONTROLS_SIGN_CAFILE CONTROLS_SIGN_TSA_CAFILE
rm -rf "$work/ca" "$work/out" "$work/make" && mkdir -p "$work/ca/issued"

# --- a certificate authority and the certificates it issues --------------------------------------
ca=$work/ca
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=Signing Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$ca/ca.key" -out "$ca/ca.crt" 2>/dev/null
: >"$ca/index.txt"
cat >"$ca/ca.cnf" <<EOF
[ca]
default_ca = test
[test]
dir = $ca
database = $ca/index.txt
new_certs_dir = $ca/issued
certificate = $ca/ca.crt
private_key = $ca/ca.key
rand_serial = yes
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[codeSigning]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[serverAuth]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
EOF
issue() {  # NAME EXTENSIONS START END: NAME.crt and NAME.key (dates as YYYYMMDDHHMMSSZ)
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=$1" -keyout "$ca/$1.key" -out "$ca/$1.csr" 2>/dev/null &&
    openssl ca -batch -config "$ca/ca.cnf" -extensions "$2" -startdate "$3" -enddate "$4" \
      -in "$ca/$1.csr" -out "$ca/$1.crt" >/dev/null 2>&1 ||
    { echo "FAIL: cannot issue $1"; exit 1; }
}
utc() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
issue codesign codeSigning "$(utc '-1 hour')" "$(utc '+1 day')"
issue server serverAuth "$(utc '-1 hour')" "$(utc '+1 day')"
issue expired codeSigning "$(utc '-30 days')" "$(utc '-1 day')"
issue future codeSigning "$(utc '+1 day')" "$(utc '+10 days')"
openssl pkey -in "$ca/codesign.key" -aes256 -passout pass:right -out "$ca/codesign.encrypted.key"

# --- 1. make_dist.sh refuses a real certificate without a time-stamping service -------------------
make_dist() {  # runs make_dist.sh up to its certificate check (no servers are given)
  "$source_dir/packaging/make_dist.sh" "$work/out" "$work/make" x86 false false false "$source_dir" 2>&1
}
out=$(CONTROLS_SIGN_CERT=$ca/codesign.crt CONTROLS_SIGN_KEY=$ca/codesign.key make_dist)
status=$?
echo "$out"
check "make_dist.sh refuses a real certificate without CONTROLS_SIGN_TIMESTAMP_URL" [ $status -ne 0 ]
one_line() {  # TEXT PATTERN: TEXT is one line matching PATTERN
  [ "$(wc -l <<<"$1")" -eq 1 ] && grep -q "$2" <<<"$1"
}
check "... in one line naming the variables" \
  one_line "$out" 'CONTROLS_SIGN_TIMESTAMP_URL.*CONTROLS_SIGN_NO_TIMESTAMP=1'
check "... before it makes anything" [ ! -e "$work/out" -a ! -e "$work/make/stage" ]
out=$(CONTROLS_SIGN_CERT=$ca/codesign.crt CONTROLS_SIGN_KEY=$ca/codesign.key CONTROLS_SIGN_NO_TIMESTAMP=1 make_dist)
check "CONTROLS_SIGN_NO_TIMESTAMP=1 lets it past the certificate check" \
  grep -q 'signing with .*codesign.crt: code signing, valid until .*no time stamps' <<<"$out"

# --- 2. certificates that cannot sign are refused, each with one line ----------------------------
# certificate | key | password | what the one line says
while IFS='|' read -r cert key password expected; do
  out=$(CONTROLS_SIGN_CERT=$ca/$cert.crt CONTROLS_SIGN_KEY=$ca/$key CONTROLS_SIGN_KEY_PASSWORD=$password \
        CONTROLS_SIGN_TIMESTAMP_URL=$tsa_url CONTROLS_SIGN_CAFILE=$ca/ca.crt make_dist)
  status=$?
  echo "$out"
  check "$cert.crt with $key is refused (exit $status): $expected" [ $status -ne 0 ]
  check "... in one line" one_line "$out" "^make_dist: .*$expected"
done <<'EOF'
server|server.key||not a code-signing certificate (extended key usage: TLS Web Server Authentication)
expired|expired.key||expired on
future|future.key||not valid before
codesign|server.key||the key .*server.key does not belong to this certificate
codesign|codesign.encrypted.key|wrong|cannot be read (wrong CONTROLS_SIGN_KEY_PASSWORD?)
codesign|missing.key||its key .*missing.key is not a file that can be read
EOF
# A certificate without its key (and a key without its certificate): one line, and no packages of
# an earlier run left behind to be taken for this one's.
mkdir -p "$work/out" && : >"$work/out/Controls-earlier.msi"
out=$(CONTROLS_SIGN_CERT=$ca/codesign.crt CONTROLS_SIGN_TIMESTAMP_URL=$tsa_url make_dist)
status=$?
echo "$out"
check "a certificate without its key is refused (exit $status)" [ $status -ne 0 ]
check "... in one line naming CONTROLS_SIGN_KEY" one_line "$out" '^make_dist: CONTROLS_SIGN_CERT .* without CONTROLS_SIGN_KEY'
check "... and the earlier packages are gone" [ ! -e "$work/out" ]
out=$(CONTROLS_SIGN_KEY=$ca/codesign.key CONTROLS_SIGN_TIMESTAMP_URL=$tsa_url make_dist)
check "a key without its certificate is refused in one line" one_line "$out" '^make_dist: CONTROLS_SIGN_KEY .* without CONTROLS_SIGN_CERT'

# --- 3. time-stamped signatures outlive the certificate ------------------------------------------
later=$(date -d '+3 days' +%s)
verify() {  # FILE [OPTIONS]: verification succeeds
  osslsigncode verify -CAfile "$ca/ca.crt" -TSA-CAfile "$tsa_ca" -in "$@" >"$work/verify.log" 2>&1 &&
    grep -q '^Succeeded' "$work/verify.log"
}
sign_dll() {  # OUT, then variables for the signing: signs the DLL through signing.sh
  local target=$1
  shift
  (env "$@" bash -c 'set -euo pipefail; source "$1"; signing_certificate "$2"; sign "$3" "$4" "Signing test"' \
     _ "$source_dir/packaging/signing.sh" "$work/make" "$dll" "$target") >"$work/sign.out" 2>&1
}
sign_dll "$work/stamped.dll" CONTROLS_SIGN_CERT="$ca/codesign.crt" CONTROLS_SIGN_KEY="$ca/codesign.encrypted.key" \
  CONTROLS_SIGN_KEY_PASSWORD=right CONTROLS_SIGN_TIMESTAMP_URL="$tsa_url" CONTROLS_SIGN_CAFILE="$ca/ca.crt" \
  CONTROLS_SIGN_TSA_CAFILE="$tsa_ca"
check "a code-signing certificate with an encrypted key signs with a time stamp" [ $? -eq 0 ]
cat "$work/sign.out"
verify "$work/stamped.dll"
check "the signature verifies" [ $? -eq 0 ]
check "... with its time stamp from the service" \
  grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"
check "... issued by the test time-stamping CA" grep -q 'Issuer: /CN=Controls Test Time-Stamping CA' "$work/verify.log"
verify "$work/stamped.dll" -time "$later"
check "the time-stamped signature verifies three days later, after the certificate expired" [ $? -eq 0 ]

# Signing verifies what it signed: against roots that do not vouch for the certificate it fails.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 1 -subj "/CN=Another CA" \
  -addext "basicConstraints=critical,CA:TRUE" -keyout "$ca/other.key" -out "$ca/other.crt" 2>/dev/null
sign_dll "$work/unverified.dll" CONTROLS_SIGN_CERT="$ca/codesign.crt" CONTROLS_SIGN_KEY="$ca/codesign.key" \
  CONTROLS_SIGN_TIMESTAMP_URL="$tsa_url" CONTROLS_SIGN_CAFILE="$ca/other.crt" CONTROLS_SIGN_TSA_CAFILE="$tsa_ca"
check "signing fails when the signed file does not verify against CONTROLS_SIGN_CAFILE (exit $?)" \
  grep -q 'unverified.dll: the signature does not verify' "$work/sign.out"

sign_dll "$work/unstamped.dll" CONTROLS_SIGN_CERT="$ca/codesign.crt" CONTROLS_SIGN_KEY="$ca/codesign.key" \
  CONTROLS_SIGN_NO_TIMESTAMP=1 CONTROLS_SIGN_CAFILE="$ca/ca.crt"
check "CONTROLS_SIGN_NO_TIMESTAMP=1 signs without a time stamp" [ $? -eq 0 ]
verify "$work/unstamped.dll"
check "... a signature that verifies today" [ $? -eq 0 ]
! verify "$work/unstamped.dll" -time "$later"
check "... and no longer three days later" [ $? -eq 0 ]

[ $fail -eq 0 ] && echo "signing: ok"
exit $fail
