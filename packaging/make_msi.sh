#!/usr/bin/env bash
# Builds the installer of both controls from the signed DLLs and the harvested registry data.
# usage: make_msi.sh OUT_MSI VERSION ARCH DLL_DIR STAGE
#   VERSION  the product version (a.b.c.d)
#   ARCH     x86 or x64
#   DLL_DIR  the folder holding Velquist.dll and QuorvaneBiometric.dll, LICENSE.txt, CHANGELOG.md
#            and docs/integrators-reference.md
#   STAGE    the folder holding Velquist.wxi and QuorvaneBiometric.wxi (the harvest tool's); the
#            icon of the Programs and Features entry is made there
# Each architecture has an upgrade code of its own, never changed: a version replaces an older
# one of its architecture, and the x86 and x64 controls install side by side on 64-bit Windows.
# The product code is made from the upgrade code, the version and the architecture, so that
# every version has its own and the same version is always built with the same one. The
# installer is not signed here.
set -euo pipefail
out=$1 version=$2 arch=$3 dll_dir=$4 stage=$5
here=$(cd "$(dirname "$0")" && pwd)
template=$here/templates/Controls.wxs

case "$arch" in
  x86) upgrade_code=615671FA-2B88-4E1F-A3FE-E295F314A3F9 program_files=ProgramFilesFolder win64=no
       other_arch=x64 other_win64=yes ;;
  x64) upgrade_code=0C0DFB67-4E41-4198-9C6A-4931BB01E104 program_files=ProgramFiles64Folder win64=yes
       other_arch=x86 other_win64=no ;;
  *) echo "make_msi: unknown architecture $arch" >&2; exit 2 ;;
esac

product_code=$(python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
  "$upgrade_code" "$version/$arch")
echo "make_msi: $(basename "$out"): version $version, $arch, product code {$product_code}"
# wixl finds the files by name in the folder it runs in (the icon by a path relative to it).
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
stage=$(cd "$stage" && pwd)
# --- Site lock policy: wixl takes the custom action's script relative to the folder it runs in.
# The policy's key and value are the setting's declaration (winbase/settings.def); the note of
# what an installation wrote is kept under the product's own key.
site_policy_script=$(realpath --relative-to="$dll_dir" "$here/templates/site_policy.js")
setting() { python3 "$here/settings.py" "$here/../winbase/settings.def" get AllowedSites "$1"; }
policy_key=$(setting key) policy_value=$(setting name)
record_key='SOFTWARE\Fingerprint and Card-Swipe Controls'
# --- end of the site lock policy's part
python3 "$here/make_icon.py" "$here/../resources/velquist/toolbox.bmp" \
  "$here/../resources/fingerprint/toolbox.bmp" "$stage/Controls.ico"
icon=$(realpath --relative-to="$dll_dir" "$stage/Controls.ico")
(cd "$dll_dir" && wixl -a "$arch" -I "$stage" -o "$out" \
  -D ProductCode="$product_code" -D UpgradeCode="$upgrade_code" -D Version="$version" -D Arch="$arch" \
  -D ProgramFilesFolder="$program_files" -D Win64="$win64" -D IconFile="$icon" \
  -D SitePolicyScript="$site_policy_script" -D PolicyKey="$policy_key" \
  -D PolicyValue="$policy_value" -D RecordKey="$record_key" -D OtherArch="$other_arch" \
  -D OtherWin64="$other_win64" "$template")

# --- Site lock policy: what wixl cannot write. The value's component installs when the custom
# action writes a policy (and is enabled at a removal, so that a value it deletes goes);
# ALLOWEDSITES secure (passed on to a per-machine installation).
queries=(-q "UPDATE \`Component\` SET \`Condition\` = 'SITEPOLICY_WRITE OR REMOVE~=\"ALL\"' WHERE \`Component\` = 'SitePolicy'")
secure=$(msiinfo export "$out" Property | tr -d '\r' | sed -n 's/^SecureCustomProperties\t//p')
if [ -n "$secure" ]; then
  queries+=(-q "UPDATE \`Property\` SET \`Value\` = '$secure;ALLOWEDSITES' WHERE \`Property\` = 'SecureCustomProperties'")
else
  queries+=(-q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('SecureCustomProperties', 'ALLOWEDSITES')")
fi
msibuild "$out" "${queries[@]}"
# --- end of the site lock policy's part
