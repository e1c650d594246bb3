#!/usr/bin/env bash
# Each layer of the module compiles against a view of src/ holding only its own
# folders and those below it. Checks for every pair of layers that a file of one can
# find a header of the other exactly when the other is the same layer or below it.
# Usage: check-layers.sh CXX BUILD_DIR layer=folder ... (bottom first)
set -uo pipefail
cxx=$1 build=$2
shift 2
layers=() folders=()
for pair in "$@"; do
    layers+=("${pair%%=*}")
    folders+=("${pair#*=}")
done
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
failures=0
for ((low = 0; low < ${#layers[@]}; low++)); do
    for ((high = 0; high < ${#layers[@]}; high++)); do
        folder=${folders[$high]}
        header=$(cd "$build/layer_view/${layers[$high]}/$folder" && ls -- *.hpp | head -1)
        echo "#include \"$folder/$header\"" >"$probe/probe.cpp"
        # Headers the probe has no flags for (the host's, the drawing library's) may
        # be missing; only whether ours is found counts.
        errors=$("$cxx" -std=c++20 -E -I "$build/layer_view/${layers[$low]}" "$probe/probe.cpp" -o /dev/null 2>&1)
        # gcc: "x/y.hpp: No such file or directory"; clang: "'x/y.hpp' file not found"
        if [[ $errors == *"$folder/$header: No such file"* || $errors == *"'$folder/$header' file not found"* ]]; then
            found=no
        else
            found=yes
        fi
        expected=no
        ((high <= low)) && expected=yes
        if [[ $found != "$expected" ]]; then
            echo "layer ${layers[$low]} finding $folder/$header: $found, expected $expected"
            failures=$((failures + 1))
        fi
    done
done
((failures == 0)) && echo "layers: every header below or beside is found, every header above is not"
exit $((failures > 0))
