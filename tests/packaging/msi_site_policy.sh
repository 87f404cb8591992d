#!/usr/bin/env bash
# The site lock's policy (AllowedSites) through installation and maintenance, in a fresh Wine
# prefix of the tree's architecture. Each case below starts with no product and no policy and is
# a sequence of steps; between them its expectations. The packages:
#   this      the MSI in DIST
#   newer     the same files as a newer version of this tree's installer (make_msi.sh)
#   previous  the previous release's installer (1.0.0.1, its own scripts in previous_release/),
#             which deleted the policy's key at its removal, also when an administrator wrote it
# What the cases hold to: a list given with ALLOWEDSITES is written exactly and noted as the
# installation's; removal, upgrade and repair never delete or change a value the installation
# did not write; an upgrade without a list keeps the one there, a repair puts back the noted one;
# a list with an entry that is not an origin fails the installation with one log line naming it
# and changes nothing. (The other architecture's installation beside it: msi_side_by_side.sh.)
# usage: msi_site_policy.sh ARCH WORK WINE_SESSION WINE_RUN DIST STAGE SOURCE_DIR
#   STAGE: the packaging's folder holding the harvested registry data (*.wxi)
set -u
arch=$1 work=$2 wine_session=$3 wine_run=$4 dist=$5 stage=$6 source_dir=$7
source "$(dirname "$0")/msi_common.sh"
case "$arch" in
  x86) fresh_prefix "$work" win32 ;;
  x64) fresh_prefix "$work" win64 ;;
  *) echo "FAIL: unknown architecture $arch"; exit 1 ;;
esac
this=$(ls "$dist"/Controls-*-"$arch".msi 2>/dev/null | head -n 1)
[ -n "$this" ] || { echo "FAIL: no $arch MSI in $dist"; exit 1; }
version=$(property "$this" ProductVersion)
IFS=. read -r major minor _ <<<"$version"
newer=$work/newer.msi previous=$work/previous.msi
"$source_dir/packaging/make_msi.sh" "$newer" "$major.$((minor + 1)).0.0" "$arch" "$dist" "$stage" >/dev/null || exit 1
"$(dirname "$0")/previous_release/make_msi.sh" "$previous" 1.0.0.1 "$arch" "$dist" "$stage" >/dev/null || exit 1
key='HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls'
notes='HKLM\SOFTWARE\Fingerprint and Card-Swipe Controls'

