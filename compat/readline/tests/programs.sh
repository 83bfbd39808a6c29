#!/usr/bin/env bash
# Debian's programs that link GNU readline, unmodified, in tmux: each runs twice, once as it is
# (GNU readline edits, the reference) and once with the layer preloaded, and both get the same
# keys for every action of the table below. A program that is not installed is skipped with the
# command that installs it. Every check polls the screen (tmux_common.sh); the programs run in
# parallel, each on a tmux server of its own.
# usage: programs.sh LIBRARY [RUNTIME]: RUNTIME is preloaded first when the library needs a
# sanitizer runtime that the programs do not carry.
set -euo pipefail
lib=$(realpath "$1")
runtime=${2:-}
command -v tmux >/dev/null || { echo "tmux is not installed (apt-get install tmux)"; exit 1; }
preload="${runtime:+$runtime }$lib"
here=$(dirname "${BASH_SOURCE[0]}")
tmux_tag=rlp
session=p
# shellcheck source-path=SCRIPTDIR source=../../../tests/support/tmux_common.sh
. "$here/../../../tests/support/tmux_common.sh"
chmod 755 "$work" # the database server runs as its own user
unset LUA_INIT LUA_INIT_5_4 PYTHONSTARTUP GDBHISTFILE PSQLRC INPUTRC

# The actions, in the order they run on one program:
#   line     a line typed and entered; the program answers
#   cluster  an emoji and e with a combining acute, crossed by Left and erased by Backspace whole;
#            a flag erased whole, where GNU readline erases half of it
#   updown   two lines entered; Up, Up, Down recall them
#   search   Ctrl-R finds the older of two lines by a part of it; Enter runs it again
#   tab      Tab completes the word before the cursor as the program defines completion
#   resize   the window changes size while a line is half typed; the rest goes on the same line
#   intr     Ctrl-C on a half-typed line: the program's own answer, its next prompt, and no CPU
#            spent while it waits there
#   script   under sh -c 'PROGRAM; echo went on', Ctrl-C stops the script as well
#   eof      Ctrl-D on an empty line ends the program
#   tty      the terminal's modes after the program are those before it
#   maps     with the layer preloaded, the layer's library is mapped and does the editing (its
#            Ctrl-R prompt is "(r-search)"); without it, GNU readline's is mapped
actions="line cluster updown search tab resize intr script eof tty maps"

