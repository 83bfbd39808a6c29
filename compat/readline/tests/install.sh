#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the layer from there: its files and
# symbols, a GNU readline program built with pkg-config alone, and sqlite3 with the installed
# library preloaded, found beside libvorododur.so.0 through its own run path.
# usage: install.sh BUILD_DIR TESTS_DIR CC
set -euo pipefail
build=$1
tests=$2
cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libvorododur-readline.so.0.1.0' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || { echo "libvorododur-readline.so.0.1.0 is not installed"; exit 1; }
for f in libvorododur-readline.so libvorododur-readline.so.0 libvorododur.so.0; do
  [ -e "$libdir/$f" ] || { echo "missing $libdir/$f"; exit 1; }
done
for h in readline.h history.h; do
  [ -f "$prefix/include/vorododur/readline/$h" ] || { echo "missing header $h"; exit 1; }
done
readelf -d "$libdir/libvorododur-readline.so.0" | grep -qF 'Library runpath: [$ORIGIN]' ||
  { echo "the installed library does not look for libvorododur.so.0 beside itself"; exit 1; }
bash "$tests/symbols.sh" "$libdir/libvorododur-readline.so.0" "$tests/exported_symbols.txt"

# The program's own #include <readline/readline.h> finds the layer's header.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c99 -o "$work/fixture" "$tests/fixture.c" $(pkg-config --cflags --libs vorododur-readline) \
  -Wl,-rpath,"$libdir"
readelf -d "$work/fixture" | grep -q 'NEEDED.*libvorododur-readline\.so\.0' ||
  { echo "the consumer is not linked to the layer"; exit 1; }
out=$(printf 'one\n' | "$work/fixture")
want=$'\e[1mfx>\e[0m one\ngot [one] \n\e[1mfx>\e[0m bye with 1 entries'
[ "$out" = "$want" ] || { echo "the consumer printed:"; printf '%s' "$out" | od -c; exit 1; }

# sqlite3 reads through readline only when it believes the input is a terminal: -interactive.
bindings=$(printf 'select 6*7;\n' |
  LD_DEBUG=bindings LD_PRELOAD="$libdir/libvorododur-readline.so.0" \
    SQLITE_HISTORY="$work/sqlite_history" sqlite3 -init /dev/null -interactive 2>&1 >"$work/out")
echo "$bindings" | grep -F "normal symbol \`readline'" | grep -qF "$libdir/libvorododur-readline.so.0" ||
  { echo "sqlite3 did not take readline from the installed library"; exit 1; }
grep -qxF 'sqlite> select 6*7;' "$work/out" && grep -qxF 42 "$work/out" ||
  { echo "sqlite3 printed:"; cat "$work/out"; exit 1; }
grep -qxF 'select 6*7;' "$work/sqlite_history" || { echo "no history written"; exit 1; }
echo "installed and used by a recompiled program and by sqlite3"
