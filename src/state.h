// The editor's state: one record per subsystem, gathered in om_state. Data only, no operations.
#pragma once

#include <ombrel/vorododur.h>
#include <pthread.h>
#include <string.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

// Bytes read from the input terminal that no key has taken yet, from start to end. Kept between
// readlines: keys typed ahead belong to the next one. The room before start takes bytes given
// back; a read fills the rest. Owned by input/tty.cpp.
struct om_input_bytes {
  unsigned char bytes[256 + 4096];
  uint16_t start;
  uint16_t end;
};

// The descriptors and the terminal modes the editor switched on, to switch them off again.
struct om_io {
  int32_t input_fd;
  int32_t output_fd;
  bool raw_active;
  struct termios saved_termios;
  struct termios raw_termios;  // what raw mode set, to tell when someone else changed the modes
  bool raw_known;              // raw_termios holds what raw mode set
  bool paste_on;               // bracketed paste switched on at the output terminal
  om_input_bytes in;           // read from the terminal, not yet decoded
};

// The line being edited; changed only through the text subsystem's line functions.
struct om_line {
  char* buf;  // NUL-terminated
  size_t len;
  size_t cap;
  size_t max_len;
  size_t cursor;  // a byte offset, at most len
  // What changed since the layout last took the line (om_buf_take_change): no byte before
  // changed_from, and the last changed_tail bytes are the ones it saw at its end, moved. SIZE_MAX
  // in both: nothing changed. Zero, as a new line has them: take it as changed throughout.
  size_t changed_from;
  size_t changed_tail;
};

// The history list and the state of Up/Down browsing; owned by the history subsystem.
// A ring: entry i, 0 the oldest, is in slot (first + i) % cap; slots outside the ring are null.
// The slots grow by doubling up to max, so a short history never holds an array of the capacity.
struct om_history_list {
  char** entries;
  int32_t first;
  int32_t len;
  int32_t cap;  // slots in entries; at most max once an entry is stored
  int32_t max;
  uint64_t changes;  // counts every change of the entries, so a search knows when to look again
  int32_t index;     // the entry shown while browsing, -1 when not browsing
  char* draft;       // the line as it was before browsing began
};

// The rectangle a bounded prompt is kept in; width or height 0 follows the terminal.
struct om_bounds {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bool bounded;
  bool full_width;
  bool full_height;
};

// One row as the last frame put it on the screen.
struct om_store_row {
  char* text;  // owned, NUL-terminated; null for a row never written
  size_t len;
  size_t cap;  // bytes allocated at text, kept for the next row stored there
  int32_t width;
};

// Which stored rows the kept layout has left as they were, so that a frame need not compare them:
// while valid, the store holds the kept layout's rows from row first as they were then, and of the
// rows now, those below clean_before and from clean_from on are still those, at the same index.
struct om_store_known {
  bool valid;
  int32_t first;
  int32_t clean_before;
  int32_t clean_from;
};

// What the last frame put on the screen, and the layout it came from, for the next frame.
struct om_render_store {
  om_store_row* rows;  // cap entries, count of them shown
  int32_t count;
  int32_t cap;
  int32_t top;
  int32_t cursor_row;
  int32_t cursor_col;
  om_store_known known;
  struct om_kept_layout* kept;  // owned by render; null until the first frame
};

// The frames a trace can speak for: those that change more rows, or pass more, leave none.
inline constexpr int OM_TRACE_ROWS = 16;
inline constexpr int OM_TRACE_PASSED = 64;

// Where the last frame began and at what width the terminal read it: the cursor saved there, a
// column in from the right edge that tells the width (render/terminal.cpp, T7), and what the frame
// went over, to tell where its rows went when it was read at a narrower width than it was drawn at.
struct om_terminal_trace {
  int32_t cols;  // the width the frame was drawn at; 0 while no trace stands
  // The frame before it: its rows, the cursor's row and column, and the width of each row from
  // the first the frame changed on (those above are the store's).
  int32_t before_count;
  int32_t before_cursor_row;
  int32_t before_cursor_col;
  int32_t before_changed;
  int32_t before_widths[OM_TRACE_ROWS];
  int32_t passed;      // the rows the frame went down through, its own and the old one's
  uint64_t rewritten;  // of those, the ones it wrote text in (bit i for row i)
  bool due;            // a resize to fewer columns: the saved cursor is to be asked for
  // The saved cursor showed the frame read at a narrower width, at the size the last report was
  // for: the rows from the one an erase is to begin at down to the cursor's, and how many rows
  // above the screen that leaves.
  bool late;
  int32_t late_rows_above;
  int32_t late_above;
  int32_t late_top;  // a box's: the screen row its erase is to begin at
  // A box's frame, addressed: the rows above it that it scrolled up (or inserted rows among, a
  // negative count) in a scroll region ending on row scrolled_to, the rows it wrote on and the
  // cells it wrote there from the box's left edge, and where it left the cursor.
  int32_t scrolled;
  int32_t scrolled_to;
  int32_t writes;
  int32_t write_row[OM_TRACE_ROWS];
  int32_t write_cells[OM_TRACE_ROWS];
  int32_t final_row;
  int32_t final_col;
  char question[64];  // the question for the saved cursor, while it is asked
  // The trace's bytes for the width they were made for: made again only when it changes.
  char bytes[24];
  int32_t bytes_cols;
  uint8_t bytes_len;
};

