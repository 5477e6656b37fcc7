#!/usr/bin/env bash
# ./dev bench [shape...]: plants machines of several shapes in a sandbox prefix and measures, side by
# side, the program against the floor on the same tree; prints each figure, each ratio and the goal.
# Each shape fills the temporary folder (which every run walks) and nothing else:
#   grid     1,000 folders of 100 files (100,000 files): 10 folders, each with 99 subfolders,
#            as the temp sweep finds a user's temporary folder full
#   flat     one folder of 100,000 files
#   deep     25 narrow strands 40 folders deep (each folder one subfolder), 100 files in each folder
#   long     20,000 files with 200-character names, in 20 folders
#   intl     20,000 files with Persian and accented Latin names, in 20 folders
#   manifest an installation (an uninstall entry naming C:\Zentavor Manifest Bench) whose FList.txt lists
#            its 100,000 files (100 folders of 1,000); the temporary folder stays empty. Its floors
#            also ask GetFileAttributesW once per listed path
#   million  1,000 folders of 1,000 files: a "/DEBUG" run only (its window and its memory)
#   list     1,000,000 paths added one by one to a sorted list, against keys + one sort
#   regscan  a classes-like key of 50,000 CLSIDs and 20,000 ProgIDs read by the registry scanner
#            key by key and from one save of the key
# With no shape named, all of them in this order. A shape's "/DEBUG" run is measured against a bare
# walk of its tree, its normal run against a bare walk-and-delete of a fresh copy
# (ZC_BENCH_NORMAL=0 leaves the normal runs out, for a quicker look at the "/DEBUG" runs). On a
# machine shared with other work the times vary from run to run: the walk and the "/DEBUG" run
# are measured in turn ZC_BENCH_REPEAT times (3 unless told), and the report takes the best of each.
# The x64 form is measured: Wine on this machine runs 64-bit programs only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZC_BUILD:-$root/build}
source "$root/tools/prefix.sh"

all_shapes=(grid flat deep long intl manifest million list regscan)
shapes=("$@")
[ ${#shapes[@]} -eq 0 ] && shapes=("${all_shapes[@]}")
for shape in "${shapes[@]}"; do
  [[ " ${all_shapes[*]} " == *" $shape "* ]] || { echo "unknown shape: $shape (${all_shapes[*]})" >&2; exit 2; }
done

out=$build/bench
pfx=$out/prefix
mkdir -p "$out"

cxx=x86_64-w64-mingw32-g++-posix
flags=(-std=c++20 -O2 -static -municode -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601
  -I"$root" -I"$root/tests")
$cxx "${flags[@]}" "$root/tools/BenchRun.cpp" "$root/tests/driver/ProductDriver.cpp" -o "$out/benchrun.exe" \
  "$build/x64/libzcore.a" -lpsapi -luser32
$cxx "${flags[@]}" "$root/tools/BenchList.cpp" -o "$out/benchlist.exe" "$build/x64/libzcore.a"
$cxx "${flags[@]}" "$root/tools/BenchRegScan.cpp" -o "$out/benchregscan.exe" "$build/x64/libzcore.a" -lshell32 -lole32 -luuid -ltaskschd -ladvapi32 -luser32

make_prefix "$pfx"
trap 'stop_prefix "$pfx"' EXIT
start_prefix "$pfx"
export WINEPREFIX=$pfx
drive=$pfx/drive_c

# C:\a\b -> the prefix's Unix path
unix_path() { local p=${1#?:\\}; echo "$drive/${p//\\//}"; }
temp_win=$(sed -n 's/^"TEMP"="\(.*\)"/\1/p' "$pfx/user.reg" | head -1 | sed 's/\\\\/\\/g')
temp=$(unix_path "$temp_win")

# $1 = folder, $2 = how many files, $3 = printf format of a name (given the file's number)
plant_files() {
  mkdir -p "$1"
  (cd "$1" && seq -f "$3" 1 "$2" | xargs -d '\n' touch)
}

plant_grid() { # $1 = files per folder: 10 groups of 99 subfolders, files in each of the 1,000
  for ((g = 0; g < 10; g++)); do
    local group; group=$(printf '%s/group%03d' "$temp" "$g")
    plant_files "$group" "$1" 'file%04g.dat'
    for ((s = 1; s <= 99; s++)); do plant_files "$(printf '%s/sub%03d' "$group" "$s")" "$1" 'file%04g.dat'; done
  done
}

plant_deep() {
  for ((strand = 0; strand < 25; strand++)); do
    local dir; dir=$(printf '%s/s%02d' "$temp" "$strand")
    for ((level = 1; level <= 40; level++)); do
      plant_files "$dir" 100 'f%03g.dat'
      dir=$(printf '%s/d%02d' "$dir" "$level")
    done
  done
}

plant_long() {
  local filler=Zentavor-Dictionary-Lexicon-Data-Block-  # 200 characters with the number in front
  filler=$filler$filler$filler$filler$filler
  for ((g = 0; g < 20; g++)); do plant_files "$(printf '%s/L%02d' "$temp" "$g")" 1000 "%05g-${filler:0:190}.dat"; done
}

plant_intl() {
  for ((g = 0; g < 10; g++)); do
    plant_files "$temp/فرهنگ واژه‌ها $g" 1000 'واژه‌نامهٔ فارسی %04g.dat'
    plant_files "$temp/Dictionnaire français Ærø $g" 1000 'Éléments d’été Ñandú Ünïcödé %04g.txt'
  done
}

install_win='C:\Zentavor Manifest Bench'
install=$(unix_path "$install_win")
plant_manifest() {
  rm -rf "$install"
  for ((d = 0; d < 100; d++)); do plant_files "$(printf '%s/part%03d' "$install" "$d")" 1000 'entry%04g.dat'; done
  # One line per file: a marker character, then the path.
  ROOT=$install_win awk 'BEGIN { for (d = 0; d < 100; d++) for (f = 1; f <= 1000; f++)
    printf "F%s\\part%03d\\entry%04d.dat\r\n", ENVIRON["ROOT"], d, f }' > "$install/FList.txt"
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentavor Bench Dictionary]' \
    "\"UninstallString\"=\"\\\"${install_win//\\/\\\\}\\\\unins000.exe\\\"\"" '' > "$drive/bench.reg"
  $wine regedit /S 'C:\bench.reg' >/dev/null 2>&1
  rm -f "$drive/bench.reg"
}

plant() { # $1 = shape
  rm -rf "$temp"
  mkdir -p "$temp"
  case $1 in
    grid) plant_grid 100 ;;
    flat) plant_files "$temp/flat" 100000 'file%06g.dat' ;;
    deep) plant_deep ;;
    long) plant_long ;;
    intl) plant_intl ;;
    million) plant_grid 1000 ;;
    manifest) plant_manifest ;;
  esac
}

