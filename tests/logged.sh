#!/bin/sh
# Runs a test command for CTest with its output going through a file. A Wine helper that
# outlives the program (conhost.exe has been seen to) would otherwise hold CTest's pipe
# open, and CTest would wait for it forever.
out=$(mktemp)
"$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit $status
