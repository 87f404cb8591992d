#!/usr/bin/env bash
# A card read from end to end: a script records through the control while a synthesized swipe
# is played into the sound input; GetTrack2 must give the card's text, and the console must show
# the recording's lines in order.
# The script reads the text once this script has seen the first buffer decoded on the console
# (it waits with the program WAIT_FILE names, for a gate file made here).
# usage: card_read.sh WINE_RUN SWIPE_PLAY SCRIPT_WINPATH TEXT [swipe_play options...]
set -u
wine_run=$1 swipe_play=$2 script=$3 text=$4
shift 4
[ -n "${WAIT_FILE:-}" ] || { echo "WAIT_FILE is not set"; exit 1; }
scratch=$(mktemp -d)
out=$scratch/out gate=$scratch/decoded
trap 'touch "$gate"; rm -rf "$scratch"' EXIT
: >"$out"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

"$wine_run" cscript //nologo "$script" "$(winpath "$WAIT_FILE")" "$(winpath "$gate")" >"$out" &
reader=$!
until_line() {  # REGEX SECONDS: waits until the script's output has a line matching REGEX
  local end=$((SECONDS + $2))
  until grep -qE "$1" "$out"; do
    [ $SECONDS -lt $end ] && kill -0 $reader 2>/dev/null || return 1
    sleep 0.1
  done
}
until_line "starting the recording" 60 || echo "the script did not start the recording"
# Wine's capture begins a second or so after the start: play well inside the first buffer.
"$wine_run" "$swipe_play" --text "$text" --delay-ms 1500 "$@" || { echo "swipe_play failed"; exit 1; }
# The first buffer ends four seconds after the capture began; its decoded line is the sign.
until_line '^Decoded: ' 60 || echo "no buffer was decoded"
touch "$gate"
wait $reader
status=$?
log=$(tr -d '\r' <"$out")
printf '%s\n' "$log"
[ $status -eq 0 ] || { echo "cscript exited with $status"; exit 1; }

fail=0
got=$(sed -n 's/^Track 2: \[\(.*\)\]$/\1/p' <<<"$log")
if [ "$got" != "$text" ]; then
  echo "GetTrack2 gave [$got], the card holds [$text]"
  fail=1
fi
# The recording's own lines, decoder lines left out: the worker starts, the buffer with the swipe
# is decoded and handed back, and GetTrack2's stop returns the buffer being filled, decoded
# with what it holds (nothing of a card). Wine's capture, starved of the processor, may hand two
# buffers back close together, so a full buffer of silence can come back before GetTrack2 as
# well: the card's text stays through it (GetTrack2 gave it above), and its lines are the same.
lines=$(grep -E '^(Recording\.\.\.|Decoded: \[.*\] |Recording stopped\.\.\.|Error: .*|ERROR EXCEPTION: .*)$' <<<"$log")
silent=$(printf 'Decoded: [] \nRecording stopped...')
expected=$(printf 'Recording...\nDecoded: [%s] \nRecording stopped...\n%s' "$text" "$silent")
while [ "$lines" != "$expected" ] && [ ${#lines} -gt ${#expected} ]; do
  expected=$(printf '%s\n%s' "$expected" "$silent")
done
if [ "$lines" != "$expected" ]; then
  echo "console lines differ; expected:"
  printf '%s\n' "$expected"
  fail=1
fi
grep -qxF "Temp decoded: $text" <<<"$log" ||
  { echo "no 'Temp decoded: ' line of the card"; fail=1; }
exit $fail
