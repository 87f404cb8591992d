#!/usr/bin/env bash
# Builds every tree and runs every test: native, native under sanitizers (ASan/UBSan, and
# ThreadSanitizer for the threaded code), and Windows under Wine: the 32-bit tree and the 64-bit
# one (which also registers the 32-bit tree's servers beside its own).
# Ends with each tree's build and test time, the five slowest tests, one summary line per tree
# and an overall "N passed, N failed" line.
#
# The order keeps both cores busy. The Windows trees are built first; each one's tests start in
# the background as soon as it is built (their time is mostly Wine and real-time sound, which
# leave the processor to a build beside them), and the native trees are built and tested while
# they run. A Windows tree's tests run in parallel (ctest -j WINE_JOBS): what they share is
# stated as CTest resource locks and fixtures (cmake/Windows.cmake lists them), and every tree
# has its own Wine prefix, X display and sound server, so the two trees' tests run at the same
# time. The one test that needs the other tree's output, the 64-bit tree's MSIs beside the
# 32-bit tree's packages (packaging.msi_side_by_side), runs once the 32-bit tree's tests have
# made them. docs/testing.md describes the run; docs/measurements.md gives the figures behind this order.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
# Windows tests at once per tree: more than the cores, since most of their time is waiting.
wine_jobs=${CONTROLS_WINE_TEST_JOBS:-4}
# The two Windows trees' tests at the same time (1) or one tree after the other (0).
windows_together=${CONTROLS_WINDOWS_TOGETHER:-1}
side_by_side='^packaging\.msi_side_by_side$'

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
started_all=$SECONDS

minsec() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

build_tree() {  # preset, cmake options...: configure and build; writes $results/PRESET.build
  local preset=$1 started=$SECONDS
  shift
  echo "=== $preset: configure and build"
  if cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; then
    echo $((SECONDS - started)) >"$results/$preset.build"
    echo "=== $preset: built in $(minsec $((SECONDS - started)))"
  else
    echo failed >"$results/$preset.build"
    echo "=== $preset: BUILD FAILED"
    return 1
  fi
}

test_tree() {  # preset, ctest -j, ctest options...: runs the tests; appends to $results/PRESET.*
  local preset=$1 parallel=$2 started=$SECONDS log
  shift 2
  log=$results/$preset.ctest.$RANDOM
  echo "=== $preset: tests $*"
  ctest --preset "$preset" -j "$parallel" --timeout 900 "$@" 2>&1 | tee "$log"
  echo $((SECONDS - started)) >>"$results/$preset.test"
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 \
    >>"$results/$preset.counts"
  # "  12/60 Test #12: name ......   Passed   3.21 sec" -> "3.21 preset name"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 '"$preset"' \1/p' \
    "$log" >>"$results/slowest"
  echo "=== $preset: tested in $(minsec $((SECONDS - started)))"
}

in_background() {  # preset, command...: runs the command with its output kept for later
  local preset=$1
  shift
  "$@" >"$results/$preset.out" 2>&1 &
  echo $! >"$results/$preset.pid"
  echo "=== $preset: tests running in the background (their output follows when they end)"
}

finish_background() {  # preset: waits for it and shows its output
  [ -f "$results/$1.pid" ] || return 0
  wait "$(cat "$results/$1.pid")"
  rm -f "$results/$1.pid"
  cat "$results/$1.out"
}

native_tree() {  # preset
  build_tree "$1" && test_tree "$1" "$jobs"
}

# --- the Windows trees first, their tests in the background ------------------------------------
if build_tree win32; then
  in_background win32 test_tree win32 "$wine_jobs"
fi
if build_tree win64 -DCONTROLS_WIN32_BUILD_DIR="$PWD/build/win32"; then
  if [ "$windows_together" = 1 ]; then
    in_background win64 test_tree win64 "$wine_jobs" -E "$side_by_side"
  else
    finish_background win32
    in_background win64 test_tree win64 "$wine_jobs"
  fi
fi

# --- the native trees meanwhile ------------------------------------------------------------------
native_tree native
native_tree sanitize
native_tree tsan

finish_background win32
finish_background win64
if [ "$windows_together" = 1 ] && [ "$(cat "$results/win64.build")" != failed ]; then
  # The 32-bit packages are made now; the 64-bit ones were kept by the tree's own run.
  test_tree win64 1 -R "$side_by_side" -FA '^packaging$'
fi

# --- what it took ------------------------------------------------------------------------------
total_pass=0
total_fail=0
summary=()
echo
echo "=== times (build, tests; a tree's tests may have run beside other work)"
for preset in native sanitize tsan win32 win64; do
  build=$(cat "$results/$preset.build" 2>/dev/null || echo failed)
  if [ "$build" = failed ]; then
    summary+=("$preset: BUILD FAILED")
    total_fail=$((total_fail + 1))
    echo "$preset: build failed"
    continue
  fi
  tested=$(awk '{s += $1} END {print s + 0}' "$results/$preset.test" 2>/dev/null)
  echo "$preset: built in $(minsec "$build"), tested in $(minsec "$tested")"
  if [ ! -s "$results/$preset.counts" ]; then
    summary+=("$preset: NO TEST SUMMARY")
    total_fail=$((total_fail + 1))
    continue
  fi
  count=0 failed=0
  while read -r line; do
    failed=$((failed + $(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")))
    count=$((count + $(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")))
  done <"$results/$preset.counts"
  total_pass=$((total_pass + count - failed))
  total_fail=$((total_fail + failed))
  summary+=("$preset: $((count - failed)) passed, $failed failed")
done
echo "=== the five slowest tests"
sort -rn "$results/slowest" 2>/dev/null | head -n 5 | awk '{printf "%8.1f s  %s: %s\n", $1, $2, $3}'

echo
echo "=== all trees built and tested in $(minsec $((SECONDS - started_all)))"
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "all: $total_pass passed, $total_fail failed"
[ "$total_fail" -eq 0 ]
