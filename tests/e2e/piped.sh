#!/usr/bin/env bash
# The demo and the C example on input that is not a terminal: lines are read, echoed and run,
# nothing is drawn, and no history file is written.
set -euo pipefail
demo=$1
c_example=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_STATE_HOME=$work/state
mkdir -p "$HOME"
failures=0
bad() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# expect NAME INPUT EXPECTED: the demo's whole output for INPUT (a printf format) is EXPECTED.
expect() {
  local out
  # shellcheck disable=SC2059
  out=$(printf "$2" | "$demo" 2>&1) || { bad "$1: exit status $?"; return; }
  if [ "$out" != "$3" ]; then
    bad "$1"
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$out") || true
  fi
}

help_out=$(printf 'help\n' | "$demo")
for word in 'demo> help' commands: help echo ticker history exit quit Ctrl-R Ctrl-J; do
  grep -qF -- "$word" <<<"$help_out" || bad "help: no '$word'"
done
[ -z "$(printf 'help\n' | "$demo" 2>&1 >/dev/null)" ] || bad "help: wrote to stderr"

expect echo-utf8 'echo h\303\251llo\n' \
  $'demo> echo h\303\251llo\naccepted line, 11 bytes in 1 line:\n  | echo h\303\251llo'
expect echo-control 'echo a\033b\177\n' \
  $'demo> echo a^[b^?\naccepted line, 9 bytes in 1 line:\n  | echo a^[b^?'
expect echo-c1-control 'echo \302\233x\n' \
  $'demo> echo <9B>x\naccepted line, 8 bytes in 1 line:\n  | echo <9B>x'
expect crlf-and-no-final-newline 'echo x\r\necho yz' \
  $'demo> echo x\naccepted line, 6 bytes in 1 line:\n  | echo x\ndemo> echo yz\naccepted line, 7 bytes in 1 line:\n  | echo yz'
expect unknown-and-blank '\n  \nfrobnicate now\n' \
  $'demo> \ndemo>   \ndemo> frobnicate now\nunknown command \'frobnicate\'; help lists them, Tab completes them'
expect exit-stops 'exit\nhelp\n' 'demo> exit'
expect quit-stops 'quit\nhelp\n' 'demo> quit'
expect eot-ends-input '\004help\n' ''
expect ticker-needs-terminal 'ticker 1\n' \
  $'demo> ticker 1\nticker: needs a terminal (it runs while a line is being edited)'
expect history-needs-terminal 'history\n' \
  $'demo> history\nhistory: kept only when input is a terminal'

[ -z "$(find "$work" -name '*history*')" ] || bad "piped input wrote a history file"

status=0
"$demo" --frobnicate </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || bad "an unknown argument exits with $status, not 2"
"$demo" --help | grep -q -- '--box' || bad "--help does not name --box"

out=$(printf 'a\nbc\n\304\200\n' | "$c_example")
[ "$out" = $'a (1 byte)\nbc (2 bytes)\n\304\200 (2 bytes)' ] || bad "c example printed: $out"

[ "$failures" -eq 0 ] || exit 1
echo "piped input: all cases passed"
