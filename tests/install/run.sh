#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs the consumers against it: one
# in C found with pkg-config, one in C++ found with find_package, and with the static library (when
# built: the fourth argument is ON) one linked with `pkg-config --static` and one in C with
# vorododur::vorododur_static.
set -euo pipefail
build=$1
source=$2
cc=$3
static=${4:-OFF}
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

mandir=$prefix/share/man/man3
for page in vorododur om_readline om_config_init om_last_error; do
  [ -f "$mandir/$page.3" ] || { echo "missing $mandir/$page.3"; exit 1; }
done

if [ "$static" = ON ]; then
  archive=$libdir/libvorododur.a
  [ -f "$archive" ] || { echo "missing $archive"; exit 1; }
  # The program also defines one of the archive's internal functions under its own name: the
  # link succeeds only because the archive keeps its internals to itself.
  internal=$(nm "$archive" | awk '$2 == "t" && $3 ~ /^_Z.*om_/ && !found { print $3; found = 1 }')
  [ -n "$internal" ] || { echo "no local internal function in $archive"; exit 1; }
  printf 'void vorododur_clash(void) __asm__("%s");\nvoid vorododur_clash(void) {}\n' \
    "$internal" >"$work/clash.c"
  # Everything static, with the C compiler: the archive needs no C++ runtime.
  # shellcheck disable=SC2046
  "$cc" -std=c99 -static -o "$work/c-static" "$source/tests/install/c/consumer.c" "$work/clash.c" \
    $(pkg-config --static --cflags --libs vorododur)
  if readelf -d "$work/c-static" | grep -q NEEDED; then
    echo "the static consumer needs shared libraries:"; readelf -d "$work/c-static"; exit 1
  fi
  out=$(printf 'one\ntwo\n' | "$work/c-static")
  [ "$out" = $'c:one\nc:two' ] || { echo "static C consumer printed: $out"; exit 1; }

  cmake -S "$source/tests/install/static" -B "$work/static" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" >/dev/null
  cmake --build "$work/static" >/dev/null
  if readelf -d "$work/static/consumer" | grep -q 'NEEDED.*libvorododur'; then
    echo "vorododur::vorododur_static linked the shared library"; exit 1
  fi
  out=$(printf 'three\n' | "$work/static/consumer")
  [ "$out" = 'c:three' ] || { echo "vorododur_static consumer printed: $out"; exit 1; }
fi
echo "installed and consumed"
