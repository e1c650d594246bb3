#!/usr/bin/env bash
# Runs the Windows test program under Wine with a prefix of its own, on an X
# server of its own (GDI+ asks Wine's display driver for fonts). Simulated
# supplies on pseudo-terminals become COM ports of the prefix (a KA3005P on COM5
# for the platform's cases; a KA3005P on COM6 and an RD6006 on COM7, logging
# what they receive and taking commands, for the device and control cases), and the account's SID is hashed
# here with Python's hashlib, apart from the code under test.
# Usage: run-wine-tests.sh PREFIX TEST_EXE [TENSIMO_SIM]
set -euo pipefail
prefix=$1 exe=$2 sim=${3:-}
scratch=$(mktemp -d)
cleanup() {
  wine_stop_sims
  wine_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
WINE_SIM=$sim
. "$(dirname "$0")/wine-prefix.sh" "$prefix" "$scratch"

if [[ -n "$sim" && -x "$sim" ]]; then
  # For the platform's serial cases, which drop the line on purpose.
  wine_sim ka3005p 5 --model KA3005P
  export TENSIMO_WINE_COM=COM5
  TENSIMO_WINE_SIM_CONTROL=$(windows_path "$scratch/ka3005p.commands")
  export TENSIMO_WINE_SIM_CONTROL
  # For the device cases: 12 V / 2 A on an 8 ohm load, output on, every request logged.
  for model in KA3005P:6 RD6006:7; do
    name=${model%:*} com=${model#*:}
    wine_sim "devices-$name" "$com" --model "$name" --set-v 12 --set-i 2 --load 8 --output on \
      --log "$scratch/devices-$name.log"
    export "TENSIMO_WINE_${name}_COM=COM$com"
    export "TENSIMO_WINE_${name}_LOG=$(windows_path "$scratch/devices-$name.log")"
    # Commands go in through the FIFO; each is answered by an "OK"/"ERR" line in the output.
    export "TENSIMO_WINE_${name}_COMMANDS=$(windows_path "$scratch/devices-$name.commands")"
    export "TENSIMO_WINE_${name}_ANSWERS=$(windows_path "$scratch/devices-$name.out")"
  done
else
  echo "no simulator at '$sim': the cases against simulated supplies are skipped"
fi

run() { wine_run "$exe" "$@"; }
sid=$(run --print-account | tr -d '\r')
export TENSIMO_EXPECTED_ACCOUNT_SHA256
TENSIMO_EXPECTED_ACCOUNT_SHA256=$(printf '%s' "$sid" | python3 -c 'import hashlib,sys; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())')
echo "account $sid, SHA-256 $TENSIMO_EXPECTED_ACCOUNT_SHA256"
run --gtest_color=no
