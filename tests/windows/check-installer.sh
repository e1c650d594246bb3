#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix holding a stand-in OBS Studio
# folder (bin\64bit\obs64.exe) that the registry names as OBS's own installer does
# (default value of HKLM\SOFTWARE\OBS Studio), away from the default folder:
# - a silent install (/S) puts the built DLL, byte for byte, and the data where that
#   OBS loads plug-ins, and registers its uninstaller under Add/Remove Programs;
# - the registered quiet uninstall removes them and its registry key, and leaves
#   OBS's own files;
# - a silent install with no OBS to be found fails with exit code 2 and writes nothing;
# - /D= names the folder when the registry names none.
# (The key is looked for in both views of the registry, 64-bit and 32-bit.)
# Usage: check-installer.sh PREFIX INSTALLER DLL DATA_DIR
set -euo pipefail
prefix=$1 installer=$2 dll=$3 data=$4
scratch=$(mktemp -d)
trap 'wine_stop; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[[ -f $installer ]] || fail "no $installer (make installer-windows)"
rm -rf "$prefix"
. "$(dirname "$0")/wine-prefix.sh" "$prefix" "$scratch"

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tensimo'
# Runs a Windows program to its end and every process it started (an uninstaller
# copies itself away and runs from there); prints its exit code.
run() {
  local status=0
  "$wine" "$@" >>"$scratch/wine.log" 2>&1 || status=$?
  "$(dirname "$wine")/wineserver" -w
  echo "$status"
}
# The value NAME of KEY as reg.exe prints it, empty if there is none.
reg_value() { # KEY NAME
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
# OBS's folder: obs64.exe and a plug-in of its own, which the uninstall must leave.
make_obs() { # UNIX_FOLDER
  mkdir -p "$1/bin/64bit" "$1/obs-plugins/64bit" "$1/data/obs-plugins/obs-outputs"
  printf 'stand-in' >"$1/bin/64bit/obs64.exe"
  printf 'stand-in' >"$1/obs-plugins/64bit/obs-outputs.dll"
  printf 'stand-in' >"$1/data/obs-plugins/obs-outputs/locale.ini"
}
check_installed() { # UNIX_FOLDER WINDOWS_FOLDER
  cmp "$dll" "$1/obs-plugins/64bit/tensimo.dll" || fail "tensimo.dll in $2\\obs-plugins\\64bit is not the built DLL"
  diff -r --exclude=uninstall.exe "$data" "$1/data/obs-plugins/tensimo" || fail "data not in $2\\data\\obs-plugins\\tensimo"
  [[ -f $1/data/obs-plugins/tensimo/uninstall.exe ]] || fail "no uninstaller"
  [[ $(reg_value "$uninstall_key" DisplayName) == "Tensimo for OBS Studio" ]] || fail "no Add/Remove Programs entry"
  [[ $(reg_value "$uninstall_key" DisplayVersion) == "$(sed -n 's/^project(tensimo VERSION \([0-9.]*\).*/\1/p' \
    "$(dirname "$0")/../../CMakeLists.txt")" ]] || fail "DisplayVersion: $(reg_value "$uninstall_key" DisplayVersion)"
  [[ $(reg_value "$uninstall_key" UninstallString) == "\"$2\\data\\obs-plugins\\tensimo\\uninstall.exe\"" ]] ||
    fail "UninstallString: $(reg_value "$uninstall_key" UninstallString)"
}
check_removed() { # UNIX_FOLDER
  [[ ! -e $1/obs-plugins/64bit/tensimo.dll && ! -e $1/data/obs-plugins/tensimo ]] ||
    fail "left after uninstall: $(find "$1" -path '*tensimo*')"
  [[ -f $1/bin/64bit/obs64.exe && -f $1/obs-plugins/64bit/obs-outputs.dll && -f $1/data/obs-plugins/obs-outputs/locale.ini ]] ||
    fail "the uninstall removed OBS's own files"
  if "$wine" reg query "$uninstall_key" >/dev/null 2>&1; then fail "the Add/Remove Programs entry stays"; fi
}
uninstall() { # returns when the registered quiet uninstall has run
  local command
  command=$(reg_value "$uninstall_key" QuietUninstallString)
  [[ $command == *'uninstall.exe" /S' ]] || fail "QuietUninstallString: $command"
  command=${command%\" /S}
  [[ $(run "${command#\"}" /S) == 0 ]] || fail "the uninstaller failed"
}

obs_windows='C:\OBS Test\obs-studio'
obs=$prefix/drive_c/OBS\ Test/obs-studio
make_obs "$obs"
# The key in the registry's 64-bit view, and in its 32-bit view (WOW6432Node), where
# a 32-bit installer of OBS writes it.
for view in 64 32; do
  "$wine" reg add 'HKLM\SOFTWARE\OBS Studio' /ve /d "$obs_windows" /f "/reg:$view" >/dev/null 2>&1
  status=$(run "$installer" /S)
  [[ $status == 0 ]] || fail "the silent install ended with $status"
  check_installed "$obs" "$obs_windows"
  uninstall
  check_removed "$obs"
  "$wine" reg delete 'HKLM\SOFTWARE\OBS Studio' /f "/reg:$view" >/dev/null 2>&1
  echo "installed into the folder that the registry's $view-bit view names, and uninstalled"
done

before=$(cd "$prefix" && find drive_c -path '*/users' -prune -o -print | sort)
status=$(run "$installer" /S)
[[ $status == 2 ]] || fail "a silent install with no OBS ended with $status, not 2"
[[ $(cd "$prefix" && find drive_c -path '*/users' -prune -o -print | sort) == "$before" ]] ||
  fail "a failed install wrote files"
if "$wine" reg query "$uninstall_key" >/dev/null 2>&1; then fail "a failed install registered an uninstaller"; fi
echo "with no OBS: exit code 2, nothing written"

other_windows='C:\Tools\obs'
other=$prefix/drive_c/Tools/obs
make_obs "$other"
status=$(run "$installer" /S "/D=$other_windows")
[[ $status == 0 ]] || fail "the silent install with /D= ended with $status"
check_installed "$other" "$other_windows"
uninstall
check_removed "$other"
echo "installed into the folder of /D=, and uninstalled"
