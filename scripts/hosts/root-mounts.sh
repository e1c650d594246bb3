# shellcheck shell=bash
# Sourced by with-root.sh and make-root.sh: what a host root gets from this machine
# while something runs in it, and how it is given back.

# Bound from this machine into a root, in mounting order. /dev/shm besides the usual
# ones: OBS and Qt share memory through it.
root_binds=(proc sys dev dev/pts dev/shm tmp)

# Stops every process whose root is ROOT: an OBS that a killed test left running
# would otherwise hold the mounts (and the files of /tmp) for as long as it lives.
stop_root_processes() { # ROOT
  local root=$1 signal pids deadline pattern
  pattern=$(sed 's/[][*?\\]/\\&/g' <<<"$root") # find matches the link as a glob
  for signal in TERM KILL; do
    mapfile -t pids < <(find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/root' -lname "$pattern" \
      -printf '%h\n' 2>/dev/null | cut -d/ -f3)
    ((${#pids[@]})) || return 0
    echo "root: sending $signal to what still runs in $root: ${pids[*]}" >&2
    kill "-$signal" "${pids[@]}" 2>/dev/null
    deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)) && kill -0 "${pids[@]}" 2>/dev/null; do sleep 0.2; done
  done
}

# Takes every mount out of ROOT, whoever made it (a run of with-root.sh, debootstrap),
# nested ones first. A mount still busy once the processes are gone is detached lazily,
# so none stays behind.
release_root() { # ROOT
  local root=$1 top tops=()
  for top in "${root_binds[@]}"; do
    [[ " ${tops[*]} " == *" ${top%%/*} "* ]] || tops=("${top%%/*}" "${tops[@]}")
  done
  stop_root_processes "$root"
  for top in "${tops[@]}"; do
    while mountpoint -q "$root/$top"; do
      umount --recursive "$root/$top" 2>/dev/null || umount --recursive --lazy "$root/$top" || return 1
    done
  done
}

# Binds root_binds into ROOT. Private, so that a mount under the bound /dev does not
# show up in this machine's /dev too where / is shared (systemd).
bind_root() { # ROOT
  local root=$1 target
  for target in "${root_binds[@]}"; do
    mkdir -p "$root/$target"
    mount --bind "/$target" "$root/$target"
    mount --make-private "$root/$target"
  done
}
