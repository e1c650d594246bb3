#!/bin/bash
# Installs, uses and removes the Debian packages in host roots, as users of each OBS
# packaging do: Debian 12's, 13's and testing's OBS (libobs in libobs0), and a root
# whose obs-studio is a package of our own making that holds libobs and provides no
# libobs0, as OBS's own packages do. In each: apt installs the packages (their
# dependencies must resolve), that root's OBS loads the module from the system's
# plug-in folder and draws a source (use_installed.py), apt purges them, and not a
# file is left that was not there before.
# The shared roots under $TENSIMO_HOSTS_CACHE (made by scripts/hosts/make-root.sh
# when missing) are never changed: each run works in an overlay over one, whose
# changes are thrown away, and holds the root's lock shared, so a root is not made
# again under it. Needs root, and an X server (xvfb-run) for OBS.
# Usage: test-install.sh BUILD_DIR [SUITE...]   (default: bookworm trixie testing)
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
shift
suites=("${@:-bookworm trixie testing}")
read -r -a suites <<<"${suites[*]}"
cache=$(realpath -m "${TENSIMO_HOSTS_CACHE:-/var/cache/tensimo-hosts}")
source "$repo/scripts/hosts/root-mounts.sh"
# The root the stand-in of OBS's own obs-studio is made in, from its Debian packages.
own_obs_suite=${suites[0]}

scratch=$(mktemp -d /tmp/tensimo-install.XXXXXX) # /tmp: the roots see it
overlays=$(mktemp -d /var/tmp/tensimo-install.XXXXXX)
cleanup() {
  local merged
  for merged in "$overlays"/*/merged; do
    [[ -d $merged ]] || continue
    release_root "$merged"
    mountpoint -q "$merged" && umount "$merged"
  done
  rm -rf --one-file-system "$scratch" "$overlays"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

(cd "$build" && cpack -G DEB -B "$scratch/debs" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"
  exit 1
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
packages=("$scratch"/debs/obs-tensimo_*.deb "$scratch"/debs/obs-tensimo-dbgsym_*.deb)

# What a package leaves behind is judged by the root's files, without the package
# manager's own records, caches and logs, and the shader cache that OBS's drawing
# keeps in the user's home (Mesa finds it through the account, not HOME), nor the
# byte code that OBS's Python scripting writes beside its scripts.
files_of() { # ROOT
  chroot "$1" find / -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \
    -o -path /tmp -o -path /root/.cache -o -name __pycache__ \) -prune -o -print | sort
}

# The installed packages and their versions.
packages_of() { # ROOT
  chroot "$1" dpkg-query -W -f '${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | awk '$3 ~ /^ii/' | sort
}

# A package named obs-studio holding the files of the root's obs-studio, libobs0 and
# obs-plugins from their .deb files, depending on what they depend on besides each
# other, and providing no libobs0: OBS's own packaging, made with dpkg-deb.
install_own_obs() { # ROOT SUITE
  local root=$1 suite=$2 stage=$scratch/own-obs name version file dependency depends=()
  rm -rf "$stage"
  mkdir -p "$stage/DEBIAN"
  while read -r name version; do
    file=$(find "$cache/debs/$suite" -maxdepth 1 -name "${name}_${version/:/%3a}_*.deb" | head -n 1)
    [[ -n $file ]] || { echo "no $name $version in $cache/debs/$suite"; return 1; }
    dpkg-deb -x "$file" "$stage"
    while read -r dependency; do
      [[ $dependency =~ ^(libobs0|obs-plugins|obs-studio)([ :]|$) ]] || depends+=("$dependency")
    done < <(dpkg-deb -f "$file" Depends | tr ',' '\n' | sed 's/^ *//')
  done < <(chroot "$root" dpkg-query -W -f '${Package} ${Version}\n' obs-studio libobs0 obs-plugins 2>/dev/null |
    grep -v ' $')
  # Newer than the distribution's, as OBS's own packages are (an epoch makes sure),
  # so that apt does not swap the distribution's back in.
  version=1:$(chroot "$root" dpkg-query -W -f '${Version}' obs-studio | sed 's/^[0-9]*://; s/[+~-].*//')-0own1
  cat >"$stage/DEBIAN/control" <<CONTROL
Package: obs-studio
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: Tensimo tests <dev@tensimo.invalid>
Depends: $(printf '%s\n' "${depends[@]}" | sort -u | paste -sd, | sed 's/,/, /g')
Conflicts: libobs0, obs-plugins
Replaces: libobs0, obs-plugins
Section: video
Priority: optional
Description: OBS Studio with libobs inside, as OBS's own packages ship it
 A stand-in made by the install tests.
CONTROL
  dpkg-deb --root-owner-group -Zgzip -z1 --build "$stage" "$scratch/obs-studio-own.deb" >/dev/null || return 1
  chroot "$root" dpkg --purge --force-depends obs-studio libobs0 obs-plugins >/dev/null 2>&1
  chroot "$root" dpkg -i "$scratch/obs-studio-own.deb" >/dev/null || return 1
  chroot "$root" apt-get check -q >/dev/null || return 1
  if chroot "$root" dpkg-query -W -f '${Status}' libobs0 2>/dev/null | grep -q 'ok installed'; then
    echo "libobs0 is still installed"
    return 1
  fi
  echo "own obs-studio $version installed, libobs0 gone: $(chroot "$root" dpkg-query -W -f '${Provides}' obs-studio)"
}