# Known gaps: cases that fail today because the layer lacks something. A row names the GNU
# readline functions the case needs from the layer, or that come with the behaviour it needs.
# While the layer lacks one of them the case is expected to fail, and the table shows why; once
# the layer defines them all it is an ordinary case again.
# programs  actions  needs  reason
gaps() {
  cat <<'EOF'
python3 line,cluster,updown,search,tab,resize,intr,script,eof,maps replace_history_entry  the readline module calls it on import; GNU readline's copy reads the layer's history_length and crashes
python3,gdb,fdisk,rlwrap line,cluster,updown,search,tab,resize,intr,script,eof,tty,maps rl_callback_handler_install  the program reads through the callback interface: without it GNU readline edits, not the layer, and with more of the layer's names beside it, it breaks
bc,units,calc,guile,psql,sqlite3,lua5.4 script rl_catch_signals  the layer reads Ctrl-C as a key and raises SIGINT in the program alone, so the shell that started the program never sees it (mended with the layer's signal handling that comes with rl_catch_signals)
calc,psql intr           rl_free_line_state  their SIGINT handler leaves readline with siglongjmp: the next readline finds the last one unfinished and loops at full CPU, no prompt (mended with the reset that comes with rl_free_line_state)
lftp    line,updown,search,resize,intr,script,maps add_history_time  lftp calls it on its first line; GNU readline's copy works on its own list with the layer's history_length and crashes
EOF
}

# The programs. Each profile sets: cmd (the command line), prompt (the cursor's row at an
# empty prompt), line/out (a line and a text only its answer shows), other/other_out (a second
# one), find (a part of line that only line holds), tab/tab_line (a word and the cursor's row
# after Tab), intr (what Ctrl-C gives: "prompt" or "exit N") with intr_text (what the program
# says), ends (the exit status after Ctrl-D), none (actions the program does not have), and
# optionally setup (run first, in the program's folder) and needs (another command it needs).
reset_profile() {
  cmd="" prompt="" line="" out="" other="" other_out="" find="" tab="" tab_line=""
  intr=prompt intr_gnu="" intr_text="" late_text="" answer="" eof_answer="" quit="" ends=0 none="" setup="" package=""
}
profile() {
  reset_profile
  case $1 in
    bc)
      package=bc cmd="bc -q" prompt="" line="6*7" out="42" other="2+3" other_out="5" find="6*"
      tab="alph" tab_line="alpha.txt" intr_text="(interrupt) use quit to exit." intr_gnu=keep ;;
    units)
      package=units cmd="units" prompt="You have:" answer="You want:" line="6*7"
      out="Definition: 42" other="2+3" intr="exit 130"
      other_out="Definition: 5" find="6*" tab="furlo" tab_line="You have: furlong" ;;
    calc)
      package=apcalc cmd="calc" prompt=";" line="6*7" out="42" other="2+3" other_out="5"
      find="6*" tab="alph" tab_line="; alpha.txt" ;;
    guile)
      package=guile-3.0 cmd="guile" prompt="scheme@(guile-user)>" line="(* 6 7)" out="= 42"
      other="(+ 2 3)" other_out="= 5" find="(* 6" tab="(call-with-output-s"
      tab_line="scheme@(guile-user)> (call-with-output-string"
      setup="printf '(use-modules (ice-9 readline))\n(activate-readline)\n' >.guile"
      intr_gnu=late late_text="User interrupt" ;;
    psql)
      package=postgresql cmd="psql -X -h \$PWD/sock -U postgres postgres" prompt="postgres=#"
      line="select 'forty'||'two';" out="fortytwo" other="select 'fi'||'ve';" other_out="five"
      find="forty" tab="SEL" tab_line="postgres=# SELECT" ;;
    lftp)
      package=lftp cmd="lftp" prompt="lftp :~>" line="echo forty\"two\"" out="fortytwo"
      other="echo fi\"ve\"" other_out="five" find="forty" tab="hel" tab_line="lftp :~> help" ;;
    python3)
      package=python3 cmd="$python -q" prompt=">>>" line="6*7" out="42" other="2+3" other_out="5"
      find="6*" tab="impo" tab_line=">>> import" intr_text="KeyboardInterrupt" ;;
    gdb)
      package=gdb cmd="gdb -q -nx" prompt="(gdb)" line="print 6*7" out="= 42" other="print 2+3"
      other_out="= 5" find="6*" tab="disassem" tab_line="(gdb) disassemble" intr_text="Quit" ;;
    fdisk)
      package=fdisk cmd="fdisk disk.img" prompt="Command (m for help):" line="p"
      out="Disklabel type: dos" other="v" other_out="unallocated" find="p" none="updown search"
      tab="alph" tab_line="Command (m for help): alpha.txt" setup="truncate -s 64M disk.img"
      intr_text="do you really want to quit?" eof_answer=y
      quit="All unwritten changes will be lost, do you really want to quit?" ;;
    rlwrap)
      package=rlwrap cmd="rlwrap cat" prompt="" line="fortytwo" out="fortytwo" other="five"
      other_out="five" find="forty" none=tab intr="exit 130" ;;
    sqlite3)
      package=sqlite3 cmd="sqlite3 -init /dev/null" prompt="sqlite>" line="select 6*7;" out="42"
      other="select 2+3;" other_out="5" find="6*" tab="SEL" tab_line="sqlite> SELECT"
      intr_gnu=keep ;;
    lua5.4)
      package=lua5.4 cmd="lua5.4" prompt=">" line="6*7" out="42" other="2+3" other_out="5"
      find="6*" tab="alph" tab_line="> alpha.txt" intr="exit 130" ;;
  esac
  [ -n "$intr_gnu" ] || intr_gnu=$intr
}
programs=${VORODODUR_PROGRAMS:-"bc units calc guile psql lftp python3 gdb fdisk rlwrap sqlite3 lua5.4"}
# The names the layer defines, which decide the known gaps.
layer_names=$(nm -D --defined-only "$lib")
# Debian's python3, not one that a version manager put first on the PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || echo python3)

