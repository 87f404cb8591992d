#!/usr/bin/env bash
# Packages the two servers as integrators install them, into OUT:
#   <DLL>s signed, Controls-<version>-<arch>.msi (signed), for x86 <Name>.cab (signed, DLL + INF),
#   <Name>.inf and <Name>.html (the INF inside the cabinet and a sample page), docs/: the
#   integrator's reference and each type library's members as the harvest tool reads them, and
#   PolicyDefinitions/: the Group Policy templates (ADMX, en-US ADML).
#
# usage: make_dist.sh OUT WORK ARCH WINE_SESSION WINE_RUN HARVEST_EXE SOURCE_DIR \
#                     NAME DLL [NAME DLL ...] [TOOL.exe EXE ...]
#
# A NAME ending in .exe is a program shipped beside the DLLs (signed, into OUT and the MSI).
#
# WORK holds what is made on the way (a Wine prefix for the harvest tool, the test CA). ARCH is
# x86 or x64. Each server's registry values (its identities included), version and control
# identifier are read from the built DLL by the harvest tool.
#
# Signing: see signing.sh for the variables (CONTROLS_SIGN_CERT, CONTROLS_SIGN_KEY,
# CONTROLS_SIGN_TIMESTAMP_URL, ...). Without a certificate a throw-away test CA and code-signing
# certificate are made in WORK/test-ca. The certificate is checked before anything is made.
set -euo pipefail

out=$1 work=$2 arch=$3 wine_session=$4 wine_run=$5 harvest=$6 source_dir=$7
shift 7
templates=$source_dir/packaging/templates

# Cabinets and sample pages are made for x86 only: pages load controls into the browser's
# process, 32-bit where browsers host controls by default, and no 64-bit browser could check a
# 64-bit cabinet's INF here. The x64 packages are the signed DLLs and the MSI.
case "$arch" in
  x86) cabinets=yes ;;
  x64) cabinets=no ;;
  *) echo "make_dist: unknown architecture $arch" >&2; exit 2 ;;
esac

say() { echo "make_dist: $*"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# No packages of an earlier run stay to be taken for this one's, whether it succeeds or not.
rm -rf "$out"

# The signing certificate, checked before anything is made (signing.sh).
source "$source_dir/packaging/signing.sh"
signing_certificate "$work"

mkdir -p "$out/docs/reference" "$work/stage"
# The reference with its settings table, and the Group Policy templates, made from the settings'
# declarations (settings.py). The templates are for administrators' central store or a PC's
# PolicyDefinitions folder; neither installer installs them.
settings="python3 $source_dir/packaging/settings.py $source_dir/winbase/settings.def"
$settings reference "$source_dir/docs/integrators-reference.md" >"$out/docs/integrators-reference.md"
$settings admx "$out/PolicyDefinitions"
cp "$source_dir/LICENSE.txt" "$source_dir/CHANGELOG.md" "$out/"

# --- read the servers --------------------------------------------------------------------------
# The harvest tool runs in a Wine prefix of its own, never the test prefix.
export WINE_STATE_DIR=$work/wine
"$wine_session" start >/dev/null
trap '"$wine_session" stop >/dev/null 2>&1 || true' EXIT

declare -A version_of
while [ $# -gt 0 ]; do
  name=$1 dll=$2
  shift 2
  if [[ $name == *.exe ]]; then
    say "$name: signing a copy of $dll"
    sign "$dll" "$out/$name" "${name%.exe}"
    continue
  fi

  say "$name: signing a copy of $dll"
  sign "$dll" "$out/$name.dll" "$(basename "$dll" .dll)"

  "$wine_run" "$harvest" registry "$(winpath "$out/$name.dll")" INSTALLDIR "$name.dll" \
    "$(winpath "$work/stage/$name.wxi")"
  "$wine_run" "$harvest" interfaces "$(winpath "$out/$name.dll")" "$(winpath "$work/stage/$name.interfaces.wxi")"
  "$wine_run" "$harvest" info "$(winpath "$out/$name.dll")" "$(winpath "$work/stage/$name.info")"
  "$wine_run" "$harvest" reference "$(winpath "$out/$name.dll")" "$(winpath "$out/docs/reference/$name.typelib.md")"
  version=$(sed -n 's/^version=//p' "$work/stage/$name.info" | tr -d '\r')
  clsid=$(sed -n 's/^control=[^ ]* //p' "$work/stage/$name.info" | tr -d '\r')
  [ -n "$version" ] && [ "$(wc -l <<<"$clsid")" -eq 1 ] && [ -n "$clsid" ] ||
    { echo "make_dist: $name: no version or not exactly one control class" >&2; exit 1; }
  version_of[$name]=$version
  commas=${version//./,}
  say "$name: version $version, control $clsid"

  # --- cabinet with its INF, and the sample page -----------------------------------------------
  if [ "$cabinets" = yes ]; then
    fill() {
      sed -e "s/@NAME@/$name/g" -e "s/@CLSID@/$clsid/g" -e "s/@CLSID_BARE@/${clsid//[\{\}]/}/g" \
          -e "s/@VERSION_COMMAS@/$commas/g" "$1"
    }
    # The INF's "; @NOTES@" line becomes the control's notes (<Name>.inf-notes), when it has any.
    fill "$templates/control.inf" | sed -e "/^; @NOTES@\$/{r $templates/$name.inf-notes" -e 'd}' |
      sed 's/$/\r/' >"$out/$name.inf"
    fill "$templates/$name.html" >"$out/$name.html"
    rm -rf "$work/stage/cab-$name" && mkdir -p "$work/stage/cab-$name"
    cp "$out/$name.dll" "$out/$name.inf" "$work/stage/cab-$name/"
    (cd "$work/stage/cab-$name" && gcab -c -n "$work/stage/$name.cab" "$name.dll" "$name.inf")
    sign "$work/stage/$name.cab" "$out/$name.cab" "$name"
  fi
done

# --- the installer -----------------------------------------------------------------------------
# The package's version is the servers' version, the changelog's newest release; it must replace
# the release before it (check_version.sh).
version=$(printf '%s\n' "${version_of[@]}" | sort -u)
releases=$(sed -n 's/^## \([0-9]*\.[0-9]*\.[0-9]*\.[0-9]*\)$/\1/p' "$source_dir/CHANGELOG.md")
[ "$version" = "$(head -n 1 <<<"$releases")" ] ||
  { echo "make_dist: the DLLs' versions ($(tr '\n' ' ' <<<"$version")) are not the changelog's newest release $(head -n 1 <<<"$releases")" >&2; exit 1; }
"$source_dir/packaging/check_version.sh" "$version" "$(sed -n 2p <<<"$releases")"
say "version $version, after $(sed -n 2p <<<"$releases")"
msi=Controls-$version-$arch.msi
"$source_dir/packaging/make_msi.sh" "$work/stage/$msi" "$version" "$arch" "$out" "$work/stage"
sign "$work/stage/$msi" "$out/$msi" "Fingerprint and Card-Swipe Controls"
say "done: $(cd "$out" && ls | tr '\n' ' ')"
