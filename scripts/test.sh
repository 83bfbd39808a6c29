#!/usr/bin/env bash
# Checks the formatting, builds everything with warnings as errors and runs every test twice: a
# normal build, then one under AddressSanitizer and UndefinedBehaviorSanitizer; then each fuzz
# target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vorododur_need "${VORODODUR_BUILD_PACKAGES[@]}" "${VORODODUR_TEST_PACKAGES[@]}" \
  "${VORODODUR_PACKAGE_PACKAGES[@]}"
{ command -v node && command -v npm; } >/dev/null || vorododur_need "${VORODODUR_NODE_PACKAGES[@]}"

# Formatting first: it fails in seconds where the builds take minutes. The Unicode tables are
# generated (tools/gen_width_tables.py) and kept as the generator writes them.
echo "== format"
find src include tests examples bench compat -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \
  -o -name '*.hpp' -o -name '*.inc' \) ! -path src/text/width_tables.inc -print0 |
  xargs -0 clang-format --style=file --dry-run -Werror

# Every test's tools are installed above, so a missing one stops the configure rather than
# leaving its test out. Each build installs xterm.js headless for the emulator tests into its own
# folder (npm ci), at the versions tests/emulators/package-lock.json pins.
run() {
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "build/$dir" -G Ninja -DVORODODUR_WERROR=ON -DVORODODUR_REQUIRE_ALL_TESTS=ON \
    "$@" >/dev/null
  ninja -C "build/$dir" -j "$VORODODUR_JOBS"
  # Real programs in tmux on a loaded machine: a test that fails is run once more, and one that
  # fails twice fails the run. A test that sets no time limit of its own has five minutes, so a
  # hang fails the run with its output instead of stopping it.
  (cd "build/$dir" && ctest --output-on-failure -j "$VORODODUR_JOBS" --repeat until-pass:2 \
    --timeout 300)
}

run test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run asan -DCMAKE_BUILD_TYPE=Debug -DVORODODUR_SANITIZE=ON
# Every fuzz target for a minute on its corpus; `scripts/fuzz.sh 600` runs them longer.
scripts/fuzz.sh 60
echo "all tests passed"
