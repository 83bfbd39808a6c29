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
vorododur_need "${VORODODUR_BUILD_PACKAGES[@]}" libreadline-dev libedit-dev libbenchmark-dev valgrind

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORODODUR_BENCH=ON \
  -DVORODODUR_TESTS=OFF -DVORODODUR_EXAMPLES=OFF >/dev/null
ninja -C build/bench -j "$VORODODUR_JOBS"

if [ -x build/bench/bench/vorododur_bench ]; then
  echo "== micro-benchmarks"
  build/bench/bench/vorododur_bench
fi
echo "== end to end"
exec build/bench/bench/e2e/vorododur-e2e --callgrind "$@"