thumb=$(printf '\360\237\221\215') # U+1F44D, two columns wide
acute=$(printf '\314\201')          # U+0301, a combining mark
flag=$(printf '\360\237\207\253\360\237\207\267') # U+1F1EB U+1F1F7, the flag of France
flag_half=$(printf '\360\237\207\253')

# --- one program on one side, in a subshell of its own ---------------------------------------

# at_prompt [TEXT]: the cursor's row is the prompt followed by TEXT, and the program reads its
# terminal in raw mode (keys sent earlier would be taken by the terminal's line discipline).
at_prompt() {
  local want="$prompt${1:+ $1}" i
  [ -z "$prompt" ] && want=${1:-}
  wait_line "$want"
  for ((i = 0; i < 100; i++)); do
    stty -F "$(tm display-message -p -t "$session" '#{pane_tty}')" -a 2>/dev/null |
      grep -q -- '-icanon' && return 0
    sleep 0.1
  done
  fail "the program does not read its terminal in raw mode"
}
# all_rows: the screen and what scrolled off it.
all_rows() { tm capture-pane -p -S - -t "$session"; }
# submit: Enter, and Enter again at the second question, if the program asks one.
submit() {
  keys Enter
  if [ -n "$answer" ]; then
    wait_line "$answer"
    keys Enter
  fi
}
# enter LINE OUT: LINE entered at the prompt (and the second question, if any, answered with
# Enter); OUT shows.
enter() {
  type_text "$1"
  at_prompt "$1"
  submit
  wait_for "$2"
  sleep 0.2
  at_prompt
}
pid() { cat "$dir/pid"; }
cursor_text() {
  local line
  line=$(screen | sed -n "$(($(cursor_row) + 1))p")
  echo "${line%"${line##*[! ]}"}"
}
# cpu: the program's user and system time, in clock ticks.
cpu() { sed 's/.*) //' "/proc/$(pid)/stat" | awk '{print $12 + $13}'; }

# start [WRAP], after new_server: a fresh terminal in the program's folder running the program; WRAP (with %s for
# the program) runs it under a script instead. The modes before and after go to files; the pane's
# shell keeps a handler for SIGINT so that a Ctrl-C that reaches it does not end the pane.
start() {
  local wrap=${1:-%s} command
  rm -f "$dir/pid" "$dir/before" "$dir/after"
  # shellcheck disable=SC2059 # WRAP is the format
  command=$(printf "$wrap" "sh run.sh")
  tm new-session -d -s "$session" -x 80 -y 24 -c "$dir" \
    "trap : INT; stty -g >before; $command; echo \"[$name exited \$?]\"; stty -g >after; sleep 600"
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$dir/pid" ] && break
    sleep 0.1
  done
  at_prompt
}
running() { [ -s "$dir/pid" ] && kill -0 "$(pid)" 2>/dev/null && ! screen | grep -qF "[$name exited"; }

case_line() { enter "$line" "$out"; }
case_cluster() {
  # Left crosses the emoji in one step and Backspace takes e with its combining acute whole: a
  # step by code point would leave a stray mark or split the emoji's bytes.
  type_text "x${thumb}e${acute}y"
  keys Left BSpace Left
  type_text "z"
  at_prompt "xz${thumb}y"
  keys End BSpace
  at_prompt "xz${thumb}"
  keys C-u
  at_prompt
  # A flag is two code points and one cluster: GNU readline's Backspace takes its second half and
  # leaves a lone regional indicator, the layer's takes the flag whole.
  type_text "x${flag}y"
  keys Left BSpace
  if [ "$side" = layer ]; then at_prompt "xy"; else at_prompt "x${flag_half}y"; fi
  keys End C-u
  at_prompt
}
case_updown() {
  enter "$line" "$out"
  enter "$other" "$other_out"
  keys Up
  at_prompt "$other"
  keys Up
  at_prompt "$line"
  keys Down
  at_prompt "$other"
  keys C-u
  at_prompt
}
case_search() {
  enter "$line" "$out"
  enter "$other" "$other_out"
  local before
  before=$(all_rows | grep -cF -- "$out" || true)
  keys C-r
  type_text "$find"
  if [ "$side" = layer ]; then
    wait_line "(r-search)\`$find': $line"
  else
    wait_line "(reverse-i-search)\`$find': $line"
  fi
  submit
  sleep 0.2
  at_prompt
  [ "$(all_rows | grep -cF -- "$out")" -gt "$before" ] || fail "the line Ctrl-R found did not run"
}
case_tab() {
  type_text "$tab"
  keys Tab
  wait_line "$tab_line"
  keys C-u
  at_prompt
}
case_resize() {
  local half=$((${#line} / 2))
  type_text "${line:0:half}"
  at_prompt "${line:0:half}"
  tm resize-window -t "$session" -x 60 -y 20
  sleep 0.3
  type_text "${line:half}"
  at_prompt "$line"
  submit
  wait_for "$out"
  sleep 0.2
  at_prompt
  tm resize-window -t "$session" -x 80 -y 24
}
case_intr() {
  local how=$intr before
  [ "$side" = gnu ] && how=$intr_gnu
  before=$(all_rows | grep -cF -- "$other_out" || true)
  type_text "$other"
  at_prompt "$other"
  keys C-c
  [ -z "$intr_text" ] || wait_for "$intr_text"
  case $how in
    exit*)
      wait_for "[$name exited ${how#exit }]"
      return
      ;;
    keep)
      # GNU readline keeps the line after the program's handler returns, though it no longer
      # shows it: Enter runs it.
      sleep 0.5
      keys Enter
      sleep 0.3
      [ "$(all_rows | grep -cF -- "$other_out")" -gt "$before" ] || fail "the line kept did not run"
      ;;
    late)
      # The program takes the interrupt only when readline returns: the line stays until Enter.
      sleep 0.5
      at_prompt "$other"
      keys Enter
      wait_for "$late_text"
      ;;
  esac
  if [ "$name" = fdisk ]; then
    type_text n
    keys Enter
  fi
  at_prompt
  local used
  used=$(cpu)
  sleep 1
  used=$(($(cpu) - used))
  [ "$used" -lt 20 ] || fail "the program used $used ticks of CPU in the second after Ctrl-C"
  enter "$line" "$out"
}
case_script() {
  # The script's shell is in the program's process group, as a shell without job control
  # leaves it: a Ctrl-C from the terminal reaches both.
  tmux_tag=$tmux_tag-script
  new_server
  start "sh -c '%s; echo went on'"
  keys C-c
  sleep 0.5
  # A program that reads on is ended with Ctrl-D; guile takes the interrupt only at the next
  # key, so it may take a second one.
  local i
  for ((i = 0; i < 2; i++)); do
    if running; then
      if [ -z "$quit" ] || [ "$(cursor_text)" != "$quit" ]; then
        keys C-u C-d
      fi
      [ -z "$eof_answer" ] || answer_quit
      sleep 0.5
    fi
  done
  wait_for "[$name exited"
  sleep 0.3
  screen | grep -qF "went on" && fail "the script went on after Ctrl-C"
  tm kill-server
}
answer_quit() {
  wait_line "$quit"
  type_text "$eof_answer"
  keys Enter
}
case_eof() {
  keys C-d
  [ -z "$eof_answer" ] || answer_quit
  wait_for "[$name exited $ends]"
}
case_tty() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ -s "$dir/after" ] && break
    sleep 0.1
  done
  [ -s "$dir/after" ] || fail "the program has not ended"
  [ "$(cat "$dir/before")" = "$(cat "$dir/after")" ] ||
    fail "the terminal's modes changed: $(cat "$dir/before") -> $(cat "$dir/after")"
}
case_maps() {
  if [ "$side" = layer ]; then
    grep -qF "$lib" "/proc/$(pid)/maps" || fail "the layer's library is not mapped"
    # Without a history (fdisk) the mapping is all there is to see.
    case " $none " in *" search "*) return 0 ;; esac
    enter "$line" "$out"
    keys C-r
    type_text "$find"
    wait_line "(r-search)\`$find': $line"
    keys C-g C-u
  else
    grep -qF "$lib" "/proc/$(pid)/maps" && fail "the layer's library is mapped"
    grep -q "libreadline" "/proc/$(pid)/maps" || fail "GNU readline is not mapped"
  fi
  return 0
}

