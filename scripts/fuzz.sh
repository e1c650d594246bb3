#!/usr/bin/env bash
# Runs every fuzz target of a TENSIMO_FUZZ build for a number of seconds each.
# usage: scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
# Each target starts from its seeds in tests/fuzz/corpus/<target>/ and keeps what it
# finds in BUILD_DIR/fuzz-corpus/<target>/; an input that crashes or breaks a
# property is kept in BUILD_DIR/fuzz-artifacts/<target>/ and fails the run.
set -uo pipefail

build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(number_parser korad modbus app_line control_reply settings com_names translation readings)
fi

# Leaks are findings too; undefined behaviour already stops the program (it is built so).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Longest input per target: the texts that reach the module from outside are
# bounded by their reader (a measurement line 64 KiB, a control reply 4 KiB + a read).
max_len() {
  case $1 in
    app_line | settings) echo 65536 ;;
    control_reply) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

failed=()
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz_$target
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$artifacts/")
  dictionary=$source_dir/tests/fuzz/$target.dict
  [[ -f $dictionary ]] && options+=(-dict="$dictionary")
  echo "fuzz: $target for ${seconds} s"
  log=$build/fuzz-$target.log
  if "$program" "${options[@]}" "$corpus" "$source_dir/tests/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
    echo
  else
    echo "fuzz: $target FAILED; input kept in $artifacts/, log in $log"
    grep -E 'ERROR|SUMMARY|property does not hold|runtime error' "$log" | head -5
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: failures in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each without a finding"
