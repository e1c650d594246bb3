#!/bin/bash
# make test-hosts: builds the module once, then runs the end-to-end journeys in
# each OBS that Linux users have: this machine's (Debian 12), and Debian 13's and
# Debian testing's from roots made once per machine under $TENSIMO_HOSTS_CACHE.
# Last, the upgrade journey carries one HOME from this machine's OBS to testing's
# and back. Prints one line per host and journey; exits non-zero if any failed.
# Usage: test-hosts.sh [BUILD_DIR]   (JOBS sets the build's parallelism)
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
cache=${TENSIMO_HOSTS_CACHE:-/var/cache/tensimo-hosts}
jobs=${JOBS:-2}
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
here=$repo/scripts/hosts

# name, Debian suite ("" for this machine), ctest selection ("" for every journey).
# Debian 13 runs the journeys that load the module and poll each device family.
hosts=(
  "obs-29|"
  "obs-30.2|trixie|^e2e_(module_loads|devices|rig)$"
  "obs-32|testing|"
)

started=$SECONDS
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$repo")} CCACHE_NOHASHDIR=1
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENSIMO_BENCH=OFF "${launcher[@]}" >/dev/null &&
  cmake --build "$build" -j "$jobs" --target e2e_programs || { echo "test-hosts: build failed" >&2; exit 1; }

mkdir -p "$cache"
summary=()
failed=0

# One run per root at a time on this machine, whichever work tree starts it.
locked() { # SUITE COMMAND...
  local suite=$1
  shift
  flock "$cache/$suite.lock" "$@"
}

run_host() { # NAME SUITE SELECTION
  local name=$1 suite=$2 selection=$3 log=$build/test-hosts-$1.log begin=$SECONDS
  local ctest_args=(-L e2e --output-on-failure --timeout 600)
  [[ -n $selection ]] && ctest_args+=(-R "$selection")
  local status
  if [[ -z $suite ]]; then
    (cd "$build" && "${xvfb[@]}" ctest "${ctest_args[@]}") >"$log" 2>&1
    status=$?
  else
    local root=$cache/$suite made=$SECONDS
    if ! locked "$suite" "$here/make-root.sh" "$suite" "$root" >>"$log.root" 2>&1; then
      summary+=("$name: FAILED making the Debian $suite root (see $log.root)")
      failed=1
      return
    fi
    (( SECONDS - made > 5 )) && echo "test-hosts: made the $suite root in $((SECONDS - made)) s"
    (cd "$build" && TENSIMO_E2E_HOST_ROOT=$root locked "$suite" "$here/with-root.sh" "$root" \
      "${xvfb[@]}" ctest "${ctest_args[@]}") >"$log" 2>&1
    status=$?
  fi
  local version
  version=$(${suite:+chroot "$cache/$suite"} obs --version 2>/dev/null | sed 's/^OBS Studio - //')
  if ((status == 0)); then
    summary+=("$name (OBS ${version:-?}): passed in $((SECONDS - begin)) s")
  else
    failed=1
    summary+=("$name (OBS ${version:-?}): FAILED (log: $log)")
    while read -r line; do summary+=("  $name: $line"); done < <(grep -E '^\s+[0-9]+ - e2e_' "$log")
  fi
}

for host in "${hosts[@]}"; do
  IFS='|' read -r name suite selection <<<"$host"
  echo "test-hosts: $name"
  run_host "$name" "$suite" "$selection"
done

echo "test-hosts: upgrade journey obs-29 -> obs-32 -> obs-29"
upgrade_log=$build/test-hosts-upgrade.log
begin=$SECONDS
(cd "$repo/tests/e2e" && PYTHONPATH=. PYTHONDONTWRITEBYTECODE=1 TENSIMO_E2E_UPGRADE_ROOT=$cache/testing \
  TENSIMO_E2E_MODULE=$build/tensimo.so TENSIMO_E2E_DATA=$repo/data TENSIMO_E2E_SIM=$build/tools/tensimo-sim \
  TENSIMO_E2E_APP_SIM=$build/tools/tensimo-app-sim \
  locked testing "$here/with-root.sh" "$cache/testing" "${xvfb[@]}" /usr/bin/python3 -m unittest -v hosts.test_upgrade) \
  >"$upgrade_log" 2>&1
if (($? == 0)); then
  summary+=("upgrade obs-29 -> obs-32 -> obs-29: passed in $((SECONDS - begin)) s")
else
  failed=1
  summary+=("upgrade obs-29 -> obs-32 -> obs-29: FAILED (log: $upgrade_log)")
  while read -r line; do summary+=("  upgrade: $line"); done < <(grep -E '^(FAIL|ERROR):' "$upgrade_log")
fi

echo "test-hosts: results ($((SECONDS - started)) s in all)"
printf '  %s\n' "${summary[@]}"
exit $failed
