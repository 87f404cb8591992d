#!/usr/bin/env bash
# The previous release's (1.0.0.1) installer script with its templates, as that release made its
# MSI, kept for the tests of upgrades from it. Changed only where it finds the icon's maker and
# the bitmaps (the source tree's). Not part of the packaging.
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
  x86) upgrade_code=615671FA-2B88-4E1F-A3FE-E295F314A3F9 program_files=ProgramFilesFolder win64=no ;;
  x64) upgrade_code=0C0DFB67-4E41-4198-9C6A-4931BB01E104 program_files=ProgramFiles64Folder win64=yes ;;
  *) echo "make_msi: unknown architecture $arch" >&2; exit 2 ;;
esac

product_code=$(python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
  "$upgrade_code" "$version/$arch")
echo "make_msi: $(basename "$out"): version $version, $arch, product code {$product_code}"
# wixl finds the files by name in the folder it runs in (the icon by a path relative to it).
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
stage=$(cd "$stage" && pwd)
# --- Site lock policy: wixl takes the custom action's script relative to the folder it runs in.
site_policy_script=$(realpath --relative-to="$dll_dir" "$here/templates/site_policy.js")
# --- end of the site lock policy's part
source_dir=$(cd "$here/../../.." && pwd)
python3 "$source_dir/packaging/make_icon.py" "$source_dir/resources/velquist/toolbox.bmp" \
  "$source_dir/resources/fingerprint/toolbox.bmp" "$stage/Controls.ico"
icon=$(realpath --relative-to="$dll_dir" "$stage/Controls.ico")
(cd "$dll_dir" && wixl -a "$arch" -I "$stage" -o "$out" \
  -D ProductCode="$product_code" -D UpgradeCode="$upgrade_code" -D Version="$version" -D Arch="$arch" \
  -D ProgramFilesFolder="$program_files" -D Win64="$win64" -D IconFile="$icon" \
  -D SitePolicyScript="$site_policy_script" "$template")

# --- Site lock policy: what wixl cannot write. The policy's components install only with
# ALLOWEDSITES (and are enabled at a removal, so that they go with the product), they delete the
# policy's key when they go ("-"), and the property is secure (passed on to a per-machine
# installation).
policy_key='SOFTWARE\Policies\Fingerprint and Card-Swipe Controls'
queries=(-q "UPDATE \`Component\` SET \`Condition\` = 'ALLOWEDSITES OR REMOVE~=\"ALL\"' WHERE \`Component\` = 'SitePolicy32' OR \`Component\` = 'SitePolicy64'")
for component in $(msiinfo export "$out" Component | tr -d '\r' | cut -f1 | grep '^SitePolicy'); do
  queries+=(-q "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`) VALUES ('PolicyKey.$component', 2, '$policy_key', '-', '$component')")
done
secure=$(msiinfo export "$out" Property | tr -d '\r' | sed -n 's/^SecureCustomProperties\t//p')
if [ -n "$secure" ]; then
  queries+=(-q "UPDATE \`Property\` SET \`Value\` = '$secure;ALLOWEDSITES' WHERE \`Property\` = 'SecureCustomProperties'")
else
  queries+=(-q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('SecureCustomProperties', 'ALLOWEDSITES')")
fi
msibuild "$out" "${queries[@]}"
# --- end of the site lock policy's part
