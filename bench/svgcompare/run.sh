#!/bin/sh
# Imports every drawing of corpus.txt into the host, exports it as PNG (150 dpi) and
# compares it with rsvg-convert's rendering at the same resolution (svgdiff states the
# metric). Prints a table: file, differing pixels, drawn pixels, percent, pass; then the
# share of files that pass. Build first:
#   cmake --build build/release -j2 --target chertezh svgdiff
#   bench/svgcompare/run.sh [build dir, default build/release] [output dir]
# Installs librsvg2-bin, adwaita-icon-theme and libwacom-common when missing.
# LIMIT: the largest percent of drawn pixels that may differ for a file to pass (default 2).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
out=${2:-$(mktemp -d /tmp/chz_svgcompare.XXXXXX)}
limit=${LIMIT:-2}
mkdir -p "$out"
pkgs="librsvg2-bin adwaita-icon-theme libwacom-common"
if ! dpkg -s $pkgs >/dev/null 2>&1; then
    sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $pkgs
fi
for b in chertezh svgdiff; do
    [ -x "$build/bin/$b" ] || { echo "no $build/bin/$b: build it first" >&2; exit 2; }
done

total=0; passed=0
printf '%-60s %9s %9s %8s %s\n' file differing drawn percent pass
grep -v '^#' "$here/corpus.txt" | while read -r rel; do
    [ -n "$rel" ] || continue
    src="/usr/share/$rel"
    name=$(echo "$rel" | tr '/' '_' | sed 's/\.svg$//')
    if ! QT_QPA_PLATFORM=offscreen "$build/bin/chertezh" --export "$out/$name.ours.png" "$src" \
            >"$out/$name.log" 2>&1; then
        printf '%-60s %9s %9s %8s %s\n' "$rel" - - - "no (import failed)"
        continue
    fi
    # Our export is at 150 dpi; rsvg-convert takes 96 px to the inch.
    rsvg-convert -z 1.5625 -o "$out/$name.ref.png" "$src"
    set -- $("$build/bin/svgdiff" "$out/$name.ours.png" "$out/$name.ref.png" "$out/$name.diff.png")
    ok=$(awk -v p="$3" -v l="$limit" 'BEGIN { print (p <= l) ? "yes" : "no" }')
    printf '%-60s %9s %9s %8s %s\n' "$rel" "$1" "$2" "$3" "$ok"
done | tee "$out/table.txt"
total=$(grep -c -v '^file' "$out/table.txt" || true)
passed=$(grep -c ' yes$' "$out/table.txt" || true)
echo "passed: $passed of $total files ($(awk -v p="$passed" -v t="$total" 'BEGIN { printf "%.1f", t ? 100 * p / t : 0 }') %) within $limit % of drawn pixels; pictures in $out"
