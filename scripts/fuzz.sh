#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds (default 30), starting from the seed
# corpus in fuzz/corpus. Inputs the fuzzer finds go to build/fuzz/corpus, crashes to
# build/fuzz/crashes; a crash fails the script.
#   scripts/fuzz.sh            30 s per target (what scripts/test.sh runs)
#   scripts/fuzz.sh 3600       an hour per target, by hand
#   scripts/fuzz.sh 600 file   one target (formula, file, recovery or svg)
# Two targets run at a time (FUZZ_JOBS=1 runs them one after another).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
targets=("${@:2}")
[ ${#targets[@]} -gt 0 ] || targets=(formula file recovery svg)

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/deps.sh installs it)" >&2
  exit 1
fi
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build/fuzz -j2 --target $(printf '%s_fuzz ' "${targets[@]}")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$PWD/scripts/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
mkdir -p build/fuzz/crashes
# One target: 0 when it ran its time without a crash.
fuzz_one() {
  local t=$1
  local corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  # -rss_limit_mb: the sanitizers and Qt need room; -max_len keeps inputs near the
  # size of real formulas and small drawings.
  local max_len
  max_len=$([ "$t" = formula ] && echo 8192 || echo 65536)
  local log=build/fuzz/$t.log
  if ! build/fuzz/${t}_fuzz "$corpus" "fuzz/corpus/$t" -dict="fuzz/$t.dict" -max_total_time="$seconds" \
      -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/crashes/$t-" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $t failed; the input is in build/fuzz/crashes, the log in $log" >&2
    return 1
  fi
}

# Each fuzzer is one process on one core: two at a time give each target its full time
# on a core of a two-core machine, in two thirds of the wall time for three targets.
parallel=${FUZZ_JOBS:-2}
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  echo "== fuzzing $t for ${seconds}s"
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
for t in "${targets[@]}"; do
  echo "== $t"
  grep -E "DONE|stat::number_of_executed_units|stat::peak_rss_mb" "build/fuzz/$t.log" || true
done
[ "$failed" -eq 0 ] || exit 1
echo "Fuzzing passed."