# expect PROGRAM ACTION: "ok", "none" (the program has no such thing) or "gap: REASON".
expect() {
  local program=$1 action=$2 p a names reason n have
  case " $none " in *" $action "*) echo none && return ;; esac
  [ "$side" = layer ] || { echo ok && return; }
  while read -r p a names reason; do
    case ",$p," in *",$program,"*) ;; *) continue ;; esac
    case ",$a," in *",$action,"* | ",*,") ;; *) continue ;; esac
    have=1
    for n in ${names//,/ }; do
      grep -qE " $n(@|$)" <<<"$layer_names" || have=0
    done
    [ "$have" = 1 ] || { echo "gap: $reason" && return; }
  done < <(gaps)
  echo ok
}

# run_case EXPECTED FUNCTION: FUNCTION in a subshell; for a known gap, which is expected to fail,
# 5 s in all, not the 10 s each check may poll.
run_case() {
  [ "${1%%:*}" = gap ] || { ("$2") && return 0 || return 1; }
  ("$2") &
  local child=$! i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$child" 2>/dev/null || break
    sleep 0.1
  done
  if kill "$child" 2>/dev/null; then
    echo "a known gap: stopped after 5 s"
    wait "$child" || true
    return 1
  fi
  wait "$child"
}

# job_cleanup: this program's servers end and their sockets go, also those of a case that was
# stopped or failed before it ended its own.
job_cleanup() {
  local s
  for s in "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/vorododur-rlp-$name-$side"{,-script}"-$$-"*; do
    [ -S "$s" ] || continue
    tmux -S "$s" kill-server 2>/dev/null || true
    rm -f "$s"
  done
}

