#!/usr/bin/env bash
# Pictures of the window in a sandbox prefix, under Xvfb: its consent view, and its progress view
# after a real run on the demo's sample installation, into build/screenshots/. The progress view
# also goes to docs/progress.png, the README's picture of the tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZC_BUILD:-$root/build}
export form_dir=$build/x64
source "$root/tools/prefix.sh"

out=$build/screenshots
pfx=$out/prefix
if [ "${1:-}" != "--inside-x" ]; then
  mkdir -p "$out"
  make_prefix "$pfx" x11
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside-x
fi
cd "$form_dir"  # drive B:, a folder Wine knows
export WINEPREFIX=$pfx
trap 'release_sample; stop_prefix "$pfx"' EXIT
start_prefix "$pfx"

shot() {
  save_window_picture "$out/$1" || { echo "no window to take a picture of" >&2; exit 1; }
  echo "saved $out/$1"
}
plant_sample >/dev/null
$wine ZentavorCleanup.exe &
program=$!
$wine tests/drive.exe log >/dev/null
sleep 1  # drawn
shot consent.png
$wine tests/drive.exe run >/dev/null
sleep 1
shot progress.png
cp "$out/progress.png" "$root/docs/progress.png"
echo "saved $root/docs/progress.png"
$wine tests/drive.exe exit
wait "$program"
