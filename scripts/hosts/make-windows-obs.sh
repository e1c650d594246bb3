#!/bin/bash
# Makes (once per machine) the real host library for the Windows journeys: obs.dll
# and libobs-opengl.dll cross-built with mingw-w64 from Debian's own obs-studio and
# jansson source packages, which apt fetches from the mirror of this machine's apt
# sources (with a source list and apt state of this script's own; the machine's lists
# are never changed). The newest version the mirror serves whose files download and
# build is taken; the small changes libobs needs for mingw are the patch files beside
# this script, and the parts that need FFmpeg are replaced by without-ffmpeg.c.
#
# Result, under $TENSIMO_HOSTS_CACHE/windows-obs (default /var/cache/tensimo-hosts):
#   VERSION/bin/{obs.dll,libobs-opengl.dll}  VERSION/lib/libobs.dll.a
#   VERSION/include/  (the libobs headers, for the test host)
#   VERSION/data/libobs/  (the effects)     current -> VERSION
# A version is only taken as made when its marker names this recipe; the run holds
# a lock, so parallel callers wait and then find it made. libobs is compiled against
# mingw-w64's own pthread.h (winpthreads, which it links), not the copy of
# pthreads-win32 in its sources, whose pthread_t differs.
# Usage: make-windows-obs.sh        (JOBS sets the parallelism; prints the folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$(realpath -m "${TENSIMO_HOSTS_CACHE:-/var/cache/tensimo-hosts}")
top=$cache/windows-obs
jobs=${JOBS:-2}
mingw=x86_64-w64-mingw32
cc=$mingw-gcc-posix

mkdir -p "$top"
exec 9>"$cache/windows-obs.lock"
flock 9

