#!/usr/bin/env bash
# The x86 and x64 MSIs on one 64-bit machine: they never replace each other, each architecture's
# hosts create their own controls, and removing one leaves the other working.
# In a fresh 64-bit Wine prefix:
#   1. an older x86 version (0.9.0.0, made by make_msi.sh from the 32-bit packages) installs;
#   2. the x64 MSI installs beside it and leaves it installed (a shared upgrade code would
#      have removed it as an older version);
#   3. a 64-bit and a 32-bit script each create the card-swipe control, from its own DLL;
#   4. removing the x86 product leaves the 64-bit classes and type libraries in place and the
#      64-bit script working, and the interfaces' keys in the 32-bit view, which both write
#      through one shared component; removing the x64 product then leaves no class or
#      interface of either;
#   5. the site lock's policy, one key for both views: the x64 product installed with
#      ALLOWEDSITES keeps its lock when the x86 product (installed without a list, or with the
#      same list) is removed; removing the x64 product then removes it.
# usage: msi_side_by_side.sh WORK WINE_SESSION WINE_RUN DIST64 WIN32_BUILD_DIR SOURCE_DIR
#   WIN32_BUILD_DIR: the win32 tree, whose packaging made dist/ and packaging/stage/
set -u
work=$1 wine_session=$2 wine_run=$3 dist64=$4 win32_dir=$5 source_dir=$6
source "$(dirname "$0")/msi_common.sh"
dist32=$win32_dir/dist stage32=$win32_dir/packaging/stage
if [ ! -f "$stage32/Velquist.wxi" ] || ! ls "$dist32"/Controls-*-x86.msi >/dev/null 2>&1; then
  echo "SKIPPED: no 32-bit packages in $win32_dir; run the win32 tree's packaging tests first"
  exit 77
fi
fresh_prefix "$work" win64

x64=$(ls "$dist64"/Controls-*-x64.msi | head -n 1)
old32=$work/Controls-0.9.0.0-x86.msi
"$source_dir/packaging/make_msi.sh" "$old32" 0.9.0.0 x86 "$dist32" "$stage32" || exit 1
code32=$(property "$old32" ProductCode) code64=$(property "$x64" ProductCode)
version64=$(property "$x64" ProductVersion)

