# What the MSI tests share; sourced by them. Needs wine_session and wine_run set.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
regdiff="python3 $here/regdiff.py"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

fail=0
check() {  # DESCRIPTION, then the command; prints ok/FAIL
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

fresh_prefix() {  # WORK WINEARCH: a fresh Wine prefix in WORK, stopped on exit
  # The session copies it from the tree's template prefix (made once with wineboot) and keeps
  # one wineserver running for it until the stop: every step below finds Wine warm.
  export WINE_STATE_DIR=$1/wine
  export WINEPREFIX=$WINE_STATE_DIR/prefix WINEARCH=$2  # for folder_unix
  rm -rf "$1" && mkdir -p "$1"
  "$wine_session" start || exit 1
  trap '"$wine_session" stop >/dev/null 2>&1' EXIT
}

dump() {  # NAME: exports HKCR into $work/NAME.reg
  # reg reads the running server's registry, which every finished step has already changed:
  # nothing has to end first.
  "$wine_run" reg export HKCR "$(winpath "$work/$1.reg")" /y >/dev/null ||
    { echo "FAIL: reg export"; exit 1; }
}

harvested() {  # STAGE NAME KEY: the values of KEY, one a line, in what the harvest tool read from
  # server NAME's DLL for the packages (STAGE/NAME.info): its identities, from the DLL itself
  sed -n "s/^$3=//p" "$1/$2.info" | tr -d '\r'
}

control_of() {  # STAGE NAME: the CLSID of server NAME's control, as harvested
  harvested "$1" "$2" control | cut -d' ' -f2
}

progid_of() {  # STAGE NAME: the version-independent ProgID of server NAME's control, as harvested
  harvested "$1" "$2" class | grep -F "$(control_of "$1" "$2")" | cut -d' ' -f2
}

property() {  # MSI NAME: a value of the MSI's Property table
  msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"
}

installed() {  # PRODUCT_CODE [/reg:32]: the installed product's version, empty when it is not
  # installed (a 32-bit product on 64-bit Windows is listed in the 32-bit registry view)
  "$wine_run" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" \
    /v DisplayVersion "${@:2}" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}

# The installed folder (64-bit Program Files in a 64-bit prefix, for the x64 MSI).
folder_unix() { printf '%s' "$WINEPREFIX/drive_c/Program Files/Fingerprint and Card-Swipe Controls"; }
folder_files() { (cd "$(folder_unix)" 2>/dev/null && ls | LC_ALL=C sort | tr '\n' ' '); }
# What the folder holds after an install (as folder_files lists it): the DLLs, the documents and
# the card reader's support tool, and every path below it.
package_files="CHANGELOG.md LICENSE.txt QuorvaneBiometric.dll Velquist.dll integrators-reference.md reference swipecheck.exe "
package_paths="$package_files reference/QuorvaneBiometric.typelib.md reference/Velquist.typelib.md"
same_dlls() {  # DIST: the installed DLLs are the ones in DIST
  cmp -s "$(folder_unix)/Velquist.dll" "$1/Velquist.dll" &&
    cmp -s "$(folder_unix)/QuorvaneBiometric.dll" "$1/QuorvaneBiometric.dll"
}

create_velquist() {  # [CSCRIPT]: what a script creating the card-swipe control by ProgID prints
  printf '%s\n' 'var v = new ActiveXObject("Velquist.Velquist");' \
    'WScript.Echo("Velquist GetTrack2 [" + v.GetTrack2 + "]");' >"$work/create_velquist.js"
  "$wine_run" "${1:-cscript}" //nologo "$(winpath "$work/create_velquist.js")" 2>&1 | tr -d '\r'
}

uninstall_entry() {  # PRODUCT_CODE: the installed product's Programs and Features values, one
  # "Name=value" a line (REG_DWORD values as 0x...)
  "$wine_run" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *\([A-Za-z]*\) *REG_[A-Z_]* *\(.*\)$/\1=\2/p'
}
