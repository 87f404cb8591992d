#!/usr/bin/env bash
# One 64-bit prefix, both builds of the servers: the 64-bit DLLs registered by the 64-bit
# regsvr32, the 32-bit ones by the 32-bit regsvr32 (syswow64). Same class identifiers, ProgIDs
# and type libraries in both; each architecture's registry view must name its own DLL, and a
# 64-bit and a 32-bit cscript must each create and drive its own controls. Removing the 32-bit
# registration must leave the 64-bit view's classes and type libraries in place. The 64-bit registration is the tree's own (its fixtures made it) and
# is written again at the end whatever happened.
# The servers' identities are read from the 64-bit DLLs by the tree's harvest tool.
# usage: two_views.sh WINE_RUN SCRIPT_WINPATH WIN32_BUILD_DIR HARVEST \
#                     SIM64 VELQUIST64 QUORVANE64   (the 64-bit servers of this tree)
set -u
wine_run=$1 script=$2 win32_dir=$3 harvest=$4
shift 4
servers64=("$@")
servers32=("$win32_dir/fingersim/server/FingerSdkSim.dll" "$win32_dir/swipe/Velquist.dll"
           "$win32_dir/fingerprint/QuorvaneBiometric.dll")
for f in "${servers32[@]}"; do
  if [ ! -f "$f" ]; then
    echo "SKIPPED: no 32-bit build at $win32_dir ($f missing); build the win32 preset first" \
         "or configure this tree with -DCONTROLS_WIN32_BUILD_DIR=<its build folder>"
    exit 77
  fi
done

winpath() { printf 'Z:%s' "${1//\//\\}"; }
regsvr32_64=regsvr32
regsvr32_32='C:\windows\syswow64\regsvr32.exe'
cscript_64=cscript
cscript_32='C:\windows\syswow64\cscript.exe'
identity() {  # DLL KEY: what the harvest tool reads from DLL (its "info": KEY=value lines)
  local info
  info=$(mktemp) || exit 1
  "$wine_run" "$harvest" info "$(winpath "$1")" "$(winpath "$info")" >/dev/null || exit 1
  sed -n "s/^$2=//p" "$info" | tr -d '\r'
  rm -f "$info"
}
velquist_clsid=$(identity "${servers64[1]}" control | cut -d' ' -f2)
velquist_libid=$(identity "${servers64[1]}" libid)
velquist_lcid=$(identity "${servers64[1]}" lcid)
velquist_libversion=$(identity "${servers64[1]}" libversion)
quorvane_clsid=$(identity "${servers64[2]}" control | cut -d' ' -f2)
quorvane_libid=$(identity "${servers64[2]}" libid)
quorvane_lcid=$(identity "${servers64[2]}" lcid)
quorvane_libversion=$(identity "${servers64[2]}" libversion)
for v in velquist_clsid velquist_libid velquist_lcid velquist_libversion quorvane_clsid quorvane_libid \
         quorvane_lcid quorvane_libversion; do
  [ -n "${!v}" ] || { echo "FAILED: the harvest tool read no $v"; exit 1; }
done

fail=0
check() {  # what, got, expected
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: got [$2], expected [$3]"
    fail=1
  fi
}
register() {  # regsvr32, switches, servers...
  local tool=$1 switches=$2 dll
  shift 2
  for dll in "$@"; do
    "$wine_run" "$tool" /s $switches "$(winpath "$dll")" ||
      { echo "FAILED: $tool $switches $dll"; fail=1; }
  done
}
default_value() {  # key, view (64 or 32): the key's default value, empty when it is absent
  "$wine_run" reg query "$1" /ve "/reg:$2" 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p'
}
controls() {  # cscript: the script's lines
  "$wine_run" "$1" //nologo "$script" | tr -d '\r'
}
restore() { register "$regsvr32_64" "" "${servers64[@]}"; }
trap restore EXIT

vel64=$(winpath "${servers64[1]}") fp64=$(winpath "${servers64[2]}")
vel32=$(winpath "${servers32[1]}") fp32=$(winpath "${servers32[2]}")

echo "--- both builds registered, each by the regsvr32 of its architecture"
register "$regsvr32_64" "" "${servers64[@]}"
register "$regsvr32_32" "" "${servers32[@]}"
check "64-bit view: Velquist server" \
  "$(default_value "HKCR\\CLSID\\$velquist_clsid\\InprocServer32" 64)" "$vel64"
