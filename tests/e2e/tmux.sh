#!/usr/bin/env bash
# The demo on a real terminal: tmux runs it at 80x24, send-keys types, capture-pane reads the
# screen. Every check polls the screen until the text shows up (10 s at most); the one fixed wait
# is the second that proves the ticker has stopped.
set -euo pipefail
demo=$1
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
tmux_tag=e2e
session=demo
# shellcheck source-path=SCRIPTDIR source=../support/tmux_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/tmux_common.sh"
state=$work/state
mkdir -p "$work/home" "$state"
history_file=$state/vorododur/demo_history

# Keys typed before the editor takes the terminal are dropped with the cooked input, so every
# line is entered at a fresh, empty prompt.
ready() { wait_line "demo>"; }

# start ARGS...: a fresh session running the demo; its exit status is printed when it ends.
start() {
  new_server
  tm new-session -d -s demo -x 80 -y 24 \
    "stty -g >'$work/modes_before';
     env HOME='$work/home' XDG_STATE_HOME='$state' TERM=xterm-256color '$demo' $*;
     rc=\$?; stty -g >'$work/modes_after'; echo \"[demo exited \$rc]\"; sleep 600"
  wait_for "vorododur demo: type help"
}
# The process running in the pane under its shell: the demo.
demo_pid() { pgrep -P "$(tm display-message -p -t demo '#{pane_pid}')"; }

echo "== first run: hint, help, editing, completion, multi-line, Ctrl-C, ticker, Ctrl-D"
start
ready
type_text "help"
keys Enter
wait_for "commands:"
wait_for "Ctrl-R"
ready

# Cursor motion and insertion in the middle of the line.
type_text "echo wrld"
keys Left Left Left
type_text "o"
keys End
type_text "!"
wait_line "demo> echo world!"
keys Enter
wait_for "accepted line, 11 bytes in 1 line:"
wait_for "  | echo world!"
ready

# Backspace takes a whole character; a wide one takes two columns.
type_text "echo naïve"
keys Left Left BSpace
wait_line "demo> echo nave"
keys End
type_text " 日本x"
keys Left
wait_line "demo> echo nave 日本x"
[ "$(tm display-message -p -t demo '#{cursor_x}')" -eq 20 ] || fail "the cursor is not after 日本"
keys Enter
wait_for "accepted line, 17 bytes in 1 line:"
ready

# Word deletion, then the whole line.
type_text "echo gone words"
keys C-w C-w
wait_line "demo> echo"
keys C-u
ready

# Tab: several candidates are listed above the prompt; one left is completed with a space.
type_text "h"
keys Tab
wait_for "help  history"
wait_line "demo> h"
[ "$(row_of "help  history")" -eq "$(($(cursor_row) - 1))" ] ||
  fail "the candidates are not just above the prompt"
type_text "i"
keys Tab
wait_line "demo> history"
keys Enter
wait_for "history file: $history_file"
ready
type_text "ti"
keys Tab
wait_line "demo> ticker"
keys C-u
ready

# Ctrl-J breaks the entry into rows; the accepted line holds the line feed.
type_text "echo one"
keys C-j
type_text "two"
wait_line "      two"
keys Enter
wait_for "accepted line, 12 bytes in 2 lines:"
wait_for "  | two"
ready

# A bracketed paste of two lines is inserted as it is: nothing is accepted until Enter.
tm set-buffer -b pasted "echo pasted
row2"
tm paste-buffer -p -b pasted -t demo
wait_line "      row2"
keys Enter
wait_for "accepted line, 16 bytes in 2 lines:"
ready

# Ctrl-C erases the line and the demo goes on.
type_text "to be interrupted"
wait_line "demo> to be interrupted"
keys C-c
wait_gone "to be interrupted"
ready
type_text "echo still here"
keys Enter
wait_for "  | echo still here"
ready

# A resize under a line of several rows: at the next idle wake-up, or after the next key, the
# screen holds the host's last line, then the line laid out at the new width once, and nothing
# below it.
check_resized() {
  local want_cols=$1 i shown top cursor words
  for ((i = 0; i < 50; i++)); do
    shown=$(screen)
    top=$(row_of "demo> echo resize")
    cursor=$(cursor_row)
    words=$(printf '%s\n' "$shown" | grep -o 'w[0-9][0-9]' | sort -u | wc -l) # none twice
    if [ "$(tm display-message -p -t demo '#{pane_width}')" = "$want_cols" ] && [ -n "$top" ] &&
      [ "$(printf '%s\n' "$shown" | grep -o 'w[0-9][0-9]' | wc -l)" -eq 24 ] && [ "$words" -eq 24 ] &&
      [ "$(printf '%s\n' "$shown" | sed -n "$top"p)" = "  | echo still here" ] &&
      [ -z "$(printf '%s\n' "$shown" | sed -n "$((cursor + 2)),\$p" | tr -d ' \n')" ] &&
      [ "$(printf '%s\n' "$shown" | grep -c "demo> echo resize")" -eq 1 ] &&
      [ "$(printf '%s\n' "$shown" | sed -n "$((cursor + 1))p" | grep -c 'w23')" -eq 1 ]; then
      return 0
    fi
    sleep 0.1
  done
  fail "after the resize to $want_cols columns the screen is not the host's line and the frame"
}
type_text "echo resize w00 w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16"
type_text " w17 w18 w19 w20 w21 w22 w23"
wait_for "w23"
tm resize-window -t demo -x 40 -y 24
check_resized 40
tm resize-window -t demo -x 80 -y 24
check_resized 80
# A key, and the screen shrinks at once: its frame may reach tmux after the screen changed.
tm send-keys -t demo -l x \; resize-window -t demo -x 25 -y 8
check_resized 25
type_text "x"
keys BSpace
check_resized 25
tm resize-window -t demo -x 80 -y 24
check_resized 80
keys C-u
ready

