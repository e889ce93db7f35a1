#!/bin/sh
# The office peer side by side with our add-on, for benchmarking only (never part of
# the test command): installs LibreOffice Draw with its Python macros when missing,
# then runs, interleaved, the macro inside soffice (grid and turned circle, each item a
# copy of the picked shape: same service, given the source's settable properties that
# differ from a new shape's) and the
# add-on's builders over D-Bus to a real host doing the same (timed until the host
# answers a call sent after the build), and prints medians and ratios as "key value" lines.
#   bench/peer/run.sh [build dir, default build/release] [rounds, default 3]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
rounds=${2:-3}
bench="$build/bin/scale_bench"
[ -x "$bench" ] || { echo "no $bench: build the scale_bench target first" >&2; exit 2; }

pkgs="libreoffice-draw python3-uno libreoffice-script-provider-python"
if ! dpkg -s $pkgs >/dev/null 2>&1; then
    sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $pkgs
fi

work=$(mktemp -d /tmp/chz_peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/profile/user/Scripts/python"
cp "$here/draw_macro.py" "$work/profile/user/Scripts/python/chz_draw_macro.py"

peer() {
    rm -f "$work/peer.out"
    CHZ_PEER_OUT="$work/peer.out" timeout -k 10 600 soffice --headless --norestore --nologo \
        "-env:UserInstallation=file://$work/profile" \
        'vnd.sun.star.script:chz_draw_macro.py$run_bench?language=Python&location=user' >/dev/null 2>&1 || true
    [ -s "$work/peer.out" ] || echo "peer_error soffice wrote no figures"
    cat "$work/peer.out" 2>/dev/null || true
}

i=1
: > "$work/all"
while [ "$i" -le "$rounds" ]; do
    peer | sed "s/^/round$i /" | tee -a "$work/all" >&2
    dbus-run-session -- "$bench" grid 100 2>/dev/null | sed "s/^/round$i /" | tee -a "$work/all" >&2
    dbus-run-session -- "$bench" circle 10000 2>/dev/null | sed "s/^/round$i /" | tee -a "$work/all" >&2
    i=$((i + 1))
done

python3 - "$work/all" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 3:
        try:
            rows.setdefault(parts[1], []).append(float(parts[2]))
        except ValueError:
            pass
def med(k):
    v = rows.get(k)
    return statistics.median(v) if v else float("nan")
ours_grid = med("grid_us_per_copy") * med("grid_copies") / 1e6
ours_circle = med("circle_total_s")
peer_grid, peer_circle = med("peer_grid_s"), med("peer_circle_s")
print("peer_rounds %d" % len(rows.get("peer_grid_s", [])))
print("peer_copied_properties %.0f" % med("peer_copied_properties"))
print("peer_settable_properties %.0f" % med("peer_settable_properties"))
print("peer_grid_s %.3f" % peer_grid)
print("ours_grid_s %.3f" % ours_grid)
print("grid_peer_over_ours %.2f" % (peer_grid / ours_grid))
print("peer_circle_s %.3f" % peer_circle)
print("ours_circle_s %.3f" % ours_circle)
print("circle_peer_over_ours %.2f" % (peer_circle / ours_circle))
PY
