#!/usr/bin/env bash
# The Windows zip unpacks into OBS Studio's folder: the DLL under
# obs-plugins/64bit, the data under data/obs-plugins/tensimo, an install note,
# and nothing else; the packed DLL passes the same checks as the built one.
# Usage: check-zip.sh ZIP OBJDUMP
set -euo pipefail
zip=$1 objdump=$2
fail() { echo "FAIL: $*"; exit 1; }
[[ -f "$zip" ]] || fail "no $zip (make package-windows)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cmake -E tar xf "$zip")
[[ -f "$scratch/INSTALL.txt" ]] || fail "INSTALL.txt missing"
[[ -d "$scratch/data/obs-plugins/tensimo" ]] || fail "data/obs-plugins/tensimo missing"
unexpected=$(cd "$scratch" && find . -type f | grep -v -e '^\./obs-plugins/64bit/tensimo\.dll$' \
  -e '^\./data/obs-plugins/tensimo/' -e '^\./INSTALL\.txt$' || true)
[[ -z "$unexpected" ]] || fail "unexpected files: $unexpected"
"$(dirname "$0")/check-dll.sh" "$objdump" "$scratch/obs-plugins/64bit/tensimo.dll"
