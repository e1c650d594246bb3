#!/usr/bin/env bash
# Runs every benchmark program of the build, one after the other (they measure
# time and CPU share, so they must not share the machine with each other), then
# what the host pays in the real OBS (bench/host_cost.py).
# HOST_COST_SECONDS sets that script's measuring window per scene (default 15).
set -euo pipefail
build_dir=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
# Other work on the machine shows in every figure: the load average says how much there was.
echo "machine: $(nproc) cores ($model), load average $(cut -d ' ' -f 1-3 /proc/loadavg), $(date -u '+%F %H:%M UTC')"
shopt -s nullglob
ran=0
for program in "$build_dir"/bench/*_bench; do
  [[ -x "$program" && -f "$program" ]] || continue
  echo "=== $(basename "$program")"
  "${xvfb[@]}" "$program"
  ran=$((ran + 1))
done
((ran > 0)) || { echo "no benchmark programs found in $build_dir/bench" >&2; exit 1; }
echo "=== host_cost.py"
"${xvfb[@]}" /usr/bin/python3 -B "$repo/bench/host_cost.py" --build "$build_dir" \
  --seconds "${HOST_COST_SECONDS:-15}"
