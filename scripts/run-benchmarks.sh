#!/usr/bin/env bash
# Runs every benchmark program of the build, one after the other (they measure
# time and CPU share, so they must not share the machine with each other).
set -euo pipefail
build_dir=${1:-build}
shopt -s nullglob
ran=0
for program in "$build_dir"/bench/*_bench; do
  [[ -x "$program" && -f "$program" ]] || continue
  echo "=== $(basename "$program")"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$program"
  ran=$((ran + 1))
done
((ran > 0)) || { echo "no benchmark programs found in $build_dir/bench" >&2; exit 1; }
