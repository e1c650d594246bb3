#!/bin/bash
# Makes (once per machine) a Debian root holding that suite's OBS Studio, so the
# end-to-end journeys can run in a newer host than the one we build against.
# Usage: make-root.sh SUITE ROOT
# A root is only taken as made when its marker exists: an interrupted debootstrap
# leaves a half root behind, which is wiped and made again.
set -euo pipefail
suite=$1
root=$2
marker=$root/.tensimo-host-ready

if [[ -e $marker ]]; then
  exit 0
fi

# The mirror is the machine's own: the first deb822 URIs of Debian's main archive.
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' "$sources" 2>/dev/null || true)
if [[ -z $mirror ]]; then
  mirror=$(awk '$1 == "deb" && $3 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
fi
if [[ -z $mirror ]]; then
  echo "make-root: no Debian mirror in the machine's apt sources" >&2
  exit 1
fi

# Suites newer than this debootstrap share sid's script.
script=/usr/share/debootstrap/scripts/$suite
[[ -e $script ]] || script=/usr/share/debootstrap/scripts/sid

rm -rf "$root"
mkdir -p "$(dirname "$root")"
echo "make-root: debootstrap $suite into $root from $mirror" >&2
debootstrap --variant=minbase \
  --include=obs-studio,xvfb,xauth,procps,iproute2,ca-certificates \
  "$suite" "$root" "$mirror" "$script"
chroot "$root" obs --version >&2 || true
touch "$marker"