check "32-bit view: Velquist server" \
  "$(default_value "HKCR\\CLSID\\$velquist_clsid\\InprocServer32" 32)" "$vel32"
check "64-bit view: fingerprint server" \
  "$(default_value "HKCR\\CLSID\\$quorvane_clsid\\InprocServer32" 64)" "$fp64"
check "32-bit view: fingerprint server" \
  "$(default_value "HKCR\\CLSID\\$quorvane_clsid\\InprocServer32" 32)" "$fp32"
check "Velquist type library, win64" \
  "$(default_value "HKCR\\TypeLib\\$velquist_libid\\$velquist_libversion\\$velquist_lcid\\win64" 64)" "$vel64"
check "Velquist type library, win32" \
  "$(default_value "HKCR\\TypeLib\\$velquist_libid\\$velquist_libversion\\$velquist_lcid\\win32" 32)" "$vel32"
check "fingerprint type library, win64" \
  "$(default_value "HKCR\\TypeLib\\$quorvane_libid\\$quorvane_libversion\\$quorvane_lcid\\win64" 64)" "$fp64"
check "fingerprint type library, win32" \
  "$(default_value "HKCR\\TypeLib\\$quorvane_libid\\$quorvane_libversion\\$quorvane_lcid\\win32" 32)" "$fp32"

out64=$(controls "$cscript_64")
out32=$(controls "$cscript_32")
printf '64-bit cscript:\n%s\n32-bit cscript:\n%s\n' "$out64" "$out32"
check "64-bit host" "$(grep '^arch ' <<<"$out64")" "arch AMD64"
check "32-bit host" "$(grep '^arch ' <<<"$out32")" "arch x86"
for out in "$out64" "$out32"; do
  check "card-swipe control created and read" "$(grep '^velquist ' <<<"$out")" "velquist ok []"
  grep -qE '^fingerprint ok -?[1-9][0-9]*$' <<<"$out" && echo "ok: fingerprint control created" ||
    { echo "FAILED: fingerprint control: $(grep '^fingerprint ' <<<"$out")"; fail=1; }
done
# Each host loaded its own module: the two numbers are the two modules' addresses.
instance64=$(sed -n 's/^fingerprint ok //p' <<<"$out64")
instance32=$(sed -n 's/^fingerprint ok //p' <<<"$out32")
[ "$instance64" != "$instance32" ] && echo "ok: two fingerprint modules" ||
  { echo "FAILED: both hosts report module $instance64"; fail=1; }

echo "--- the 32-bit registration removed by the 32-bit regsvr32"
register "$regsvr32_32" /u "${servers32[@]}"
check "32-bit view: Velquist gone" \
  "$(default_value "HKCR\\CLSID\\$velquist_clsid\\InprocServer32" 32)" ""
check "64-bit view: Velquist kept" \
  "$(default_value "HKCR\\CLSID\\$velquist_clsid\\InprocServer32" 64)" "$vel64"
check "64-bit view: fingerprint server kept" \
  "$(default_value "HKCR\\CLSID\\$quorvane_clsid\\InprocServer32" 64)" "$fp64"
check "Velquist type library, win64 kept" \
  "$(default_value "HKCR\\TypeLib\\$velquist_libid\\$velquist_libversion\\$velquist_lcid\\win64" 64)" "$vel64"
# The ProgID and AppID keys are shared by both views (only CLSID and Interface are redirected,
# as on Windows), so the 32-bit removal took the ProgIDs from the 64-bit hosts as well; the
# 64-bit registration, written again, gives them back. Said here, not judged.
echo "info: after the 32-bit removal the ProgID Velquist.Velquist names" \
     "[$(default_value 'HKCR\Velquist.Velquist\CLSID' 64)] in the 64-bit view"

echo "--- the 64-bit registration written again"
register "$regsvr32_64" "" "${servers64[@]}"
# No 32-bit host from here on: with the class in the 64-bit view only, Wine's COM serves a
# 32-bit client through a 64-bit surrogate process, which outlives the script.
out64=$(controls "$cscript_64")
printf '64-bit cscript:\n%s\n' "$out64"
check "64-bit host creates the card-swipe control" "$(grep '^velquist ' <<<"$out64")" "velquist ok []"
check "64-bit host creates the fingerprint control" "$(grep -c '^fingerprint ok ' <<<"$out64")" 1
exit $fail