// What the library knows of the terminal it draws on: the size the last frame was drawn at, how
// it moves its rows when its width changes, and what it answered after a resize. Owned by
// render/terminal.cpp.
struct om_terminal {
  // How the terminal moves its rows when its width changes (OM_REFLOW_*), learnt from its answer
  // to the secondary device attributes query at the first resize.
  int8_t reflow;
  int32_t drawn_cols;  // the terminal's size when the last frame was drawn; 0 before the first
  int32_t drawn_rows;
  // The row, from 1, where the terminal said its cursor was after the last resize; 0 when it
  // did not say. Asked once for each size: the size it was asked at.
  int32_t report_row;
  int32_t report_cols;
  int32_t report_rows;
  // The size the terminal's screen has, as it said, the size the kernel gave then, and when it
  // said so (CLOCK_MONOTONIC, ms). 0 when not said, or once a size query saw the kernel's change.
  int32_t screen_cols;
  int32_t screen_rows;
  int32_t screen_for_cols;
  int32_t screen_for_rows;
  int64_t screen_said_ms;
  // When a frame last followed a resize in tmux (CLOCK_MONOTONIC, ms); 0 once that moment is over.
  int64_t resized_ms;
  // Rows of an old frame that a resize left just above the screen's top row, at least, until the
  // store is cleared; the width they were counted at; how many rows of frames they are pieces of,
  // and the widest width those were laid out at.
  int32_t above;
  int32_t above_cols;
  int32_t above_rows;
  int32_t above_laid_cols;
  int32_t report_col;  // the column, from 1, of the report at report_row
  om_terminal_trace trace;
};

inline constexpr int OM_BINDING_COUNT = 64;
inline constexpr int OM_BINDING_INDEX = 2 * OM_BINDING_COUNT;  // a power of two, at most half full

struct om_binding {
  int32_t key;
  om_key_fn fn;  // null: the entry is free, whatever key holds
  void* user;
};

// The readline in progress, the host's requests and callbacks; owned by the input driver.
struct om_driver {
  const char* prompt;
  bool in_call;            // from the entry of a readline to its return, callbacks included
  bool editing;            // the line is being edited: submit and cancel are taken
  bool in_callback;        // a key or idle callback of the readline in progress runs
  const void* call_frame;  // a local of the readline's entry: a callback's frames lie below
  pthread_t call_thread;   // the thread the readline runs on: a jump never leaves it
  bool submit_requested;
  bool cancel_requested;
  bool printing;           // a print-above producer runs outside a readline
  bool destroy_requested;  // om_destroy came from a callback: freed once the call returns
  bool pending_valid;      // plain input read one byte too far
  unsigned char pending_byte;
  om_idle_fn idle_fn;
  void* idle_user;
  om_binding bindings[OM_BINDING_COUNT];
  // The bound entries by their key's hash, each the entry's index + 1, 0 where none is, so that a
  // key finds its binding or its absence in a probe or two; rebuilt whenever a binding changes.
  uint8_t binding_index[OM_BINDING_INDEX];
};

// How the last readline ended and the last failure's message.
struct om_outcome {
  int32_t status;
  char error[160];
};

struct om_state {
  om_io io;
  om_line line;
  om_history_list history;
  om_bounds bounds;
  om_render_store store;
  om_terminal terminal;
  om_driver driver;
  om_outcome last;
};

inline void om_store_error(om_outcome* last, const char* msg) {
  constexpr size_t room = sizeof(om_outcome::error) - 1;  // 159 bytes of text, then NUL
  size_t n = strnlen(msg, room);
  memcpy(last->error, msg, n);
  last->error[n] = '\0';
}

inline void om_store_error(om_state* st, const char* msg) {
  om_store_error(&st->last, msg);
}

// The state behind a handle, or null for a null handle or one without state.
inline om_state* om_state_of(om_editor* editor) {
  return editor ? editor->state : nullptr;
}
