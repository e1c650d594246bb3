#!/bin/bash
# Runs a command on this machine while a host root made by make-root.sh has what
# OBS needs bound into it (root-mounts.sh), and gives it all back on every way out
# (success, failure, Ctrl-C, SIGTERM): what still runs in the root is stopped, then
# every mount in it is taken away. Usage: with-root.sh ROOT COMMAND...
set -euo pipefail
source "$(dirname "$0")/root-mounts.sh"
root=$(realpath "$1")
shift

# Once giving back has begun, a signal (the stop of a whole run reaching this script
# just as its command ended) must not cut it short.
give_back() {
  trap '' INT TERM
  release_root "$root"
}
trap give_back EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A run killed without its traps may have left mounts or processes: they go first.
release_root "$root"
bind_root "$root"
"$@"
