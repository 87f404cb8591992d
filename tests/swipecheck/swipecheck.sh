#!/usr/bin/env bash
# swipecheck under Wine on the tree's sound server (two inputs: "Monitor of BuiltInMic", the
# default, and "Monitor of CardReader"): it lists them, refuses a wrong command line and an
# absent input, records a swipe played into the reader's input while the default one is silent,
# keeps the recording, and decodes it and a silent file again, each with its exit status.
# With --no-sound-server (run where no sound server listens): `record` and `inputs` both end
# with 4 and say that no sound input is present.
# usage: swipecheck.sh WINE_RUN SWIPECHECK SWIPE_PLAY SCRATCH
#        swipecheck.sh --no-sound-server WINE_RUN SWIPECHECK SCRATCH
set -u
no_sound_server=0
if [ "$1" = --no-sound-server ]; then
  no_sound_server=1
  wine_run=$2 swipecheck=$3 swipe_play= scratch=$4
else
  wine_run=$1 swipecheck=$2 swipe_play=$3 scratch=$4
fi
text=';4111111111111111=2512101?'
mkdir -p "$scratch" && rm -f "$scratch"/*
winpath() { printf 'Z:%s' "${1//\//\\}"; }
fail=0
check() {  # WHAT COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
# 32-bit Wine 8 sometimes dies of SIGSEGV in its own exit() while the sound driver's thread is
# being stopped, after the program has written all it had to (measured: 1 run in 30 with every
# core busy, with `inputs` as with the other commands). The loader's status is then 139, which no
# fault of the program gives (Wine ends those with 0xC0000005); such a run is made once more.
run() {  # NAME ARGS...: swipecheck's output in NAME.out and NAME.err (CR dropped), status in $status
  local name=$1 attempt
  shift
  for attempt in 1 2; do
    "$wine_run" "$swipecheck" "$@" >"$scratch/$name.raw" 2>"$scratch/$name.err.raw"
    status=$?
    [ $status -eq 139 ] || break
    echo "note: swipecheck $*: Wine died of SIGSEGV as the process ended (attempt $attempt)"
  done
  tr -d '\r' <"$scratch/$name.raw" >"$scratch/$name.out"
  grep -a '^swipecheck' "$scratch/$name.err.raw" | tr -d '\r' >"$scratch/$name.err"
  printf -- '--- swipecheck %s: exit %d\n' "$*" $status
  cat "$scratch/$name.out" "$scratch/$name.err"
}

if [ $no_sound_server -eq 1 ]; then
  run record record
  check "no sound server: record exits 4" [ $status -eq 4 ]
  check "no sound server: record says why" grep -q 'no sound input device is present' "$scratch/record.err"
  run inputs inputs
  check "no sound server: inputs exits 4" [ $status -eq 4 ]
  check "no sound server: inputs says so" grep -qx 'No sound input device is present.' "$scratch/inputs.out"
  [ $fail -eq 0 ] && echo "swipecheck: ok"
  exit $fail
fi

run inputs inputs
check "inputs: exit 0" [ $status -eq 0 ]
check "inputs: the reader's input listed" grep -qE '^  [0-9]+  Monitor of CardReader$' "$scratch/inputs.out"
check "inputs: the default input marked" grep -qE '  \(default\)$' "$scratch/inputs.out"
check "inputs: no setting" grep -qx 'InputDevice: not set; recordings use the default input.' "$scratch/inputs.out"

for args in "" "record --seconds 0" "record --input" "decode" "check"; do
  run usage $args
  check "usage '$args': exit 2" [ $status -eq 2 ]
done

run absent record --input NoSuchReader --seconds 1
check "absent input: exit 4" [ $status -eq 4 ]
check "absent input: named in the reason" grep -q '"NoSuchReader" is present' "$scratch/absent.err"

# A swipe into the reader's input once swipecheck records it (a second or so after it started).
"$wine_run" "$swipecheck" record --input cardreader --seconds 4 -o "$(winpath "$scratch/kept.wav")" \
  >"$scratch/record.raw" 2>"$scratch/record.err.raw" &
recorder=$!
for _ in $(seq 300); do grep -q '^Recording from: ' "$scratch/record.raw" 2>/dev/null && break; sleep 0.1; done
"$wine_run" "$swipe_play" --text "$text" --period 20 --delay-ms 1200 --sink reader ||
  { echo "FAIL: swipe_play"; fail=1; }
wait $recorder
status=$?
tr -d '\r' <"$scratch/record.raw" >"$scratch/record.out"
grep -a '^swipecheck' "$scratch/record.err.raw" | tr -d '\r' >"$scratch/record.err"
cat "$scratch/record.out" "$scratch/record.err"
check "record: exit 0 (checked read)" [ $status -eq 0 ]
check "record: the text on the last line" [ "$(tail -n1 "$scratch/record.out")" = "$text" ]
check "record: the reader's input" grep -qx 'Input: Monitor of CardReader' "$scratch/record.out"
check "record: a swipe heard" grep -qx 'Swipe heard: yes' "$scratch/record.out"
check "record: the level" grep -qE '^Peak: -?[0-9.]+ dBFS$' "$scratch/record.out"
check "record: the control's lines" grep -qx "Decoded: \[$text\] " "$scratch/record.out"
check "record: the verdict" grep -q '^swipecheck: read: ' "$scratch/record.err"

run decode decode "$(winpath "$scratch/kept.wav")"
check "decode of the kept recording: exit 0" [ $status -eq 0 ]
check "decode: the text on the last line" [ "$(tail -n1 "$scratch/decode.out")" = "$text" ]
check "decode: the control's lines" grep -qx "Temp decoded: $text" "$scratch/decode.out"

# A second of digital silence, as a blocked input records it.
python3 -c '
import struct, sys
data = bytes(88200)
sys.stdout.buffer.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
    struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)
' >"$scratch/silence.wav"
run silence decode "$(winpath "$scratch/silence.wav")"
check "decode of silence: exit 1" [ $status -eq 1 ]
check "decode of silence: the verdict" grep -q '^swipecheck: no read' "$scratch/silence.err"

[ $fail -eq 0 ] && echo "swipecheck: ok"
exit $fail
