#!/usr/bin/env bash
# run.sh - runs the fuzz targets and says what each did.
#
#   tests/fuzz/run.sh MINUTES CORES [TARGET ...]
#
# Builds the fuzz preset (clang, libFuzzer, the address and undefined-behaviour sanitizers) and
# runs each target named (all of them when none is) for MINUTES minutes on CORES processors, one
# target after another, starting from its committed seeds.  Then prints, a line each:
# executions, executions a second, the code edges reached (of the instrumented edges in the
# program), and the findings.  What a run keeps is under build/fuzz/runs/TARGET/: the corpus it
# grew (corpus/), the inputs that failed (crash-*, leak-*, timeout-*, oom-*) and libFuzzer's log
# (log, and each process's fuzz-N.log).  A finding is fixed, and its input committed to the target's seeds as it is shown to
# fail, so that ctest's replay of the seeds keeps it fixed.
#
# Exits 1 when any target found something, 2 on a bad command line or a failed build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"

usage() {
    echo "usage: tests/fuzz/run.sh MINUTES CORES [TARGET ...]" >&2
    echo "targets: $(cd "$here/corpus" && echo *)" >&2
    exit 2
}
[ $# -ge 2 ] || usage
minutes=$1 cores=$2
shift 2
[[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ && "$cores" =~ ^[1-9][0-9]*$ ]] || usage
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd "$here/corpus" && echo *))
for t in "${targets[@]}"; do
    [ -d "$here/corpus/$t" ] || { echo "run.sh: no target $t (no tests/fuzz/corpus/$t)" >&2; usage; }
done

cd "$top"
cmake --preset fuzz >/dev/null || exit 2
cmake --build --preset fuzz -j "$(nproc)" >/dev/null || { echo "run.sh: the fuzz build failed" >&2; exit 2; }

seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60 + 0.5); print (s < 1 ? 1 : s) }')
found=0
results=()
for t in "${targets[@]}"; do
    exe="$top/build/fuzz/tests/fuzz/${t}_fuzz"
    out="$top/build/fuzz/runs/$t"
    mkdir -p "$out/corpus"
    touch "$out/log.start"  # findings of this run are the files newer than this
    echo "run.sh: $t for ${seconds} s on $cores processors" >&2
    # CORES processes share the corpus (the grown one first, the seeds second); each goes on
    # until the time is up or it finds something.  (Fork mode goes on after a finding, but its
    # short jobs spend most of their time loading the corpus again: a third of the runs.)
    rm -f "$out"/fuzz-*.log
    set +e
    (cd "$out" && "$exe" -jobs="$cores" -workers="$cores" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/" \
        "$out/corpus" "$here/corpus/$t" >"$out/log" 2>&1)
    status=$?
    set -e
    # Each process's last status line: #EXECUTIONS DONE|pulse|NEW ... exec/s: RATE ...
    execs=0 last=""
    for log in "$out"/fuzz-*.log; do
        [ -e "$log" ] || continue
        n=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
        [ -n "$n" ] || n=$(sed -nE 's/^#([0-9]+)\s.*/\1/p' "$log" | tail -1)
        [ -n "$n" ] && last=1 && execs=$((execs + n))
    done
    rate=$((execs / seconds))
    edges=$(grep -hoE 'Loaded [0-9]+ modules +\(([0-9]+) inline 8-bit counters\)' "$out"/fuzz-*.log 2>/dev/null |
        head -1 | grep -oE '\(([0-9]+)' | tr -d '(' || true)
    # The edges the grown corpus reaches: the target run once on every input kept.
    cov=$("$exe" -runs=0 -rss_limit_mb=4096 "$out/corpus" "$here/corpus/$t" 2>&1 |
        sed -nE 's/^#[0-9]+\s+(INITED|DONE)\s+cov: ([0-9]+).*/\2/p' | tail -1 || true)
    findings=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' -o -name 'slow-unit-*' \) -newer "$out/log.start" 2>/dev/null | wc -l || true)
    if [ -z "$last" ]; then
        results+=("$(printf '%-10s did not run (status %d): see %s' "$t" "$status" "$out")")
        found=1
        continue
    fi
    share=""
    [ -n "$edges" ] && [ "$edges" -gt 0 ] && share=$(awk -v c="$cov" -v e="$edges" 'BEGIN { printf " (%.1f %%)", 100 * c / e }')
    [ "${findings:-0}" -gt 0 ] && found=1
    results+=("$(printf '%-10s %12s executions  %8s a second  cov %s of %s edges%s  findings %s' \
        "$t" "$execs" "$rate" "$cov" "${edges:-?}" "$share" "${findings:-0}")")
done

echo
printf '%s\n' "${results[@]}"
[ "$found" -eq 0 ] || echo "findings: the inputs are under build/fuzz/runs/TARGET/" >&2
exit "$found"
