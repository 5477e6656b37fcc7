# Wine prefixes for tests, the demo, screenshots and the bench (sourced by ./dev and the scripts).
# Expects: $build (build folder); $form_dir, the build folder of the form the prefix runs
# (build/x86, the 32-bit release form, or build/x64), is build/x64 when unset. A 64-bit prefix
# runs both: the 32-bit programs under WOW64, through the same wine64 loader.
# ./dev may set another loader and server for a form (Wine's WoW64 mode runs from a tree of its own).
wine=${ZC_WINE:-/usr/lib/wine/wine64}
wineserver=${ZC_WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=-all
# No Mono/Gecko prompts; a crashing program must fail, so Wine's crash debugger is off.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# Test prefixes live in a short folder of their own under the system's temporary folder, whatever
# the clone's path (its length, a space): Wine reaches no Unix path past PATH_MAX (4,096 bytes),
# and the trap machine plants a tree 4,000 characters deep. Made once and shared with the scripts
# the tests start (ZC_SHORT); whoever made it removes it (remove_short_root).
short_root() {
  [ -n "${ZC_SHORT:-}" ] && [ -d "$ZC_SHORT" ] && return 0
  local tmp=${TMPDIR:-/tmp}
  [ ${#tmp} -le 32 ] && [[ $tmp != *[!A-Za-z0-9/._-]* ]] || tmp=/tmp
  ZC_SHORT=$(mktemp -d "$tmp/zc.XXXXXX")
  export ZC_SHORT
  short_root_owned=1
}
remove_short_root() {
  [ -n "${short_root_owned:-}" ] && [ -n "${ZC_SHORT:-}" ] && rm -rf "$ZC_SHORT"
  short_root_owned=
}

# A fresh prefix, cut off from the host: Wine deletes through Unix links, so the
# user folders that point into the Linux home become real folders and Z: goes.
# Drive B: maps the form's build folder so programs there start by their Linux path.
make_prefix() { # $1 = prefix folder
  local pfx=$1
  stop_prefix "$pfx"
  rm -rf "$pfx"
  mkdir -p "$(dirname "$pfx")"
  WINEPREFIX=$pfx $wine wineboot -i >/dev/null 2>&1
  WINEPREFIX=$pfx "$wineserver" -w
  find "$pfx/drive_c/users" -maxdepth 2 -type l | while read -r link; do
    rm "$link" && mkdir "$link"
  done
  rm -f "$pfx/dosdevices/z:"
  ln -sfn "${form_dir:-$build/x64}" "$pfx/dosdevices/b:"
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
     /usr/share/wine/fonts/marlett.ttf "$pfx/drive_c/windows/Fonts/"
  local reg=$pfx/drive_c/setup.reg
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Drivers]' "\"Graphics\"=\"${2:-null}\"" '' \
    '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' > "$reg"
  WINEPREFIX=$pfx $wine regedit /S 'C:\setup.reg' >/dev/null 2>&1
  rm -f "$reg"
  WINEPREFIX=$pfx "$wineserver" -w
}

# Start the wineserver and Wine's services apart from CTest's pipes, or CTest waits on them.
start_prefix() {
  WINEPREFIX=$1 setsid "$wineserver" -p 300 </dev/null >/dev/null 2>&1 || true  # may already run
  WINEPREFIX=$1 setsid $wine wineboot </dev/null >/dev/null 2>&1
}
stop_prefix() { [ -d "$1" ] && WINEPREFIX=$1 "$wineserver" -k 2>/dev/null || true; }


# Links for the tests to walk (never to delete through): Windows programs under Wine cannot make them.
plant_link_fixtures() { # $1 = prefix folder
  mkdir -p "$1/drive_c/zc-fixtures/victim/inner" "$1/drive_c/zc-fixtures/links"
  echo keep > "$1/drive_c/zc-fixtures/victim/keep.txt"
  echo keep > "$1/drive_c/zc-fixtures/victim/inner/keep2.txt"
  ln -s ../victim "$1/drive_c/zc-fixtures/links/to-victim"
  mkdir -p "$1/drive_c/zc-fixtures/filelink"
  ln -s ../victim/keep.txt "$1/drive_c/zc-fixtures/filelink/keep-link.txt"
  # A second drive letter for the same disk, as subst makes one.
  ln -sfn ../drive_c "$1/dosdevices/y:"
}

# The demo's sample installation in $WINEPREFIX, with one system-folder module held open as a
# running application holds it; $holder is the holding process. Run from drive B: (the form's
# build folder), where the planted COM module is found.
plant_sample() {
  $wine "$form_dir/tests/sample.exe" plant 'B:\tests\helpers\comserver.dll' 'B:\tests\helpers\zentavor-sample.msi'
  local system
  system=$($wine cmd /c 'echo %SystemRoot%\system32' 2>/dev/null | tr -d '\r')
  $wine "$form_dir/tests/sample.exe" hold "$system\\KTailor.dll" &
  holder=$!
  sleep 1  # the module is open before the run starts
}
release_sample() { kill "${holder:-0}" 2>/dev/null || true; wait "${holder:-0}" 2>/dev/null || true; }

# The cleanup window alone, its frame included, as a PNG (under X, with Wine's windows unmanaged).
# The application's own hidden window has the same title: the shown one is the one larger than 1x1.
save_window_picture() { # $1 = PNG path
  local geometry
  geometry=$(xwininfo -root -tree | awk -v title='"Zentavor Dictionaries Cleanup Utility":' 'index($0, title) {
    for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+]/ && $i !~ /^1x1[+]/) { print $i; exit } }')
  [ -n "$geometry" ] && /usr/bin/import -window root -crop "$geometry" +repage "$1"
}
