#!/bin/bash
# Runs a command on this machine while a host root made by make-root.sh has what
# OBS needs bound into it, and unbinds it again on every way out (success, failure,
# Ctrl-C). Usage: with-root.sh ROOT COMMAND...
set -euo pipefail
root=$1
shift

# /dev/shm besides the usual ones: OBS and Qt share memory through it.
targets=(proc sys dev dev/pts dev/shm tmp)
mounted=()

unbind() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    # A process that is still dying may hold the mount a moment longer.
    umount "${mounted[i]}" 2>/dev/null || { sleep 1; umount "${mounted[i]}" 2>/dev/null; } ||
      umount --lazy "${mounted[i]}"
  done
  mounted=()
}
trap unbind EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for target in "${targets[@]}"; do
  point=$root/$target
  # A run killed without its traps may have left a mount: take it away first.
  while mountpoint -q "$point"; do umount "$point" || umount --lazy "$point"; done
  mkdir -p "$point"
  mount --bind "/$target" "$point"
  mounted+=("$point")
  # Where / is shared (systemd), a mount under the bound /dev would otherwise
  # show up in the machine's own /dev too.
  mount --make-private "$point"
done

"$@"
