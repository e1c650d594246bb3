# Sourced by the scripts that run Windows programs under Wine: a prefix of the
# caller's (made on first use), quiet Wine, and a Wine server started here so
# that its report of what was left at exit goes to a log and not into a test's
# output. The caller runs wine_stop when it is done (its EXIT trap).
# Simulated supplies become COM ports of the prefix with wine_sim (WINE_SIM names
# the Linux simulator); wine_stop_sims ends them.
# Usage: . wine-prefix.sh PREFIX LOG_DIR
wine=${WINE:-/usr/lib/wine/wine64}
wine_log_dir=$2
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# This prefix's Wine server, so that nothing of the run outlives it.
wine_stop() { "$(dirname "$wine")/wineserver" -k 2>/dev/null || true; }

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "making the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >"$2/wineboot.log" 2>&1 || { cat "$2/wineboot.log"; exit 1; }
fi
"$(dirname "$wine")/wineserver" -p 2>"$2/wineserver.log" || true

# Wine's Z: drive is the Unix root, so a program reaches files by their Unix path there.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# GDI+ asks Wine's display driver for fonts: each run gets an X server of its own.
wine_run() { xvfb-run -a -s "-screen 0 640x480x24" "$wine" "$@"; }

# Starts a simulator whose pseudo-terminal becomes COM<n> of the prefix (a link in
# dosdevices; wine_register_ports also lists it where Windows programs look). It
# takes commands on its standard input; a FIFO held open keeps it running. Its
# output and the FIFO are LOG_DIR/NAME.out and LOG_DIR/NAME.commands. The port is
# the terminal the simulator made, or, with WINE_SIM_FOLLOW_LINK=1, its link, which
# names the new terminal after a "reconnect" (an adapter plugged in again).
wine_sim_pids=()
wine_ports=()
wine_sim() { # NAME COM SIMULATOR-OPTIONS...
  local name=$1 com=$2 fd dir=$wine_log_dir
  shift 2
  mkfifo "$dir/$name.commands"
  exec {fd}<>"$dir/$name.commands"
  "$WINE_SIM" --link "$dir/$name" "$@" <&"$fd" >"$dir/$name.out" 2>&1 &
  wine_sim_pids+=($!)
  for _ in $(seq 100); do [[ -e "$dir/$name" ]] && break; sleep 0.1; done
  [[ -e "$dir/$name" ]] || { echo "the simulator made no terminal"; cat "$dir/$name.out"; exit 1; }
  local device
  device=$(readlink -f "$dir/$name")
  [[ ${WINE_SIM_FOLLOW_LINK:-0} != 1 ]] || device=$dir/$name
  ln -sfn "$device" "$WINEPREFIX/dosdevices/com$com"
  wine_ports+=("COM$com=$device")
}
wine_stop_sims() {
  local pid
  for pid in "${wine_sim_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  wine_sim_pids=()
}
# Registers the ports wine_sim made under HKLM\Software\Wine\Ports, without which
# the port listing (QueryDosDeviceW) shows only COM1; one registry import for all.
wine_register_ports() {
  local reg=$wine_log_dir/ports.reg entry
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n' >"$reg"
  for entry in "${wine_ports[@]}"; do
    printf '"%s"="%s"\n' "${entry%%=*}" "${entry#*=}" >>"$reg"
  done
  "$wine" regedit /S "$(windows_path "$reg")" >>"$wine_log_dir/wineboot.log" 2>&1
}
