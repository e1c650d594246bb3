#!/usr/bin/env bash
# Runs the Windows test host (tensimo_host.exe) under Wine in a fresh prefix, with
# tensimo.dll in an OBS install layout and simulated supplies on COM ports:
#   obs/bin/64bit/{tensimo_host.exe,obs.dll,libobs-opengl.dll}   (working folder)
#   obs/data/libobs/*.effect
#   obs/obs-plugins/64bit/tensimo.dll, obs/data/obs-plugins/tensimo/
# The whole run has a network namespace of its own (only loopback), where the
# KWR102 over UDP is served. The frames the host keeps land as PNGs in FRAMES_OUT,
# and the families' frames are compared with the Linux build's for the same readings.
# Usage: run-host-journeys.sh RUN_DIR HOST_EXE TENSIMO_DLL OBS_DIR TENSIMO_SIM FRAMES_OUT [GTEST_ARGS...]
set -euo pipefail
if [[ -z ${TENSIMO_HOST_NETNS:-} ]]; then
  exec env TENSIMO_HOST_NETNS=1 unshare --net -- "$0" "$@"
fi
ip link set lo up

run=$(realpath -m "$1") exe=$2 dll=$3 obs=$4 sim=$5 frames_out=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
version=$(cat "$obs/version" 2>/dev/null || echo "unknown")
started=$SECONDS

rm -rf "$run" "$frames_out"
mkdir -p "$run/logs" "$run/frames" "$run/obs/bin/64bit" "$run/obs/data/libobs" "$run/obs/obs-plugins/64bit" \
  "$run/obs/data/obs-plugins"