# The ticker prints above the prompt while a line is being typed, and the line survives it.
type_text "ticker 0.3"
keys Enter
wait_for "ticker on: every 0.3 s"
ready
type_text "half typed"
wait_for "] tick 2"
wait_line "demo> half typed"
[ "$(row_of "] tick 2")" -lt "$(cursor_row)" ] || fail "the tick is not above the prompt"
keys C-u
type_text "ticker off"
keys Enter
wait_for "ticker off"
ready
type_text "nothing more"
wait_line "demo> nothing more"
sleep 1 # three ticks' worth: none may come after "ticker off"
[ "$(row_of "] tick ")" -lt "$(row_of "ticker off")" ] || fail "the ticker did not stop"
keys C-u
ready

# Ctrl-D on an empty line leaves cleanly.
keys C-d
wait_for "[demo exited 0]"
[ -f "$history_file" ] || fail "no history file at $history_file"
[ "$(stat -c %a "$history_file")" = 600 ] || fail "history file mode is $(stat -c %a "$history_file")"
grep -qxF 'echo one\ntwo' "$history_file" || fail "the multi-line entry is not escaped in the file"

echo "== second run: history from the file, Up/Down, Ctrl-R"
start
ready
keys Up
wait_line "demo> ticker off"
keys Up
wait_line "demo> ticker 0.3"
keys Down
wait_line "demo> ticker off"
keys C-u
keys C-r
type_text "wor"
wait_line "(r-search)\`wor': echo world!"
keys Enter
wait_for "  | echo world!"
ready
keys C-r
type_text "zzz"
wait_line "(failed)\`zzz':"
keys C-g
ready
keys C-d
wait_for "[demo exited 0]"

echo "== box mode: title on top, prompt on the bottom row, output and ticks above it"
start --box
wait_for "box mode" 0
ready
[ "$(cursor_row)" -eq 23 ] || fail "the box prompt is not on the bottom row"
type_text "echo boxed"
keys Enter
wait_for "  | echo boxed"
ready
[ "$(cursor_row)" -eq 23 ] || fail "the box prompt left the bottom row"
[ "$(row_of "  | echo boxed")" -eq 22 ] || fail "the output is not just above the prompt"
type_text "ticker 0.3"
keys Enter
wait_for "ticker on"
ready
type_text "typing"
wait_for "] tick 2"
wait_line "demo> typing"
[ "$(cursor_row)" -eq 23 ] || fail "the box prompt left the bottom row while ticking"
wait_for "box mode" 0
keys C-u
type_text "h"
keys Tab
wait_for "help  history" 22
wait_line "demo> h"
# After a resize the prompt follows the bottom row and the host draws its title row again.
tm resize-window -t demo -x 60 -y 15
wait_for "box mode" 0
wait_line "demo> h"
[ "$(cursor_row)" -eq 14 ] || fail "the box prompt is not on the bottom row after a resize"
keys C-u
ready
keys C-d
wait_for "[demo exited 0]"
screen | grep -qF "box mode" && fail "the alternate screen was not left"

echo "== SIGTERM: the read is cancelled and the terminal left as the demo found it"
start --no-history
ready
tm pipe-pane -t demo -o "cat >'$work/bytes'"
type_text "half typed"
wait_line "demo> half typed"
kill -TERM "$(demo_pid)"
wait_for "[demo exited 143]" # ended by the signal, raised again once the terminal was restored
tm pipe-pane -t demo
cmp -s "$work/modes_before" "$work/modes_after" || fail "the terminal modes were not restored"
bytes=$(cat "$work/bytes")
after_off=${bytes##*$'\e[?2004l'} # switched on before the capture began, so off must come
[ "$after_off" != "$bytes" ] && [[ "$after_off" != *$'\e[?2004h'* ]] ||
  fail "bracketed paste was left on"

echo "== under bash: Ctrl-Z and fg, a stop from elsewhere and fg"
new_server
tm new-session -d -s demo -x 80 -y 24 \
  "env HOME='$work/home' XDG_STATE_HOME='$state' TERM=xterm-256color PS1='$ ' \
   bash --norc --noprofile -i"
wait_line "\$"
type_text "'$demo' --no-history"
keys Enter
ready
type_text "echo abc"
keys C-z
wait_for "Stopped"
wait_line "\$"
type_text "fg"
keys Enter
wait_line "demo> echo abc" # drawn whole below the shell's lines
sleep 0.5               # the half second in which the demo must have its terminal back
type_text " de"
keys Enter
wait_for "  | echo abc de"
ready
kill -TSTP "$(demo_pid)"
wait_line "\$"
[ "$(screen | grep -c Stopped)" -eq 2 ] || fail "the demo was not stopped from outside"
type_text "fg"
keys Enter
ready
sleep 0.5
type_text "echo again"
keys Enter
wait_for "  | echo again"
ready
keys C-d
wait_line "\$"

echo "the demo passed every check in tmux"
