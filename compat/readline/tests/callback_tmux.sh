#!/usr/bin/env bash
# Debian's programs that read their lines through GNU readline's callback interface, with the
# layer preloaded, in tmux: python3's interactive prompt, gdb's, fdisk's dialogue on a disk image
# file, and rlwrap around cat. Each check polls the screen (tmux_common.sh). For every program:
# the layer's library is mapped into it, and the terminal's modes after it are those before it.
# A program that is not installed is skipped with the command that installs it; so is one that
# needs a GNU readline name the layer does not define yet, with that name.
# usage: callback_tmux.sh LIBRARY [RUNTIME]: RUNTIME is preloaded first when the library needs a
# sanitizer runtime that the programs do not carry.
set -euo pipefail
lib=$(realpath "$1")
runtime=${2:-}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
preload="${runtime:+$runtime }$lib"
tmux_tag=rlcb
session=rlcb
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/tmux_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/tmux_common.sh"

thumb=$(printf '\360\237\221\215') # U+1F44D, two columns wide
acute=$(printf '\314\201')          # U+0301, a combining mark

# start NAME COMMAND...: a fresh terminal running COMMAND with the layer preloaded; the modes
# before and after it, and its process id, go to files in $work.
start() {
  local name=$1
  shift
  new_server
  rm -f "$work/$name".*
  tm new-session -d -s "$session" -x 80 -y 24 -c "$work" \
    "stty -g >'$work/$name.before'; sh -c 'echo \$\$ >\"$work/$name.pid\"; exec env \
HOME=\"$work\" TERM=xterm-256color ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD=\"$preload\" $*'; \
echo \"[$name exited \$?]\"; stty -g >'$work/$name.after'; sleep 600"
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$work/$name.pid" ] && break
    sleep 0.1
  done
}
# mapped NAME: the layer's library is in the program's address space.
mapped() {
  grep -qF "$lib" "/proc/$(cat "$work/$1.pid")/maps" ||
    fail "$1 does not have $lib mapped"
}
# restored NAME: after the program ended, the terminal's modes are the ones it started with.
restored() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$work/$1.after" ] && break
    sleep 0.1
  done
  [ "$(cat "$work/$1.before")" = "$(cat "$work/$1.after")" ] ||
    fail "$1 left the terminal's modes changed: $(cat "$work/$1.before") -> $(cat "$work/$1.after")"
}
# missing NAME...: the names among NAME... the layer does not define.
missing() {
  local name defined
  defined=$(nm -D --defined-only "$lib") # whole: grep -q closing the pipe fails nm under pipefail
  for name in "$@"; do
    grep -qE " $name(@|$)" <<<"$defined" || printf '%s ' "$name"
  done
}
skip() { echo "SKIP: $*"; }

# Debian's python3, not one that a version manager put first on the PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
ran=0
if [ -z "$python" ]; then
  skip "python3 is not installed (apt-get install python3)"
elif [ -n "$(missing replace_history_entry)" ]; then
  skip "python3: its readline module needs $(missing replace_history_entry)from the layer"
else
  echo "== python3: a line, editing by cluster, Up, Tab, Ctrl-R, a resize, Ctrl-C, Ctrl-D"
  start python3 "$python" -q
  wait_line ">>>"
  mapped python3
  # Backspace takes e with its combining acute whole and Left crosses the emoji in one step: a
  # step by code point would leave a stray mark or split the emoji's bytes.
  type_text "'x${thumb}e${acute}y'"
  keys Left Left BSpace Left
  type_text "z"
  wait_line ">>> 'xz${thumb}y'"
  keys Enter
  wait_for "'xz${thumb}y'"
  wait_line ">>>"
  type_text "6*7"
  keys Enter
  wait_for "42"
  wait_line ">>>"
  keys Up
  wait_line ">>> 6*7"
  keys Up
  wait_line ">>> 'xz${thumb}y'"
  keys Down
  wait_line ">>> 6*7"
  keys C-u
  # python's completer runs on the program's thread, in rl_callback_read_char.
  type_text "impo"
  keys Tab
  wait_line ">>> import"
  keys C-u
  keys C-r
  type_text "6*"
  wait_line "(r-search)\`6*': 6*7"
  keys Enter
  wait_count "42" -eq 2 "the line found by Ctrl-R did not run"
  wait_line ">>>"
  # A resize: the editor asks the terminal where its cursor is, and the answer comes back through
  # python's own read of its terminal.
  type_text "'abc'*2"
  tm resize-window -t "$session" -x 60 -y 20
  type_text "+'d'"
  wait_line ">>> 'abc'*2+'d'"
  keys Enter
  wait_for "'abcabcd'"
  wait_line ">>>"
  # Ctrl-C is a signal, as with GNU readline; python's KeyboardInterrupt ends the line. python
  # sees a signal only while it waits in select, not while rl_callback_read_char hands a key to
  # the editor, so the Ctrl-C comes once the keys before it are drawn.
  type_text "1+"
  wait_line ">>> 1+"
  keys C-c
  wait_for "KeyboardInterrupt"
  wait_line ">>>"
  type_text "2+2"
  keys Enter
  wait_for "4"
  wait_line ">>>"
  keys C-d
  wait_for "[python3 exited 0]"
  restored python3
  grep -qxF "6*7" "$work/.python_history" || fail "python3's history file lacks 6*7"
  ran=$((ran + 1))
