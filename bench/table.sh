#!/bin/sh
# Runs every scale benchmark once and prints the rows of the host-at-scale table with
# the figures and ratios of this one run. Build first:
#   cmake --build build/release -j2 --target scale_bench build_bench chertezh
#   bench/table.sh [build dir, default build/release]
# Every time over the link stops at the host's answer to a cheap call sent after the
# work (bench::HostProcess::settle), so builds, «Отмена» and Undo compare alike.
# Environment: ROUNDS (office peer rounds, default 3), PEER=0 skips the office peer (it
# installs LibreOffice Draw when missing), MILLION=0 skips the 1,000,000-copy build,
# UNDO_BOUND (seconds the host's Undo of that build may take, default 60), SHAPES
# (shapes of the files, «Отмена» and paint rows, default 100000).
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
step "$shapes shapes: memory, Save, «Отмена», Open"
bus "$bin/scale_bench" files "$shapes" "$work/big.chz" >>"$out"
step "$shapes shapes: first paint and zoom in the host window"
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
    if k not in f:
        return "n/a"
    return fmt(f[k] * scale) if callable(fmt) else fmt % (f[k] * scale)
def g_mb():
    if "files_bytes_per_shape" not in f or "files_shapes" not in f:
        return "n/a"
    return "%.0f" % (f["files_bytes_per_shape"] * f["files_shapes"] / 1e6)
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
        undo += " (its own reply after %.2f s)" % f["million_host_undo_reply_s"]
else:
    undo = "n/a"
print()
print("Every time over the link runs from the add-on code's first call to the host's answer to a")
print("cheap call (ShapeCount) sent after the work: the host reads it only once the work is done.")
print()
print("| measure | this run |")
print("|---|---|")
print("| 100 × 100 grid (9,999 copies of the picked square), add-on over the link to the host vs a LibreOffice Draw macro in process (each item a copy: a new shape of the source's service given the %s of its %s settable properties that differ from a new shape's, then placed) | %s (%s s vs %s s) |"
      % (g("peer_copied_properties", "%.0f"), g("peer_settable_properties", "%.0f"), faster("grid_peer_over_ours"),
         g("ours_grid_s"), g("peer_grid_s")))
print("| circular array of 10,000 turned copies (\"Поворот\"), the same two sides | %s (%s s vs %s s) |"
      % (faster("circle_peer_over_ours"), g("ours_circle_s"), g("peer_circle_s")))
print("| the same grid over the link / in process, both with the host's main window (default layout) following the model, the in-process one turning the event loop every frame | %s× |" % g("link_over_inprocess", "%.1f"))
print("| cost per copy of a 1,000 × 1,000 grid (999,999 copies) / of a 100 × 100 grid, over the link | %s (%s µs vs %s µs per copy) |"
      % (ratio("million_us_per_copy", "small_us_per_copy"), g("million_us_per_copy", "%.0f"), g("small_us_per_copy", "%.0f")))
print("| host memory per simple shape (model + canvas + undo), from its resident size | %s KB; %s KB after Open |"
      % (g("files_host_bytes_per_shape", "%.2f", 1 / 1024), g("files_opened_bytes_per_shape", "%.2f", 1 / 1024)))
print("| file size per simple shape | %s bytes (%s shapes: %s MB) |"
      % (g("files_bytes_per_shape", "%.0f"), g("files_shapes", "{:,.0f}".format), g_mb()))
print("| Save / Open of %s shapes (each call's own reply) | %s s / %s s (+ %s s host work queued by the Open) |"
      % (g("files_shapes", "{:,.0f}".format), g("files_save_s"), g("files_open_s"), g("files_open_drain_s")))
print("| zoom frame with all %s shapes in view, each %s px or less and drawn as a pixel block (under 4 px; steps of 1.25×, median of 12) | %s ms |"
      % (g("paint_zoom_shapes", "{:,.0f}".format), g("paint_zoom_shape_px", "%.1f"), g("paint_zoom_frame_ms", "%.0f")))
for k in ("10k", "1k"):
    print("| zoom frame with %s–%s shapes in view, each drawn as a shape (%s px and more; steps of 1.1×, median of 12) | %s ms |"
          % (g("paint_zoom%s_shapes" % k, "{:,.0f}".format), g("paint_zoom%s_shapes_out" % k, "{:,.0f}".format),
             g("paint_zoom%s_smallest_px" % k, "%.0f"), g("paint_zoom%s_frame_ms" % k, "%.1f")))
print("| first paint after opening %s shapes in the window, in process | %s s (the window's open %s s) |"
      % (g("paint_shapes", "{:,.0f}".format), g("paint_first_paint_s"), g("paint_open_s")))
print("| host Undo of the 1,000 × 1,000 grid (999,999 copies) / add-on «Отмена» of %s copies, each until the host answers the next call | %s / %s s (its own reply after %s s) |"
      % (g("files_shapes", lambda v: "{:,.0f}".format(v - 1)), undo, g("files_addon_undo_s"), g("files_addon_undo_reply_s")))
