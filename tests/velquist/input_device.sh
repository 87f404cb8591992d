#!/usr/bin/env bash
# A card read from the input the settings choose: the swipe is played into the sound server's
# second input ("CardReader") while the default input hears nothing; the user's preference names
# the default input, the machine policy the reader's, and the policy wins. The control names the
# input on the console.
# usage: input_device.sh WINE_RUN CARD_READ_SH SWIPE_PLAY SCRIPT_WINPATH TEXT [swipe_play options...]
set -u
wine_run=$1 card_read=$2
shift 2
preference='HKCU\Software\Velquist'
policy='HKLM\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls'
forget() {
  "$wine_run" reg delete "$preference" /v InputDevice /f >/dev/null 2>&1
  "$wine_run" reg delete "$policy" /v InputDevice /f >/dev/null 2>&1
}
trap forget EXIT
"$wine_run" reg add "$preference" /v InputDevice /t REG_SZ /d BuiltInMic /f >/dev/null &&
  "$wine_run" reg add "$policy" /v InputDevice /t REG_SZ /d CardReader /f >/dev/null ||
  { echo "the settings could not be written"; exit 1; }
out=$("$card_read" "$wine_run" "$@" --sink reader)
status=$?
printf '%s\n' "$out"
[ $status -eq 0 ] || exit 1
grep -qx 'Recording from: Monitor of CardReader' <<<"$(tr -d '\r' <<<"$out")" ||
  { echo "the console does not name the reader's input"; exit 1; }