fi

if ! command -v gdb >/dev/null; then
  skip "gdb is not installed (apt-get install gdb)"
elif [ -n "$runtime" ]; then
  skip "gdb: with a sanitizer runtime preloaded it shows no prompt, the layer or not"
else
  echo "== gdb: a line, editing by cluster, Up, Ctrl-R, Tab, Ctrl-C, Ctrl-D"
  start gdb gdb -q -nx
  wait_line "(gdb)"
  mapped gdb
  type_text "print \"x${thumb}e${acute}y\""
  keys Left Left BSpace Left
  type_text "z"
  wait_line "(gdb) print \"xz${thumb}y\""
  keys Enter
  wait_for "\$1 = \"xz${thumb}y\""
  wait_line "(gdb)"
  type_text "print 6*7"
  keys Enter
  wait_for "\$2 = 42"
  wait_line "(gdb)"
  keys Up
  wait_line "(gdb) print 6*7"
  keys Up
  wait_line "(gdb) print \"xz${thumb}y\""
  keys Down
  wait_line "(gdb) print 6*7"
  keys C-u
  keys C-r
  type_text "6*"
  wait_line "(r-search)\`6*': print 6*7"
  keys Enter
  wait_for "\$3 = 42"
  wait_line "(gdb)"
  # Tab: gdb's completer, which its word-break hook sets up, and its own list of candidates,
  # printed to rl_outstream.
  type_text "disas"
  keys Tab
  wait_line "(gdb) disassemble"
  keys C-u
  type_text "show con"
  keys Tab
  wait_for "configuration  confirm        convenience"
  wait_line "(gdb) show con"
  keys C-u
  # Ctrl-C: gdb says Quit right after the line, and the next prompt reads on.
  type_text "print 1"
  keys C-c
  wait_for "(gdb) print 1Quit"
  wait_line "(gdb)"
  type_text "print 2"
  keys Enter
  wait_for "\$4 = 2"
  wait_line "(gdb)"
  # gdb's terminal hook says quit at the end of input; the editor has left the prompt's row
  # by then, so it stands on the row below (with GNU readline it follows the prompt).
  keys C-d
  wait_for "[gdb exited 0]"
  [ "$(count_of "quit")" -eq 1 ] || fail "gdb did not say quit at the end of input"
  restored gdb
  ran=$((ran + 1))
fi

if ! command -v fdisk >/dev/null; then
  skip "fdisk is not installed (apt-get install fdisk)"
else
  echo "== fdisk on a disk image: its dialogue, Ctrl-C, an answer edited, the table written"
  truncate -s 64M "$work/disk.img"
  start fdisk fdisk "$work/disk.img"
  wait_line "Command (m for help):"
  mapped fdisk
  type_text "o"
  keys Enter
  wait_line "Command (m for help):"
  # Ctrl-C mid-answer: fdisk drops the dialogue and asks for a command again.
  type_text "n"
  keys Enter
  wait_line "Select (default p):"
  type_text "xyz"
  keys C-c
  wait_line "Command (m for help):"
  type_text "n"
  keys Enter
  wait_line "Select (default p):"
  keys Enter
  wait_line "Partition number (1-4, default 1):"
  keys Enter
  wait_for "First sector"
  keys Enter
  wait_for "Last sector"
  # +10M, edited into +20M: two Lefts, the 1 taken, a 2 put there.
  type_text "+10M"
  keys Left Left BSpace
  type_text "2"
  # The prompt takes 77 columns: the answer's rows go on below it, at the column it began in.
  wait_for "131071): +20"
  keys Enter
  wait_for "Created a new partition 1 of type 'Linux' and of size 20 MiB."
  wait_line "Command (m for help):"
  type_text "w"
  keys Enter
  wait_for "[fdisk exited 0]"
  restored fdisk
  sfdisk -d "$work/disk.img" 2>/dev/null | grep -q "size=  *40960" ||
    fail "the partition table written is not the one typed: $(sfdisk -d "$work/disk.img" 2>&1)"
  ran=$((ran + 1))
fi

if ! command -v rlwrap >/dev/null; then
  skip "rlwrap is not installed (apt-get install rlwrap)"
elif [ -n "$(missing rl_stuff_char)" ]; then
  skip "rlwrap: it hands each key over through $(missing rl_stuff_char)which the layer does not define"
else
  echo "== rlwrap around cat: a line edited by cluster, Up"
  start rlwrap rlwrap cat
  sleep 0.5 # rlwrap draws no prompt of its own: nothing on the screen says it is ready
  mapped rlwrap
  type_text "x${thumb}e${acute}y"
  keys Left BSpace Left
  type_text "z"
  wait_line "xz${thumb}y"
  keys Enter
  wait_count "xz${thumb}y" -ge 2 "cat did not echo the line" # the line and cat's copy
  keys Up
  wait_line "xz${thumb}y"
  keys C-u C-d
  wait_for "[rlwrap exited 0]"
  restored rlwrap
  ran=$((ran + 1))
fi

echo "$ran callback programs passed every check in tmux"
