#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs two consumers against it:
# one in C found with pkg-config, one in C++ found with find_package.
set -euo pipefail
build=$1
source=$2
cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libvorododur.so.0.1.0' -printf '%h\n' | head -n 1)
for f in libvorododur.so libvorododur.so.0 libvorododur.so.0.1.0; do
  [ -e "$libdir/$f" ] || { echo "missing $libdir/$f"; exit 1; }
done
[ -f "$prefix/include/ombrel/vorododur.h" ] && [ -f "$prefix/include/ombrel/vorododur.hpp" ]
grep -q 'MIT' "$libdir/pkgconfig/vorododur.pc"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c99 -o "$work/c-consumer" "$source/tests/install/c/consumer.c" \
  $(pkg-config --cflags --libs vorododur) -Wl,-rpath,"$libdir"
out=$(printf 'one\ntwo\n' | "$work/c-consumer")
[ "$out" = $'c:one\nc:two' ] || { echo "C consumer printed: $out"; exit 1; }

cmake -S "$source/tests/install/cpp" -B "$work/cpp" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/cpp" >/dev/null
out=$(printf 'three\n' | "$work/cpp/consumer")
[ "$out" = 'c++:three' ] || { echo "C++ consumer printed: $out"; exit 1; }
echo "installed and consumed"
