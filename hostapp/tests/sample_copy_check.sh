#!/usr/bin/env bash
# scripts/run.sh gives the host a copy of the sample in the user's data folder: made
# when missing, never replaced once there (the person's edits stay), and the
# repository's own file is never the one opened.
# Usage: sample_copy_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
fail() { echo "sample copy check: $*" >&2; exit 1; }
# shellcheck source=/dev/null
source scripts/run.sh
copy=$(XDG_DATA_HOME="$data/nested/share" sample_copy)
[ "$copy" = "$data/nested/share/chertezh/sample.chz" ] || fail "copy made at '$copy'"
cmp -s "$copy" samples/sample.chz || fail "the copy differs from the sample"
[ -w "$copy" ] || fail "the copy cannot be saved over"
echo '{"edited": true}' > "$copy"
[ "$(XDG_DATA_HOME="$data/nested/share" sample_copy)" = "$copy" ] || fail "second call gives another path"
[ "$(cat "$copy")" = '{"edited": true}' ] || fail "an existing copy was replaced"
# Without XDG_DATA_HOME the folder is under HOME.
[ "$(env -u XDG_DATA_HOME HOME="$data/home" bash -c 'source scripts/run.sh; sample_copy')" \
  = "$data/home/.local/share/chertezh/sample.chz" ] || fail "HOME fallback"
echo "sample copy check: ok"
