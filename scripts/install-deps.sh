#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and demo the module.
# Idempotent: packages already installed are skipped, and apt is not touched
# at all when nothing is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config dpkg-dev file
  libobs-dev obs-studio obs-plugins
  libcairo2-dev libpango1.0-dev libssl-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  # the bytes a frame moves through the caches, counted by render_bench
  valgrind
  xvfb xauth python3 python3-websockets iproute2 util-linux procps debootstrap
  tesseract-ocr python3-pil
  # the journeys that drive OBS's own dialogs (find, close)
  xdotool
  # the stacks of an OBS that hangs, for the journeys' report
  gdb
  # the properties dialog driven by the soak's AddressSanitizer run
  xdotool
  # clang with its sanitizer and libFuzzer runtimes, llvm-symbolizer for their reports
  clang libclang-rt-14-dev llvm
  # the Windows build (mingw-w64, posix threads) and Wine to run its tests
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 googletest wine64
  # the packages' checks, and the Windows installer
  lintian nsis
  # an independent KORAD client that the simulators are held to
  sigrok-cli
  # the real host library for the Windows journeys, cross-built from Debian's OBS sources
  libz-mingw-w64-dev uthash-dev dpkg-dev patch
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
