#!/usr/bin/env bash
# The release form is a 32-bit GUI program that asks for no elevation and for common controls 6.
set -euo pipefail
exe=$1
file "$exe" | grep -q 'PE32 executable (GUI) Intel 80386' || { echo "not a PE32 GUI program: $(file "$exe")"; exit 1; }
manifest=$(strings -n 8 "$exe" | tr -d '\r' | sed -n '/<assembly/,/<\/assembly>/p')
for want in 'level="asInvoker"' 'uiAccess="false"' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
  grep -q "$want" <<<"$manifest" || { echo "manifest lacks $want"; exit 1; }
done
! grep -q supportedOS <<<"$manifest" || { echo "manifest names supported systems"; exit 1; }
if i686-w64-mingw32-objdump -p "$exe" | grep -qi 'DLL Name: \(lib\(stdc++\|gcc\|winpthread\)\|zlib\)'; then
  echo "needs a DLL beside it"; exit 1
fi
echo "release form ok: $(file -b "$exe")"
