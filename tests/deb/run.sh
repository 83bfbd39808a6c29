#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source tree, checks them with lintian, installs
# them, builds and runs consumers against the installed files alone, and purges the packages
# again, also when a step fails. Exits 77 (skipped) when it cannot install packages.
# usage: run.sh SOURCE_DIR [CC]
set -euo pipefail
source=$(cd "$1" && pwd)
cc=${2:-cc}
packages=(libvorododur0 libvorododur-dev libvorododur-readline0 libvorododur-readline-dev)

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] ||
  skip "installing the packages needs root (dpkg -i); run as root with these installed:" \
    "debhelper dpkg-dev lintian fakeroot cmake ninja-build pkg-config"
. "$source/scripts/deps.sh"
vorododur_need "${VORODODUR_PACKAGE_PACKAGES[@]}"

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The copy leaves the tree clean of build output, and the packages land beside the copy.
mkdir "$work/src"
tar -C "$source" --exclude-vcs --exclude='./build*' --exclude=./.cache --exclude=./obj-* -cf - . |
  tar -C "$work/src" -xf -
jobs=${VORODODUR_JOBS:-2}
[ "$jobs" -le 4 ] || jobs=4
start=$SECONDS
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
      dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
  tail -n 60 "$work/build.log"
  echo "dpkg-buildpackage failed"
  exit 1
fi
echo "built in $((SECONDS - start)) s"
debs=()
for p in "${packages[@]}"; do
  debs+=("$(echo "$work/${p}_"*.deb)")
  [ -f "${debs[-1]}" ] || { echo "no package $p"; ls "$work"; exit 1; }
done
# Warnings are shown, errors fail.
lintian_rc=0
lintian --fail-on error "$work"/vorododur_*.changes >"$work/lintian.log" 2>&1 || lintian_rc=$?
grep -v '^running with root' "$work/lintian.log" || true
[ "$lintian_rc" -eq 0 ] || { echo "lintian reports errors"; exit 1; }

# One run at a time installs: a second run's purge would pull the packages from under the first.
lockdir=/run/lock
[ -d "$lockdir" ] || lockdir=${TMPDIR:-/tmp}
exec 9>"$lockdir/vorododur-packages.lock"
flock -w 600 9
# Present in any state but purged: installed, unpacked, or configuration files left.
present() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [ -n "$status" ] && [[ $status != *not-installed ]]
}
for p in "${packages[@]}"; do
  if present "$p"; then
    skip "$p is already on this machine; the test would replace and then remove it" \
      "(dpkg --purge ${packages[*]} removes them)"
  fi
done
# dpkg would take over files that a hand install left, and the purge would delete them.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p'
done >"$work/files"
while read -r f; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || skip "$f is already on this machine; the packages would replace it"
done <"$work/files"
installed=1
dpkg -i "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch

# The C library through pkg-config, found in the system's own search path.
# The flags name no system directory, which would put it ahead of the consumer's own -I and -L.
pc_flags() {
  local want=$1 got words
  shift
  read -ra words <<<"$(pkg-config "$@")"
  got=${words[*]}
  [ "$got" = "$want" ] || { echo "pkg-config $*: '$got', not '$want'"; exit 1; }
}
pc_flags 0.1.0 --modversion vorododur
pc_flags -lvorododur --cflags --libs vorododur
pc_flags '-I/usr/include/vorododur -lvorododur-readline' --cflags --libs vorododur-readline
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/consumer" "$source/tests/deb/consumer.c" \
  $(pkg-config --cflags --libs vorododur)
# Whether PROGRAM loads LIBRARY from the packages' directory (/lib may be a link to /usr/lib).
loads_installed() {
  local found
  found=$(ldd "$1" | awk -v lib="$2" '$1 == lib { print $3 }')
  [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$libdir/$2")" ] ||
    { echo "$1 does not load the installed $2:"; ldd "$1"; return 1; }
}
loads_installed "$work/consumer" libvorododur.so.0
expected=$'line:one\nline:two\nstatus:2'
check_consumer() {
  local program=$1 out
  rm -f "$work/history"
  out=$(printf 'one\ntwo\n' | "$program" "$work/history")
  [ "$out" = "$expected" ] || { echo "$program printed:"; printf '%s' "$out" | od -c; exit 1; }
  [ "$(cat "$work/history")" = $'one\ntwo' ] || { echo "$program saved:"; cat "$work/history"; exit 1; }
}
check_consumer "$work/consumer"

# The CMake package, with the shared library and with the static one.
cmake -S "$source/tests/deb/cmake" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" >"$work/cmake.log" ||
  { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake" >>"$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
check_consumer "$work/cmake/consumer_shared"
check_consumer "$work/cmake/consumer_static"
if readelf -d "$work/cmake/consumer_static" | grep -q 'NEEDED.*libvorododur'; then
  echo "vorododur::vorododur_static linked the shared library"
  exit 1
fi

# The readline layer: its headers, not GNU readline's (libreadline-dev may be installed too).
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -M "$source/tests/deb/readline_consumer.c" \
  $(pkg-config --cflags vorododur-readline) >"$work/deps"
grep -qE '^ */usr/include/vorododur/readline/readline.h' "$work/deps" &&
  ! grep -qE '/usr/include/readline/' "$work/deps" ||
  { echo "the readline consumer's headers:"; cat "$work/deps"; exit 1; }
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/readline_consumer" "$source/tests/deb/readline_consumer.c" \
  $(pkg-config --cflags --libs vorododur-readline)
loads_installed "$work/readline_consumer" libvorododur-readline.so.0
loads_installed "$work/readline_consumer" libvorododur.so.0
! ldd "$work/readline_consumer" | grep -q 'libreadline\.so' ||
  { echo "the readline consumer loads GNU readline:"; ldd "$work/readline_consumer"; exit 1; }
out=$(printf 'alpha\n\nbeta\n' | "$work/readline_consumer")
want=$'rl> alpha\nrl> \nrl> beta\nrl> history:alpha\nhistory:beta'
[ "$out" = "$want" ] || { echo "the readline consumer printed:"; printf '%s' "$out" | od -c; exit 1; }

installed=0
dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
for p in "${packages[@]}"; do
  if present "$p"; then
    echo "$p is still there after the purge"
    exit 1
  fi
done
while read -r f; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || { echo "$f is left after the purge"; exit 1; }
done <"$work/files"
echo "built, installed, consumed and purged in $((SECONDS - start)) s"
