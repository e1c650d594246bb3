#!/usr/bin/env bash
# Runs the Windows test program under Wine with a prefix of its own, on an X
# server of its own (GDI+ asks Wine's display driver for fonts). A simulated
# KA3005P on a pseudo-terminal becomes COM5 of the prefix, and the account's
# SID is hashed here with Python's hashlib, apart from the code under test.
# Usage: run-wine-tests.sh PREFIX TEST_EXE [TENSIMO_SIM]
set -euo pipefail
prefix=$1 exe=$2 sim=${3:-}
wine=${WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  # This prefix's Wine server, so that nothing of the run outlives it.
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

if [[ ! -f "$prefix/system.reg" ]]; then
  echo "making the Wine prefix $prefix"
  "$wine" wineboot -i >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
fi

# Started here, so that its report of what was left at exit goes to a log and not
# into the test's output; stopped by the clean-up.
"$(dirname "$wine")/wineserver" -p 2>"$scratch/wineserver.log" || true

if [[ -n "$sim" && -x "$sim" ]]; then
  # The simulator takes commands on its standard input; a FIFO held open keeps it running.
  mkfifo "$scratch/commands"
  exec 3<>"$scratch/commands"
  "$sim" --model KA3005P --link "$scratch/ka3005p" <&3 >"$scratch/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [[ -e "$scratch/ka3005p" ]] && break; sleep 0.1; done
  [[ -e "$scratch/ka3005p" ]] || { echo "the simulator made no terminal"; cat "$scratch/sim.log"; exit 1; }
  ln -sfn "$(readlink -f "$scratch/ka3005p")" "$prefix/dosdevices/com5"
  export TENSIMO_WINE_COM=COM5
  # Wine's Z: drive is the Unix root, so the program can reach the simulator's command FIFO.
  export TENSIMO_WINE_SIM_CONTROL="Z:${scratch//\//\\}\\commands"
else
  echo "no simulator at '$sim': the serial case against it is skipped"
fi

run() { xvfb-run -a -s "-screen 0 640x480x24" "$wine" "$exe" "$@"; }
sid=$(run --print-account | tr -d '\r')
export TENSIMO_EXPECTED_ACCOUNT_SHA256
TENSIMO_EXPECTED_ACCOUNT_SHA256=$(printf '%s' "$sid" | python3 -c 'import hashlib,sys; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())')
echo "account $sid, SHA-256 $TENSIMO_EXPECTED_ACCOUNT_SHA256"
run --gtest_color=no
