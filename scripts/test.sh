#!/usr/bin/env bash
# Builds and runs every test headless: a normal build, then an AddressSanitizer +
# UndefinedBehaviorSanitizer build, then the fuzz targets for 30 s each (clang,
# libFuzzer, same sanitizers). Each run gets its own private session bus and its own
# X server (Xvfb): most tests draw offscreen, those labelled x11 use the X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=2
# A private X server for the x11 tests: a free display number, no TCP, 24-bit colour.
xserver=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp")

# Ninja for a new build folder (it schedules two jobs better than make); a folder
# made before keeps the generator it has.
configure() {
  local dir=$1
  shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" "$@"
}

# The tests need no debug information in the optimised build, and only line tables in
# the sanitizer build (for its reports): both compile and link markedly faster. Unity
# builds (several sources per compiler run) parse the Qt and GoogleTest headers once per
# batch instead of once per source.
configure build/test -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON
cmake --build build/test -j"$jobs"
"${xserver[@]}" dbus-run-session -- ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 300

configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCHZ_SANITIZE=ON -DCHZ_BENCH=OFF \
  -DCMAKE_UNITY_BUILD=ON
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$PWD/scripts/ubsan.supp" \
  "${xserver[@]}" dbus-run-session -- ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600

scripts/fuzz.sh 30
echo "All tests passed (normal and sanitizer builds, fuzz targets)."
