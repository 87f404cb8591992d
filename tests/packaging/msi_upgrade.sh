#!/usr/bin/env bash
# A new version of the MSI replaces an older one, and an older one never replaces a newer one.
# In a fresh Wine prefix of the tree's architecture:
#   1. the previous release (1.0.0.1, made by that release's own installer script, kept in
#      previous_release/, from DLLs that differ from DIST's by a byte) installs, locked to a
#      site with ALLOWEDSITES;
#   2. the MSI in DIST installs over it without ALLOWEDSITES (with help and about links given
#      to msiexec, which the entry shows): the older product is gone, the newer one is there
#      with the DLLs' version and an entry naming its architecture, the folder holds the two
#      DLLs from DIST, the registry holds the same registration as after the first install, a
#      script creates the card-swipe control, and the site lock is still in place;
#   3. the older MSI, tried again, is refused and changes nothing;
#   4. msiexec /x removes the newer product with every file and registry entry.
# usage: msi_upgrade.sh ARCH WORK WINE_SESSION WINE_RUN DIST STAGE SOURCE_DIR
#   STAGE: the packaging's folder holding the harvested registry data (*.wxi)
set -u
arch=$1 work=$2 wine_session=$3 wine_run=$4 dist=$5 stage=$6 source_dir=$7
source "$(dirname "$0")/msi_common.sh"
case "$arch" in
  x86) fresh_prefix "$work" win32 ;;
  x64) fresh_prefix "$work" win64 ;;
  *) echo "FAIL: unknown architecture $arch"; exit 1 ;;
esac

new=$(ls "$dist"/Controls-*-"$arch".msi 2>/dev/null | head -n 1)
[ -n "$new" ] || { echo "FAIL: no $arch MSI in $dist"; exit 1; }
version=$(property "$new" ProductVersion)
old=$work/Controls-1.0.0.1-$arch.msi old_files=$work/previous
mkdir -p "$old_files/docs/reference"
cp "$dist"/*.dll "$dist"/LICENSE.txt "$dist"/CHANGELOG.md "$old_files/"
cp "$dist/docs/integrators-reference.md" "$old_files/docs/"
printf '\0' | tee -a "$old_files/Velquist.dll" >>"$old_files/QuorvaneBiometric.dll"
"$(dirname "$0")/previous_release/make_msi.sh" "$old" 1.0.0.1 "$arch" "$old_files" "$stage" || exit 1
old_code=$(property "$old" ProductCode) new_code=$(property "$new" ProductCode)
echo "older: 1.0.0.1 $old_code; newer: $version $new_code"
check "the versions differ in their first three fields ($version)" \
  [ "$(printf '1.0.0\n%s\n' "${version%.*}" | sort -V | tail -n 1)" != 1.0.0 ]
check "the product codes differ" [ "$old_code" != "$new_code" ]
policy_key='HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls'
policy() {
  "$wine_run" reg query "$policy_key" /v AllowedSites 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *AllowedSites *REG_MULTI_SZ *//p'
}


# --- 1. the older version ----------------------------------------------------------------------
dump before
"$wine_run" msiexec /i "$(winpath "$old")" /qn ALLOWEDSITES=https://intranet.example
check "the older MSI installs" [ $? -eq 0 ]
check "the older product is installed" [ "$(installed "$old_code")" = 1.0.0.1 ]
check "the older MSI wrote the site lock" [ "$(policy)" = https://intranet.example ]
dump old
$regdiff added "$work/before.reg" "$work/old.reg" --skip Installer >"$work/added.old"
check "the older install registered the controls" grep -qi 'InprocServer32' "$work/added.old"

# --- 2. the newer one over it ------------------------------------------------------------------
# (with links of the integrator's own for the Programs and Features entry)
help=https://intranet/controls/help about=https://intranet/controls
"$wine_run" msiexec /i "$(winpath "$new")" ARPHELPLINK="$help" ARPURLINFOABOUT="$about" /qn
check "the newer MSI installs over the older one" [ $? -eq 0 ]
uninstall_entry "$new_code" >"$work/entry"
check "the entry's links are the ones given to msiexec" \
  [ "$(grep -cxF -e "HelpLink=$help" -e "URLInfoAbout=$about" "$work/entry")" -eq 2 ]
check "the older product is gone" [ -z "$(installed "$old_code")" ]
check "the newer product is installed at $version" [ "$(installed "$new_code")" = "$version" ]
check "its entry names its architecture" \
  grep -qxF "DisplayName=Fingerprint and Card-Swipe Controls ($arch)" "$work/entry"
check "the site lock stays in place ($(policy))" [ "$(policy)" = https://intranet.example ]
check "the folder holds the two DLLs and the documents" [ "$(folder_files)" = "$package_files" ]
check "the installed DLLs are the ones in dist, not the older ones" same_dlls "$dist"
dump upgraded
$regdiff added "$work/before.reg" "$work/upgraded.reg" --skip Installer >"$work/added.new"
diff "$work/added.old" "$work/added.new" >"$work/added.diff"
check "the registration after the upgrade is the one the first install wrote" [ $? -eq 0 ]
head -n 20 "$work/added.diff"
out=$(create_velquist)
check "a script creates the upgraded control ($out)" [ "$out" = "Velquist GetTrack2 []" ]

# --- 3. the older one again --------------------------------------------------------------------
dump before_downgrade
"$wine_run" msiexec /i "$(winpath "$old")" /qn
check "the older MSI is refused over the newer one" [ $? -ne 0 ]
check "the older product stays uninstalled" [ -z "$(installed "$old_code")" ]
check "the newer product stays installed" [ "$(installed "$new_code")" = "$version" ]
check "the folder still holds the two DLLs and the documents" [ "$(folder_files)" = "$package_files" ]
dump after_downgrade
check "the refused install changed no registry entry" \
  [ -z "$($regdiff added "$work/before_downgrade.reg" "$work/after_downgrade.reg")$($regdiff removed "$work/before_downgrade.reg" "$work/after_downgrade.reg")" ]

# --- 4. uninstall ------------------------------------------------------------------------------
"$wine_run" msiexec /x "$(winpath "$new")" /qn
check "msiexec /x exits 0" [ $? -eq 0 ]
check "no product is left installed" [ -z "$(installed "$new_code")$(installed "$old_code")" ]
check "the install folder is gone" [ ! -e "$(folder_unix)" ]
dump uninstalled
$regdiff added "$work/before.reg" "$work/uninstalled.reg" --skip Installer |
  grep -ixFf "$work/added.old" >"$work/left.reg"
check "no registry entry of either version is left ($(wc -l <"$work/left.reg") left)" [ ! -s "$work/left.reg" ]
head -n 20 "$work/left.reg"

[ $fail -eq 0 ] && echo "msi upgrade: ok"
exit $fail
