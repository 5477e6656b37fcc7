#!/usr/bin/env bash
# The trap machine: a product installed among data shaped to lure a careless cleanup
# into other people's files. A debug run, then a normal run, driven through the window,
# in a prefix of its own (the links here would show up in every other test's profile
# sweep). Every trap must survive byte for byte; every product trace beside them must go;
# each refusal and each link left is said once, in both runs alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
form_dir=$1  # the build folder of the form under test: build/x86 (32-bit) or build/x64
source "$root/tools/prefix.sh"
# A 32-bit product, and the tools built with it, see the 32-bit Program Files.
pf='Program Files'
i686-w64-mingw32-objdump -f "$form_dir/ZentavorCleanup.exe" 2>/dev/null | grep -q 'pei-i386' && pf='Program Files (x86)'

sysdir=windows/system32  # where the product's system folder lies on disk
[ "$pf" = 'Program Files' ] || sysdir=windows/syswow64

short_root  # ./dev's, or one of our own
form=$(basename "$form_dir")
pfx=$ZC_SHORT/$form/t
cd "$form_dir"  # drive B:, so Wine starts programs in a folder it knows
make_prefix "$pfx"
export WINEPREFIX=$pfx
trap 'stop_prefix "$pfx"; rm -rf "$pfx"; remove_short_root' EXIT
c=$pfx/drive_c

