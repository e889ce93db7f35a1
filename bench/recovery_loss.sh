#!/usr/bin/env bash
# Measures what a SIGKILL of the host loses: each round starts a host, makes shapes one
# by one over the bus (each given a text), kills it with SIGKILL at a random moment,
# starts a host with --recover and counts what came back. The loss window of a round is
# the time from the first edit that did not come back to the kill (0 when all did).
#   bench/recovery_loss.sh [rounds]     (default 30; run under dbus-run-session)
# Needs a release build: cmake --build build/release --target chertezh
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-30}
host=${CHERTEZH:-build/release/bin/chertezh}
export QT_QPA_PLATFORM=offscreen
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
export XDG_STATE_HOME=$state
now() { date +%s%N; }
call() { gdbus call -e -d "$1" -o /org/chertezh/Host -m "org.chertezh.Host1.$2" "${@:3}"; }
wait_ready() {
  for _ in $(seq 200); do call "$1" ShapeCount 0 >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "host $1 did not come up" >&2; return 1
}
windows=()
for round in $(seq "$rounds"); do
  name=org.chertezh.Loss$$_$round
  "$host" --service "$name" 2>/dev/null & pid=$!
  wait_ready "$name"
  kill_after_ms=$((500 + RANDOM % 4000))
  start=$(now); answered=()
  i=0
  while (( ($(now) - start) / 1000000 < kill_after_ms )); do
    i=$((i + 1))
    call "$name" DrawRectangle 0 1.0 1.0 2.0 2.0 >/dev/null
    call "$name" SetText 0 "id:$i" "edit $i" >/dev/null
    answered+=("$(now)")
  done
  kill -9 "$pid"; killed=$(now); wait "$pid" 2>/dev/null || true
  name2=${name}r
  "$host" --service "$name2" --recover 2>/dev/null & pid2=$!
  wait_ready "$name2"
  count=$(call "$name2" ShapeCount 0 | tr -dc '0-9')
  # The last shape back may lack its text (the kill came between the two calls).
  if (( count > 0 )) && [ "$(call "$name2" Text 0 "id:$count")" != "('edit $count',)" ]; then count=$((count - 1)); fi
  kill "$pid2"; wait "$pid2" 2>/dev/null || true
  rm -f "$state"/chertezh/recovery/*
  if (( count >= ${#answered[@]} )); then lost_ms=0; else lost_ms=$(( (killed - answered[count]) / 1000000 )); fi
  windows+=("$lost_ms")
  printf 'round %2d: killed after %4d ms, %3d edits, %3d back, loss window %4d ms\n' \
    "$round" "$kill_after_ms" "${#answered[@]}" "$count" "$lost_ms"
done
sorted=$(printf '%s\n' "${windows[@]}" | sort -n)
echo "loss window over $rounds kills: median $(echo "$sorted" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms," \
     "largest $(echo "$sorted" | tail -1) ms (bound: 2000 ms)"