# one PROGRAM SIDE: every action, each in a subshell so that a failed check ends that action
# alone; an action that failed, or left the program ended, has the next one start afresh.
one() {
  name=$1 side=$2
  profile "$name"
  tmux_tag=rlp-$name-$side
  dir=$work/$name-$side
  mkdir -p "$dir"
  touch "$dir/alpha.txt"
  envs="HOME=$dir TERM=xterm-256color ASAN_OPTIONS=detect_leaks=0 GUILE_AUTO_COMPILE=0"
  [ "$side" = gnu ] || envs="$envs LD_PRELOAD='$preload'"
  trap job_cleanup EXIT
  (cd "$dir" && eval "$setup")
  printf 'echo $$ >pid\nexec env %s %s\n' "$envs" "$cmd" >"$dir/run.sh"
  local action want got fresh=1
  for action in $actions; do
    want=$(expect "$name" "$action")
    [ "$want" = none ] && { echo "$name $side $action none"; continue; }
    got=ok
    case $action in
      script | tty) ;;
      *)
        if [ "$fresh" = 1 ] || ! running; then
          new_server
          run_case "$want" start >"$dir/$action.log" 2>&1 || got=fail
        fi
        ;;
    esac
    fresh=0
    if [ "$got" = fail ] || ! run_case "$want" "case_$action" >>"$dir/$action.log" 2>&1; then
      got=fail fresh=1
    fi
    [ "$action" = script ] && fresh=1
    echo "$name $side $action $got $want"
  done
}

# --- the whole table ---------------------------------------------------------------------------

