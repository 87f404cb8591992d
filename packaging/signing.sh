# Authenticode signing of the packages; sourced by make_dist.sh and by the signing tests.
#   signing_certificate WORK   picks the certificate and checks it before anything is signed:
#                              exits with one line on stderr when it cannot sign with it
#   sign IN OUT DESCRIPTION    signs IN into OUT (time-stamped when a service is set), then
#                              verifies OUT and its time stamp; exits on any failure
# The variables (read when signing_certificate runs):
#   CONTROLS_SIGN_CERT, CONTROLS_SIGN_KEY  a PEM certificate (its chain may follow it) and key;
#                              without them a throw-away test CA and code-signing certificate are
#                              made in WORK/test-ca, and the signatures are verified against it
#   CONTROLS_SIGN_KEY_PASSWORD the key's password, if it is encrypted (handed over through pipes)
#   CONTROLS_SIGN_TIMESTAMP_URL an RFC 3161 time-stamping service; a real certificate needs one
#                              unless CONTROLS_SIGN_NO_TIMESTAMP=1 says on purpose that the
#                              signatures may end with the certificate
#   CONTROLS_SIGN_CAFILE       the roots a real certificate's signatures are verified against
#                              (default: the system's trusted roots)
#   CONTROLS_SIGN_TSA_CAFILE   the roots the time stamps are verified against (default: the
#                              system's trusted roots)

signing_say() { echo "make_dist: $*"; }
signing_refuse() { echo "make_dist: $signing_cert: $*" >&2; exit 1; }

signing_with_password() {  # COMMAND...: an openssl command that reads the key, with its password
  if [ -n "${CONTROLS_SIGN_KEY_PASSWORD:-}" ]; then
    "$@" -passin fd:3 3< <(printf '%s' "$CONTROLS_SIGN_KEY_PASSWORD")
  else
    "$@" -passin pass:
  fi
}

signing_test_ca() {  # CA_DIR: the throw-away test CA and its code-signing certificate
  local ca=$1
  [ -s "$ca/codesign.crt" ] && [ -s "$ca/codesign.key" ] && [ -s "$ca/ca.crt" ] && return
  signing_say "making a throw-away test CA and code-signing certificate in $ca"
  rm -rf "$ca" && mkdir -p "$ca"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=Controls Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$ca/ca.key" -out "$ca/ca.crt" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=Controls Test Code Signing" \
    -keyout "$ca/codesign.key" -out "$ca/codesign.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$ca/codesign.ext"
  openssl x509 -req -sha256 -days 3650 -in "$ca/codesign.csr" -CA "$ca/ca.crt" -CAkey "$ca/ca.key" \
    -CAcreateserial -extfile "$ca/codesign.ext" -out "$ca/codesign.crt" 2>/dev/null
}

