#!/usr/bin/env bash
# The MSI from end to end in a Wine prefix of its own, made fresh for every run:
#   1. msiexec /i /qn installs both DLLs under Program Files and writes registry entries that
#      equal what regsvr32 writes for the same DLLs (module paths aside), and nothing else but
#      the installer's own bookkeeping (HKCR\Installer);
#   2. scripts create both controls by ProgID from the installed files: a card is read through
#      the sound input, and a finger enrolled on the simulated scanner (registered beside them
#      for the test and removed again);
#   3. msiexec /x /qn removes every file and registry entry the install added, and nothing else.
# The tree's own architecture is tested: the x86 MSI in a 32-bit prefix, the x64 MSI in a 64-bit
# one, whose scripts and regsvr32 are 64-bit programs.
# The servers' identities are what the harvest tool read from their DLLs (STAGE/<Name>.info).
# usage: msi_install.sh ARCH WORK WINE_SESSION WINE_RUN DIST SOURCE_DIR SWIPE_PLAY FINGER_SDK_SIM_DLL STAGE
set -u
arch=$1 work=$2 wine_session=$3 wine_run=$4 dist=$5 source_dir=$6 swipe_play=$7 sdk_sim=$8 stage=$9
source "$(dirname "$0")/msi_common.sh"
case "$arch" in
  x86) fresh_prefix "$work" win32; typelib_platform=win32 ;;
  x64) fresh_prefix "$work" win64; typelib_platform=win64 ;;
  *) echo "FAIL: unknown architecture $arch"; exit 1 ;;
esac
prefix=$WINEPREFIX
folder='C:\Program Files\Fingerprint and Card-Swipe Controls'

msi=$(ls "$dist"/Controls-*-"$arch".msi 2>/dev/null | head -n 1)
[ -n "$msi" ] || { echo "FAIL: no MSI in $dist"; exit 1; }
echo "installer: $msi"

files() { (cd "$prefix/drive_c" && find . -path ./windows -prune -o -path ./users -prune -o -print | LC_ALL=C sort); }

# --- install ---------------------------------------------------------------------------------
dump before
files >"$work/files.before"
"$wine_run" msiexec /i "$(winpath "$msi")" /qn
check "msiexec /i exits 0" [ $? -eq 0 ]
dump installed
files >"$work/files.installed"
check "both DLLs and the documents installed, nothing else in the folder ($(folder_files))" \
  [ "$(folder_files)" = "$package_files" ]
for doc in LICENSE.txt CHANGELOG.md docs/integrators-reference.md; do
  check "the installed ${doc##*/} is the one in dist" cmp -s "$(folder_unix)/${doc##*/}" "$dist/$doc"
done
check "the installed DLLs are the signed ones from dist" same_dlls "$dist"
check "the installed swipecheck.exe is the signed one from dist" \
  cmp -s "$(folder_unix)/swipecheck.exe" "$dist/swipecheck.exe"
"$wine_run" "$(folder_unix)/swipecheck.exe" inputs >"$work/swipecheck.out" 2>&1
check "the installed swipecheck lists the sound inputs" grep -q '^Sound inputs:' "$work/swipecheck.out"
# The installed reference's links lead to installed files.
links=$(grep -o '](\([^)#]*\))' "$(folder_unix)/integrators-reference.md" | sed 's/^](\(.*\))$/\1/' | grep -v '://' | sort -u)
check "the installed reference links to files ($(tr '\n' ' ' <<<"$links"))" [ -n "$links" ]
for link in $links; do
  check "the installed reference's link $link resolves" [ -f "$(folder_unix)/$link" ]
done
$regdiff added "$work/before.reg" "$work/installed.reg" --skip Installer >"$work/added.msi"
check "the install wrote registry entries" [ -s "$work/added.msi" ]
for name in Velquist QuorvaneBiometric; do
  control=$(control_of "$stage" $name) progid=$(progid_of "$stage" $name)
  [ -n "$control" ] && [ -n "$progid" ] || { echo "FAIL: $name: no control class in $stage/$name.info"; exit 1; }
  for area in "CLSID\\$control\\InprocServer32" "$progid" "AppID\\$(harvested "$stage" $name appid)"; do
    check "the install wrote $area" grep -qiF "$area" "$work/added.msi"
  done
  for area in "TypeLib\\$(harvested "$stage" $name libid)\\$(harvested "$stage" $name libversion)\\$(harvested "$stage" $name lcid)\\$typelib_platform" \
              $(harvested "$stage" $name interface | cut -d' ' -f2 | sed 's/^/Interface\\/; s/$/\\ProxyStubClsid32/'); do
    check "the install registered $area" grep -qiF "$area" "$work/added.msi"
  done
