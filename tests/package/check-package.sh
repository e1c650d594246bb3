#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and checks that the
# module lands where Debian's OBS looks for system plug-ins.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build_dir"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -x "$deb" "$scratch/root"

fail() { echo "FAIL: $*"; exit 1; }
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module="$scratch/root/usr/lib/$arch/obs-plugins/tensimo.so"
[[ -f "$module" ]] || fail "module not at /usr/lib/$arch/obs-plugins/tensimo.so"
[[ -d "$scratch/root/usr/share/obs/obs-plugins/tensimo" ]] || fail "data folder missing"
file -b "$module" | grep -q 'ELF 64-bit LSB shared object' || fail "module is not a shared object"

exported=$(nm -D --defined-only "$module" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')
expected="obs_module_description obs_module_load obs_module_set_pointer obs_module_unload obs_module_ver "
[[ "$exported" == "$expected" ]] || fail "exported functions: '$exported', expected '$expected'"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in obs-studio libobs0 libstdc++6; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
unexpected=$(find "$scratch/root" -type f | grep -v -e "/obs-plugins/tensimo.so$" -e "/share/obs/obs-plugins/tensimo/" || true)
[[ -z "$unexpected" ]] || fail "unexpected files: $unexpected"
echo "package OK: $(basename "$deb"); Depends: $depends"
