#!/usr/bin/python3
# Replays byte streams into VTE (the terminal widget of GNOME Terminal and many others) and prints
# what it shows; run under xvfb-run, since GTK wants a display even for a widget never shown.
#
#   xvfb-run -a /usr/bin/python3 vte_replay.py [live] < script
#
# The script is read line by line, as xterm_replay.js reads it:
#   screen COLS ROWS   a new terminal of that size
#   bytes HEX          bytes written to it
#   resize COLS ROWS   the terminal takes a new size, rewrapping its rows as VTE does
#   answers            prints "answers HEX": what the terminal sent back since the last time
#   check              prints "check ROW COL" (the cursor) and for each row "|TEXT" (trailing
#                      blanks dropped)
#   cursor             live only: prints "cursor ROW COL"
# Live, each line is played as it comes and what it prints goes out at once, so that a test can
# ask the terminal where its cursor is while it plays; else the whole script is read first.
import sys
import warnings

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import GLib, Vte  # noqa: E402

# Complaints about deprecated calls and widgets dropped between screens say nothing of the screen.
warnings.simplefilter("ignore")
for domain in ("VTE", "GLib-GObject", "Gtk"):
    GLib.log_set_handler(domain, GLib.LogLevelFlags.LEVEL_WARNING | GLib.LogLevelFlags.LEVEL_CRITICAL,
                         lambda *_: None)


def run_loop(ms):
    loop = GLib.MainLoop()
    GLib.timeout_add(ms, loop.quit)
    loop.run()


def settle(term):
    # VTE takes its input in from a timeout of the main loop: run it until nothing waits, that is
    # until the screen stays as it is for a moment (a loaded machine can hold VTE back for longer
    # than any one wait).
    run_loop(40)
    seen = picture(term)
    for _ in range(200):
        run_loop(10)
        now = picture(term)
        if now == seen:
            return
        seen = now


def picture(term):
    rows, cols = term.get_row_count(), term.get_column_count()
    top = int(term.get_vadjustment().get_upper()) - rows
    col, row = term.get_cursor_position()
    out = [f"check {row - top} {col}"]
    for r in range(top, top + rows):
        text = term.get_text_range(r, 0, r, cols, None)
        text = text[0] if isinstance(text, tuple) else text
        out.append("|" + (text or "").split("\n")[0].rstrip(" "))
    return "\n".join(out) + "\n"


def main():
    live = sys.argv[1:] == ["live"]
    term = None
    replies = []
    out = []

    def emit(text):
        if live:
            sys.stdout.write(text)
            sys.stdout.flush()
        else:
            out.append(text)

    lines = iter(sys.stdin.readline, "") if live else sys.stdin.read().split("\n")
    for line in lines:
        words = line.strip().split(" ")
        if words[0] == "screen":
            term = Vte.Terminal()
            term.set_scrollback_lines(1000)
            term.connect("commit", lambda _t, text, _n: replies.append(text))
            term.set_size(int(words[1]), int(words[2]))
        elif words[0] == "resize":
            term.set_size(int(words[1]), int(words[2]))
            settle(term)
        elif words[0] == "bytes":
            term.feed(bytes.fromhex(words[1] if len(words) > 1 else ""))
            settle(term)
        elif words[0] == "answers":
            emit("answers " + "".join(replies).encode("latin-1", "replace").hex() + "\n")
            replies.clear()
        elif words[0] == "check":
            emit(picture(term))
        elif words[0] == "cursor" and live:
            rows = term.get_row_count()
            top = int(term.get_vadjustment().get_upper()) - rows
            col, row = term.get_cursor_position()
            emit(f"cursor {row - top} {col}\n")
        elif words[0]:
            raise SystemExit(f"unknown line: {line}")
    sys.stdout.write("".join(out))


main()
