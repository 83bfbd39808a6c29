#!/usr/bin/env bash
# Without a terminal, the readline program built against the layer and the same source built
# against GNU readline print the same bytes and leave the same history file: the prompt with
# its markers dropped, each line echoed, a last line without its line feed still read.
# usage: piped.sh OURS GNU
set -euo pipefail
ours=$1
gnu=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$'one\n\ntwo  three\nx\xcc\x81y\nlast'
status=0
for side in ours gnu; do
  printf '%s' "$input" | "${!side}" "$work/$side.history" >"$work/$side.out"
done
cmp "$work/ours.out" "$work/gnu.out" ||
  { echo "output differs:"; diff <(od -c "$work/ours.out") <(od -c "$work/gnu.out") || true; status=1; }
cmp "$work/ours.history" "$work/gnu.history" ||
  { echo "history differs:"; diff "$work/ours.history" "$work/gnu.history" || true; status=1; }
[ $status -eq 0 ] && echo "the same transcript and history file as GNU readline"
exit $status
