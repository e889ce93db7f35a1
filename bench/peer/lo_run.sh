#!/bin/sh
# The add-on in LibreOffice Draw against the office's own in-process macro, in one run:
# the macro (draw_macro.py, its 100 x 100 grid of copies) inside one soffice, then the
# add-on's grid builder (bench lo_grid) driving an office that has the add-on's component
# (each batch one call, run in the office) and, with --percall, one without it (one
# remote call per step; minutes). Each on a hidden drawing, as the macro's. Benchmarking
# only, never part of the test command.
#   bench/peer/lo_run.sh [build dir, default build/release] [--percall]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
percall=${2:-}
grid="$build/bin/lo_grid"
components="$build/bin/massiv_draw.components"
[ -x "$grid" ] || { echo "no $grid: build the lo_grid target first" >&2; exit 2; }
[ -f "$components" ] || { echo "no $components: build massiv_draw first" >&2; exit 2; }
program=/usr/lib/libreoffice/program
components=$(cd "$(dirname "$components")" && pwd)/massiv_draw.components

work=$(mktemp -d /tmp/chz_lopeer.XXXXXX)
office=""
cleanup() {
    [ -z "$office" ] || { kill -9 "-$office" 2>/dev/null; wait "$office" 2>/dev/null; } || true
    rm -rf "$work"
}
trap cleanup EXIT

# The office's macro, as bench/peer/run.sh runs it.
mkdir -p "$work/peer/user/Scripts/python"
cp "$here/draw_macro.py" "$work/peer/user/Scripts/python/chz_draw_macro.py"
CHZ_PEER_OUT="$work/peer.out" timeout -k 10 600 "$program/soffice" --headless --norestore --nologo \
    "-env:UserInstallation=file://$work/peer" \
    'vnd.sun.star.script:chz_draw_macro.py$run_bench?language=Python&location=user' >/dev/null 2>&1 || true
grep -q peer_grid_s "$work/peer.out" 2>/dev/null || { echo "peer_error soffice wrote no figures"; cat "$work/peer.out" 2>/dev/null; exit 1; }

# An office of its own, in its own process group, with a Draw document open; $1: extra option.
ours() {
    name="chz_lopeer_$$_$1"
    setsid "$program/soffice" --headless --invisible --norestore --nologo --nolockcheck \
        "-env:UserInstallation=file://$work/$1" "--accept=pipe,name=$name;urp;StarOffice.ComponentContext" \
        ${2:+"$2"} >/dev/null 2>&1 &
    office=$!
    # A new hidden drawing, as the macro's, once the office answers.
    /usr/bin/python3 - "$name" <<'PY' || { echo "ours_error $1: no drawing"; return 1; }
import sys, time, uno
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(120):
    try:
        ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % sys.argv[1])
        break
    except Exception:
        time.sleep(0.5)
else:
    sys.exit(1)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
hidden = uno.createUnoStruct("com.sun.star.beans.PropertyValue")
hidden.Name, hidden.Value = "Hidden", True
desktop.loadComponentFromURL("private:factory/sdraw", "_blank", 0, (hidden,))
PY
    out=$("$grid" 100 "pipe,name=$name;urp;StarOffice.ComponentContext" 2>"$work/err") \
        || { echo "ours_error $1: $(cat "$work/err")"; return 1; }
    echo "$out" | sed "s/^/$1_/"
    kill -9 "-$office" 2>/dev/null || true
    wait "$office" 2>/dev/null || true
    office=""
}
ours component "-env:URE_MORE_SERVICES=<file://$program/services>* file://$components" > "$work/ours.out"
[ "$percall" != --percall ] || ours percall "" >> "$work/ours.out"

cat "$work/peer.out" "$work/ours.out" | grep -v "_names "
python3 - "$work/peer.out" "$work/ours.out" <<'PY'
import sys
rows = {}
for path in sys.argv[1:]:
    for line in open(path):
        parts = line.split()
        if len(parts) == 2:
            try:
                rows[parts[0]] = float(parts[1])
            except ValueError:
                pass
peer = rows["peer_grid_s"]
print("grid_peer_over_component %.2f" % (peer / rows["component_grid_s"]))
if "percall_grid_s" in rows:
    print("grid_peer_over_percall %.2f" % (peer / rows["percall_grid_s"]))
PY
