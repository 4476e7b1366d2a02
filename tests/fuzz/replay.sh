#!/bin/bash
# Runs each fuzz target (built without libFuzzer) over its seed corpus and its
# crash reproducers, inside the simulated appliance:
#     replay.sh BUILD_DIR fuzz_NAME...
# A target without a corpus fails: it would test nothing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
shift
failed=0
for target in "$@"; do
    name=${target#fuzz_}
    inputs=()
    for dir in "$here/corpus/$name" "$here/crashes/$name"; do
        [ -d "$dir" ] && inputs+=("$dir")
    done
    if [ ${#inputs[@]} -eq 0 ] || [ ! -d "$here/corpus/$name" ]; then
        echo "$target: no seed corpus in tests/fuzz/corpus/$name"
        failed=1
        continue
    fi
    if ! out=$("$bin/$target" "${inputs[@]}" 2>&1); then
        printf '%s\n' "$out"
        echo "$target: FAILED"
        failed=1
    else
        echo "$target: ${out##*$'\n'}"
    fi
done
exit $failed