cp "$exe" "$obs/bin/obs.dll" "$obs/bin/libobs-opengl.dll" "$run/obs/bin/64bit/"
cp "$obs"/data/libobs/*.effect "$run/obs/data/libobs/"
cp "$dll" "$run/obs/obs-plugins/64bit/tensimo.dll"
cp -r "$repo/data" "$run/obs/data/obs-plugins/tensimo"

cleanup() {
  wine_stop_sims
  wine_stop
  [[ -z ${udp_netns:-} ]] || ip netns del "$udp_netns" 2>/dev/null || true
}
trap cleanup EXIT
WINE_SIM=$sim WINE_SIM_FOLLOW_LINK=1
. "$repo/tests/windows/wine-prefix.sh" "$run/prefix" "$run/logs"
"$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >>"$run/logs/wineboot.log" 2>&1

# One line per family; each logs its requests and takes commands (simulated_line.hpp).
lines=(
  "KA3005P 6 --model KA3005P --set-v 12 --set-i 2 --load 8 --output on"
  "KA3010PS 8 --model KA3010PS --set-v 9 --set-i 1 --load 10 --output on"
  "KWR102 9 --model KWR102 --set-v 24 --set-i 3 --load 12 --output on"
  "RD6006 7 --model RD6006 --slaves 3 --baud 115200 --set-v 5 --set-i 1 --load 10 --output on"
  "RD6012P 10 --model RD6012P --range 0 --set-v 3.3 --set-i 0.5 --load 10 --output on"
  "CONTROL 11 --model KA3005P --set-v 12 --set-i 2 --load 8 --output off"
)
for line in "${lines[@]}"; do
  read -r name com options <<<"$line"
  # shellcheck disable=SC2086
  wine_sim "$name" "$com" $options --log "$run/logs/$name.log"
  export "TENSIMO_WINE_${name}_COM=COM$com"
  export "TENSIMO_WINE_${name}_LOG=$(windows_path "$run/logs/$name.log")"
  export "TENSIMO_WINE_${name}_COMMANDS=$(windows_path "$run/logs/$name.commands")"
  export "TENSIMO_WINE_${name}_ANSWERS=$(windows_path "$run/logs/$name.out")"
done
# The KWR102 over UDP, in a namespace of its own behind a veth pair (the module
# listens on the device's port, so the two cannot share one address); commands go
# in as for the others.
udp_netns=tensimo-windows-host-$$
ip netns add "$udp_netns"
ip link add tensimo-wh0 type veth peer name tensimo-wh1
ip link set tensimo-wh1 netns "$udp_netns"
ip addr add 10.231.30.1/24 dev tensimo-wh0
ip link set tensimo-wh0 up
ip netns exec "$udp_netns" ip addr add 10.231.30.2/24 dev tensimo-wh1
ip netns exec "$udp_netns" ip link set tensimo-wh1 up
ip netns exec "$udp_netns" ip link set lo up
mkfifo "$run/logs/KWR102_UDP.commands"
exec {udp_commands}<>"$run/logs/KWR102_UDP.commands"
ip netns exec "$udp_netns" "$sim" --model KWR102 --udp 10.231.30.2:18190 --set-v 15 --set-i 1 --load 10 \
  --output on --log "$run/logs/KWR102_UDP.log" <&"$udp_commands" >"$run/logs/KWR102_UDP.out" 2>&1 &
wine_sim_pids+=($!)
export TENSIMO_WINE_KWR102_UDP_COM=udp
for part in LOG:log COMMANDS:commands ANSWERS:out; do
  export "TENSIMO_WINE_KWR102_UDP_${part%:*}=$(windows_path "$run/logs/KWR102_UDP.${part#*:}")"
done
wine_register_ports

/usr/bin/python3 "$here/host_files.py" defaults "$run/linux-defaults.json"
# The app's stand-in (the Windows test program, TENSIMO_HOST_APP_EXE), started by the host.
if [[ -n ${TENSIMO_HOST_APP_EXE:-} ]]; then
  export TENSIMO_HOST_APP_PROGRAM
  TENSIMO_HOST_APP_PROGRAM=$(windows_path "$(realpath "$TENSIMO_HOST_APP_EXE")")
fi
export TENSIMO_HOST_EXPECTED_DEFAULTS TENSIMO_HOST_FRAMES
TENSIMO_HOST_EXPECTED_DEFAULTS=$(windows_path "$run/linux-defaults.json")
TENSIMO_HOST_FRAMES=$(windows_path "$run/frames")

# A crash ends the host (and names itself in the output) rather than waiting in Wine's debugger.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
# A Wine server left from making the prefix, without a display, keeps OpenGL from
# starting: the host gets a server of its own under its X server.
wine_stop
echo "host journeys: obs.dll $version, prefix ready in $((SECONDS - started)) s"
status=0
# The server's report of what was left at exit goes to a log, as in wine-prefix.sh.
(cd "$run/obs/bin/64bit" &&
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '"$1" -p 2>>"$2"; shift 2; exec "$@"' sh \
    "$(dirname "$wine")/wineserver" "$run/logs/wineserver.log" "$wine" tensimo_host.exe --gtest_color=no "$@") ||
  status=$?
/usr/bin/python3 "$here/host_files.py" frames "$run/frames" "$frames_out" || status=1

# The families' frames beside the Linux build's for the same readings (its preview
# program, tools/preview), compared block by block as the previews are.
# A run of chosen journeys (the soak) draws no families' frames, so it compares none.
examples=("$here"/frames/*.json)
linux_preview=$(dirname "$sim")/tensimo-preview
chosen=0
for arg in "$@"; do [[ $arg == --gtest_filter=* ]] && chosen=1; done
if ((chosen)); then
  echo "host journeys: a chosen selection; the families' frames are not compared"
elif [[ -x $linux_preview ]]; then
  "$linux_preview" --out "$run/linux-frames" "${examples[@]}" >/dev/null
  if ! /usr/bin/python3 -B "$repo/tests/windows/compare_preview.py" "$run/linux-frames" "$frames_out" \
    "$frames_out/side-by-side" "${examples[@]}"; then
    echo "JOURNEY FAILED: Frames.SameAsTheLinuxBuilds in OBS ${version%%+*} (libobs under Wine)"
    status=1
  fi
else
  echo "JOURNEY FAILED: Frames.SameAsTheLinuxBuilds: no Linux preview program at $linux_preview"
  status=1
fi
echo "host journeys: obs.dll $version, $((SECONDS - started)) s, status $status"
exit $status