# The card-swipe server's identities, as the harvest read them from the 32-bit DLL (both
# architectures have the same).
velquist=$(control_of "$stage32" Velquist) libid=$(harvested "$stage32" Velquist libid)
lcid=$(harvested "$stage32" Velquist lcid) libversion=$(harvested "$stage32" Velquist libversion)
ivelquist=$(harvested "$stage32" Velquist interface | awk '$1 == "IVelquist" {print $2}')
server() {  # VIEW (64 or 32): the card-swipe class's DLL in that registry view
  "$wine_run" reg query "HKCR\\CLSID\\$velquist\\InprocServer32" /ve "/reg:$1" 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
interface32() {  # IVelquist's proxy in the 32-bit registry view
  "$wine_run" reg query "HKCR\\Interface\\$ivelquist\\ProxyStubClsid32" \
    /ve /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
cscript64=cscript cscript32='C:\windows\syswow64\cscript.exe'

# Both installers hold the same component for the interfaces' keys in the 32-bit view.
shared() {  # MSI: its components *.Interfaces32 (name, code, attributes, key path) and values
  msiinfo export "$1" Component | tr -d '\r' | awk -F'\t' '$1 ~ /Interfaces32$/ {print $1, $2, $4, $6}'
  msiinfo export "$1" Registry | tr -d '\r' | awk -F'\t' '$6 ~ /Interfaces32$/' | sort
}
shared64=$(shared "$x64") shared32=$(shared "$old32")
check "the x86 and x64 MSIs hold the same 32-bit interfaces components" \
  [ -n "$shared64" -a "$shared64" = "$shared32" ]

# --- 1.-2. both installed --------------------------------------------------------------------
"$wine_run" msiexec /i "$(winpath "$old32")" /qn
check "the older x86 MSI installs" [ $? -eq 0 ]
lock=https://intranet.example
policy() {  # the AllowedSites value's strings, as reg prints them in VIEW (64 or 32)
  "$wine_run" reg query 'HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls' /v AllowedSites \
    "/reg:$1" 2>/dev/null | tr -d '\r' | sed -n 's/^ *AllowedSites *REG_MULTI_SZ *//p'
}
"$wine_run" msiexec /i "$(winpath "$x64")" /qn ALLOWEDSITES=$lock
check "the x64 MSI installs beside it, locked to a site" [ $? -eq 0 ]
check "both views read the lock" [ "$(policy 64)" = $lock -a "$(policy 32)" = $lock ]
check "the x86 product stays installed" [ "$(installed "$code32" /reg:32)" = 0.9.0.0 ]
check "the x64 product is installed" [ "$(installed "$code64")" = "$version64" ]

# --- 3. each architecture's hosts ------------------------------------------------------------
check "the 64-bit view names the 64-bit DLL ($(server 64))" \
  [ "$(server 64)" = 'C:\Program Files\Fingerprint and Card-Swipe Controls\Velquist.dll' ]
check "the 32-bit view names the 32-bit DLL ($(server 32))" \
  [ "$(server 32)" = 'C:\Program Files (x86)\Fingerprint and Card-Swipe Controls\Velquist.dll' ]
check "a 64-bit script creates the control" [ "$(create_velquist "$cscript64")" = "Velquist GetTrack2 []" ]
check "a 32-bit script creates the control" [ "$(create_velquist "$cscript32")" = "Velquist GetTrack2 []" ]
check "the 32-bit view has the interfaces" [ -n "$(interface32)" ]

# --- 4. one removed, then the other ----------------------------------------------------------
"$wine_run" msiexec /x "$(winpath "$old32")" /qn
check "the x86 product uninstalls" [ $? -eq 0 ]
check "the x86 product is gone" [ -z "$(installed "$code32" /reg:32)" ]
check "the x64 product stays installed" [ "$(installed "$code64")" = "$version64" ]
check "the 64-bit class stays registered" [ -n "$(server 64)" ]
"$wine_run" reg query "HKCR\\TypeLib\\$libid\\$libversion\\$lcid\\win64" /ve >/dev/null 2>&1
check "the 64-bit type library stays registered" [ $? -eq 0 ]
check "a 64-bit script still creates the control" [ "$(create_velquist "$cscript64")" = "Velquist GetTrack2 []" ]
check "the 32-bit view keeps the interfaces the x64 MSI wrote too" [ -n "$(interface32)" ]
check "the x64 product's lock stays ($(policy 64))" [ "$(policy 64)" = $lock ]
"$wine_run" msiexec /x "$(winpath "$x64")" /qn
check "the x64 product uninstalls" [ $? -eq 0 ]
check "no class is left in either view" [ -z "$(server 64)$(server 32)" ]
check "no interface is left in the 32-bit view" [ -z "$(interface32)" ]
check "the lock it wrote goes with it" [ -z "$(policy 64)" ]

# --- 5. both locked to the same site: the x86 removal leaves the x64 product's lock ----------
"$wine_run" msiexec /i "$(winpath "$x64")" /qn ALLOWEDSITES=$lock &&
  "$wine_run" msiexec /i "$(winpath "$old32")" /qn ALLOWEDSITES=$lock
check "both install with the same list" [ $? -eq 0 ]
"$wine_run" msiexec /x "$(winpath "$old32")" /qn
check "the x86 product uninstalls, and the lock stays ($(policy 64))" [ "$(policy 64)" = $lock ]
"$wine_run" msiexec /x "$(winpath "$x64")" /qn
check "the x64 product uninstalls, and the lock goes ($(policy 64))" [ -z "$(policy 64)" ]

[ $fail -eq 0 ] && echo "msi side by side: ok"
exit $fail
