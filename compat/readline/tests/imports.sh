#!/usr/bin/env bash
# Every GNU readline name that a Debian program linked to GNU readline imports, from its
# installed binary or the module through which it loads GNU readline. Under LD_PRELOAD a name
# the layer leaves out still comes from GNU readline, which works on its own state while the
# layer's variables of the same names hold another: each listed name is defined by the layer,
# or named in imports/untouched with the reason it can do no harm, or in imports/pending while
# another part of the layer is still to come. A program that is installed must import exactly
# its committed list; one that is not is skipped with the command that installs it.
# usage: imports.sh LIBRARY TESTS_DIR [--write]: --write puts the installed programs' lists in
# place of the committed ones.
set -euo pipefail
lib=$1
dir=$2/imports
write=${3:-}
gnu=/usr/lib/x86_64-linux-gnu/libreadline.so.8
[ -f "$gnu" ] || { echo "GNU readline is not installed: apt-get install libreadline8"; exit 1; }
status=0

defined() {
  readelf --dyn-syms -W "$1" |
    awk '$7 != "UND" && $7 != "ABS" && ($4 == "FUNC" || $4 == "OBJECT") && $5 == "GLOBAL" {
      sub(/@.*/, "", $8); print $8 }' | sort -u
}
# Undefined names, and the variables the program copies into itself.
imported() {
  {
    readelf --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }'
    readelf -rW "$1" | awk '$3 ~ /_COPY$/ { sub(/@.*/, "", $5); print $5 }'
  } | sort -u
}
# Names on one line, for messages.
inline() { tr '\n' ' ' | sed 's/ $//'; }
names_of() { { grep -v '^#' "$1" || true; } | awk 'NF { print $1 }' | sort -u; }

gnu_names=$(defined "$gnu")
ours=$(defined "$lib")
untouched=$(names_of "$dir/untouched")
pending=$(names_of "$dir/pending")
bad=$(comm -12 <(echo "$ours") <(sort -u <(echo "$untouched") <(echo "$pending")) | grep . || true)
[ -z "$bad" ] || {
  echo "defined by the layer, yet listed as untouched or pending: $(echo "$bad" | inline)"
  status=1
}

skipped=0
while read -r program package patterns; do
  case $program in '#'* | '') continue ;; esac
  list=$dir/$program
  files=()
  for pattern in $patterns; do
    # shellcheck disable=SC2206
    found=($pattern)
    [ -e "${found[0]}" ] && files+=("${found[@]}")
  done
  if [ ${#files[@]} -eq 0 ]; then
    echo "$program: skipped, not installed: apt-get install $package"
    skipped=$((skipped + 1))
  else
    now=$(for f in "${files[@]}"; do imported "$f"; done | sort -u | comm -12 - <(echo "$gnu_names"))
    if [ "$write" = --write ]; then
      echo "$now" >"$list"
    elif ! diff <(echo "$now") "$list" >/dev/null; then
      echo "$program imports other names than $list lists (> installed, < listed):"
      diff "$list" <(echo "$now") | grep '^[<>]' || true
      status=1
    fi
  fi
  [ -f "$list" ] || { echo "$program: no list $list"; status=1; continue; }
  lacking=$(comm -23 <(sort -u "$list") <(sort -u <(echo "$ours") <(echo "$untouched") <(echo "$pending")))
  if [ -n "$lacking" ]; then
    echo "$program imports what the layer lacks: $(echo "$lacking" | inline)"
    status=1
  fi
  waiting=$(comm -12 <(sort -u "$list") <(echo "$pending"))
  echo "$program: $(wc -l <"$list") names${waiting:+, still to come: $(echo "$waiting" | inline)}"
done <"$dir/programs"
[ $status -eq 0 ] && echo "every listed program's readline names are the layer's ($skipped skipped)"
exit $status
