#!/usr/bin/env bash
# Debian's own sqlite3 and lua5.4, linked to GNU readline, run with the layer preloaded, and a
# program written for GNU readline built against the layer's headers; tmux gives each an 80x24
# terminal, send-keys types, capture-pane reads the screen. Every check polls the screen until
# the text shows up (10 s at most). Keys typed before the editor takes the terminal are dropped,
# so each line is typed at a prompt already drawn.
# usage: tmux.sh LIBRARY FIXTURE [RUNTIME]: RUNTIME is preloaded first when the library needs
# a sanitizer runtime that the programs do not carry.
set -euo pipefail
lib=$(realpath "$1")
fixture=$(realpath "$2")
runtime=${3:-}
for tool in tmux sqlite3 lua5.4; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
preload="${runtime:+$runtime }$lib"
tmux_tag=rl
session=rl
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/tmux_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/tmux_common.sh"
unset LUA_INIT LUA_INIT_5_4

# start NAME COMMAND: a fresh terminal running COMMAND in $work; "[NAME exited N]" shows after.
start() {
  new_server
  tm new-session -d -s rl -x 80 -y 24 -c "$work" \
    "$2; echo \"[$1 exited \$?]\"; sleep 600"
}
preloaded() {
  echo "env HOME='$work' SQLITE_HISTORY='$work/sqlite_history' TERM=xterm-256color" \
    "ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD='$preload' $*"
}

# Spelled as bytes: bash's $'\U...' does not encode every code point as UTF-8.
thumb=$(printf '\360\237\221\215') # U+1F44D, two columns wide
acute=$(printf '\314\201')          # U+0301, a combining mark

echo "== sqlite3: editing by grapheme cluster, keyword completion, Ctrl-C, Up and Down, Ctrl-D"
start sqlite3 "$(preloaded sqlite3 -init /dev/null)"
wait_line "sqlite>"
# Left crosses the emoji in one step and Backspace takes e with its combining acute whole: a
# step by code point would leave a stray mark or split the emoji's bytes.
type_text "select 'x${thumb}e${acute}y';"
keys Left Left Left BSpace Left
type_text "z"
wait_line "sqlite> select 'xz${thumb}y';"
keys Enter
wait_for "xz${thumb}y"
wait_line "sqlite>"

# The keyword list comes from the database, which the statement above opened.
type_text "SEL"
keys Tab
wait_line "sqlite> SELECT"
type_text "40+2;"
keys Enter
wait_for "42"
wait_line "sqlite>"
type_text "DEF"
keys Tab
wait_for "DEFAULT     DEFERRABLE  DEFERRED"
wait_line "sqlite> DEF"
[ "$(row_of "DEFERRABLE")" -eq "$(($(cursor_row) - 1))" ] ||
  fail "the candidates are not just above the prompt"
type_text "ERR"
keys Tab
wait_for "DEFERRABLE  DEFERRED"
wait_line "sqlite> DEFERR"
keys C-u

# Ctrl-C erases the line; sqlite3's handler returns and the same prompt reads on.
type_text "select 'interrupted';"
wait_line "sqlite> select 'interrupted';"
keys C-c
wait_gone "'interrupted'"
wait_line "sqlite>"
type_text "select 'after'||'wards';"
keys Enter
wait_for "afterwards"
wait_line "sqlite>"

keys Up
wait_line "sqlite> select 'after'||'wards';"
keys Up
wait_line "sqlite> SELECT 40+2;"
keys Down
wait_line "sqlite> select 'after'||'wards';"
keys C-u
keys C-d
wait_for "[sqlite3 exited 0]"
grep -qxF "select 'xz${thumb}y';" "$work/sqlite_history" ||
  fail "sqlite3's history file lacks the edited line: $(cat "$work/sqlite_history")"

echo "== sqlite3 again: the history file, Up, Ctrl-R"
start sqlite3 "$(preloaded sqlite3 -init /dev/null)"
wait_line "sqlite>"
keys Up
wait_line "sqlite> select 'after'||'wards';"
keys C-u
keys C-r
type_text "xz"
wait_line "(r-search)\`xz': select 'xz${thumb}y';"
keys Enter
wait_for "xz${thumb}y"
wait_line "sqlite>"
[ "$(count_of "xz${thumb}y")" -eq 1 ] || fail "the recalled statement did not run once"
keys C-d
wait_for "[sqlite3 exited 0]"