policy() {  # the AllowedSites value's strings as reg prints them ("a\0b"), "-" when there is none
  local v
  v=$("$wine_run" reg query "$key" /v AllowedSites 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *AllowedSites *REG_MULTI_SZ *//p')
  printf '%s' "${v:--}"
}
notes_of() {  # what the installers noted they wrote (their own key), one "name value" a line
  "$wine_run" reg query "$notes" 2>/dev/null | tr -d '\r' | sed -n 's/^ *\(AllowedSites[^ ]*\) *REG_SZ *\(.*\)$/\1 \2/p'
}
declare -A code_of
for m in this newer previous; do code_of[$m]=$(property "${!m}" ProductCode); done
installed_products() {  # the packages of ours installed, by file name, space-separated
  local m
  for m in this newer previous; do
    [ -n "$(installed "${code_of[$m]}")" ] && printf '%s ' "$(basename "${!m}")"
  done
}

# --- the steps -------------------------------------------------------------------------------
step=0
install() {  # PACKAGE [LIST]
  "$wine_run" msiexec /i "$(winpath "${!1}")" /qn ${2:+"ALLOWEDSITES=$2"}
  check "$case_name: $1 installs${2:+ with \"$2\"}" [ $? -eq 0 ]
}
remove() {  # PACKAGE
  "$wine_run" msiexec /x "$(winpath "${!1}")" /qn
  check "$case_name: $1 is removed" [ $? -eq 0 ]
}
repair() {  # PACKAGE: as msiexec /fa does (Wine's msiexec has no /f)
  "$wine_run" msiexec /i "$(winpath "${!1}")" REINSTALL=ALL REINSTALLMODE=omus /qn
  check "$case_name: $1 is repaired" [ $? -eq 0 ]
}
admin() {  # LIST: an administrator writes the policy ("a\0b")
  "$wine_run" reg add "$key" /v AllowedSites /t REG_MULTI_SZ /d "$1" /f >/dev/null
}
delete_value() {
  "$wine_run" reg delete "$key" /v AllowedSites /f >/dev/null
}
expect() {  # VALUE ("a\0b", or - for none)
  local got
  got=$(policy)
  check "$case_name: the policy is $1 ($got)" [ "$got" = "$1" ]
}
refuse() {  # PACKAGE LIST ENTRY: the install fails naming ENTRY in its log, and changes nothing
  local log=$work/refused.log before after
  before="$(policy) | $(notes_of) | $(installed_products) | $(folder_files)"
  "$wine_run" msiexec /i "$(winpath "${!1}")" /qn "ALLOWEDSITES=$2" /l*v "$(winpath "$log")"
  check "$case_name: \"$2\" fails the install" [ $? -ne 0 ]
  check "$case_name: one log line names $3" \
    [ "$(tr -d '\0' <"$log" | grep -c "SitePolicy: .*$3")" -eq 1 ]
  after="$(policy) | $(notes_of) | $(installed_products) | $(folder_files)"
  check "$case_name: nothing changed ($after)" [ "$after" = "$before" ]
}

# --- the cases -------------------------------------------------------------------------------
A='https://a.example' B='https://b.example;https://*.b.example' B_value='https://b.example\0https://*.b.example'
P='https://admin.example\0https://*.admin.example'
while IFS='|' read -r case_name steps; do
  [ -n "$case_name" ] || continue
  case_name=$(sed 's/ *$//' <<<"$case_name")
  eval "$steps"
  # back to nothing: no product, no policy, no note
  for m in this newer previous; do
    [ -n "$(installed "${code_of[$m]}")" ] && "$wine_run" msiexec /x "$(winpath "${!m}")" /qn >/dev/null 2>&1
  done
  delete_value 2>/dev/null
  "$wine_run" reg delete "$notes" /f >/dev/null 2>&1
done <<CASES
no list                  | install this; expect -; remove this; expect -
a list, exactly          | install this 'https://a.example; https://*.b.example;;http://[::1]:8080'; expect 'https://a.example\0https://*.b.example\0http://[::1]:8080'; check "\$case_name: the note says so" [ "\$(notes_of)" = "AllowedSites.$arch https://a.example;https://*.b.example;http://[::1]:8080" ]; remove this; expect -; check "\$case_name: no note left" [ -z "\$(notes_of)" ]
repair puts it back      | install this "$A"; delete_value; repair this; expect "$A"; remove this; expect -
upgrade keeps the list   | install this "$A"; install newer; expect "$A"; check "\$case_name: one product" [ "\$(installed_products)" = "newer.msi " ]; remove newer; expect -
upgrade with a new list  | install this "$A"; install newer "$B"; expect "$B_value"; remove newer; expect -
admin's after install    | install this "$A"; admin "$P"; repair this; expect "$P"; install newer; expect "$P"; remove newer; expect "$P"
admin's before install   | admin "$P"; install this; expect "$P"; remove this; expect "$P"
previous release's list  | install previous "$A"; install this; expect "$A"; check "\$case_name: one product" [ "\$(installed_products)" = "$(basename "$this") " ]; remove this; expect "$A"
previous, new list       | install previous "$A"; install this "$B"; expect "$B_value"; remove this; expect -
previous, admin's policy | install previous; admin "$P"; install this; expect "$P"; remove this; expect "$P"
malformed over previous  | install previous "$A"; refuse this 'https://a.example;htps://apps.example.com' '"htps://apps.example.com"'; expect "$A"
malformed lists          | admin "$P"; refuse this 'intranet.example.com;htps://apps.example.com' '"intranet.example.com" is not a web origin'; refuse this 'https://a.example;htps://apps.example.com' '"htps://apps.example.com"'; refuse this 'https://a.example/app' '"https://a.example/app"'; refuse this 'https://a.*.example' '"https://a.\*.example"'; refuse this ' ; ' 'names no web origin'
CASES

[ $fail -eq 0 ] && echo "msi site policy: ok"
exit $fail
