#!/usr/bin/env bash
# Builds both programs, starts the drawing host on the person's own copy of the sample
# drawing and opens the add-on's dialog beside it. Set-up and build happen once; only
# the programs run under a private session bus when there is none.
set -euo pipefail

# The host saves in place (Ctrl+S): it gets a copy in the user's data folder, made
# once and kept from then on, never the repository's own file. Prints its path.
sample_copy() {
  local dir="${XDG_DATA_HOME:-$HOME/.local/share}/chertezh"
  local copy="$dir/sample.chz"
  if [ ! -e "$copy" ]; then
    mkdir -p "$dir"
    cp samples/sample.chz "$copy.tmp"
    chmod u+w "$copy.tmp"
    mv "$copy.tmp" "$copy"
  fi
  printf '%s\n' "$copy"
}

run_programs() {
  set -euo pipefail
  "$CHZ_BIN/chertezh" "$CHZ_DRAWING" &
  local host=$!
  for _ in $(seq 100); do
    gdbus introspect --session --dest org.chertezh.Host --object-path /org/chertezh/Host >/dev/null 2>&1 && break
    sleep 0.1
  done
  "$CHZ_BIN/massiv" || true
  wait "$host"
}

main() {
  cd "$(dirname "$0")/.."
  scripts/deps.sh
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHZ_BENCH=OFF >/dev/null
  cmake --build build/release -j2 --target chertezh massiv
  CHZ_BIN="$PWD/build/release/bin"
  CHZ_DRAWING=$(sample_copy)
  export CHZ_BIN CHZ_DRAWING
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # No session bus (a bare console): give both programs a private one.
    export -f run_programs
    exec dbus-run-session -- bash -c run_programs
  fi
  run_programs
}

# Sourced (as its test does), it only defines the functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