cd "$drive"  # a working folder that Wine can name
run() { $wine "$out/benchrun.exe" "$@"; }
reports=()
for shape in "${shapes[@]}"; do
  results_win="C:\\bench-$shape.txt"
  rm -f "$drive/bench-$shape.txt"
  if [ "$shape" = list ]; then
    echo "== list: 1,000,000 paths into a sorted list"
    $wine "$out/benchlist.exe" "$results_win"
    reports+=("$results_win")
    continue
  fi
  if [ "$shape" = regscan ]; then
    echo "== regscan: 50,000 CLSIDs and 20,000 ProgIDs planted, then scanned both ways"
    $wine "$out/benchregscan.exe" "$results_win"
    reports+=("$results_win")
    continue
  fi
  echo "== $shape: planting..."
  plant "$shape"
  floor=("$temp_win") tree=$temp normal=true
  if [ "$shape" = manifest ]; then floor=(--listed "$install_win\\FList.txt" "$install_win") tree=$install; fi
  if [ "$shape" = million ] || [ "${ZC_BENCH_NORMAL:-1}" = 0 ]; then normal=false; fi
  turns=${ZC_BENCH_REPEAT:-3}
  for ((i = 0; i < turns; i++)); do  # side by side; the report takes the best of each
    echo "   turn $((i + 1)): floor: bare walk; then a \"/DEBUG\" run"
    run walk "$results_win" "${floor[@]}"
    run run "$results_win" 'B:\ZentavorCleanup.exe' /DEBUG
    $normal || continue
    echo "   turn $((i + 1)): floors: walk and DeleteFileW, walk and safe deletion by name and through held folders, each on a fresh copy; then a normal run on another"
    run walkdelete "$results_win" "${floor[@]}"
    plant "$shape"
    run safedelete "$results_win" "${floor[@]}"
    plant "$shape"
    run helddelete "$results_win" "${floor[@]}"
    plant "$shape"
    run run "$results_win" 'B:\ZentavorCleanup.exe'
    echo "left_files=$( { [ -d "$tree" ] && find "$tree" -type f; } | wc -l)" >> "$drive/bench-$shape.txt"
    if ((i + 1 < turns)); then plant "$shape"; fi
  done
  rm -rf "$install"
  rm -rf "$temp" && mkdir -p "$temp"
  reports+=("$results_win")
done
echo
echo "Load: $(uptime | sed 's/.*load average/load average/')"
run report "${reports[@]}"
