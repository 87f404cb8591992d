#!/usr/bin/env bash
# The examples of the integrator's reference (docs/examples/), run as written under Wine, in a
# 32-bit prefix made fresh for the run, from a folder holding the x86 packages:
#   1. register.cmd as written, started from another folder (as "Run as administrator" starts
#      it in System32): it registers both controls for the machine and exits 0; beside no DLLs
#      it says so and exits 1; install-msi.cmd and site-policy.cmd, line by line through cmd:
#      every command exits 0 and leaves what its explanation says (installed, repaired,
#      removed, installed with a log; the site lock's policy installed, shown, removed with the
#      product, written and deleted by reg);
#   2. card-swipe.js reads a card played into the sound input;
#   3. fingerprint-events.js, with the simulated scanner as the SDK, starts an enrollment; its
#      event part cannot run here: Wine's script host has no WScript.ConnectObject (nor
#      WScript.Sleep), so the example must end with its error line and exit code 1, not 0;
#      without the SDK it ends with the error that says so;
#   4. card-and-finger.vbs starts recording; it needs WScript.Sleep, which Wine's script host
#      lacks: it must end with its error line and exit code 1;
#   5. the HTML examples cannot run (no browser hosts controls here): their <object> elements
#      must be the packages' sample pages' own (class, cabinet and version).
# STAGE holds what the harvest tool read from the DLLs for the packages (<Name>.info).
# usage: examples.sh WORK WINE_SESSION WINE_RUN DIST SOURCE_DIR SWIPE_PLAY FINGER_SDK_SIM_DLL STAGE
set -u
work=$1 wine_session=$2 wine_run=$3 dist=$4 source_dir=$5 swipe_play=$6 sdk_sim=$7 stage=$8
source "$(dirname "$0")/msi_common.sh"
examples=$source_dir/docs/examples
fresh_prefix "$work" win32
here=$work/packages
mkdir -p "$here" && cp "$dist"/*.msi "$dist"/*.dll "$here/"
cd "$here" || exit 1

velquist=$(control_of "$stage" Velquist)
[ -n "$velquist" ] || { echo "FAIL: no control class in $stage/Velquist.info"; exit 1; }
class_in() {  # ROOT: the card-swipe class is registered under ROOT (HKLM or HKCU)
  "$wine_run" reg query "$1\\Software\\Classes\\CLSID\\$velquist\\InprocServer32" >/dev/null 2>&1
}
msi=$(sed -n 's/^msiexec \/i \(Controls-[^ ]*\.msi\) .*/\1/p' "$examples/install-msi.cmd" | sort -u)
code=$(property "$here/$msi" ProductCode 2>/dev/null)

# --- 1. the commands, line by line -----------------------------------------------------------
# After each command of a file, what it leaves (a command run in a shell, true when it holds).
install_states=('[ -n "$(installed "$code")" ]' '[ -n "$(installed "$code")" ] && same_dlls "$dist"'
                '[ -z "$(installed "$code")" ]' '[ -n "$(installed "$code")" ] && [ -s install.log ]')
