// The bytes a terminal sends for a key, named, so a row of typed keys reads as what it types:
// "ab" CTRL_A "X" HOME_SS3 "Y". Macros, as adjacent literals concatenate and a name keeps a hex
// escape from running into the text after it ("\x1b" "b" is Alt-b; "\x1bb" is no such key).
#pragma once

// Control keys.
#define CTRL_A    "\x01"
#define CTRL_B    "\x02"
#define CTRL_C    "\x03"
#define CTRL_D    "\x04"
#define CTRL_E    "\x05"
#define CTRL_F    "\x06"
#define CTRL_G    "\x07"
#define CTRL_H    "\x08"
#define CTRL_J    "\x0a"
#define CTRL_K    "\x0b"
#define CTRL_R    "\x12"
#define CTRL_U    "\x15"
#define CTRL_W    "\x17"
#define TAB       "\t"
#define ESC       "\x1b"
#define BACKSPACE "\x7f"

// Alt: ESC and the letter.
#define ALT_B \
  "\x1b"      \
  "b"
#define ALT_F \
  "\x1b"      \
  "f"
#define ALT_X \
  "\x1b"      \
  "x"

// Cursor keys: CSI in the normal cursor mode, SS3 in the application mode.
#define UP        "\x1b[A"
#define DOWN      "\x1b[B"
#define RIGHT     "\x1b[C"
#define LEFT      "\x1b[D"
#define UP_SS3    "\x1bOA"
#define DOWN_SS3  "\x1bOB"
#define RIGHT_SS3 "\x1bOC"
#define LEFT_SS3  "\x1bOD"
#define CTRL_UP   "\x1b[1;5A"

// Home and End in the four forms terminals send: xterm's CSI and SS3, the VT220 keypad's
// (Linux console, tmux, screen) and rxvt's.
#define HOME_CSI  "\x1b[H"
#define HOME_SS3  "\x1bOH"
#define HOME_VT   "\x1b[1~"
#define HOME_RXVT "\x1b[7~"
#define END_CSI   "\x1b[F"
#define END_SS3   "\x1bOF"
#define END_VT    "\x1b[4~"
#define END_RXVT  "\x1b[8~"

// The editing keypad.
#define INSERT      "\x1b[2~"
#define DELETE      "\x1b[3~"
#define CTRL_DELETE "\x1b[3;5~"
#define PAGE_UP     "\x1b[5~"
#define PAGE_DOWN   "\x1b[6~"
#define SHIFT_TAB   "\x1b[Z"

// Function keys.
#define F1  "\x1bOP"
#define F2  "\x1bOQ"
#define F3  "\x1bOR"
#define F4  "\x1bOS"
#define F5  "\x1b[15~"
#define F10 "\x1b[21~"

// Ctrl-Enter in the CSI u encoding (kitty, foot, xterm's modifyOtherKeys).
#define CTRL_ENTER "\x1b[13;5u"

// Bracketed paste markers.
#define PASTE_BEGIN "\x1b[200~"
#define PASTE_END   "\x1b[201~"
