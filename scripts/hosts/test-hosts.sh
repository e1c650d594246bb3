#!/bin/bash
# make test-hosts: builds the module once, then runs the end-to-end journeys in
# each OBS that Linux users have: this machine's (Debian 12), and Debian 13's and
# Debian testing's from roots made once per machine under $TENSIMO_HOSTS_CACHE.
# Then the upgrade journey carries one HOME from this machine's OBS to testing's
# and back, and the Debian packages are installed, used and removed in a root of
# each Debian (tests/package/test-install.sh). Prints one line per host and, under a failed one, each failed journey with
# its failed test cases; exits non-zero if anything failed.
# Usage: test-hosts.sh [BUILD_DIR]   (JOBS sets the build's parallelism)
# A part of it, e.g. one journey in one OBS while a fault is looked into:
#   TENSIMO_HOSTS=obs-32 TENSIMO_HOSTS_JOURNEYS=e2e_removal_burst test-hosts.sh build
# runs only the hosts named (space-separated) and, in each, only the journeys that the
# CTest regular expression picks; such a run skips the upgrade and package steps.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
cache=$(realpath -m "${TENSIMO_HOSTS_CACHE:-/var/cache/tensimo-hosts}")
jobs=${JOBS:-2}
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
here=$repo/scripts/hosts

