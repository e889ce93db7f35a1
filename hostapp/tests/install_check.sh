#!/bin/sh
# Installs the build into a temporary prefix and checks that the desktop entry, the
# icon and the .chz file type land where desktop environments look, and that the file
# type is recognised (by name and by content) once the MIME database is built there.
# Usage: install_check.sh BUILD_DIR SAMPLE.chz
set -eu
build=$1
sample=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
fail() { echo "install check: $*" >&2; exit 1; }
for f in bin/chertezh bin/massiv share/applications/org.chertezh.Chertezh.desktop \
         share/mime/packages/org.chertezh.Chertezh.xml share/icons/hicolor/scalable/apps/chertezh.svg \
         share/icons/hicolor/scalable/mimetypes/application-x-chertezh.svg; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$share/mime/packages/org.chertezh.Chertezh.xml")
[ "$type" = application/x-chertezh ] || fail "the MIME package defines '$type'"
grep -qx "MimeType=$type;" "$share/applications/org.chertezh.Chertezh.desktop" \
  || fail "the desktop entry does not open $type"
grep -q '^Exec=chertezh %f$' "$share/applications/org.chertezh.Chertezh.desktop" || fail "Exec line"

out=$(update-mime-database "$share/mime" 2>&1) || fail "update-mime-database: $out"
probe=$prefix/probe
mkdir "$probe"
printf '{}\n' > "$probe/named.chz"
cp "$sample" "$probe/unnamed.data"
for f in named.chz unnamed.data; do
  got=$(XDG_DATA_HOME="$share" XDG_DATA_DIRS="$share:/usr/share" \
        gio info -a standard::content-type "$probe/$f" | sed -n 's/.*content-type: //p')
  [ "$got" = "$type" ] || fail "$f is seen as '$got', not $type"
done
echo "install check: ok"
