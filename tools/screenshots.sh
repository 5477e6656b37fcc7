#!/usr/bin/env bash
# Saves PNGs of the window's consent view and progress view (a "/DEBUG" run, so
# nothing is changed) into build/screenshots/, using Xvfb and ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZC_BUILD:-$root/build}
source "$root/tools/prefix.sh"

out=$build/screenshots
pfx=$out/prefix
if [ "${1:-}" != "--inside-x" ]; then
  mkdir -p "$out"
  make_prefix "$pfx" x11
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside-x
fi
trap 'stop_prefix "$pfx"' EXIT

export WINEPREFIX=$pfx
start_prefix "$pfx"
shot() { # the window sits centred on the screen
  /usr/bin/import -window root "$out/full.png"
  /usr/bin/convert "$out/full.png" -gravity center -crop 530x400+0+0 +repage "$out/$1"
  rm -f "$out/full.png"
  echo "saved $out/$1"
}
$wine "$build/x64/ZentavorCleanup.exe" /DEBUG &
$wine "$build/x64/tests/drive.exe" log >/dev/null
sleep 1
shot consent.png
$wine "$build/x64/tests/drive.exe" run
sleep 1
shot progress.png
$wine "$build/x64/tests/drive.exe" exit
wait