echo "== sqlite3: table names that hold control sequences are listed inert"
# ESC ] 52 would write the clipboard and ESC ] 2 set the title; BEL ends both.
printf 'create table "t\033]52;c;aGk=\007a"(x); create table "t\033]2;pwned\007b"(x);
create table "t\302\233c"(x);\n' | sqlite3 "$work/crafted.db"
start sqlite3 "$(preloaded sqlite3 -init /dev/null "'$work/crafted.db'")"
wait_line "sqlite>"
type_text "select * from t"
keys Tab
wait_for "t^[]52;c;aGk=^Ga"
wait_for "t^[]2;pwned^Gb"
wait_for "t<9B>c"
[ "$(tm display-message -p -t rl '#{pane_title}')" != pwned ] || fail "a table name set the title"
[ -z "$(tm list-buffers)" ] || fail "a table name wrote the clipboard: $(tm list-buffers)"
keys C-u
# Ctrl-J accepts as Enter does, as in GNU readline.
type_text "select 'jay'||'jay';"
keys C-j
wait_for "jayjay"
wait_line "sqlite>"
keys C-d
wait_for "[sqlite3 exited 0]"

echo "== sqlite3: a statement of 1,048,600 bytes, pasted, runs whole"
# 1,048,600 bytes in all: the 18 of the statement around the quoted run of x.
statement="select length('$(head -c 1048582 /dev/zero | tr '\0' x)');"
[ ${#statement} -eq 1048600 ] || fail "the statement has ${#statement} bytes"
printf '%s' "$statement" >"$work/long.sql"
start sqlite3 "$(preloaded sqlite3 -init /dev/null)"
wait_line "sqlite>"
tm load-buffer "$work/long.sql"
tm paste-buffer -p -d -t rl
sleep 1
keys Enter
wait_for "1048582"
keys C-d
wait_for "[sqlite3 exited 0]"

echo "== lua5.4: an expression and its value, Up recalls it, Ctrl-C"
start lua5.4 "$(preloaded lua5.4)"
wait_line ">"
type_text "6*7 .. '!'"
keys Enter
wait_for "42!"
wait_line ">"
keys Up
wait_line "> 6*7 .. '!'"
keys Enter
wait_line ">"
[ "$(count_of "42!")" -eq 2 ] || fail "the recalled expression did not run"
keys C-d
wait_for "[lua5.4 exited 0]"

echo "== Ctrl-C stops the shell script that runs the program, as with GNU readline"
# The terminal sends SIGINT to the whole foreground group, and a shell script waiting for the
# program stops with it. lua leaves SIGINT to its default at the prompt; the fixture has no
# handler; its twin links GNU readline itself.
interrupted() {
  rm -f "$work/went"
  new_server
  printf '%s\necho went on >went\n' "$2" >"$work/script"
  tm new-session -d -s rl -x 80 -y 24 -c "$work" "sh '$work/script'"
  tm set-option -t rl remain-on-exit on
  wait_line "$1"
  keys C-c
  for _ in $(seq 100); do
    [ "$(tm display-message -p -t rl '#{pane_dead}')" = 1 ] && break
    sleep 0.1
  done
  [ "$(tm display-message -p -t rl '#{pane_dead}')" = 1 ] || fail "$2 still runs after Ctrl-C"
  [ ! -e "$work/went" ] || fail "the script went on after Ctrl-C in $2"
}
interrupted ">" "$(preloaded lua5.4)"
interrupted "fx>" "env TERM=xterm-256color '$fixture'"
interrupted "fx>" "env TERM=xterm-256color '$fixture-gnu'"

echo "== a GNU readline program built against the headers: what completion sees and does"
mkdir "$work/alps"
touch "$work/alpha.txt"
fx="env TERM=xterm-256color '$fixture' '$work/fixture_history'"
start fixture "$fx"
# The colour sequences between the prompt's markers are not drawn.
wait_line "fx>"
type_text "sel"
keys Tab
wait_for "select     selection  self"
wait_line "fx> sel"
type_text "e"
keys Tab
wait_for "select     selection"
wait_line "fx> select"
keys Enter
wait_for "got [select] text=sele start=0 end=4 line=sele point=4"
wait_line "fx>"

# The whole line and the cursor are in rl_line_buffer and rl_point; the word ends at the cursor.
type_text "de y"
keys Left Left Tab
wait_line "fx> delete  y"
keys Enter
wait_for "got [delete  y] text=de start=0 end=2 line=de y point=2"
wait_line "fx>"
type_text "x=dr"
keys Tab
wait_line "fx> x=drop"
keys Enter
wait_for "got [x=drop ] text=dr start=2 end=4 line=x=dr point=4"
wait_line "fx>"

# No append character; no completion at all; file names when the function gives up.
type_text "tight dr"
keys Tab
keys Enter
wait_for "got [tight drop] text=dr"
wait_line "fx>"
type_text "none se"
keys Tab
keys Enter
wait_for "got [none se] text=se"
wait_line "fx>"
# Only empty strings offered: the word stays as typed.
type_text "empty wo"
keys Tab
keys Enter
wait_for "got [empty wo] text=wo"
wait_line "fx>"
# 100000 candidates: asked first, and "n" lists none of them.
tm pipe-pane -t rl -o "cat >'$work/many.out'"
type_text "many w"
keys Tab
wait_for "Display all 100000 possibilities? (y or n)"
sleep 0.3 # the answer comes later than a read of the editor's raw mode waits
keys n
sleep 0.3
tm pipe-pane -t rl
bytes=$(wc -c <"$work/many.out")
echo "bytes written for 100000 candidates, answered n: $bytes"
[ "$bytes" -lt 4096 ] || fail "$bytes bytes written for a list not shown"
wait_line "fx> many w"
keys C-u
type_text "file al"
keys Tab
wait_for "alpha.txt  alps"
wait_line "fx> file alp"
type_text "s"
keys Tab
wait_line "fx> file alps/"
keys Enter
wait_for "got [file alps/] text=alps"
wait_line "fx>"
keys C-d
wait_for "bye with 3 entries"
wait_for "[fixture exited 0]"
[ "$(cat "$work/fixture_history")" = $'none se\nempty wo\nfile alps/' ] ||
  fail "the history file holds: $(cat "$work/fixture_history")"

start fixture "$fx"
wait_line "fx>"
keys Up
wait_line "fx> file alps/"
keys Up Up
wait_line "fx> none se"
keys Up
wait_line "fx> none se"
keys Down
wait_line "fx> empty wo"
keys C-u C-d
wait_for "bye with 3 entries"

echo "== the program's own function on a key, and a startup hook, as with GNU readline"
for build in "$fixture" "$fixture-gnu"; do
  start fixture "env TERM=xterm-256color FIXTURE_PREFILL=1 '$build'"
  wait_line "fx> pre"
  type_text "ab"
  keys Left C-t
  type_text "x"
  wait_line "fx> preax[T]b"
  keys Enter
  wait_for "got [preax[T]b]"
  wait_line "fx> pre"
  keys C-u C-d
  wait_for "[fixture exited 0]"
done

echo "== a SIGINT handler that jumps back to the program's loop: the next line reads, no spin"
# The CPU time the process used over a second of waiting at its prompt, in clock ticks.
ticks_waiting() {
  local pid before after
  pid=$(ps --ppid "$(tm display-message -p -t rl '#{pane_pid}')" -o pid= | head -n 1 | tr -d ' ')
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 1
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  echo $((after - before))
}
for build in "$fixture" "$fixture-gnu"; do
  start fixture "env TERM=xterm-256color FIXTURE_JUMP=1 '$build'"
  wait_line "fx>"
  type_text "abandoned"
  keys C-c
  wait_for "jumped"
  wait_line "fx>"
  used=$(ticks_waiting)
  [ "$used" -lt 20 ] || fail "$build used $used ticks of CPU in a second at its prompt"
  type_text "after"
  keys Enter
  wait_for "got [after]"
  wait_line "fx>"
  keys C-d
  wait_for "[fixture exited 0]"

  # SIGINT from elsewhere comes during the library's read: the read it jumps out of is given up,
  # and its editor stays allocated (the library does not free a read it counts as running).
  start fixture "env TERM=xterm-256color FIXTURE_JUMP=1 ASAN_OPTIONS=detect_leaks=0 '$build'"
  wait_line "fx>"
  type_text "dropped"
  kill -INT "$(ps --ppid "$(tm display-message -p -t rl '#{pane_pid}')" -o pid= | head -n 1)"
  wait_for "jumped"
  wait_line "fx>"
  used=$(ticks_waiting)
  [ "$used" -lt 20 ] || fail "$build used $used ticks of CPU in a second after the jump"
  type_text "again"
  keys Enter
  wait_for "got [again]"
  wait_line "fx>"
  keys C-d
  wait_for "[fixture exited 0]"
done
if command -v calc >/dev/null; then
  start calc "$(preloaded calc)"
  wait_line ";"
  keys C-c
  sleep 0.3
  used=$(ticks_waiting)
  [ "$used" -lt 20 ] || fail "calc used $used ticks of CPU in a second after Ctrl-C"
  type_text "6*7"
  keys Enter
  wait_for "42"
  type_text "quit"
  keys Enter
  wait_for "[calc exited 0]"
else
  echo "calc: skipped, not installed: apt-get install apcalc"
fi

echo "sqlite3, lua5.4 and the readline program passed every check in tmux"
