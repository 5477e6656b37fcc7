#!/usr/bin/env bash
# The program doing its real job: plant a sample installation (the products, one of them
# installed with Windows Installer, and unrelated software) in a fresh sandbox Wine prefix, run the program in /DEBUG
# mode and show its three list files (files, folders, registry), run it for real, then report what is gone,
# what stays and why, and what is queued for deletion at restart.
# With a display a person clicks through the window; without one, Xvfb and the
# driver do, and a screenshot of the final progress view is saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZC_BUILD:-$root/build}
source "$root/tools/prefix.sh"

out=$build/demo
pfx=$out/prefix
# The release form, with the sample tool built beside it (so the sample plants as 32-bit
# installers do); ./dev passes the 64-bit form where this machine cannot run 32-bit programs.
export form_dir=${form_dir:-$build/x86}
product=$form_dir/ZentavorCleanup.exe
tools=$form_dir/tests

if [ "${1:-}" != "--inside" ]; then
  mkdir -p "$out"
  echo "== Making a sandbox Wine prefix in $pfx"
  make_prefix "$pfx" x11
  if [ -n "${DISPLAY:-}" ]; then exec "$0" --inside --interactive; fi
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside
fi
interactive=false; [ "${2:-}" = "--interactive" ] && interactive=true
# Wine's programs start in a folder the prefix knows (the form's build folder is drive B:);
# from any other, each would first say it cannot open its working folder.
cd "$form_dir"
export WINEPREFIX=$pfx
trap 'release_sample; stop_prefix "$pfx"' EXIT
start_prefix "$pfx"

run_program() { # $1 = arguments; drives the window unless a person is there
  if $interactive; then
    echo "   The window is open: tick the consent box, press Begin, then Exit."
    $wine "$product" $1
  else
    $wine "$product" $1 &
    local program=$!
    $wine "$tools/drive.exe" run
    [ "${2:-}" = shot ] && save_window_picture "$out/progress.png" &&
      echo "   (screenshot of the progress view: $out/progress.png)"
    $wine "$tools/drive.exe" exit
    wait "$program"
  fi
}

echo "== Planting the sample installation"
plant_sample
$wine "$tools/sample.exe" list

echo
echo "== Run 1: ZentavorCleanup.exe /DEBUG (scans, changes nothing)"
run_program /DEBUG
for list in FileList DirList RegList; do
  echo "-- C:\\$list.txt"
  iconv -f CP1252 -t UTF-8 "$pfx/drive_c/$list.txt" | tr -d '\r' | sed 's/^/   /'
done
echo "-- after the debug run every planted item is still there:"
$wine "$tools/sample.exe" check present

echo
echo "== Run 2: ZentavorCleanup.exe (the real cleanup)"
run_program "" shot

echo
own=$pfx/drive_c/ProgramData/ZentavorCleanup
for backup in "$own"/RegistryBackup-*.reg; do
  [ -e "$backup" ] || continue
  echo "== The registry backup, C:\\ProgramData\\ZentavorCleanup\\${backup##*/} (undo: regedit /s <that file>)"
  iconv -f UTF-16LE -t UTF-8 "$backup" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//; s/^/   /'
done

echo
echo "== What the run did"
$wine "$tools/sample.exe" check after

echo
echo "== Run 3: the sample planted again and removed as fleet tools do it: no window, an exit code, a log, a report"
release_sample
plant_sample >/dev/null
own=$pfx/drive_c/ProgramData/ZentavorCleanup
rm -f "$own/cleanup.log" "$own/report.json"
echo "   ZentavorCleanup.exe /UNATTENDED /REPORT=C:\\ProgramData\\ZentavorCleanup\\report.json"
$wine "$tools/drive.exe" unattended 'B:\ZentavorCleanup.exe' /UNATTENDED '/REPORT=C:\ProgramData\ZentavorCleanup\report.json' || true
echo "-- C:\\ProgramData\\ZentavorCleanup\\cleanup.log"
tr -d '\r' < "$own/cleanup.log" | sed 's/^/   /'
echo "-- C:\\ProgramData\\ZentavorCleanup\\report.json"
sed 's/^/   /' "$own/report.json"
echo "-- after the unattended run:"
$wine "$tools/sample.exe" check after
echo "   (docs/fleet.md: the command lines, the exit codes and recipes for fleet tools)"
