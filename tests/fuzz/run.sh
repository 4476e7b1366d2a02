#!/bin/bash
# Fuzzes each target (built with libFuzzer, `make fuzz`) for a set time,
# inside the simulated appliance, one after the other on one core:
#     run.sh BUILD_DIR SECONDS [NAME...]      (default: every target)
# The committed seeds stay as they are: each target grows its own corpus in
# BUILD_DIR/fuzz-corpus/NAME and leaves what crashed it in
# BUILD_DIR/fuzz-crashes/NAME/, its log in BUILD_DIR/fuzz-logs/NAME.log.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for src in "$here"/*.cpp; do
        names+=("$(basename "$src" .cpp)")
    done
fi
bin=$build/tests
failed=0
printf '%-16s %12s %8s %8s %s\n' target executions cov ft crashes
for name in "${names[@]}"; do
    corpus=$build/fuzz-corpus/$name
    crashes=$build/fuzz-crashes/$name
    log=$build/fuzz-logs/$name.log
    mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
    seeds=()
    [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")
    [ -d "$here/crashes/$name" ] && seeds+=("$here/crashes/$name")
    "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$log" 2>&1
    status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    found=$(find "$crashes" -type f | wc -l)
    printf '%-16s %12s %8s %8s %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
    [ "$status" -eq 0 ] || { failed=1; echo "  $name stopped with status $status: see $log"; }
done
exit $failed
