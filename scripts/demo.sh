#!/usr/bin/env bash
# The main job: the two controls at work, driven by scripts under Wine as a host would drive them.
#
#   bash scripts/demo.sh                 a synthesized card swipe read through the sound input,
#                                        then a finger touching the simulated scanner
#   bash scripts/demo.sh --card FILE     the same with a recording of your own (any WAV file)
#   bash scripts/demo.sh --win64         the same through the 64-bit servers, in a 64-bit prefix
#                                        (build/demo/win64); without it the 32-bit ones run
#
# Builds everything, registers the servers in a private Wine prefix (build/demo), starts a
# private sound server whose input records what is played into it, plays the swipe while a
# JScript host records through the card-swipe control, and prints the Track 2 text it read.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

card_file=""
card_text=";4111111111111111=2512101?"
preset=win32
while [ $# -gt 0 ]; do
  case "$1" in
    --card) card_file=$(realpath "${2:?--card needs a file}"); shift 2 ;;
    --win64) preset=win64; shift ;;
    *) echo "usage: demo.sh [--card FILE.wav] [--win64]" >&2; exit 2 ;;
  esac
done
if [ -n "$card_file" ] && [ ! -r "$card_file" ]; then
  echo "demo: cannot read $card_file" >&2
  exit 2
fi

bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
echo "demo: building (native and Windows)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
cmake --preset $preset >/dev/null
cmake --build --preset $preset -j "$jobs" >/dev/null

# A prefix keeps its architecture: the 64-bit servers run in a prefix of their own.
demo=$root/build/demo
[ $preset = win32 ] || demo=$root/build/demo/$preset
mkdir -p "$demo"
export WINE_STATE_DIR=$demo/wine PULSE_STATE_DIR=$demo/pulse
build=$root/build/$preset
wine_run=$build/wine-run
winpath() { printf 'Z:%s' "${1//\//\\}"; }

cleanup() {
  "$build/pulse-session" stop >/dev/null 2>&1 || true
  "$build/wine-session" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$build/wine-session" start
"$build/pulse-session" start
export PULSE_SERVER="unix:$PULSE_STATE_DIR/run/pulse/native"

echo "demo: registering the $preset Velquist.dll in $WINE_STATE_DIR/prefix"
"$wine_run" regsvr32 /s "$(winpath "$build/swipe/Velquist.dll")"

if [ -z "$card_file" ]; then
  card_file=$demo/swipe.wav
  "$root/build/native/tools/track2/track2" synth --text "$card_text" --period 24 --noise 120 \
    -o "$card_file"
  echo "demo: synthesized a swipe of $card_text into $card_file"
fi

echo "demo: a JScript host records through the control; the swipe is played into the input"
out=$demo/read_card.out gate=$demo/read_card.decoded
rm -f "$gate"
# The host reads the text once the first buffer is decoded: it waits for the gate file, made
# here when the control's console says so.
"$wine_run" cscript //nologo "$(winpath "$root/scripts/host/read_card.js")" \
  "$(winpath "$build/tools/waitfile/wait_file.exe")" "$(winpath "$gate")" >"$out" &
reader=$!
for _ in $(seq 300); do grep -q "starting the recording" "$out" && break; sleep 0.1; done
sleep 1.5   # the input starts recording a second or so after the start
paplay -d line "$card_file"
for _ in $(seq 600); do grep -q "^Decoded: " "$out" && break; sleep 0.1; done
touch "$gate"
wait $reader
tr -d '\r' <"$out" | grep -v '^Temp decoded: '
text=$(tr -d '\r' <"$out" | sed -n 's/^Track 2: \[\(.*\)\]$/\1/p')
echo
if [ -n "$text" ]; then
  echo "Card read through the control: $text"
else
  echo "No card was read."
fi

echo
echo "demo: the fingerprint control, the simulated scanner standing in for the vendor's SDK"
"$wine_run" regsvr32 /s "$(winpath "$build/fingersim/server/FingerSdkSim.dll")"
"$wine_run" regsvr32 /s "$(winpath "$build/fingerprint/QuorvaneBiometric.dll")"
echo "demo: a JScript host creates the control and lets one finger touch the scanner four times"
"$wine_run" cscript //nologo "$(winpath "$root/scripts/host/touch_finger.js")" 4 | tr -d '\r'
echo
echo "demo: Wine's script host cannot take events; a compiled host (finger_host) listens to them"
"$wine_run" "$(winpath "$build/tools/fingerhost/finger_host.exe")" --touches 2 --finger 1 |
  tr -d '\r'
images=$WINE_STATE_DIR/prefix/drive_c/FingerImage
if cp "$images/FingerImage.bmp" "$images/FingerImage.jpg" "$demo/" 2>/dev/null; then
  echo
  echo "The last touch's image files, copied out of the prefix ($images):"
  echo "  $demo/FingerImage.bmp"
  echo "  $demo/FingerImage.jpg"
else
  echo "No image files were written."
fi
