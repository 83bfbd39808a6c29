#!/usr/bin/env bash
# Checks the manual pages gathered in a man3 directory: a page under the name of each public
# function, each function's synopsis as the header declares it, no message from mandoc's lint at
# warning level or above, and, when groff is given, none from groff with its warnings on.
set -euo pipefail
man3=$1
symbols=$(realpath "$2")
header=$(realpath "$3")
mandoc=$4
groff=${5:-}
cd "$man3/.."  # a link page's .so names its target from the manual's root
status=0

names=$(cat "$symbols")
for name in vorododur $names; do
  [ -f "man3/$name.3" ] || { echo "no page for $name"; status=1; }
done

# The functions and the callback types as "type name(params)" with the white space taken out,
# one per line.
from_header() {
  awk '/^(OM_API |typedef [^{;]*\(\*)/ { on = 1; text = "" }
       on { text = text $0 " "; if (/;/) { print text; on = 0 } }' "$header" |
    sed -e 's/^OM_API //' -e 's/;[[:space:]]*$//' -e 's/[[:space:]]//g' | sort
}
# The same from the SYNOPSIS sections' .Ft, .Fn and .Fo/.Fa/.Fc lines.
from_pages() {
  awk '
    function args(line,   out, rest, m) {
      out = ""; rest = line
      while (match(rest, /"[^"]*"|[^ "]+/)) {
        m = substr(rest, RSTART, RLENGTH); gsub(/"/, "", m)
        out = out (out == "" ? "" : ",") m
        rest = substr(rest, RSTART + RLENGTH)
      }
      return out
    }
    FNR == 1 { syn = 0 }
    /^\.Sh / { syn = ($2 == "SYNOPSIS") }
    !syn { next }
    /^\.Ft / { ft = substr($0, 5); gsub(/"/, "", ft) }
    /^\.Fn / { n = $2; gsub(/"/, "", n); sub(/^\.Fn [^ ]+ ?/, ""); print ft n "(" args($0) ")" }
    /^\.Fo / { n = $2; fa = "" }
    /^\.Fa / { sub(/^\.Fa /, ""); fa = fa (fa == "" ? "" : ",") args($0) }
    /^\.Fc/ { print ft n "(" fa ")" }
  ' man3/*.3 | sed 's/[[:space:]]//g' | sort -u
}
if ! diff <(from_header) <(from_pages) >/dev/null; then
  echo "synopses differ from the header (< header, > pages):"
  diff <(from_header) <(from_pages) || true
  status=1
fi

for page in man3/*.3; do
  out=$("$mandoc" -T lint -W warning "$page" 2>&1) && rc=0 || rc=$?
  # A link page is the one .so line, and mandoc follows it into the page it names; the only
  # message it may give is its advice against .so itself.
  if grep -qxE '\.so man3/[a-z_]+\.3' "$page" && [ "$(wc -l <"$page")" -eq 1 ]; then
    out=$(printf '%s\n' "$out" | grep -vE '^mandoc: [^ ]+: WARNING: \.so is fragile, better use ln\(1\): so man3/[a-z_]+\.3$' || true)
    [ "$rc" -le 2 ] || out="exit status $rc; $out"
  elif [ "$rc" -ne 0 ]; then
    out="exit status $rc; $out"
  fi
  if [ -n "$out" ]; then
    echo "mandoc: $page"; echo "$out"; status=1
  fi
  if [ -n "$groff" ]; then
    if ! out=$("$groff" -ww -z -mandoc "$page" 2>&1) || [ -n "$out" ]; then
      echo "groff: $page"; echo "$out"; status=1
    fi
  fi
done
exit $status