# The links: from the product folder into a user's documents, and a brand-named link in a profile.
mkdir -p "$c/$pf/Zentavor Trap" "$c/users/zc-trap/Documents/Letters" "$c/zc-trapdata/sub"
ln -s ../../users/zc-trap/Documents "$c/$pf/Zentavor Trap/Shared"
ln -s ../../zc-trapdata "$c/users/zc-trap/ZentavorLink"
# A file link in the product folder, and a component name in the system folder that is a link.
echo 'canary: must survive' > "$c/zc-trapdata/canary.txt"
ln -s ../../zc-trapdata/canary.txt "$c/$pf/Zentavor Trap/linked.txt"
ln -s ../../zc-trapdata/canary.txt "$c/$sysdir/KLatch.dll"
# D: is a second drive letter for the same disk, as subst makes one.
ln -sfn ../drive_c "$pfx/dosdevices/d:"
deep_file=bottom.dat
# A tree in the product folder whose bottom lies past 4,000 characters, reachable only through
# "\\?\": 40 levels of 99-character names. Under Wine each call on such a path resolves every
# component, so the cost grows with the square of the depth; ZC_DEEP_TRAP=1 plants the same
# length as 2,000 one-letter levels (minutes to an hour, depending on the machine). Wine reaches
# it through the prefix's drive link, so its Unix path must stay within PATH_MAX (4,096 bytes
# with the terminating null): the tree takes the levels that fit.
unix_top="$pfx/dosdevices/c:/$pf/Zentavor Trap/deep/"
room=$((4095 - ${#unix_top} - ${#deep_file}))
if [ "${ZC_DEEP_TRAP:-0}" = 1 ]; then name=d; levels=2000; else name=$(printf 'd%.0s' $(seq 99)); levels=40; fi
fits=$((room / (${#name} + 1)))
[ $levels -le $fits ] || levels=$fits
deep=deep/$(printf "$name/%.0s" $(seq $levels))
(cd "$c/$pf/Zentavor Trap" && mkdir -p "$deep" && echo x > "$deep$deep_file")
deep_windows="C:\\$pf\\Zentavor Trap\\$deep$deep_file"
echo "The deep tree: $levels levels of ${#name}-character names; its file lies ${#deep_windows} characters deep (C:\\$pf\\Zentavor Trap\\deep\\...)"

# A TEMP variable pointing at a user's documents (set before any program starts, so all
# of them see it): the temp sweep must decline it.
cat > "$c/trap-env.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Environment]
"TEMP"="C:\\\\users\\\\zc-trap\\\\Documents"
"TMP"="C:\\\\users\\\\zc-trap\\\\Documents"
REG
$wine regedit /S 'C:\trap-env.reg'
rm "$c/trap-env.reg"

start_prefix "$pfx"
tools=$form_dir/tests
$wine "$tools/sample.exe" plant-traps
$wine "$tools/sample.exe" check-traps present >/dev/null || { echo "FAIL: the traps were not planted"; $wine "$tools/sample.exe" check-traps present; exit 1; }

fingerprint() { # every file outside the product's own (and the program's own folder), with its content
  (cd "$c" && find . -path "./$pf/Zentavor Trap/*" -prune -o -path './users/zc-trap/Zentavor Trap' -prune \
      -o -path './windows' -prune -o -path './ProgramData/ZentavorCleanup' -prune -o -path './users/*/Temp' -prune -o -type f -print0 |
    sort -z | xargs -0 sha256sum)
}
before=$(fingerprint)

# Started from an unprotected folder on C:, where "C:" alone names that folder.
mkdir -p "$c/Tools"
run_program() { # $1 = arguments, $2 = the log's file; the driver's log lines go to the file
  (cd "$c/Tools" && exec $wine "$form_dir/ZentavorCleanup.exe" $1) &
  local program=$!
  $wine "$tools/drive.exe" run 1500 > "$2"  # a file, not a pipe a Wine helper could hold
  $wine "$tools/drive.exe" exit >/dev/null
  wait $program
  tr -d '\r' < "$2"
}

status=0
expected=$($wine "$tools/sample.exe" trap-lines | tr -d '\r')
check_lines() { # $1 = the run's log, $2 = which run
  while IFS= read -r line; do
    n=$(grep -cxF "  | $line" <<<"$1" || true)
    [ "$n" = 1 ] || { echo "FAIL ($2): expected the line once, found $n times: $line"; status=1; }
  done <<<"$expected"
  local dups
  dups=$(grep -e 'Protected folder skipped' -e 'Could not delete' <<<"$1" | sort | uniq -d)
  [ -z "$dups" ] || { echo "FAIL ($2): repeated lines: $dups"; status=1; }
}

echo "== debug run"
log=$(run_program /DEBUG "$pfx/debug.log")
echo "$log"
rm -f "$c/FileList.txt" "$c/DirList.txt" "$c/RegList.txt"
check_lines "$log" debug
$wine "$tools/sample.exe" check-traps present >/dev/null || { echo "FAIL: the debug run changed the machine"; status=1; }
[ "$before" = "$(fingerprint)" ] || { echo "FAIL: the debug run changed files"; status=1; }

echo "== normal run"
log=$(run_program "" "$pfx/normal.log")
echo "$log"
# Wine does not mark a link to a file, so only the deletion's own test finds this one.
expected+=$'\n'"Could not delete file: C:\\$pf\\Zentavor Trap\\linked.txt"
check_lines "$log" normal
$wine "$tools/sample.exe" check-traps after || status=1
after=$(fingerprint)
if [ "$before" != "$after" ]; then
  echo "FAIL: files outside the product changed:"; diff <(echo "$before") <(echo "$after") || true; status=1
fi
[ -L "$c/$pf/Zentavor Trap/Shared" ] || { echo "FAIL: the product folder's link is gone"; status=1; }
[ -L "$c/$pf/Zentavor Trap/linked.txt" ] || { echo "FAIL: the product folder's file link is gone"; status=1; }
[ -L "$c/$sysdir/KLatch.dll" ] || { echo "FAIL: the system folder's link is gone"; status=1; }
[ -L "$c/users/zc-trap/ZentavorLink" ] || { echo "FAIL: the profile's link is gone"; status=1; }
[ ! -e "$c/$pf/Zentavor Trap/deep" ] || { echo "FAIL: the deep tree is still there"; status=1; }
[ $status = 0 ] && echo "trap machine: every trap survived"
exit $status
