#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds (default 30), starting from the seed
# corpus in fuzz/corpus. Inputs the fuzzer finds go to build/fuzz/corpus, crashes to
# build/fuzz/crashes; a crash fails the script.
#   scripts/fuzz.sh            30 s per target (what scripts/test.sh runs)
#   scripts/fuzz.sh 3600       an hour per target, by hand
#   scripts/fuzz.sh 600 file   one target (formula, file, recovery or svg)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
targets=("${@:2}")
[ ${#targets[@]} -gt 0 ] || targets=(formula file recovery svg)

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/deps.sh installs it)" >&2
  exit 1
fi
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j2 --target $(printf '%s_fuzz ' "${targets[@]}")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$PWD/scripts/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
mkdir -p build/fuzz/crashes
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  echo "== fuzzing $t for ${seconds}s"
  # -rss_limit_mb: the sanitizers and Qt need room; -max_len keeps inputs near the
  # size of real formulas and small drawings.
  max_len=$([ "$t" = formula ] && echo 8192 || echo 65536)
  log=build/fuzz/$t.log
  if ! build/fuzz/${t}_fuzz "$corpus" "fuzz/corpus/$t" -dict="fuzz/$t.dict" -max_total_time="$seconds" \
      -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/crashes/$t-" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $t failed; the input is in build/fuzz/crashes, the log in $log" >&2
    exit 1
  fi
  grep -E "DONE|stat::number_of_executed_units|stat::peak_rss_mb" "$log" || true
done
echo "Fuzzing passed."