# One install, use and removal in an overlay over SUITE's root.
run_in() { # NAME SUITE OWN_OBS
  local name=$1 suite=$2 own_obs=$3 layer=$overlays/$1 merged state=$scratch/state-$1
  merged=$layer/merged
  mkdir -p "$layer/upper" "$layer/work" "$merged"
  mount -t overlay "overlay-tensimo-install-$name" -o "lowerdir=$cache/$suite,upperdir=$layer/upper,workdir=$layer/work" \
    "$merged" || return 1
  bind_root "$merged"
  local status=0
  (
    if ((own_obs)); then install_own_obs "$merged" "$suite" || exit 1; fi
    files_of "$merged" >"$scratch/$name.before"
    packages_of "$merged" >"$scratch/$name.packages"
    chroot "$merged" apt-get install -y -q --no-install-recommends "${packages[@]}" >"$scratch/$name.apt" 2>&1 || {
      cat "$scratch/$name.apt"
      exit 1
    }
    # apt may only add packages: one removed or replaced (the host's OBS given up
    # for a libobs0 the package asked for) is a failed install.
    changed=$(comm -23 "$scratch/$name.packages" <(packages_of "$merged"))
    if [[ -n $changed ]]; then
      cat "$scratch/$name.apt"
      echo "FAIL: installing the packages removed or changed: $changed"
      exit 1
    fi
    echo "installed: $(chroot "$merged" dpkg-query -W -f '${Package} ${Version}; ' obs-tensimo obs-tensimo-dbgsym)"
    /usr/bin/python3 -B "$repo/tests/package/use_installed.py" "$merged" "$state" "$version" || exit 1
    chroot "$merged" apt-get purge -y -q --autoremove obs-tensimo obs-tensimo-dbgsym >"$scratch/$name.apt" 2>&1 || {
      cat "$scratch/$name.apt"
      exit 1
    }
    files_of "$merged" >"$scratch/$name.after"
    if ! diff -u "$scratch/$name.before" "$scratch/$name.after"; then
      echo "FAIL: the root's files differ after the packages were purged"
      exit 1
    fi
    if chroot "$merged" dpkg-query -W -f '${Status}\n' obs-tensimo obs-tensimo-dbgsym 2>/dev/null | grep -q installed; then
      echo "FAIL: a package is still installed"
      exit 1
    fi
  ) || status=1
  release_root "$merged"
  umount "$merged"
  rm -rf --one-file-system "$layer"
  return $status
}

mkdir -p "$cache"
failed=0
results=()
for suite in "${suites[@]}"; do
  if [[ ! -e $cache/$suite/.tensimo-host-ready ]]; then
    echo "test-install: making the Debian $suite root in $cache/$suite"
    flock "$cache/$suite.lock" "$repo/scripts/hosts/make-root.sh" "$suite" "$cache/$suite" || {
      results+=("$suite: FAILED making the root")
      failed=1
      continue
    }
  fi
  runs=("$suite|0")
  [[ $suite == "$own_obs_suite" ]] && runs+=("$suite-own-obs|1")
  for run in "${runs[@]}"; do
    IFS='|' read -r name own_obs <<<"$run"
    begin=$SECONDS
    echo "test-install: $name"
    # Shared: other runs may use the root beside this one; making it anew waits.
    exec {lock}>"$cache/$suite.lock"
    flock -s "$lock"
    if run_in "$name" "$suite" "$own_obs"; then
      results+=("$name: passed in $((SECONDS - begin)) s")
    else
      results+=("$name: FAILED")
      failed=1
    fi
    exec {lock}>&-
  done
done
echo "test-install: results"
printf '  %s\n' "${results[@]}"
exit $failed
