#!/usr/bin/env bash
# Builds the benchmarks and runs them: the micro-benchmarks of the hot internal paths, then the
# end-to-end comparison with GNU readline and libedit on a pseudo-terminal, with instruction
# counts under callgrind (in all, and up to the moment Enter is sent, through callgrind_control;
# and typing at the end of a 100,000-character line against an empty one). Arguments go to the
# end-to-end driver (see its --help), for example
#   bash scripts/bench.sh --reps 5 --only words,paste
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vorododur_need "${VORODODUR_BUILD_PACKAGES[@]}" libreadline-dev libedit-dev libbenchmark-dev valgrind \
  strace

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORODODUR_BENCH=ON \
  -DVORODODUR_TESTS=OFF -DVORODODUR_EXAMPLES=OFF >/dev/null
ninja -C build/bench -j "$VORODODUR_JOBS"

if [ -x build/bench/bench/vorododur_bench ]; then
  echo "== micro-benchmarks"
  build/bench/bench/vorododur_bench
fi
echo "== system calls (strace -c of each host; the run that only presses Enter taken off)"
e2e=build/bench/bench/e2e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# name, options, units: what one unit of the scenario is
for scenario in "words --words 2000|2000|key" "paste --paste 4000|4000|pasted char" \
  "idle --idle 5|5|second idle" "idle-hook --idle 5|5|second idle with a hook"; do
  IFS='|' read -r args units unit <<<"$scenario"
  for host in vorododur readline libedit; do
    rm -f "$work"/trace.*
    printf '#!/bin/sh\nexec strace -f -c -o %s/trace.$$ %s/e2e-host-%s "$@"\n' \
      "$work" "$PWD/$e2e" "$host" >"$work/host"
    chmod +x "$work/host"
    # shellcheck disable=SC2086
    "$e2e/vorododur-e2e" --reps 1 --hosts "$host" --host "$host=$work/host" --only $args \
      >/dev/null 2>&1 || true
    # Each trace ends with its total; the scenario's run has the most calls, Enter alone the fewest.
    totals=$(for t in "$work"/trace.*; do awk '/ total$/ {print $4}' "$t"; done | sort -n)
    per=$(printf '%s\n' "$totals" | awk -v u="$units" 'NR == 1 {lo = $1} {hi = $1}
      END {printf "%.3f", (hi - lo) / u}')
    printf '%-10s %-10s %s system calls per %s\n' "${args%% *}" "$host" "$per" "$unit"
  done
done
echo "== end to end"
build/bench/bench/e2e/vorododur-e2e --callgrind "$@"
