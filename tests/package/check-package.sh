#!/usr/bin/env bash
# Builds the Debian packages, unpacks them into a scratch root and checks them: the
# module lands where Debian's OBS looks for system plug-ins, stripped, and a debugger
# finds its debug information in the -dbgsym package by build id; the host is named
# by obs-studio alone (no libobs0, which OBS's own packages do not provide); lintian
# reports no error.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build_dir"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' CPackConfig.cmake)
arch=$(dpkg --print-architecture)
deb=$scratch/out/obs-tensimo_${version}_$arch.deb
dbgsym=$scratch/out/obs-tensimo-dbgsym_${version}_$arch.deb
[[ -f $deb && -f $dbgsym ]] || fail "packages: $(ls "$scratch/out")"
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -x "$dbgsym" "$scratch/debug-root"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module="$scratch/root/usr/lib/$multiarch/obs-plugins/tensimo.so"
[[ -f "$module" ]] || fail "module not at /usr/lib/$multiarch/obs-plugins/tensimo.so"
[[ -d "$scratch/root/usr/share/obs/obs-plugins/tensimo" ]] || fail "data folder missing"
file -b "$module" | grep -q 'ELF 64-bit LSB shared object.*, stripped' || fail "module is not a stripped shared object: $(file -b "$module")"
if readelf -S "$module" | grep -q '\.debug_'; then fail "module keeps debug sections"; fi

exported=$(nm -D --defined-only "$module" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')
expected="obs_module_description obs_module_load obs_module_set_pointer obs_module_unload obs_module_ver "
[[ "$exported" == "$expected" ]] || fail "exported functions: '$exported', expected '$expected'"

# The debug file is the module's by build id, and gdb takes it (it checks the
# debuglink's checksum too): a line of the entry's source is found.
build_id=$(readelf -n "$module" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
debug_file="$scratch/debug-root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
[[ -f $debug_file ]] || fail "no debug file for build id $build_id: $(cd "$scratch/debug-root" && find . -type f)"
line=$(gdb -nx -batch -ex "set debug-file-directory $scratch/debug-root/usr/lib/debug" -ex "file $module" \
  -ex "info line obs_module_load" 2>&1)
[[ $line == *"src/module/entry.cpp"* ]] || fail "gdb does not find the module's debug information: $line"
line=$(gdb -nx -batch -ex "set debug-file-directory $scratch" -ex "file $module" -ex "info line obs_module_load" 2>&1)
[[ $line != *"src/module/entry.cpp"* ]] || fail "the module itself still holds line information"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in "obs-studio (>= 29)" libstdc++6 libcairo2; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
[[ "$depends" != *libobs* ]] || fail "Depends names libobs, which OBS's own packages do not provide: $depends"
[[ $(dpkg-deb -f "$dbgsym" Depends) == "obs-tensimo (= $version)" ]] || fail "dbgsym Depends: $(dpkg-deb -f "$dbgsym" Depends)"

unexpected=$(find "$scratch/root" -type f | grep -v -e "/obs-plugins/tensimo.so$" -e "/share/obs/obs-plugins/tensimo/" \
  -e "/share/doc/obs-tensimo/\(copyright\|changelog.gz\)$" || true)
[[ -z "$unexpected" ]] || fail "unexpected files: $unexpected"
unexpected=$(find "$scratch/debug-root" -type f | grep -v -e "^$debug_file$" \
  -e "/share/doc/obs-tensimo-dbgsym/\(copyright\|changelog.gz\)$" || true)
[[ -z "$unexpected" ]] || fail "unexpected files in the debug package: $unexpected"

# Errors fail; warnings and notes are shown (the README says why those left stay).
lintian --fail-on error "$deb" "$dbgsym" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$scratch/lintian.log")"
grep -v 'running with root privileges' "$scratch/lintian.log" || echo "lintian: clean"
echo "package OK: $(basename "$deb") ($(stat -c %s "$deb") bytes), $(basename "$dbgsym"); Depends: $depends"