# The marker holds the hash of this recipe (the script, its patches and stand-ins),
# so a changed recipe builds the library again.
recipe=$(cat "$0" "$here/machine-mirror.sh" "$here"/windows-obs/* | sha256sum | cut -d' ' -f1)
if [[ $(cat "$top/current/.ready" 2>/dev/null) == "$recipe" ]]; then
  readlink -f "$top/current"
  exit 0
fi

source "$here/machine-mirror.sh"
if ! mirror=$(machine_mirror); then
  echo "make-windows-obs: no Debian mirror in the machine's apt sources" >&2
  exit 1
fi

# apt of our own: testing holds the newest OBS, trixie 30.2.3 (known to build).
apt_dir=$top/apt
mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,parts}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  for suite in testing trixie; do
    echo "deb-src [signed-by=$keyring] $mirror $suite main"
  done
} >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o Acquire::Languages=none -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root)
echo "make-windows-obs: source lists from $mirror" >&2
apt-get "${apt_opts[@]}" -q update >&2

# The versions of a source package, newest first.
versions() {
  apt-cache "${apt_opts[@]}" showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -u | python3 -c '
import sys, functools, subprocess
vs = [l.strip() for l in sys.stdin if l.strip()]
def cmp(a, b):
    if subprocess.call(["dpkg", "--compare-versions", a, "gt", b]) == 0: return -1
    return 0 if a == b else 1
print("\n".join(sorted(vs, key=functools.cmp_to_key(cmp))))'
}

# Downloads and unpacks PACKAGE=VERSION into DIR; fails if the mirror lacks its files.
unpack() {
  local package=$1 version=$2 dir=$3 fetch=$3.fetch
  rm -rf "$dir" "$fetch"
  mkdir -p "$fetch"
  (cd "$fetch" && apt-get "${apt_opts[@]}" -q source --download-only "$package=$version") >&2 || return 1
  dpkg-source --no-check -x "$fetch"/*.dsc "$dir" >&2 || return 1
  rm -rf "$fetch"
}

# Compiles each C file of a list (one a line, relative to SRC) into OUT, in parallel.
compile_all() {
  local src=$1 out=$2 list=$3
  shift 3
  mkdir -p "$out"
  export src out cc
  printf '%s\n' "$list" | sed '/^$/d' |
    xargs -P "$jobs" -I{} sh -c 'f=$1; shift; $cc "$@" -c "$src/$f" -o "$out/$(printf %s "$f" | tr /. __).o"' sh {} "$@"
}

# Builds OBS source tree SRC with jansson tree JANSSON into DEST; fails on any error.
build() {
  local src=$1 jansson=$2 dest=$3 version=$4 work=$3/work
  rm -rf "$dest"
  mkdir -p "$work/include" "$dest"/{bin,lib,include,data}
  local patch
  for patch in "$here"/windows-obs/*.patch; do
    patch -d "$src" -p1 --forward --quiet <"$patch" >&2 || {
      echo "make-windows-obs: $(basename "$patch") does not apply to $version" >&2
      return 1
    }
  done

  # Headers this build supplies: the configuration, jansson's, uthash, and the
  # capitalised names some files include (Linux file names are case-sensitive).
  cat >"$work/include/obsconfig.h" <<'CONFIG'
#pragma once
#define OBS_DATA_PATH "../../data"
#define OBS_INSTALL_PREFIX ""
#define OBS_PLUGIN_DESTINATION "obs-plugins"
#define OBS_RELATIVE_PREFIX "../../"
#define OBS_RELEASE_CANDIDATE 0
#define OBS_BETA 0
CONFIG
  printf '#include <obsversion.h>\nconst char *OBS_VERSION = "%s";\nconst char *OBS_VERSION_CANONICAL = "%s";\nconst char *OBS_COMMIT = "debian-%s";\n' \
    "${version%%+*}" "${version%%+*}" "$version" >"$work/obsversion.c"
  sed -e 's/@json_inline@/inline/' -e 's/@json_have_long_long@/1/' -e 's/@json_have_localeconv@/1/' \
    -e 's/@json_have_atomic_builtins@/1/' -e 's/@json_have_sync_builtins@/1/' \
    "$jansson/src/jansson_config.h.in" >"$work/include/jansson_config.h"
  printf '#define HAVE_STDINT_H 1\n#define USE_WINDOWS_CRYPTOAPI 1\n#define INITIAL_HASHTABLE_ORDER 3\n' \
    >"$work/include/jansson_private_config.h"
  cp /usr/include/uthash.h /usr/include/utlist.h "$work/include/"
  printf '#include <windows.h>\n' >"$work/include/Windows.h"
  printf '#include <unknwn.h>\n' >"$work/include/Unknwn.h"

  local common=(-std=gnu17 -O2 -msse2 -fcommon -w -DNOMINMAX -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00)
  compile_all "$jansson/src" "$work/jansson" "$(cd "$jansson/src" && ls *.c)" \
    "${common[@]}" -DHAVE_CONFIG_H -I"$work/include" -I"$jansson/src"

  local lib=$src/libobs files
  files=$(cd "$lib" && {
    ls obs*.c | grep -v -e nix -e cocoa -e obs-win-crash-handler
    ls util/*.c | grep -v -e posix -e nix -e cocoa
    echo util/windows/device-enum.c
    echo util/windows/window-helpers.c
    echo util/windows/obfuscate.c
    ls callback/*.c graphics/*.c graphics/libnsgif/*.c audio-monitoring/win32/*.c
    ls media-io/*.c | grep -v -e ffmpeg -e media-remux
    ls ../deps/libcaption/src/*.c | grep -v dvtcc
  } | grep -v -e graphics-ffmpeg -e graphics-magick)
  local obs_flags=("${common[@]}" -DIS_LIBOBS -DHAVE_OBSCONFIG_H -I"$work/include" -I"$lib"
    -I"$jansson/src" -I"$src/deps/libcaption" -I"$src/deps/libcaption/caption")
  compile_all "$lib" "$work/libobs" "$files" "${obs_flags[@]}"
  "$cc" "${obs_flags[@]}" -c "$work/obsversion.c" -o "$work/libobs/obsversion.o"
  "$cc" "${obs_flags[@]}" -DOBS_VERSION="\"${version%%+*}\"" -c "$lib/obs-win-crash-handler.c" \
    -o "$work/libobs/obs-win-crash-handler.o"
  "$cc" "${obs_flags[@]}" -c "$here/windows-obs/without-ffmpeg.c" -o "$work/libobs/without-ffmpeg.o"

  local system_libs=(-lws2_32 -lavrt -ldwmapi -ldxgi -lwinmm -lrpcrt4 -lole32 -loleaut32 -luuid -lshlwapi
    -lpsapi -ldbghelp -lversion -ladvapi32 -luser32 -lgdi32 -lshell32 -lsetupapi -lbcrypt)
  "$cc" -shared -o "$dest/bin/obs.dll" "$work"/libobs/*.o "$work"/jansson/*.o \
    -Wl,--out-implib,"$dest/lib/libobs.dll.a" -static-libgcc \
    -Wl,-Bstatic -lz -lpthread -Wl,-Bdynamic "${system_libs[@]}" >&2

  local gl=$src/libobs-opengl
  files=$(cd "$gl" && ls gl-*.c | grep -v -e egl -e nix -e wayland)
  compile_all "$gl" "$work/opengl" "$files" "${common[@]}" -I"$work/include" -I"$lib" -I"$gl" \
    -I"$src/deps/glad/include"
  compile_all "$src/deps/glad/src" "$work/opengl" "$(printf 'glad.c\nglad_wgl.c\n')" "${common[@]}" \
    -I"$src/deps/glad/include"
  "$cc" -shared -o "$dest/bin/libobs-opengl.dll" "$work"/opengl/*.o "$dest/lib/libobs.dll.a" \
    -static-libgcc -Wl,-Bstatic -lpthread -Wl,-Bdynamic -lopengl32 -lgdi32 -luser32 >&2

  # The headers as a module or host includes them, with the configuration made here.
  (cd "$lib" && find . -name '*.h' -o -name '*.hpp') | while read -r header; do
    mkdir -p "$dest/include/$(dirname "$header")"
    cp "$lib/$header" "$dest/include/$header"
  done
  cp "$work/include/obsconfig.h" "$work/include/jansson_config.h" "$jansson/src/jansson.h" "$dest/include/"
  mkdir -p "$dest/data/libobs"
  cp "$lib"/data/*.effect "$dest/data/libobs/"
  printf '%s\n' "$version" >"$dest/version"
  rm -rf "$work"
}

started=$SECONDS
janssons=$(versions jansson)
jansson_dir=
for version in $janssons; do
  if unpack jansson "$version" "$top/src/jansson"; then
    jansson_dir=$top/src/jansson
    break
  fi
  echo "make-windows-obs: jansson $version did not download" >&2
done
[[ -n $jansson_dir ]] || { echo "make-windows-obs: no jansson source" >&2; exit 1; }

for version in $(versions obs-studio); do
  echo "make-windows-obs: trying obs-studio $version" >&2
  if ! unpack obs-studio "$version" "$top/src/obs-studio"; then
    echo "make-windows-obs: obs-studio $version did not download" >&2
    continue
  fi
  dest=$top/$version
  # In a subshell of its own, so that set -e stops the build at its first failure.
  set +e
  (set -e; build "$top/src/obs-studio" "$jansson_dir" "$dest" "$version")
  status=$?
  set -e
  if [[ $status == 0 ]]; then
    printf '%s\n' "$recipe" >"$dest/.ready"
    ln -sfn "$version" "$top/current"
    rm -rf "$top/src"
    echo "make-windows-obs: obs.dll $version made in $((SECONDS - started)) s" >&2
    readlink -f "$top/current"
    exit 0
  fi
  echo "make-windows-obs: obs-studio $version did not build" >&2
  rm -rf "$dest"
done
echo "make-windows-obs: no obs-studio source the mirror serves could be built" >&2
exit 1
