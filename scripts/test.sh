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

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j"$jobs"
"${xserver[@]}" dbus-run-session -- ctest --test-dir build/release --output-on-failure -j"$jobs" --timeout 300

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCHZ_SANITIZE=ON -DCHZ_BENCH=OFF
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$PWD/scripts/ubsan.supp" \
  "${xserver[@]}" dbus-run-session -- ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600

scripts/fuzz.sh 30
echo "All tests passed (normal and sanitizer builds, fuzz targets)."
