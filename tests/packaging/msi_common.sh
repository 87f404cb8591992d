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

fresh_prefix() {  # WORK WINEARCH: a Wine prefix made fresh in WORK, stopped on exit
  export WINE_STATE_DIR=$1/wine
  export WINEPREFIX=$WINE_STATE_DIR/prefix WINEARCH=$2  # for wineserver -w in dump
  rm -rf "$1" && mkdir -p "$1"
  "$wine_session" start || exit 1
  trap '"$wine_session" stop >/dev/null 2>&1' EXIT
}

dump() {  # NAME: exports HKCR into $work/NAME.reg
  wineserver -w
  "$wine_run" reg export HKCR "$(winpath "$work/$1.reg")" /y >/dev/null ||
    { echo "FAIL: reg export"; exit 1; }
}

property() {  # MSI NAME: a value of the MSI's Property table
  msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"
}

installed() {  # PRODUCT_CODE [/reg:32]: the installed product's version, empty when it is not
  # installed (a 32-bit product on 64-bit Windows is listed in the 32-bit registry view)
  "$wine_run" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" \
    /v DisplayVersion "${@:2}" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
