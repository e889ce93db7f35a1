#!/usr/bin/env bash
# Builds both programs, starts the drawing host on the person's own copy of the sample
# drawing and opens the add-on's dialog beside it. Set-up and build happen once; only
# the programs run under a private session bus when there is none.
# With --libreoffice: LibreOffice Draw instead of the host, on a sample drawing of its own.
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

# A small Draw drawing for the add-on (flat ODF, which Draw opens and saves as it is):
# a circle to turn about, a box and a line to copy. Made once in the user's data folder.
draw_sample() {
  local dir="${XDG_DATA_HOME:-$HOME/.local/share}/chertezh"
  local sample="$dir/sample.fodg"
  if [ ! -e "$sample" ]; then
    mkdir -p "$dir"
    cat >"$sample.tmp" <<'ODG'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.graphics">
 <office:body>
  <office:drawing>
   <draw:page draw:name="page1">
    <draw:ellipse draw:name="Centre" svg:x="6cm" svg:y="6cm" svg:width="2cm" svg:height="2cm"/>
    <draw:rect draw:name="Box" svg:x="11cm" svg:y="6.5cm" svg:width="3cm" svg:height="1cm"/>
    <draw:line draw:name="Line" svg:x1="4cm" svg:y1="20cm" svg:x2="8cm" svg:y2="22cm"/>
   </draw:page>
  </office:drawing>
 </office:body>
</office:document>
ODG
    mv "$sample.tmp" "$sample"
  fi
  printf '%s\n' "$sample"
}

# Draw, visible, with a profile of its own (so that an office the person runs already
# is left alone, and no first-start dialog covers the drawing), listening on a pipe;
# then the add-on, once the drawing shows. The office stays open after the add-on.
run_libreoffice() {
  local data="${XDG_DATA_HOME:-$HOME/.local/share}/chertezh"
  local profile="$data/libreoffice-profile"
  local pipe="chertezh_massiv_$(id -u)"
  local sample
  sample=$(draw_sample)
  if [ ! -e "$profile/user/registrymodifications.xcu" ]; then
    mkdir -p "$profile/user"
    cat >"$profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>99.0</value></prop></item>
</oor:items>
XCU
  fi
  # The extension: Draw's Tools > Add-Ons > 2-D массив and the component that runs the
  # add-on's batches inside the office, installed into this profile. unopkg refuses
  # root unless it installs into the office itself (--shared), which a script should
  # not do behind one's back: as root the office loads the component alone (no menu).
  local more=()
  if [ -e "$CHZ_BIN/massiv.oxt" ]; then
    if [ "$(id -u)" = 0 ]; then
      more=("-env:URE_MORE_SERVICES=<file:///usr/lib/libreoffice/program/services>* file://$CHZ_BIN/massiv_draw.components")
      echo "as root the Draw menu entry needs: unopkg add --shared $CHZ_BIN/massiv.oxt" >&2
    else
      timeout 180 unopkg add -f -s -env:UserInstallation="file://$profile" "$CHZ_BIN/massiv.oxt" ||
        echo "the extension was not installed: the add-on calls the office step by step" >&2
    fi
  fi
  soffice --norestore --nologo -env:UserInstallation="file://$profile" "${more[@]}" \
    "--accept=pipe,name=$pipe;urp;StarOffice.ComponentContext" "$sample" &
  local office=$!
  # The add-on needs the drawing open: wait (bounded) for its window.
  local title
  title=$(basename "$sample")
  for _ in $(seq 600); do
    xdotool search --onlyvisible --name "^${title%.*}.*LibreOffice Draw" >/dev/null 2>&1 && break
    kill -0 "$office" 2>/dev/null || { echo "LibreOffice ended before showing $sample" >&2; return 1; }
    sleep 0.2
  done
  "$CHZ_BIN/massiv" --libreoffice "pipe,name=$pipe;urp;StarOffice.ComponentContext" || true
  wait "$office" || true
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
  local office=0
  case "${1:-}" in
    --libreoffice) office=1 ;;
    "") ;;
    *) echo "usage: $0 [--libreoffice]" >&2; exit 2 ;;
  esac
  scripts/deps.sh
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHZ_BENCH=OFF >/dev/null
  CHZ_BIN="$PWD/build/release/bin"
  if [ "$office" = 1 ]; then
    # massiv brings its Draw plugin with it when the office's SDK is there (deps.sh).
    # The extension's menu command starts this build's massiv.
    cmake -S . -B build/release -DCHZ_MASSIV_PROGRAM="$CHZ_BIN/massiv" >/dev/null
    cmake --build build/release -j2 --target massiv massiv_oxt
    [ -e "$CHZ_BIN/libmassiv_lo.so" ] || { echo "the LibreOffice Draw plugin was not built (SDK missing?)" >&2; exit 1; }
    export CHZ_BIN
    run_libreoffice
    return
  fi
  cmake --build build/release -j2 --target chertezh massiv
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
