#!/usr/bin/env bash
# The Windows module as the host sees it: it exports exactly the five entry
# points and needs nothing at run time but obs.dll and DLLs every Windows has
# (no compiler runtime such as libstdc++-6.dll or libwinpthread-1.dll).
# Usage: check-dll.sh OBJDUMP DLL
set -euo pipefail
objdump=$1 dll=$2
fail() { echo "FAIL: $*"; exit 1; }
[[ -f "$dll" ]] || fail "no $dll"
headers=$("$objdump" -p "$dll")
grep -q '^Magic.*20b' <<<"$headers" || grep -q 'pe-x86-64' < <("$objdump" -f "$dll") || fail "not a 64-bit PE file"

exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/^\t\[/ {print $NF}' | sort | tr '\n' ' ')
expected="obs_module_description obs_module_load obs_module_set_pointer obs_module_unload obs_module_ver "
[[ "$exported" == "$expected" ]] || fail "exported functions: '$exported', expected '$expected'"

system_dlls=" advapi32.dll bcrypt.dll gdiplus.dll kernel32.dll msvcrt.dll ws2_32.dll user32.dll gdi32.dll ole32.dll setupapi.dll "
imported=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u)
grep -qx 'obs.dll' <<<"$imported" || fail "obs.dll is not imported"
for name in $imported; do
  [[ "$name" == obs.dll || "$system_dlls" == *" $name "* ]] || fail "imports $name, which is neither obs.dll nor a system DLL"
done
echo "exports: $exported"
echo "imports: $(tr '\n' ' ' <<<"$imported")"
