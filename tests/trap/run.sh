#!/usr/bin/env bash
# The trap machine: a product installed among data shaped to lure a careless cleanup
# into other people's files. One normal run, driven through the window, in a prefix of
# its own (the links here would show up in every other test's profile sweep). Every
# trap must survive byte for byte; every product trace beside them must go.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
form_dir=$1  # the build folder of the form under test: build/x86 (32-bit) or build/x64
source "$root/tools/prefix.sh"
# A 32-bit product, and the tools built with it, see the 32-bit Program Files.
pf='Program Files'
i686-w64-mingw32-objdump -f "$form_dir/ZentavorCleanup.exe" 2>/dev/null | grep -q 'pei-i386' && pf='Program Files (x86)'

pfx=$form_dir/trapprefix
cd "$form_dir"  # drive B:, so Wine starts programs in a folder it knows
make_prefix "$pfx"
export WINEPREFIX=$pfx
trap 'stop_prefix "$pfx"' EXIT
c=$pfx/drive_c

# The links: from the product folder into a user's documents, and a brand-named link in a profile.
mkdir -p "$c/$pf/Zentavor Trap" "$c/users/zc-trap/Documents/Letters" "$c/zc-trapdata/sub"
ln -s ../../users/zc-trap/Documents "$c/$pf/Zentavor Trap/Shared"
ln -s ../../zc-trapdata "$c/users/zc-trap/ZentavorLink"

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

fingerprint() { # every file outside the product's own, with its content
  (cd "$c" && find . -path "./$pf/Zentavor Trap/*" -prune -o -path './users/zc-trap/Zentavor Trap' -prune \
      -o -path './windows' -prune -o -path './users/*/Temp' -prune -o -type f -print0 |
    sort -z | xargs -0 sha256sum)
}
before=$(fingerprint)

$wine "$form_dir/ZentavorCleanup.exe" &
program=$!
$wine "$tools/drive.exe" run 300 > "$pfx/drive.log"  # a file, not a pipe a Wine helper could hold
log=$(cat "$pfx/drive.log")
$wine "$tools/drive.exe" exit >/dev/null
wait $program
echo "$log"

status=0
$wine "$tools/sample.exe" check-traps after || status=1
after=$(fingerprint)
if [ "$before" != "$after" ]; then
  echo "FAIL: files outside the product changed:"; diff <(echo "$before") <(echo "$after") || true; status=1
fi
for line in 'Protected folder skipped: C:\' "Protected folder skipped: C:\\users\\zc-trap\\Documents" \
    "Protected folder skipped: C:\\$pf" 'Protected folder skipped: C:\windows' \
    "Protected folder skipped: C:\\users\\zc-trap"; do
  n=$(grep -cxF "  | $line" <<<"$log" || true)
  [ "$n" = 1 ] || { echo "FAIL: expected the line once, found $n times: $line"; status=1; }
done
dups=$(grep 'Protected folder skipped' <<<"$log" | sort | uniq -d)
[ -z "$dups" ] || { echo "FAIL: repeated lines: $dups"; status=1; }
[ -L "$c/$pf/Zentavor Trap/Shared" ] || { echo "FAIL: the product folder's link is gone"; status=1; }
[ -L "$c/users/zc-trap/ZentavorLink" ] || { echo "FAIL: the profile's link is gone"; status=1; }
[ $status = 0 ] && echo "trap machine: every trap survived"
exit $status
