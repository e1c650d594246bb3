#!/usr/bin/env bash
# Draws every preview example twice, with the Linux build's preview program
# (cairo) and with the same program built for Windows under Wine (GDI+), and
# compares the two frames of each example block by block (compare_preview.py).
# The frames stay in OUT_DIR/{linux,windows}; the pictures side by side
# (Linux | Windows) go to SIDE_BY_SIDE_DIR.
# Usage: compare-preview.sh PREFIX WINDOWS_PREVIEW LINUX_PREVIEW EXAMPLES_DIR OUT_DIR SIDE_BY_SIDE_DIR
set -euo pipefail
prefix=$1 windows_preview=$2 linux_preview=$3 examples=$4 out=$5 side_by_side=$6
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'wine_stop; rm -rf "$scratch"' EXIT
. "$here/wine-prefix.sh" "$prefix" "$scratch"

[[ -x "$linux_preview" ]] || { echo "no Linux preview program at '$linux_preview' (make build)"; exit 1; }
inputs=("$examples"/*.json)
rm -rf "$out/linux" "$out/windows"
mkdir -p "$out/linux" "$out/windows"
"$linux_preview" --out "$out/linux" "${inputs[@]}"
windows_inputs=()
for input in "${inputs[@]}"; do windows_inputs+=("$(windows_path "$input")"); done
wine_run "$windows_preview" --out "$(windows_path "$out/windows")" "${windows_inputs[@]}" | tr -d '\r'
/usr/bin/python3 -B "$here/compare_preview.py" "$out/linux" "$out/windows" "$side_by_side" "${inputs[@]}"
