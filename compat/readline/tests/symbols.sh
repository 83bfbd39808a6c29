#!/usr/bin/env bash
# The layer's dynamic symbols, checked against what GNU readline programs need of them:
# - exactly the names in EXPECTED are defined, and the library needs libvorododur.so.0;
# - each is a function or a variable as in GNU readline, and each variable has GNU readline's
#   size, since a program copies the variable into itself with the size it was built with;
# - every symbol of GNU readline that Debian's sqlite3 and lua5.4 import is defined, since one
#   left out would quietly come from GNU readline, which is still loaded under LD_PRELOAD.
# usage: symbols.sh LIBRARY EXPECTED
set -euo pipefail
lib=$1
expected=$2
for tool in sqlite3 lua5.4 readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
gnu=$(ldd "$(command -v sqlite3)" | awk '$1 ~ /^libreadline\.so/ {print $3}')
[ -f "$gnu" ] || { echo "sqlite3 does not link GNU readline"; exit 1; }
status=0

# NAME TYPE SIZE for each defined dynamic symbol (the version node aside).
defined() {
  readelf --dyn-syms -W "$1" |
    awk '$7 != "UND" && $7 != "ABS" && ($4 == "FUNC" || $4 == "OBJECT") && $5 == "GLOBAL" {
      sub(/@.*/, "", $8); print $8, $4, $3 }' | sort
}
# Names a program takes from shared libraries: undefined ones, and the variables it copies in.
imported() {
  {
    readelf --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }'
    readelf -rW "$1" | awk '$3 ~ /_COPY$/ { sub(/@.*/, "", $5); print $5 }'
  } | sort -u
}

ours=$(defined "$lib")
if ! diff <(echo "$ours" | cut -d' ' -f1) <(sort "$expected"); then
  echo "the defined symbols (<) differ from the expected ones (>)"
  status=1
fi
readelf -d "$lib" | grep -q 'NEEDED.*\[libvorododur\.so\.0\]' ||
  { echo "$lib does not need libvorododur.so.0"; status=1; }

theirs=$(defined "$gnu")
while read -r name type size; do
  gnu_line=$(echo "$theirs" | awk -v n="$name" '$1 == n')
  if [ -z "$gnu_line" ]; then
    echo "$name: not in $gnu"
    status=1
    continue
  fi
  read -r _ gnu_type gnu_size <<<"$gnu_line"
  if [ "$type" != "$gnu_type" ]; then
    echo "$name: $type here, $gnu_type in GNU readline"
    status=1
  elif [ "$type" = OBJECT ] && [ "$size" != "$gnu_size" ]; then
    echo "$name: $size bytes here, $gnu_size in GNU readline"
    status=1
  fi
done <<<"$ours"

gnu_names=$(echo "$theirs" | cut -d' ' -f1)
for program in sqlite3 lua5.4; do
  path=$(command -v "$program")
  needed=$(comm -12 <(imported "$path") <(echo "$gnu_names"))
  [ -n "$needed" ] || { echo "$program imports nothing from GNU readline"; status=1; }
  missing=$(comm -23 <(echo "$needed") <(echo "$ours" | cut -d' ' -f1))
  if [ -n "$missing" ]; then
    echo "$program imports from GNU readline what the layer lacks:" $missing
    status=1
  fi
  echo "$program: $(echo "$needed" | wc -l) readline symbols, all defined"
done
[ $status -eq 0 ] && echo "$(echo "$ours" | wc -l) symbols, as expected and sized as in GNU readline"
exit $status
