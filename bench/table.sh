#!/bin/sh
# Runs every scale benchmark once and prints the rows of the host-at-scale table with
# the figures and ratios of this one run. Build first:
#   cmake --build build/release -j2 --target scale_bench build_bench chertezh
#   bench/table.sh [build dir, default build/release]
# Environment: ROUNDS (office peer rounds, default 3), PEER=0 skips the office peer (it
# installs LibreOffice Draw when missing), MILLION=0 skips the 1,000,000-copy build,
# UNDO_BOUND (seconds the host's Undo of that build may take, default 60).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
bin="$build/bin"
rounds=${ROUNDS:-3}
undo_bound=${UNDO_BOUND:-60}
shapes=${SHAPES:-100000}   # smaller for a quick try of the script
for b in scale_bench build_bench; do
    [ -x "$bin/$b" ] || { echo "no $bin/$b: build it first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/chz_table.XXXXXX)
trap 'rm -rf "$work"' EXIT
out="$work/figures"
: > "$out"
step() { echo "== $*" >&2; }
bus() { dbus-run-session -- "$@" 2>>"$work/log"; }

if [ "${PEER:-1}" != 0 ]; then
    step "office peer, $rounds interleaved rounds"
    "$here/peer/run.sh" "$build" "$rounds" >>"$out"
fi
step "grid over the link and in process"
bus "$bin/build_bench" --benchmark_filter='Grid|RoundTrip' | tee "$work/build_bench" >&2
sed -n 's/^ *link over in-process: *\([0-9.]*\)$/link_over_inprocess \1/p' "$work/build_bench" >>"$out"
step "10,000 copies"
bus "$bin/scale_bench" grid 100 | sed 's/^grid_/small_/' >>"$out"
if [ "${MILLION:-1}" != 0 ]; then
    step "1,000,000 copies and the host's Undo of them (once)"
    bus "$bin/scale_bench" grid 1000 --undo "$undo_bound" | sed 's/^grid_/million_/' >>"$out"
fi
step "100,000 shapes: memory, Save, «Отмена», Open"
bus "$bin/scale_bench" files "$shapes" "$work/big.chz" >>"$out"
step "100,000 shapes: first paint and zoom in the host window"
"$bin/scale_bench" paint "$work/big.chz" 2>>"$work/log" >>"$out"

python3 - "$out" "$undo_bound" <<'PY'
import sys
f = {}
for line in open(sys.argv[1]):
    p = line.split()
    if len(p) == 2:
        try: f[p[0]] = float(p[1])
        except ValueError: pass
bound = float(sys.argv[2])
def g(k, fmt="%.2f", scale=1.0):
    return fmt % (f[k] * scale) if k in f else "n/a"
def faster(k):
    if k not in f: return "n/a"
    r = f[k]
    return "ours %.1f× faster" % r if r >= 1 else "ours %.1f× slower" % (1 / r)
def ratio(a, b):
    return "%.1f×" % (f[a] / f[b]) if a in f and b in f and f[b] else "n/a"
if "million_host_undo_s" in f:
    u = f["million_host_undo_s"]
    undo = "%.2f s" % u if u >= 0 else "no answer within %g s" % bound
    if "million_host_undo_reply_s" in f and f["million_host_undo_reply_s"] >= 0:
        undo += " (Undo's own reply after %.2f s)" % f["million_host_undo_reply_s"]
else:
    undo = "n/a"
print()
print("| measure | this run |")
print("|---|---|")
print("| 100 × 100 grid (9,999 copies), add-on over the link vs LibreOffice Draw macro in process | %s (%s s vs %s s) |"
      % (faster("grid_peer_over_ours"), g("ours_grid_s"), g("peer_grid_s")))
print("| circular array of 10,000 with \"Поворот\" vs the same macro | %s (%s s vs %s s) |"
      % (faster("circle_peer_over_ours"), g("ours_circle_s"), g("peer_circle_s")))
print("| the same grid over the link / in process | %s× |" % g("link_over_inprocess", "%.1f"))
print("| cost per copy at 1,000,000 copies / at 10,000 | %s (%s µs vs %s µs per copy) |"
      % (ratio("million_us_per_copy", "small_us_per_copy"), g("million_us_per_copy", "%.0f"), g("small_us_per_copy", "%.0f")))
print("| host memory per simple shape (model + canvas + undo) | %s KB; %s KB after Open |"
      % (g("files_host_bytes_per_shape", "%.2f", 1 / 1024), g("files_opened_bytes_per_shape", "%.2f", 1 / 1024)))
print("| file size per simple shape | %s bytes (100,000 shapes: %s MB) |"
      % (g("files_bytes_per_shape", "%.0f"), g("files_bytes_per_shape", "%.0f", 1e5 / 1e6)))
print("| Save / Open of 100,000 shapes | %s s / %s s (+ %s s host work queued by the Open) |"
      % (g("files_save_s"), g("files_open_s"), g("files_open_drain_s")))
print("| zoom frame with 100,000 shapes visible | %s ms (median of 12) |" % g("paint_zoom_frame_ms", "%.0f"))
print("| first paint after opening 100,000 shapes | %s s (the window's open %s s) |"
      % (g("paint_first_paint_s"), g("paint_open_s")))
print("| host Undo of a 1,000,000-copy build / add-on «Отмена» of 100,000 copies | %s / %s s |"
      % (undo, g("files_addon_undo_s")))
PY
