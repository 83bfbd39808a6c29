#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each on its corpus, all at once,
# for the given number of seconds (default 60): `scripts/fuzz.sh 600` for a longer run.
# New inputs go to build/fuzz/corpus/<target>; the committed seeds in tests/fuzz/corpus are only
# read. A crash leaves its input in build/fuzz/artifacts and fails the script.
# `scripts/fuzz.sh coverage` replays every corpus once in a build with source coverage
# (build/fuzz-cov) and prints the line and branch coverage of the library's sources.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vorododur_need "${VORODODUR_BUILD_PACKAGES[@]}" "${VORODODUR_TEST_PACKAGES[@]}" \
  "${VORODODUR_FUZZ_PACKAGES[@]}"
if [ "${1:-}" = coverage ]; then
  vorododur_need llvm  # llvm-profdata and llvm-cov
  CC=clang CXX=clang++ cmake -S . -B build/fuzz-cov -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORODODUR_SANITIZE=ON -DVORODODUR_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
  ninja -C build/fuzz-cov vorododur_fuzzers
  rm -f build/fuzz-cov/*.profraw
  objects=()
  for seeds in tests/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    bin=build/fuzz-cov/tests/fuzz/vorododur_${name}_fuzz
    mkdir -p "build/fuzz/corpus/$name"
    LLVM_PROFILE_FILE="build/fuzz-cov/$name.profraw" "$bin" -runs=0 \
      "build/fuzz/corpus/$name" "$seeds" >/dev/null 2>&1
    objects+=(-object "$bin")
  done
  llvm-profdata merge -sparse build/fuzz-cov/*.profraw -o build/fuzz-cov/fuzz.profdata
  # llvm-cov takes the first binary as its argument and the others after -object: dropping the
  # first "-object" makes the first binary the argument.
  llvm-cov report "${objects[@]:1}" -instr-profile build/fuzz-cov/fuzz.profdata src
  exit 0
fi
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORODODUR_WERROR=ON -DVORODODUR_SANITIZE=ON -DVORODODUR_FUZZ=ON >/dev/null
ninja -C build/fuzz -j "$VORODODUR_JOBS" vorododur_fuzzers

mkdir -p build/fuzz/artifacts build/fuzz/logs
pids=()
names=()
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  max_len=$(cat "tests/fuzz/corpus/$name.max_len" 2>/dev/null || echo 4096)
  # TERM=dumb would turn the fuzzers' pseudo-terminals into plain input.
  TERM=xterm-256color ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build/fuzz/tests/fuzz/vorododur_${name}_fuzz" "$work" "$seeds" -max_total_time="$seconds" \
    -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/${name}-" >"build/fuzz/logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log=build/fuzz/logs/$name.log
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz $name: $runs runs, $cov, corpus $(ls "build/fuzz/corpus/$name" | wc -l) inputs"
  else
    echo "fuzz $name: FAILED (see $log)"
    tail -40 "$log"
    failed=1
  fi
done
exit $failed
