#!/usr/bin/env bash
# The release form's import table, as the loader resolves it before the program runs:
# - only the system's known DLLs (and comctl32, which the manifest takes from the side-by-side
#   store): any other DLL would be looked for in the program's own folder first;
# - only functions that Windows XP declares: one newer entry point and XP refuses to start it.
# Each imported function is named in a translation unit compiled against the XP headers.
set -euo pipefail
exe=$1
allowed='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|OLE32|MSVCRT|COMCTL32)[.]DLL$'
# mingw-w64 declares these for every version; only Windows 8, and Vista to 7 with KB2533623, have them.
newer_but_declared=(SetDefaultDllDirectories AddDllDirectory RemoveDllDirectory)

table=$(LC_ALL=C i686-w64-mingw32-objdump -p "$exe" |
  awk '/^\tDLL Name: /{dll=$3; next} dll && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ {print dll, $3}')
[ -n "$table" ] || { echo "no imports read from $exe"; exit 1; }

status=0
while read -r dll; do
  [[ ${dll^^} =~ $allowed ]] || { echo "imports $dll, which is not one of the system's known DLLs"; status=1; }
done < <(cut -d' ' -f1 <<<"$table" | sort -u)
if grep -q ' <none>$' <<<"$table"; then
  echo "imports by ordinal: $(grep ' <none>$' <<<"$table" | cut -d' ' -f1 | sort -u | tr '\n' ' ')"; status=1
fi

# The C runtime's entries are not Windows functions (XP's msvcrt.dll is the runtime's own
# target); functions of other DLLs are refused above already.
functions=$(awk -v allowed="$allowed" \
  'toupper($1) ~ allowed && toupper($1) != "MSVCRT.DLL" && $2 != "<none>" {print $2}' <<<"$table" | sort -u)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  printf '#include <windows.h>\n'
  printf '#include <%s>\n' shellapi.h shlobj.h objbase.h commctrl.h tlhelp32.h aclapi.h sddl.h
  printf '#pragma GCC poison %s\n' "${newer_but_declared[@]}"
  printf 'const void* const imported[] = {\n'
  printf '    reinterpret_cast<const void*>(&%s),\n' $functions
  printf '};\n'
} >"$work/imports.cpp"
if ! LC_ALL=C i686-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -D_WIN32_WINNT=0x0501 -DWINVER=0x0501 \
    "$work/imports.cpp" 2>"$work/errors"; then
  missing=$(grep -oE "'[A-Za-z0-9_]+' (was not declared|has not been declared)|attempt to use poisoned \"[A-Za-z0-9_]+\"" \
    "$work/errors" | grep -oE "['\"][A-Za-z0-9_]+['\"]" | tr -d "'\"" | sort -u)
  [ -n "$missing" ] || { cat "$work/errors"; exit 1; }
  for name in $missing; do
    echo "imports $name ($(grep " $name\$" <<<"$table" | cut -d' ' -f1)), which the Windows XP headers do not declare"
  done
  status=1
fi
[ $status -eq 0 ] && echo "import table ok: $(wc -w <<<"$functions") functions from $(cut -d' ' -f1 <<<"$table" | sort -u | tr '\n' ' ')"
exit $status
