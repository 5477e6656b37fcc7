#!/usr/bin/env bash
# ./dev bench [percent]: plants a large machine in a sandbox prefix and measures, side by side,
# the program against the floor on the same trees; prints each figure, each ratio and the goal.
# The machine (at 100 percent, the default): a product tree of 20,000 files in 2,000 folders
# reached through an uninstall entry, a temporary folder of 100,000 files in 1,000 folders,
# product folders of 5,000 files in three profiles. A smaller percent keeps the folders and
# plants fewer files in each, for a quick look; the list figure always uses 1,000,000 paths.
# The x64 form is measured: Wine on this machine runs 64-bit programs only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZC_BUILD:-$root/build}
source "$root/tools/prefix.sh"

percent=${1:-100}
out=$build/bench
pfx=$out/prefix
mkdir -p "$out"

cxx=x86_64-w64-mingw32-g++-posix
flags=(-std=c++20 -O2 -static -municode -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601
  -I"$root" -I"$root/tests")
$cxx "${flags[@]}" "$root/tools/BenchRun.cpp" "$root/tests/driver/ProductDriver.cpp" -o "$out/benchrun.exe" -lpsapi -luser32
$cxx "${flags[@]}" "$root/tools/BenchList.cpp" -o "$out/benchlist.exe" "$build/x64/libzcore.a"

make_prefix "$pfx"
trap 'stop_prefix "$pfx"' EXIT
start_prefix "$pfx"
export WINEPREFIX=$pfx
drive=$pfx/drive_c

# C:\a\b -> the prefix's Unix path
unix_path() { local p=${1#?:\\}; echo "$drive/${p//\\//}"; }
temp_win=$(sed -n 's/^"TEMP"="\(.*\)"/\1/p' "$pfx/user.reg" | head -1 | sed 's/\\\\/\\/g')
user_win=${temp_win%\\*}   # the profile folder holds the temporary folder in a Wine prefix
profiles_win=${user_win%\\*}
product_win='C:\Program Files\Zentavor English'
profile_win=("$user_win" "$profiles_win\\zcbench-a" "$profiles_win\\zcbench-b")
roots_win=("$product_win" "$temp_win")
for p in "${profile_win[@]}"; do roots_win+=("$p\\Zentavor English"); done

per() { local n=$(($1 * percent / 100)); echo $((n < 1 ? 1 : n)); }

# groups x subfolders folders (each group folder counts too), files in every one of them
plant_tree() { # $1 = Unix folder, $2 = groups, $3 = subfolders per group, $4 = files per folder
  local dir=$1 files
  files=$(per "$4")
  for ((g = 0; g < $2; g++)); do
    local group
    group=$(printf '%s/group%03d' "$dir" "$g")
    mkdir -p "$group"
    (cd "$group" && mkdir -p $(seq -f 'sub%03g' 1 "$3") && touch $(seq -f 'file%04g.dat' 1 "$files") &&
      for s in sub*; do (cd "$s" && touch $(seq -f 'file%04g.dat' 1 "$files")); done)
  done
}

plant() {
  rm -rf "$(unix_path "$product_win")" "$(unix_path "$temp_win")"
  mkdir -p "$(unix_path "$temp_win")"
  plant_tree "$(unix_path "$product_win")" 40 49 10   # 2,000 folders, 20,000 files
  touch "$(unix_path "$product_win")/unins000.exe"
  plant_tree "$(unix_path "$temp_win")" 10 99 100     # 1,000 folders, 100,000 files
  for p in "${profile_win[@]}"; do
    rm -rf "$(unix_path "$p\\Zentavor English")"
    plant_tree "$(unix_path "$p\\Zentavor English")" 5 9 100  # 50 folders, 5,000 files
  done
  $wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentavor English' /v UninstallString \
    /d "$product_win\\unins000.exe" /f >/dev/null
}

results_win='C:\bench-results.txt'
cd "$drive"  # a working folder that Wine can name
rm -f "$drive/bench-results.txt"
run() { $wine "$out/benchrun.exe" "$@"; }

echo "Planting the machine (${percent}%)..."
plant
echo "Floor: bare walk; then a \"/DEBUG\" run..."
run walk "$results_win" "${roots_win[@]}"
run run "$results_win" 'B:\ZentavorCleanup.exe' /DEBUG
echo "Floor: walk and delete on a fresh copy; then a normal run on another..."
plant
run walkdelete "$results_win" "${roots_win[@]}"
plant
run run "$results_win" 'B:\ZentavorCleanup.exe'
left=$(find "$(unix_path "$product_win")" "$(unix_path "$temp_win")" -type f 2>/dev/null | wc -l || true)
echo "Sorted list: 1,000,000 paths..."
$wine "$out/benchlist.exe" "$results_win"
echo
run report "$results_win"
echo "  files left in the product and temporary trees after the normal run: $left"