done
velquist=$(control_of "$stage" Velquist)

# --- the Programs and Features entry ------------------------------------------------------------
code=$(property "$msi" ProductCode)
uninstall_entry "$code" >"$work/entry"
sed 's/^/  /' "$work/entry"
version=$(property "$msi" ProductVersion)
while IFS='|' read -r name expected; do
  check "the entry's $name is $expected" grep -qxF "$name=$expected" "$work/entry"
done <<EOF
DisplayName|Fingerprint and Card-Swipe Controls ($arch)
Publisher|Quorvane
DisplayVersion|$version
NoModify|0x1
InstallLocation|$folder\\
HelpLink|$folder\\integrators-reference.md
URLInfoAbout|$folder\\CHANGELOG.md
EOF
# The icon is kept by Windows Installer with the product's own data, which the entry shows.
icon=$("$wine_run" reg query 'HKCR\Installer\Products' /s 2>/dev/null | tr -d '\r' | sed -n 's/^ *ProductIcon *REG_SZ *//p')
icon_unix=$prefix/drive_c/$(sed 's/^C:.//; s|\\|/|g' <<<"$icon")
check "the product's icon ($icon) is kept, with a 32 x 32 and a 16 x 16 picture" \
  python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", data)
sizes = [data[6 + 16 * i] for i in range(count)]
sys.exit(0 if (reserved, kind, sizes) == (0, 1, [32, 16]) else 1)' "$icon_unix"

# --- a repair puts back a removed DLL and leaves the registration as it was ---------------------
rm -f "$(folder_unix)/Velquist.dll"
"$wine_run" msiexec /i "$(winpath "$msi")" REINSTALL=ALL REINSTALLMODE=amus /qn
check "a repair (REINSTALL=ALL REINSTALLMODE=amus) exits 0" [ $? -eq 0 ]
check "... puts the removed DLL back, the signed one from dist" same_dlls "$dist"
check "... leaves the folder as installed" [ "$(folder_files)" = "$package_files" ]
dump repaired
$regdiff added "$work/before.reg" "$work/repaired.reg" --skip Installer >"$work/added.repaired"
check "... the registry entries as installed" cmp -s "$work/added.msi" "$work/added.repaired"
check "... and the uninstall entry as installed" \
  [ "$(uninstall_entry "$code" | grep -v '^InstallDate=')" = "$(grep -v '^InstallDate=' "$work/entry")" ]

