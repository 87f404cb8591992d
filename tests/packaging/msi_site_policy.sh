#!/usr/bin/env bash
# The site lock's policy from the MSI's public property ALLOWEDSITES. In a fresh Wine prefix of
# the tree's architecture:
#   1. msiexec /i without the property writes no policy (the controls stay unlocked);
#   2. with ALLOWEDSITES="https://a.example; https://*.b.example;;http://[::1]:8080" the value
#      AllowedSites (REG_MULTI_SZ) lists the three origins exactly, in the 32-bit registry view and, for
#      the x64 MSI, in the 64-bit view too;
#   3. msiexec /x removes the value and its key;
#   4. an older version installed with one list, upgraded by the MSI with another, leaves the
#      newer list alone (the older product's removal runs first), and its removal leaves none.
# usage: msi_site_policy.sh ARCH WORK WINE_SESSION WINE_RUN DIST STAGE SOURCE_DIR
#   STAGE: the packaging's folder holding the harvested registry data (*.wxi)
set -u
arch=$1 work=$2 wine_session=$3 wine_run=$4 dist=$5 stage=$6 source_dir=$7
source "$(dirname "$0")/msi_common.sh"
case "$arch" in
  x86) fresh_prefix "$work" win32; views="/reg:32" ;;
  x64) fresh_prefix "$work" win64; views="/reg:32 /reg:64" ;;
  *) echo "FAIL: unknown architecture $arch"; exit 1 ;;
esac
msi=$(ls "$dist"/Controls-*-"$arch".msi 2>/dev/null | head -n 1)
[ -n "$msi" ] || { echo "FAIL: no $arch MSI in $dist"; exit 1; }
key='HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls'

policy() {  # VIEW: the AllowedSites value as reg prints it, empty when there is none
  "$wine_run" reg query "$key" /v AllowedSites "$1" 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *AllowedSites *//p'
}
policy_key() {  # VIEW: whether the policy's key exists
  "$wine_run" reg query "$key" "$1" >/dev/null 2>&1
}

# --- 1. no property --------------------------------------------------------------------------
"$wine_run" msiexec /i "$(winpath "$msi")" /qn
check "the MSI installs without ALLOWEDSITES" [ $? -eq 0 ]
for view in $views; do
  check "no policy in the $view view without the property" eval '! policy_key $view'
done
"$wine_run" msiexec /x "$(winpath "$msi")" /qn
check "and uninstalls" [ $? -eq 0 ]

# --- 2. with the property ----------------------------------------------------------------------
"$wine_run" msiexec /i "$(winpath "$msi")" /qn \
  'ALLOWEDSITES=https://a.example; https://*.b.example;;http://[::1]:8080'
check "the MSI installs with ALLOWEDSITES" [ $? -eq 0 ]
expected='REG_MULTI_SZ    https://a.example\0https://*.b.example\0http://[::1]:8080'
for view in $views; do
  got=$(policy "$view")
  check "the $view view lists the three origins ($got)" [ "$got" = "$expected" ]
done

# --- 3. removal ------------------------------------------------------------------------------
"$wine_run" msiexec /x "$(winpath "$msi")" /qn
check "the MSI uninstalls" [ $? -eq 0 ]
for view in $views; do
  check "no policy value in the $view view after removal" [ -z "$(policy "$view")" ]
  check "no policy key in the $view view after removal" eval '! policy_key $view'
done

# --- 4. an upgrade with another list ------------------------------------------------------------
old=$work/Controls-0.9.0.0-$arch.msi
"$source_dir/packaging/make_msi.sh" "$old" 0.9.0.0 "$arch" "$dist" "$stage" >/dev/null || exit 1
"$wine_run" msiexec /i "$(winpath "$old")" /qn 'ALLOWEDSITES=https://old.example'
check "the older MSI installs with its list" [ $? -eq 0 ]
"$wine_run" msiexec /i "$(winpath "$msi")" /qn 'ALLOWEDSITES=https://new.example;https://*.new.example'
check "the newer MSI installs over it with another list" [ $? -eq 0 ]
for view in $views; do
  got=$(policy "$view")
  check "the $view view holds the newer list ($got)" \
    [ "$got" = 'REG_MULTI_SZ    https://new.example\0https://*.new.example' ]
done
"$wine_run" msiexec /x "$(winpath "$msi")" /qn
check "the newer MSI uninstalls" [ $? -eq 0 ]
for view in $views; do
  check "no policy key in the $view view after the upgraded product's removal" eval '! policy_key $view'
done

[ $fail -eq 0 ] && echo "msi site policy: ok"
exit $fail
