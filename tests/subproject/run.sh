#!/usr/bin/env bash
# Builds a project that adds the source tree with FetchContent and checks that it gets the library
# alone: no tests, examples or their dependencies, none of the library's own settings on the
# parent's targets, the library's language standard whatever the parent's, and a consumer that
# runs.
set -euo pipefail
source=$1
generator=$2
cc=$3
cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source/tests/subproject" -B "$work" -G "$generator" -DVORODODUR_SOURCE_DIR="$source" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
# Entries, not the option descriptions in the comment lines.
if grep -v '^//' "$work/CMakeCache.txt" | grep -iE 'gtest|vterm|valgrind|benchmark|mandoc|pkg_config'; then
  echo "configuring the subproject looked for the test or benchmark tools"; exit 1
fi
cmake --build "$work" --parallel 2 --verbose >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; exit 1; }

fail() { echo "$1"; grep -m 3 -E "$2" "$work/build.log"; exit 1; }
library=$(awk '/src\/api\/exports\.cpp/ && / -c / { print; exit }' "$work/build.log")
[ -n "$library" ] || fail "no compile line for the library" '.'
case $library in *-std=c++20*) ;; *) fail "library not built as C++20" 'exports\.cpp' ;; esac
case $library in *-Wall*) ;; *) fail "library built without its warnings" 'exports\.cpp' ;; esac
consumer=$(awk '/consumer\.c/ && / -c / { print; exit }' "$work/build.log")
case $consumer in *-Wall* | *-std=*) fail "the library's options reached the parent" 'consumer\.c' ;; esac
# The parent chose no build type; the library must not pick one for itself.
if grep -q -- '-DNDEBUG' "$work/build.log"; then fail "the library set a build type" 'NDEBUG'; fi
[ ! -e "$work/compile_commands.json" ] || { echo "the library turned on the compile database"; exit 1; }
built=$(find "$work" -type f \( -name 'vorododur-demo' -o -name 'vorododur-c-example' \
  -o -name 'vorododur_*_test' \))
[ -z "$built" ] || { echo "built more than the library: $built"; exit 1; }

out=$(printf 'one\ntwo\n' | "$work/consumer")
[ "$out" = $'c:one\nc:two' ] || { echo "subproject consumer printed: $out"; exit 1; }
echo "built as a subproject and consumed"
