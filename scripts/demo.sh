#!/usr/bin/env bash
# Simulated supplies and OBS Studio with a demo scene, isolated from your own OBS
# (see README.md, "Trying the demo"). DEMO_SECONDS=N stops it after N seconds.
set -euo pipefail
build_dir=${1:-build}
cd "$(dirname "$0")/.."
# The Debian python has the websockets and PIL modules that make deps installs.
exec /usr/bin/python3 -B tools/demo/demo.py --build "$build_dir"
