# The tmux helpers of the scripts that drive programs in tmux (tests/e2e, compat/readline/tests),
# sourced by them: a private tmux server in a fresh work folder, and checks that poll the screen
# of its session until the text shows up (10 s at most). The sourcing script names its sockets
# with tmux_tag and its session with session.
work=$(mktemp -d)
run=0
socket=vorododur-$tmux_tag-$$-$run
export LC_ALL=C.UTF-8 # tmux reads and writes the screen as UTF-8 only in a UTF-8 locale
unset TMUX            # a private server even when the tests themselves run inside tmux

tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# new_server: the next session starts on a server of its own: a killed one may still hold its
# socket for a moment.
new_server() {
  tm kill-server 2>/dev/null || true
  run=$((run + 1))
  socket=vorododur-$tmux_tag-$$-$run
}

screen() { tm capture-pane -p -t "$session"; }
fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  screen || true
  echo "----------------"
  exit 1
}

# wait_for TEXT [ROW]: TEXT shows on the screen (on ROW, counted from 0, when given).
wait_for() {
  local text=$1 row=${2:-} i
  for ((i = 0; i < 100; i++)); do
    if [ -n "$row" ]; then
      screen | sed -n "$((row + 1))p" | grep -qF -- "$text" && return 0
    else
      screen | grep -qF -- "$text" && return 0
    fi
    sleep 0.1
  done
  fail "no '$text' on the screen${row:+ at row $row}"
}
# wait_gone TEXT: TEXT is no longer on the screen.
wait_gone() {
  local i
  for ((i = 0; i < 100; i++)); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "'$1' is still on the screen"
}
cursor_row() { tm display-message -p -t "$session" '#{cursor_y}'; }
# wait_line TEXT: the cursor's row reads TEXT exactly (trailing blanks aside).
wait_line() {
  local want="${1%"${1##*[! ]}"}" i row line
  for ((i = 0; i < 100; i++)); do
    row=$(cursor_row)
    line=$(screen | sed -n "$((row + 1))p")
    line="${line%"${line##*[! ]}"}"
    [ "$line" = "$want" ] && return 0
    sleep 0.1
  done
  fail "the cursor's row $row reads '$line', not '$want'"
}
# count_of TEXT: how many rows hold TEXT exactly.
count_of() { screen | grep -cxF -- "$1" || true; }
# wait_count TEXT TEST N WHY: the number of rows that hold TEXT exactly comes to pass TEST N
# (-eq, -ge), or the test fails with WHY.
wait_count() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(count_of "$1")" "$2" "$3" ] && return 0
    sleep 0.1
  done
  fail "$4"
}
# The row (from 0) of the last line that holds TEXT.
row_of() { screen | grep -nF -- "$1" | tail -n 1 | cut -d: -f1 | awk '{print $1 - 1}' || true; }
keys() { tm send-keys -t "$session" "$@"; }
# -l sends the text literally; a trailing ';' would still end the tmux command, so it is escaped.
type_text() {
  local text=$1
  [ "${text: -1}" = ";" ] && text="${text%;}\\;"
  tm send-keys -t "$session" -l -- "$text"
}