# name, Debian suite ("" for this machine), ctest selection ("" for every journey).
hosts=(
  "obs-29||"
  "obs-30.2|trixie|"
  "obs-32|testing|"
)
only_hosts=${TENSIMO_HOSTS-}
only_journeys=${TENSIMO_HOSTS_JOURNEYS-}
partial=
[[ -n $only_hosts || -n $only_journeys ]] && partial=1
if [[ -n $only_hosts ]]; then
  chosen=()
  for host in "${hosts[@]}"; do
    [[ " $only_hosts " == *" ${host%%|*} "* ]] && chosen+=("$host")
  done
  if ((${#chosen[@]} == 0)); then
    echo "test-hosts: no host named in TENSIMO_HOSTS ($only_hosts); the hosts are: ${hosts[*]/%|*/}" >&2
    exit 2
  fi
  hosts=("${chosen[@]}")
fi
if [[ -n $only_journeys ]]; then
  for index in "${!hosts[@]}"; do
    IFS='|' read -r name suite selection <<<"${hosts[$index]}"
    hosts[index]="$name|$suite|$only_journeys"
  done
fi
# The upgrade journey opens a HOME of this machine's OBS in this host's, then back.
upgrade_to=obs-32
# The roots the packages are installed in: Debian 12's too, which runs no journeys.
install_suites=(bookworm trixie testing)
# Where the OBS of each kind of run keeps its state, to stop it if the run is cut short
# (the OBS of a root is stopped with the root, by with-root.sh).
local_state=$build/e2e-state
upgrade_state=/tmp/tensimo-e2e-hosts/upgrade

started=$SECONDS
summary=()
failed=0

# Each step runs in a session of its own, so that an interrupted run (Ctrl-C, or
# SIGTERM to this script alone) stops all of it: every process of every running step
# gets SIGTERM, with-root.sh stops what runs in its root and takes its mounts back, and
# this script waits for that before it exits.
steps=()
start_step() { # LOG COMMAND...
  local log=$1
  shift
  setsid "$@" >>"$log" 2>&1 </dev/null &
  steps+=($!)
}
finish_step() { # PID; returns the step's status
  local pid=$1 status left=() other
  wait "$pid"
  status=$?
  for other in "${steps[@]}"; do [[ $other == "$pid" ]] || left+=("$other"); done
  steps=("${left[@]}")
  return $status
}
# A step is over when the last process of its group is: flock, for one, ends on SIGTERM
# at once, while with-root.sh under it still stops OBS and unbinds the root.
stop_steps() {
  local pid deadline=$((SECONDS + 60))
  for pid in "${steps[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
  for pid in "${steps[@]}"; do
    wait "$pid" 2>/dev/null
    while kill -0 -- "-$pid" 2>/dev/null; do
      ((SECONDS < deadline)) || { echo "test-hosts: step $pid does not end" >&2; break; }
      sleep 0.2
    done
  done
  steps=()
}
interrupted() { # STATUS
  trap '' INT TERM
  echo "test-hosts: interrupted; stopping the running steps" >&2
  stop_steps
  local state
  for state in "$local_state" "$upgrade_state"; do
    env -C "$repo/tests/e2e" PYTHONPATH=. PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m rig stop --state "$state" \
      >/dev/null 2>&1
  done
  check_mounts
  exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM

# Nothing of this machine may stay bound into a root once a run is over.
check_mounts() {
  local left
  left=$(findmnt --raw --noheadings --output TARGET | grep -F "$cache/")
  if [[ -n $left ]]; then
    echo "test-hosts: mounts left behind in $cache:" >&2
    echo "$left" >&2
    return 1
  fi
}

# One run per root at a time on this machine, whichever work tree starts it.
lock() { # SUITE
  echo "$cache/$1.lock"
}

mkdir -p "$cache" "$build"

# The roots a first run needs are made side by side, while the module builds: most of
# the time goes to unpacking, which a second root and the compiler share well enough.
declare -A root_step root_began
root_suites=()
[[ -n $partial ]] || root_suites=("${install_suites[@]}")
for host in "${hosts[@]}"; do
  IFS='|' read -r name suite selection <<<"$host"
  root_suites+=("$suite")
done
for suite in "${root_suites[@]}"; do
  [[ -n $suite && -z ${root_step[$suite]-} && ! -e $cache/$suite/.tensimo-host-ready ]] || continue
  echo "test-hosts: making the Debian $suite root in $cache/$suite (log: $build/test-hosts-$suite-root.log)"
  : >"$build/test-hosts-$suite-root.log"
  start_step "$build/test-hosts-$suite-root.log" flock "$(lock "$suite")" "$here/make-root.sh" "$suite" "$cache/$suite"
  root_step[$suite]=$!
  root_began[$suite]=$SECONDS
done

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$repo")} CCACHE_NOHASHDIR=1
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
: >"$build/test-hosts-build.log"
start_step "$build/test-hosts-build.log" /bin/bash -c \
  'cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENSIMO_BENCH=OFF "${@:4}" && cmake --build "$2" -j "$3" --target e2e_programs' \
  sh "$repo" "$build" "$jobs" "${launcher[@]}"
if ! finish_step $!; then
  tail -n 30 "$build/test-hosts-build.log" >&2
  echo "test-hosts: build failed (log: $build/test-hosts-build.log)" >&2
  stop_steps
  exit 1
fi

declare -A root_failed
for suite in "${!root_step[@]}"; do
  if finish_step "${root_step[$suite]}"; then
    echo "test-hosts: made the Debian $suite root in $((SECONDS - root_began[$suite])) s"
  else
    root_failed[$suite]=1
    echo "test-hosts: making the Debian $suite root failed (log: $build/test-hosts-$suite-root.log)" >&2
  fi
done

# Each journey CTest reports failed in LOG, with the test cases that failed in it.
failed_journeys() { # LOG
  awk '
    /Test +#[0-9]+: e2e_/ { match($0, /e2e_[A-Za-z0-9_]+/); journey = substr($0, RSTART, RLENGTH) }
    /^(FAIL|ERROR): / { cases[journey] = cases[journey] "\n  " $0 }
    listing && /^[ \t]+[0-9]+ - e2e_/ { sub(/^[ \t]+[0-9]+ - /, ""); print $0 cases[$1] }
    /^The following tests FAILED/ { listing = 1 }
  ' "$1"
}

run_host() { # NAME SUITE SELECTION
  local name=$1 suite=$2 selection=$3 log=$build/test-hosts-$1.log begin=$SECONDS
  local ctest_args=(-L e2e --output-on-failure --timeout 600)
  [[ -n $selection ]] && ctest_args+=(-R "$selection")
  : >"$log"
  if [[ -z $suite ]]; then
    start_step "$log" env -C "$build" "${xvfb[@]}" ctest "${ctest_args[@]}"
  elif [[ -n ${root_failed[$suite]-} ]]; then
    summary+=("$name: FAILED making the Debian $suite root (log: $build/test-hosts-$suite-root.log)")
    failed=1
    return
  else
    start_step "$log" env -C "$build" TENSIMO_E2E_HOST_ROOT="$cache/$suite" flock "$(lock "$suite")" \
      "$here/with-root.sh" "$cache/$suite" "${xvfb[@]}" ctest "${ctest_args[@]}"
  fi
  finish_step $!
  local status=$? version
  version=$(${suite:+chroot "$cache/$suite"} obs --version 2>/dev/null | sed 's/^OBS Studio - //')
  if ((status == 0)); then
    summary+=("$name (OBS ${version:-?}): passed in $((SECONDS - begin)) s")
  else
    failed=1
    summary+=("$name (OBS ${version:-?}): FAILED (log: $log)")
    while IFS= read -r line; do summary+=("  $name: $line"); done < <(failed_journeys "$log")
  fi
}

for host in "${hosts[@]}"; do
  IFS='|' read -r name suite selection <<<"$host"
  echo "test-hosts: $name"
  run_host "$name" "$suite" "$selection"
done

if [[ -n $partial ]]; then
  check_mounts || failed=1
  echo "test-hosts: results of the hosts and journeys chosen ($((SECONDS - started)) s; no upgrade or package step)"
  printf '  %s\n' "${summary[@]}"
  exit $failed
fi

for host in "${hosts[@]}"; do
  IFS='|' read -r name suite selection <<<"$host"
  [[ $name == "$upgrade_to" ]] && upgrade_suite=$suite
done
# Waits for the step PID begun at $begin and adds its line to the summary, and under a
# failed one the lines of its log that PATTERN picks, each after TAG.
summarize_step() { # PID TITLE LOG TAG PATTERN
  if finish_step "$1"; then
    summary+=("$2: passed in $((SECONDS - begin)) s")
  else
    failed=1
    summary+=("$2: FAILED (log: $3)")
    while read -r line; do summary+=("  $4: $line"); done < <(grep -E "$5" "$3")
  fi
}

upgrade="upgrade obs-29 -> $upgrade_to -> obs-29"
echo "test-hosts: $upgrade"
upgrade_log=$build/test-hosts-upgrade.log
begin=$SECONDS
: >"$upgrade_log"
if [[ -n ${root_failed[$upgrade_suite]-} ]]; then
  failed=1
  summary+=("$upgrade: FAILED making the Debian $upgrade_suite root")
else
  start_step "$upgrade_log" env -C "$repo/tests/e2e" PYTHONPATH=. PYTHONDONTWRITEBYTECODE=1 \
    TENSIMO_E2E_UPGRADE_ROOT="$cache/$upgrade_suite" TENSIMO_E2E_STATE="$upgrade_state" \
    TENSIMO_E2E_MODULE="$build/tensimo.so" TENSIMO_E2E_DATA="$repo/data" TENSIMO_E2E_SIM="$build/tools/tensimo-sim" \
    TENSIMO_E2E_APP_SIM="$build/tools/tensimo-app-sim" \
    flock "$(lock "$upgrade_suite")" "$here/with-root.sh" "$cache/$upgrade_suite" "${xvfb[@]}" \
    /usr/bin/python3 -m unittest -v hosts.test_upgrade
  summarize_step $! "$upgrade" "$upgrade_log" upgrade '^(FAIL|ERROR):'
fi

packaged="the Debian packages installed, used and removed (${install_suites[*]}, and an own obs-studio)"
echo "test-hosts: $packaged"
install_log=$build/test-hosts-install.log
begin=$SECONDS
: >"$install_log"
start_step "$install_log" "${xvfb[@]}" "$repo/tests/package/test-install.sh" "$build" "${install_suites[@]}"
summarize_step $! "$packaged" "$install_log" install '^(FAIL|  .*: FAILED)'

check_mounts || failed=1
echo "test-hosts: results ($((SECONDS - started)) s in all)"
printf '  %s\n' "${summary[@]}"
exit $failed
