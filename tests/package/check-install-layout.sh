#!/usr/bin/env bash
# make install in a scratch HOME, for OBS from a distribution and (FLATPAK=1) for the
# Flatpak OBS: the module and the data land in that OBS's per-user plug-in folder,
# the same bytes as the build's, and nothing else is written into HOME.
set -euo pipefail
repo=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cases=(
  "|.config/obs-studio/plugins/tensimo"
  "FLATPAK=1|.var/app/com.obsproject.Studio/config/obs-studio/plugins/tensimo"
)
for case in "${cases[@]}"; do
  IFS='|' read -r option folder <<<"$case"
  home=$scratch/home-${option:-plain}
  mkdir -p "$home"
  env -u PLUGIN_DIR -u FLATPAK -u MAKEFLAGS -u MAKELEVEL -u MFLAGS HOME="$home" make -s -C "$repo" install BUILD="$build" $option >"$scratch/make.log" 2>&1 ||
    { cat "$scratch/make.log"; fail "make install $option"; }
  plugin=$home/$folder
  cmp "$build/tensimo.so" "$plugin/bin/64bit/tensimo.so" || fail "$option: module not at $folder/bin/64bit/tensimo.so"
  diff -r "$repo/data" "$plugin/data" || fail "$option: data not at $folder/data"
  others=$(cd "$home" && find . -type f | grep -v -e "^\./$folder/bin/64bit/tensimo\.so$" -e "^\./$folder/data/" || true)
  [[ -z $others ]] || fail "$option: make install wrote $others"
  echo "make install ${option:-(no option)}: ~/$folder"
done