# psql gets a server of its own on a Unix socket in its folder, listening on no TCP port; the
# server refuses to run as root, so as root it runs as the postgres user.
pg_bin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -d "$pg_bin" ] || pg_bin=""
pg_start() {
  local d=$work/psql-$1 as=()
  mkdir -p "$d/sock"
  if [ "$(id -u)" = 0 ]; then
    id postgres >/dev/null 2>&1 || return 1
    chown postgres "$d" "$d/sock"
    as=(runuser -u postgres --)
  fi
  "${as[@]}" "$pg_bin/initdb" -D "$d/data" -U postgres -A trust >"$d/initdb.log" 2>&1 &&
    "${as[@]}" "$pg_bin/pg_ctl" -D "$d/data" -l "$d/server.log" -w \
      -o "-k $d/sock -c listen_addresses=''" start >/dev/null 2>&1
}
pg_stop() { "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$work/psql-$1/data" -m immediate stop >/dev/null 2>&1 || true; }

skipped=""
ready=""
for name in $programs; do
  profile "$name"
  tool=${cmd%% *}
  [ "$name" = psql ] && tool=$pg_bin/psql
  if ! command -v "$tool" >/dev/null || { [ "$name" = psql ] && [ ! -x "$pg_bin/initdb" ]; }; then
    echo "SKIP: $name is not installed (apt-get install $package)"
    skipped="$skipped $name"
  else
    ready="$ready $name"
  fi
done
pg_as=()
[ "$(id -u)" = 0 ] && pg_as=(runuser -u postgres --)
PATH=${pg_bin:+$pg_bin:}$PATH

: >"$work/results"
jobs_max=${VORODODUR_PROGRAMS_JOBS:-24}
for name in $ready; do
  for side in gnu layer; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
    (
      if [ "$name" = psql ]; then
        pg_start "$side" || { echo "psql $side server fail server" >>"$work/results"; exit; }
        trap 'pg_stop "$side"' EXIT
      fi
      begun=$SECONDS
      (one "$name" "$side") >>"$work/results"
      echo "took $name $side $((SECONDS - begun))" >>"$work/results"
    ) &
  done
done
wait

# The table: one row a program and side; "ok" a case that passed, "-" one the program does not
# have, "gap" a known gap (listed below it), "FAIL" a fault.
failed=0
gaplist=""
printf '%-8s %-6s' program side
for action in $actions; do printf ' %-7s' "$action"; done
echo
for name in $ready; do
  for side in gnu layer; do
    printf '%-8s %-6s' "$name" "$side"
    for action in $actions; do
      row=$(grep -E "^$name $side $action " "$work/results" || true)
      read -r _ _ _ got want <<<"$row" || true
      case "$got:$want" in
        ok:ok) cell=ok ;;
        none:) cell=- ;;
        fail:gap:*) cell=gap gaplist="$gaplist$name|${want#gap: }|$action"$'\n' ;;
        ok:gap:*) cell=ok! gaplist="$gaplist$name|passes, though the layer lacks what its gap names: ${want#gap: }|$action"$'\n' ;;
        *) cell=FAIL failed=1 ;;
      esac
      printf ' %-7s' "$cell"
    done
    echo
  done
done
# Each gap once, with the actions it holds back.
[ -z "$gaplist" ] || printf '\nKnown gaps of the layer (ok!: passes all the same):\n%s\n' "$(
  awk -F'|' 'NF == 3 { k = $1 "|" $2; if (k in a) a[k] = a[k] " " $3; else { o[n++] = k; a[k] = $3 } }
    END { for (i = 0; i < n; i++) { split(o[i], f, "|"); print f[1] " (" a[o[i]] "): " f[2] } }' \
    <<<"$gaplist")"
if [ "$failed" = 1 ]; then
  for name in $ready; do
    for side in gnu layer; do
      while read -r _ _ action got want; do
        [ "$got:${want%%:*}" = fail:ok ] || continue
        echo "---- $name $side $action ----"
        cat "$work/$name-$side/$action.log" 2>/dev/null || true
      done < <(grep -E "^$name $side " "$work/results" || true)
    done
  done
  exit 1
fi
echo "the longest run: $(grep '^took ' "$work/results" | sort -k4 -n | tail -n 1 | cut -d' ' -f2-) s"
echo "every program behaved as the table says${skipped:+ (skipped:$skipped)}"
