#!/usr/bin/env bash
# Builds both programs, starts the drawing host on the sample drawing and opens the
# add-on's dialog beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHZ_BENCH=OFF >/dev/null
cmake --build build/release -j2 --target chertezh massiv
bin=build/release/bin
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # No session bus (a bare console): give both programs a private one.
  exec dbus-run-session -- "$0" "$@"
fi
"$bin/chertezh" samples/sample.chz &
host=$!
for _ in $(seq 100); do
  gdbus introspect --session --dest org.chertezh.Host --object-path /org/chertezh/Host >/dev/null 2>&1 && break
  sleep 0.1
done
"$bin/massiv" || true
wait "$host"