# --- the controls, created by ProgID from the installed files --------------------------------
cat >"$work/create.js" <<EOF
var v = new ActiveXObject("$(progid_of "$stage" Velquist)");
WScript.Echo("Velquist GetTrack2 [" + v.GetTrack2 + "]");
var f = new ActiveXObject("FingerSdkSim.Scanner");
var c = new ActiveXObject("$(progid_of "$stage" QuorvaneBiometric)");
WScript.Echo("MyControl IsEnroll " + c.IsEnroll + " LibraryInstance " + (c.LibraryInstance != 0));
c.Destroy();
EOF
"$wine_run" regsvr32 /s "$(winpath "$sdk_sim")"
check "the simulated scanner registers beside the installed controls" [ $? -eq 0 ]
dump with_sim
out=$("$wine_run" cscript //nologo "$(winpath "$work/create.js")" 2>&1 | tr -d '\r')
printf '%s\n' "$out"
check "a script creates both controls by ProgID" \
  grep -qx 'MyControl IsEnroll 0 LibraryInstance true' <<<"$out"
check "the card-swipe control answers" grep -qx 'Velquist GetTrack2 \[\]' <<<"$out"

# Which DLL the classes load: the installed one.
loaded=$("$wine_run" reg query "HKCR\\CLSID\\$velquist\\InprocServer32" /ve | tr -d '\r')
check "Velquist's class loads the installed DLL" grep -qiF "$folder\\Velquist.dll" <<<"$loaded"

# A finger enrolled through the installed fingerprint control, the simulated scanner playing
# the SDK: every touch publishes an image and a template and runs an enrollment step.
out=$("$wine_run" cscript //nologo "$(winpath "$source_dir/scripts/host/touch_finger.js")" 4 2>&1 | tr -d '\r')
printf '%s\n' "$out" | grep -E '^(control|touch|  IsEnroll|  ImageCode|  ExtractCode)'
check "the enrollment starts (IsEnroll 0)" grep -qx 'control created; enrollment started (IsEnroll 0)' <<<"$out"
check "every touch published an image and a template" \
  [ "$(grep -cE '^  (ImageCode   |ExtractCode )[0-9]+ characters' <<<"$out")" -eq 8 ]
check "every touch ran one enrollment step on the SDK" \
  [ "$(grep -cE '^  SDK call    EnrollFromImage\(' <<<"$out")" -eq 4 ]

# A card read through the installed card-swipe control and the sound input.
if [ -n "${PULSE_SERVER:-}" ]; then
  card=";4111111111111111=2512101?"
  "$source_dir/tests/velquist/card_read.sh" "$wine_run" "$swipe_play" \
    "$(winpath "$source_dir/scripts/host/read_card.js")" "$card" --period 20 >"$work/card.out" 2>&1
  status=$?
  grep -E '^(Track 2|Decoded)' "$work/card.out"
  check "a card is read through the installed control" [ $status -eq 0 ]
else
  echo "FAIL: no sound server for the card read (PULSE_SERVER unset)"
  fail=1
fi

"$wine_run" regsvr32 /s /u "$(winpath "$sdk_sim")"
dump before_uninstall
files >"$work/files.before_uninstall"

# --- uninstall ---------------------------------------------------------------------------------
"$wine_run" msiexec /x "$(winpath "$msi")" /qn
check "msiexec /x exits 0" [ $? -eq 0 ]
dump uninstalled
files >"$work/files.uninstalled"
check "the install folder is gone" [ ! -e "$(folder_unix)" ]
# What stays is what the scripts made (the image files), and nothing of the installer.
LC_ALL=C comm -13 "$work/files.before" "$work/files.uninstalled" >"$work/files.left"
check "no installed file is left (left: $(tr '\n' ' ' <"$work/files.left"))" \
  bash -c "! grep -qi 'Fingerprint and Card-Swipe Controls' '$work/files.left'"
LC_ALL=C comm -23 "$work/files.before_uninstall" "$work/files.uninstalled" | tr '\n' '|' >"$work/files.removed"
check "the uninstall removes the install's folder and files and nothing else ($(cat "$work/files.removed"))" \
  [ "$(cat "$work/files.removed")" = "$(cd "$work" && LC_ALL=C sort <<<"./Program Files/Fingerprint and Card-Swipe Controls
$(printf './Program Files/Fingerprint and Card-Swipe Controls/%s\n' $package_paths)" | tr '\n' '|')" ]
check "the finger images the scripts made are left on purpose (C:\\FingerImage)" \
  [ -s "$prefix/drive_c/FingerImage/FingerImage.bmp" -a -s "$prefix/drive_c/FingerImage/FingerImage.jpg" ]
# Every entry the install added is removed ...
# (the repair's own bookkeeping, a second source of the package, counts as the install's)
{ $regdiff added "$work/before.reg" "$work/installed.reg"
  $regdiff added "$work/before.reg" "$work/repaired.reg"; } >"$work/added.all"
# (the scripts' host registers its own type library on its first run: not the install's)
$regdiff added "$work/before.reg" "$work/uninstalled.reg" --skip Installer |
  grep -ixFf "$work/added.msi" >"$work/left.reg"
check "the uninstall leaves no entry of the install ($(wc -l <"$work/left.reg") left)" [ ! -s "$work/left.reg" ]
head -n 20 "$work/left.reg"
# ... and nothing else: the entries present just before it, less the install's, are all there.
$regdiff removed "$work/before_uninstall.reg" "$work/uninstalled.reg" >"$work/removed.reg"
extra=$(grep -vixFf "$work/added.all" "$work/removed.reg")
check "the uninstall removes nothing it did not add" [ -z "$extra" ]
[ -z "$extra" ] || printf '  removed as well: %s\n' "$extra" | head -n 20

# --- the same DLLs registered by regsvr32 write the same entries --------------------------------
dump before_regsvr32
for dll in Velquist QuorvaneBiometric; do
  "$wine_run" regsvr32 /s "$(winpath "$dist/$dll.dll")"
  check "regsvr32 $dll.dll" [ $? -eq 0 ]
done
dump regsvr32
$regdiff added "$work/before_regsvr32.reg" "$work/regsvr32.reg" >"$work/added.regsvr32"
$regdiff same "$work/added.msi" "$work/added.regsvr32" \
  --module "$folder\\Velquist.dll" "$folder\\QuorvaneBiometric.dll" \
           "$(winpath "$dist/Velquist.dll")" "$(winpath "$dist/QuorvaneBiometric.dll")"
status=$?
check "the install's registry entries equal regsvr32's ($(wc -l <"$work/added.msi") entries)" [ $status -eq 0 ]
for dll in Velquist QuorvaneBiometric; do
  "$wine_run" regsvr32 /s /u "$(winpath "$dist/$dll.dll")"
done

[ $fail -eq 0 ] && echo "msi install: ok"
exit $fail
