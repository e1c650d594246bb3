#!/usr/bin/env bash
# Renders every example frame description into preview-out/<name>.png.
set -euo pipefail
build_dir=${1:-build}
mkdir -p preview-out
"$build_dir"/tools/tensimo-preview --out preview-out tools/preview/examples/*.json
ls -1 preview-out/*.png
