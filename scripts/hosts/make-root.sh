#!/bin/bash
# Makes (once per machine) a Debian root holding that suite's OBS Studio, so the
# end-to-end journeys can run in a newer host than the one we build against.
# Usage: make-root.sh SUITE ROOT
# A root is only taken as made when its marker exists: an interrupted run leaves a
# half root behind, which is wiped and made again. The packages it was made from are
# kept in DIR/debs/SUITE beside it (DIR being the root's folder), so making it again
# downloads only what the suite changed since.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/root-mounts.sh"
suite=$1
root=$(realpath -m "$2")
marker=$root/.tensimo-host-ready
debs=$(dirname "$root")/debs/$suite
archives=$root/var/cache/apt/archives

if [[ -e $marker ]]; then
  exit 0
fi

# The mirror is the machine's own.
source "$here/machine-mirror.sh"
if ! mirror=$(machine_mirror); then
  echo "make-root: no Debian mirror in the machine's apt sources" >&2
  exit 1
fi

# Suites newer than this debootstrap share sid's script.
script=/usr/share/debootstrap/scripts/$suite
[[ -e $script ]] || script=/usr/share/debootstrap/scripts/sid

# A half root may still have this machine's /tmp or /dev bound into it: those go
# before anything is deleted, and the wipe stays on the root's own file system.
release_root "$root"
rm -rf --one-file-system "$root"
mkdir -p "$root" "$debs"

# Two steps: debootstrap makes the smallest base, then the root's own apt installs
# OBS, fetching over one connection and unpacking in one dpkg run (debootstrap's own
# --include fetches and unpacks package by package, and took over twice as long).
echo "make-root: debootstrap $suite into $root from $mirror" >&2
debootstrap --variant=minbase --cache-dir="$debs" "$suite" "$root" "$mirror" "$script"

# The root is a throwaway test host: dpkg need not sync every file (an interrupted
# root is made again anyway) nor unpack documentation, apt installs no recommends,
# and no service starts inside it. apt takes the suite's index as debootstrap did,
# signed but whatever its Valid-Until says: the machine's mirror may be a snapshot,
# where testing's index is out of date by design.
cat >"$root/etc/dpkg/dpkg.cfg.d/tensimo-host" <<'CONFIG'
force-unsafe-io
path-exclude=/usr/share/doc/*
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
CONFIG
cat >"$root/etc/apt/apt.conf.d/90tensimo-host" <<'CONFIG'
APT::Install-Recommends "false";
Acquire::Languages "none";
Acquire::Check-Valid-Until "false";
CONFIG
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

# Packages fetched for an earlier root of this suite are offered to apt first.
find "$debs" -maxdepth 1 -name '*.deb' -exec ln -f -t "$archives" {} +
"$here/with-root.sh" "$root" chroot "$root" /bin/sh -c \
  'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -q -y "$@"' \
  sh obs-studio xvfb xauth

# The cache keeps what this root is made of, and nothing older.
find "$debs" -maxdepth 1 -name '*.deb' -delete
find "$archives" -maxdepth 1 -name '*.deb' -exec ln -t "$debs" {} +

chroot "$root" obs --version >&2 || true
touch "$marker"