signing_certificate() {  # WORK
  signing_work=$1
  mkdir -p "$signing_work"
  if [ -n "${CONTROLS_SIGN_CERT:-}" ] || [ -n "${CONTROLS_SIGN_KEY:-}" ]; then
    signing_cert=${CONTROLS_SIGN_CERT:-} signing_key=${CONTROLS_SIGN_KEY:-}
    if [ -z "$signing_key" ]; then
      echo "make_dist: CONTROLS_SIGN_CERT ($signing_cert) is set without CONTROLS_SIGN_KEY, its private key (PEM)" >&2
      exit 1
    elif [ -z "$signing_cert" ]; then
      echo "make_dist: CONTROLS_SIGN_KEY ($signing_key) is set without CONTROLS_SIGN_CERT, its certificate (PEM)" >&2
      exit 1
    fi
    if [ -z "${CONTROLS_SIGN_TIMESTAMP_URL:-}" ] && [ "${CONTROLS_SIGN_NO_TIMESTAMP:-}" != 1 ]; then
      echo "make_dist: a real certificate needs CONTROLS_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping service), or CONTROLS_SIGN_NO_TIMESTAMP=1 for signatures that end with the certificate" >&2
      exit 1
    fi
    signing_trusted=${CONTROLS_SIGN_CAFILE:-}
  else
    signing_test_ca "$signing_work/test-ca"
    signing_cert=$signing_work/test-ca/codesign.crt signing_key=$signing_work/test-ca/codesign.key
    signing_trusted=$signing_work/test-ca/ca.crt
  fi

  # Each fault of the certificate is one line, before anything is signed.
  openssl x509 -in "$signing_cert" -noout 2>/dev/null || signing_refuse "not a PEM certificate"
  local usage not_before not_after cert_public key_public
  usage=$(openssl x509 -in "$signing_cert" -noout -ext extendedKeyUsage 2>/dev/null | sed 1d | tr -s ' \n' ' ' | sed 's/ $//' || true)
  grep -q 'Code Signing' <<<"$usage" ||
    signing_refuse "not a code-signing certificate (extended key usage:${usage:- none}); Authenticode needs code signing"
  not_before=$(openssl x509 -in "$signing_cert" -noout -startdate | cut -d= -f2)
  not_after=$(openssl x509 -in "$signing_cert" -noout -enddate | cut -d= -f2)
  [ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] || signing_refuse "not valid before $not_before"
  openssl x509 -in "$signing_cert" -noout -checkend 0 >/dev/null || signing_refuse "expired on $not_after"
  cert_public=$(openssl x509 -in "$signing_cert" -noout -pubkey)
  [ -f "$signing_key" ] && [ -r "$signing_key" ] || signing_refuse "its key $signing_key is not a file that can be read"
  key_public=$(signing_with_password openssl pkey -in "$signing_key" -pubout 2>/dev/null) ||
    signing_refuse "the key $signing_key cannot be read (wrong CONTROLS_SIGN_KEY_PASSWORD?)"
  [ "$cert_public" = "$key_public" ] || signing_refuse "the key $signing_key does not belong to this certificate"
  local stamps="no time stamps"
  [ -n "${CONTROLS_SIGN_TIMESTAMP_URL:-}" ] && stamps="time stamps from $CONTROLS_SIGN_TIMESTAMP_URL"
  signing_say "signing with $signing_cert: code signing, valid until $not_after, matches its key; $stamps"
}

sign() {  # IN OUT DESCRIPTION
  local args=(sign -certs "$signing_cert" -key "$signing_key" -h sha256 -n "$3" -in "$1" -out "$2")
  [ -n "${CONTROLS_SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$CONTROLS_SIGN_TIMESTAMP_URL")
  rm -f "$2"
  if [ -n "${CONTROLS_SIGN_KEY_PASSWORD:-}" ]; then
    # read from a pipe, so that the password is not on a command line
    osslsigncode "${args[@]}" -readpass <(printf '%s' "$CONTROLS_SIGN_KEY_PASSWORD") >"$signing_work/sign.log" 2>&1
  else
    osslsigncode "${args[@]}" >"$signing_work/sign.log" 2>&1
  fi || { cat "$signing_work/sign.log" >&2; echo "make_dist: $1: signing failed" >&2; exit 1; }

  # Every signed file is verified: its digest, its chain and, when it has one, its time stamp.
  local verify=(verify -in "$2")
  [ -n "$signing_trusted" ] && verify+=(-CAfile "$signing_trusted")
  [ -n "${CONTROLS_SIGN_TSA_CAFILE:-}" ] && verify+=(-TSA-CAfile "$CONTROLS_SIGN_TSA_CAFILE")
  osslsigncode "${verify[@]}" >"$signing_work/verify.log" 2>&1 && grep -q '^Succeeded' "$signing_work/verify.log" ||
    { cat "$signing_work/verify.log" >&2; echo "make_dist: $2: the signature does not verify" >&2; exit 1; }
  if [ -n "${CONTROLS_SIGN_TIMESTAMP_URL:-}" ]; then
    grep -q '^Timestamp Server Signature verification: ok' "$signing_work/verify.log" ||
      { cat "$signing_work/verify.log" >&2; echo "make_dist: $2: the time stamp does not verify" >&2; exit 1; }
  fi
}