check "install-msi.cmd names the MSI in the packages ($msi)" [ -n "$msi" -a -f "$here/$msi" -a -n "$code" ]
run_commands() {  # FILE STATE...: each command of FILE (its "rem" lines explain) in turn
  local file=$1 i=0
  shift
  local states=("$@")
  while IFS= read -r line; do
    line=${line%$'\r'}
    case "$line" in rem\ * | '') continue ;; esac
    # Through a batch file of its own: cmd reads the line as written, quotes included (on a
    # command line of its own they would reach it escaped).
    printf '%s\r\n' "$line" >"$work/line.cmd"
    "$wine_run" cmd /c "$(winpath "$work/line.cmd")" </dev/null
    check "${file##*/}: '$line' exits 0" [ $? -eq 0 ]
    check "... and leaves what it says (${states[$i]})" eval "${states[$i]}"
    i=$((i + 1))
  done <"$file"
  check "${file##*/}: ${#states[@]} commands" [ $i -eq ${#states[@]} ]
}
# register.cmd, whole, as a Windows user saves it (CRLF), started from System32.
sed 's/$/\r/' "$examples/register.cmd" >"$here/register.cmd"
run_register() {  # FOLDER: runs FOLDER/register.cmd from System32; its output (CR dropped) in
  # $work/register.out, its exit code in $status
  (cd "$WINEPREFIX/drive_c/windows/system32" &&
    "$wine_run" cmd /c "$(winpath "$1/register.cmd")" </dev/null >"$work/register.out")
  status=$?
  sed -i 's/\r$//' "$work/register.out"
}
run_register "$here"
check "register.cmd, started from System32, exits 0 (exit $status: $(cat "$work/register.out"))" [ $status -eq 0 ]
fingerprint=$(control_of "$stage" QuorvaneBiometric)
check "... and registers both controls for the machine" \
  eval 'class_in HKLM && "$wine_run" reg query "HKLM\\Software\\Classes\\CLSID\\$fingerprint\\InprocServer32" >/dev/null 2>&1'
"$wine_run" regsvr32 /s /u "$(winpath "$here/Velquist.dll")"
"$wine_run" regsvr32 /s /u "$(winpath "$here/QuorvaneBiometric.dll")"
check "regsvr32 /s /u unregisters them again" eval '! class_in HKLM'
mkdir -p "$work/no-dlls" && cp "$here/register.cmd" "$work/no-dlls/"
run_register "$work/no-dlls"
check "beside no DLLs it exits 1 (exit $status)" [ $status -eq 1 ]
check "... and says why ($(cat "$work/register.out"))" \
  grep -q '^Registration failed (regsvr32 exit code [1-9][0-9]*): run this file as an administrator' "$work/register.out"
run_commands "$examples/install-msi.cmd" "${install_states[@]}"
# The site lock's policy: installed with ALLOWEDSITES, shown, removed with the product, written
# and deleted by reg.
site_policy_key='HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls'
site_policy() {  # the AllowedSites value as reg prints it, empty when there is none
  "$wine_run" reg query "$site_policy_key" /v AllowedSites 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *AllowedSites *//p'
}
site_list='REG_MULTI_SZ    https://intranet.example.com\0https://*.apps.example.com'
site_states=('[ -n "$(installed "$code")" ] && [ "$(site_policy)" = "$site_list" ]'
             '[ "$(site_policy)" = "$site_list" ]'
             '[ -z "$(installed "$code")" ] && [ -z "$(site_policy)" ]'
             '[ "$(site_policy)" = "$site_list" ]'
             '[ -z "$(site_policy)" ]')
# The property applies when the package installs: the product installed above goes first, and
# comes back afterwards for the scripts below.
"$wine_run" msiexec /x "$msi" /qn
check "the product is removed before site-policy.cmd" [ -z "$(installed "$code")" ]
run_commands "$examples/site-policy.cmd" "${site_states[@]}"
"$wine_run" msiexec /i "$msi" /qn
check "the product is installed again after site-policy.cmd" [ -n "$(installed "$code")" ]

# --- 2. the card-swipe script ----------------------------------------------------------------
"$wine_run" regsvr32 /s "$(winpath "$sdk_sim")"
check "the simulated scanner registers in the SDK's place" [ $? -eq 0 ]
card=";4111111111111111=2512101?"
if [ -n "${PULSE_SERVER:-}" ]; then
  "$wine_run" cscript //nologo "$(winpath "$examples/card-swipe.js")" >"$work/card.out" 2>&1 &
  script=$!
  # The swipe goes into the first buffer: once the script has said so (a generous limit).
  for _ in $(seq 600); do grep -q 'Swipe the card now' "$work/card.out" && break; sleep 0.1; done
  "$wine_run" "$swipe_play" --text "$card" --delay-ms 1500 --period 20
  wait $script
  status=$?
  tr -d '\r' <"$work/card.out" | grep -E '^(Swipe|Track 2|No card|The card)'
  echo "Wine: WScript.Sleep fails here (E_NOTIMPL); card-swipe.js watches the clock instead, as it says"
  check "card-swipe.js exits 0" [ $status -eq 0 ]
  check "card-swipe.js prints the card's Track 2" grep -qxF "Track 2: [$card]" <(tr -d '\r' <"$work/card.out")
else
  echo "FAIL: no sound server for the card read (PULSE_SERVER unset)"
  fail=1
fi

run_script() {  # EXAMPLE: its output (CR dropped); its exit code into $work/status
  "$wine_run" cscript //nologo "$(winpath "$examples/$1")" >"$work/script.out" 2>&1
  echo $? >"$work/status"
  tr -d '\r' <"$work/script.out"
}

# --- 3. the fingerprint script: the enrollment runs, the events cannot here ------------------
out=$(run_script fingerprint-events.js)
status=$(cat "$work/status")
printf '%s\n' "$out"
check "fingerprint-events.js starts the enrollment" \
  grep -qxF 'Enrollment started (IsEnroll 0); place a finger on the scanner.' <<<"$out"
echo "Wine: the example's event part cannot run: Wine's script host has no WScript.ConnectObject (E_NOTIMPL)"
check "... then ends with its error line on Wine's script host" \
  grep -qF "This script host cannot deliver the control's events (WScript.ConnectObject and WScript.Sleep): 0x80004001" <<<"$out"
check "... and exit code 1, not 0 (exit $status)" [ "$status" -eq 1 ]
"$wine_run" regsvr32 /s /u "$(winpath "$sdk_sim")"
out=$(run_script fingerprint-events.js)
status=$(cat "$work/status")
printf '%s\n' "$out"
check "without the SDK, fingerprint-events.js says the control could not be created (exit $status)" \
  [ "$status" -eq 1 -a -n "$(grep -F 'The fingerprint control could not be created (are QuorvaneBiometric.dll and the fingerprint SDK installed?)' <<<"$out")" ]

# --- 4. the VBScript example: needs WScript.Sleep -------------------------------------------
out=$(run_script card-and-finger.vbs)
status=$(cat "$work/status")
printf '%s\n' "$out" | grep -v '^\(Recording\|Decoded\|Temp decoded\)'
echo "Wine: the example cannot wait: Wine's script host has no WScript.Sleep (error 1BD, 'Object doesn't support this action')"
check "card-and-finger.vbs starts the recording" grep -qxF 'Swipe the card now.' <<<"$out"
check "... then ends with its error line on Wine's script host" \
  grep -qF 'This script host cannot wait (WScript.Sleep): error 1BD' <<<"$out"
check "... and exit code 1, not 0 (exit $status)" [ "$status" -eq 1 ]

# --- 5. the HTML examples: their objects are the sample pages' -------------------------------
object() {  # FILE: the <object ...></object> element, blanks squeezed
  tr -s ' \n' ' ' <"$1" | grep -o '<object [^>]*></object>'
}
echo "No browser hosts controls here: the HTML examples are checked against the sample pages, not loaded."
check "velquist-object.html embeds the control as Velquist.html does" \
  [ -n "$(object "$dist/Velquist.html")" -a "$(object "$examples/velquist-object.html")" = "$(object "$dist/Velquist.html")" ]
check "fingerprint-page.html embeds the control as QuorvaneBiometric.html does" \
  [ -n "$(object "$dist/QuorvaneBiometric.html")" -a "$(object "$examples/fingerprint-page.html")" = "$(object "$dist/QuorvaneBiometric.html")" ]

"$wine_run" msiexec /x "$(winpath "$here/$msi")" /qn
[ $fail -eq 0 ] && echo "examples: ok"
exit $fail
