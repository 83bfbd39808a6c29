// What the library knows of the terminal and the one conversation it has with it: the size, the
// question asked after a resize and what its answers mean, and where the last frame went.
//
// What the record rests on:
//   T1  There is no resize handler: the size is asked of the kernel at every use, so the next
//       frame sees a resize. Only what tmux said of its screen stands in for it, and only by T2.
//   T2  tmux tells a program of a resize up to a quarter of a second after its screen changed
//       when resizes come fast. What it said of its screen holds while the kernel's size is the
//       one it lagged at, and not for long; once a query sees the kernel's size move off, it is
//       forgotten, since the kernel's may come back to it later.
//   T3  The terminal is asked once for each size, answered or not, so that a silent terminal
//       costs one wait a resize; the frame then takes the safe guess (render/resize.cpp, R4).
//   T4  The answers come in order: a cursor report with no device attributes before it is from a
//       terminal that does not answer those, taken to truncate (R2) until it shows otherwise (T6).
//   T5  Of the old frame's rows, only those the erase could not reach are counted above the
//       screen, until the store is cleared; a frame drawn since may have pushed more, uncounted
//       rather than risk a host's row.
//   T6  A terminal that cuts its rows leaves the cursor on its column, or on the last one when
//       that is gone; one that reflows moves it with its text, to the column it takes in the
//       row's last piece. A terminal the answers do not name is asked where its cursor is after
//       every resize until one whose cursor stood past the new width tells the two apart, or one
//       that narrowed the width alone with rows to spare below, where the frame's first row is
//       known from its trace (T7): a reflow moves the cursor down by the rows it adds above, a
//       cut leaves it on its row. A reflow seen so is taken for kitty's, which gives no row back
//       (R2): an erase counted so begins no higher than the old frame's first row on any
//       terminal that moves its cursor so. Where the frame stands on the bottom rows and its
//       cursor stood within the new width, nothing tells: until a resize does, reflowed pieces
//       of the old frame may stay above the new one, and no host row is erased.
//   T7  A frame that moves from the one before saves the cursor where it begins, on the old
//       frame's cursor, a column in from the right edge: it goes to that edge and back two
//       columns fewer than the width it is drawn at, which leaves the cursor on column 1 (from 0)
//       when the terminal reads it at that width and on column 0 at a narrower one. A narrowing
//       keeps column 1 off column 0, so after one the saved cursor tells whether the last frame
//       was read before the resize, where the old frame's rows are where R1-R5 count them, or
//       after, at the new width (render/resize.cpp, om_resize_read_late). The trace is void once
//       anything else saves the cursor (tmux's corner, an erase after a resize) or a frame does
//       not leave one; a saved cursor on the screen's first cell or on the cursor itself tells
//       nothing (a terminal that forgot it, or one that cannot restore it).
#include "render/terminal.h"

#include <string.h>
#include <sys/ioctl.h>

#include "render/resize.h"

namespace {

constexpr unsigned char OM_TERMINAL_ESC = 27;
// How long what the terminal said of its screen's size stands against the kernel's (T2): a
// little more than tmux lags; a kernel that lags longer makes the next frame ask again.
constexpr int64_t OM_TERMINAL_SCREEN_SIZE_HOLD_MS = 300;
// How long after a resize every frame asks tmux its screen's size: a little more than its lag.
constexpr int64_t OM_TERMINAL_SCREEN_CHECK_MS = 300;

// tmux, which tells a program of a resize up to a quarter of a second after its screen changed
// when resizes come fast, and so is asked its screen's size after each.
bool om_terminal_screen_lags(const om_state* st) {
  return st->terminal.reflow == OM_REFLOW_ALL;
}

// Inline into both queries: every frame makes one.
inline om_terminal_size om_terminal_kernel_query(const om_state* st) {
  struct winsize ws {};
  const bool asked = ioctl(st->io.output_fd, TIOCGWINSZ, &ws) == 0;  // T1
  om_terminal_size size{};
  if (asked && ws.ws_col != 0) {
    size.cols = ws.ws_col;
  } else if (st->bounds.full_width || st->bounds.width < 1) {
    size.cols = 80;  // not a terminal, or one that does not say: the classic size
  } else {
    size.cols = st->bounds.left + st->bounds.width;  // not a terminal: it ends at the fixed box
  }
  size.rows = asked && ws.ws_row != 0 ? ws.ws_row : 24;  // the same fallback, 80 x 24
  size.told = asked && ws.ws_col != 0 && ws.ws_row != 0;
  return size;
}

// tmux is forgetful in one more way (T2): out of line, so that the query every frame makes
// stays small.
[[gnu::cold, gnu::noinline]] void om_terminal_screen_said(om_state* st, om_terminal_size* size) {
  const om_terminal& t = st->terminal;
  if (size->told && size->cols == t.screen_for_cols && size->rows == t.screen_for_rows &&
      om_clock_ms() - t.screen_said_ms < OM_TERMINAL_SCREEN_SIZE_HOLD_MS) {
    size->cols = t.screen_cols;
    size->rows = t.screen_rows;
  } else {
    st->terminal.screen_cols = 0;
  }
}

// An unbounded frame moves relative to the cursor: once the terminal's kind is known, it needs
// no answer, but from tmux the size of its screen, and from GNU screen, which keeps its bottom row
// and so may push the old frame's first rows off the top with rows to spare below, where its
// cursor went (T5).
bool om_terminal_asks(const om_state* st) {
  const int8_t reflow = st->terminal.reflow;
  return st->bounds.bounded || reflow == OM_REFLOW_UNKNOWN || reflow == OM_REFLOW_NOT_YET_SEEN ||
         reflow == OM_REFLOW_ALL_FROM_BOTTOM || om_terminal_screen_lags(st);
}

// T6: the cursor's column after a narrowing shows whether its row was cut or reflowed, where it
// stood past the new width and the two columns differ.
bool om_terminal_cursor_moved_with_text(const om_state* st, const om_terminal_report& report,
                                        const om_terminal_size& size) {
  if (report.col < 1 || size.cols < 2 || !om_terminal_resized(st, size)) return false;
  const int64_t col =
      static_cast<int64_t>(st->store.cursor_col) + (st->bounds.bounded ? st->bounds.left : 0);
  const int64_t reflowed = col % size.cols;
  return col >= size.cols && reflowed < size.cols - 1 && report.col - 1 == reflowed;
}

// A resize came a moment ago in tmux, which may since have changed its screen again without
// saying so: asked first.
bool om_terminal_screen_check_due(om_state* st) {
  if (st->terminal.resized_ms == 0 || st->store.count < 1) return false;
  if (om_clock_ms() - st->terminal.resized_ms < OM_TERMINAL_SCREEN_CHECK_MS) return true;
  st->terminal.resized_ms = 0;
  return false;
}

// One answer: ESC '[' digits ';' digits 'R' (the cursor report) or ESC '[' '>' digits
// (';' digits)* 'c' (the device attributes). Its length, 0 for none or one not complete yet.
size_t om_terminal_answer_at(const unsigned char* bytes, size_t n, om_terminal_report* report) {
  if (n < 4 || bytes[0] != OM_TERMINAL_ESC || bytes[1] != '[') return 0;
  const bool attributes = bytes[2] == '>';
  long numbers[3] = {-1, -1, -1};
  int count = 0;
  for (size_t i = attributes ? 3 : 2; i < n; ++i) {
    unsigned char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      long& v = numbers[count - 1 < 3 ? count - 1 : 2];
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      if (v > 1000000) return 0;  // no terminal has a screen or a version so large
    } else if (c == ';') {
      if (count == 0) count = 1;
      ++count;
    } else if (attributes && c == 'c') {
      report->da_first = numbers[0] < 0 ? 0 : static_cast<int>(numbers[0]);
      report->da_second = numbers[1] < 0 ? 0 : static_cast<int>(numbers[1]);
      return i + 1;
    } else if (!attributes && c == 'R' && count == 2 && numbers[0] > 0) {
      report->row = static_cast<int>(numbers[0]);
      report->col = numbers[1] < 0 ? 0 : static_cast<int>(numbers[1]);
      return i + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

// What the corner question said of tmux's screen, for the frames that follow (T2); the size now,
// with it.
void om_terminal_note_screen(om_state* st, const om_terminal_report& report,
                             om_terminal_size* size) {
  om_terminal& t = st->terminal;
  if (report.screen_rows > 0 && report.screen_cols > 0) {
    t.screen_cols = report.screen_cols;
    t.screen_rows = report.screen_rows;
    t.screen_for_cols = size->cols;
    t.screen_for_rows = size->rows;
    t.screen_said_ms = om_clock_ms();
  }
  if (t.screen_cols > 0) om_terminal_screen_said(st, size);
}

om_terminal_size om_terminal_note_report(om_state* st, const om_terminal_report& report) {
  om_terminal& t = st->terminal;
  if (report.da_first >= 0) {
    if (report.da_first == 84) {
      t.reflow = OM_REFLOW_ALL;  // tmux: 'T'
    } else if (report.da_first == 83) {
      t.reflow = OM_REFLOW_ALL_FROM_BOTTOM;  // GNU screen: 'S'
    } else if (report.da_first == 65) {
      t.reflow = OM_REFLOW_ALL_END_STAYS;  // VTE answers as a VT525
    } else if (report.da_first == 0 && report.da_second == 276) {
      t.reflow = OM_REFLOW_BUT_CURSOR;  // xterm.js answers as xterm patch 276, which it is not
    } else if (report.da_first == 1 && report.da_second >= 4000 && report.da_second < 5000) {
      t.reflow = OM_REFLOW_ALL_KEEPS_SCROLLBACK;  // kitty: 4000 and its major version
    } else if (report.da_first == 41 || report.da_first == 85) {
      t.reflow = OM_REFLOW_NONE_GIVES_BACK;  // xterm, rxvt-unicode ('U')
    } else if ((report.da_first == 0 && report.da_second == 100) || report.da_first == 24) {
      t.reflow = OM_REFLOW_NONE;  // libvterm, mlterm
    } else {
      t.reflow = OM_REFLOW_NOT_YET_SEEN;  // T6
    }
  } else if (report.row > 0 && t.reflow == OM_REFLOW_UNKNOWN) {
    t.reflow = OM_REFLOW_NOT_YET_SEEN;  // T4, T6
  }
  if (report.screen_rows <= 0 || report.screen_cols <= 0) t.resized_ms = 0;  // no answer
  // One query for what the answers are taken to be for and for the frame that follows them.
  om_terminal_size size = om_terminal_kernel_query(st);
  if (t.reflow == OM_REFLOW_NOT_YET_SEEN && om_terminal_cursor_moved_with_text(st, report, size))
    t.reflow = OM_REFLOW_ALL_KEEPS_SCROLLBACK;
  om_terminal_note_screen(st, report, &size);
  t.report_row = report.row > 0 ? report.row : 0;
  t.report_col = report.col;
  t.report_cols = size.cols;  // T3
  t.report_rows = size.rows;
  t.trace.late = false;
  t.trace.due = t.report_row > 0 && t.trace.cols > size.cols && om_terminal_resized(st, size);
  return size;
}

// T6 by the saved cursor's row: read before a narrowing of the width alone, it is the row the
// frame began on then, and a terminal that moved the cursor down by the rows a reflow adds above
// it, where the screen had room for them, reflows; one that cuts keeps the cursor's row.
void om_terminal_learn_from_saved(om_state* st, const om_terminal_report& saved,
                                  const om_terminal_size& size) {
  om_terminal& t = st->terminal;
  if (t.reflow != OM_REFLOW_NOT_YET_SEEN || saved.row < 1 || size.rows != t.drawn_rows ||
      !om_terminal_reported_at(t, size)) {
    return;
  }
  const int64_t began = static_cast<int64_t>(saved.row) - 1 - t.trace.before_cursor_row;
  const int64_t bottom = began + t.trace.passed - 1;
  const int64_t top = began - (bottom > t.drawn_rows - 1 ? bottom - (t.drawn_rows - 1) : 0);
  if (began < 0 || top < 0) return;
  const int64_t cut = top + st->store.cursor_row;
  const int64_t reflowed = top + om_resize_rows_above_as(st, size, OM_REFLOW_ALL_KEEPS_SCROLLBACK);
  if (reflowed != cut && reflowed <= size.rows - 1 && reflowed == t.report_row - 1)
    t.reflow = OM_REFLOW_ALL_KEEPS_SCROLLBACK;
}

// T7: whether the saved cursor shows the last frame read at a narrower width.
void om_terminal_note_saved(om_state* st, const om_terminal_report& saved,
                            const om_terminal_size& size) {
  om_terminal& t = st->terminal;
  if (saved.row < 1 || saved.col != 1 || size.cols < 2 || t.trace.cols <= size.cols) return;
  if ((saved.row == 1 && saved.col == 1) ||
      (saved.row == t.report_row && saved.col == t.report_col))
    return;
  if (!om_terminal_reported_at(t, size)) return;
  if (st->bounds.bounded) {
    int first = 0;
    if (!om_resize_box_read_late(st, size, saved.row - 1, t.report_row - 1, t.report_col - 1,
                                 &first)) {
      return;
    }
    t.trace.late = true;
    t.trace.late_top = first > st->bounds.top ? first : st->bounds.top;  // the box's rows only
    return;
  }
  om_resize_late late{};
  if (!om_resize_read_late(st, size, saved.row - 1, t.report_row - 1, &late)) return;
  t.trace.late = true;
  t.trace.late_rows_above = late.rows_above;
  t.trace.late_above = late.above;
}

}  // namespace

om_terminal_size om_terminal_size_now(om_state* st) {
  om_terminal_size size = om_terminal_kernel_query(st);
  if (st->terminal.screen_cols > 0) [[unlikely]]
    om_terminal_screen_said(st, &size);
  return size;
}

void om_terminal_question_after_resize(om_state* st, om_terminal_question* q) {
  om_terminal& t = st->terminal;
  const bool check = om_terminal_screen_check_due(st);
  const bool resized = om_terminal_resized(st, q->size);
  // A narrowing since a frame left its trace: the saved cursor is asked for next (T7).
  const bool traced = resized && t.trace.cols > q->size.cols;
  if (!check) {
    if (!resized || (!om_terminal_asks(st) && !traced)) return;
    if (t.report_cols == q->size.cols && t.report_rows == q->size.rows) return;  // T3
  }
  // tmux is also asked for its screen's size: the cursor saved, moved to the bottom-right corner,
  // reported and put back.
  static constexpr char who[] = "\x1b[>c\x1b[6n";
  static constexpr char where[] = "\x1b[6n";
  static constexpr char screen[] =
      "\x1b[6n\x1b"
      "7\x1b[9999;9999H\x1b[6n\x1b"
      "8";
  if (t.reflow == OM_REFLOW_UNKNOWN) {
    q->bytes = who;
    q->len = sizeof who - 1;
    q->reports = 1;
  } else if (om_terminal_screen_lags(st) && !traced) {
    q->bytes = screen;
    q->len = sizeof screen - 1;
    q->reports = 2;
    t.trace.cols = 0;  // the corner saved the cursor over it
  } else {
    q->bytes = where;
    q->len = sizeof where - 1;
    q->reports = 1;
  }
}

void om_terminal_leave_box_trace(om_state* st, om_render_out* out, int cols) {
  om_terminal_trace& t = st->terminal.trace;
  const om_render_store& s = st->store;
  if (cols < 3 || s.count > OM_TRACE_ROWS) {
    t.cols = 0;
    return;
  }
  if (t.bytes_cols != cols) om_terminal_make_trace(&t, cols);
  om_render_out_bytes(out, t.bytes, t.bytes_len);  // addresses follow: no carriage return
  t.cols = cols;
  t.before_count = s.count;
  t.before_cursor_row = s.cursor_row;
  t.before_cursor_col = s.cursor_col;
  t.before_changed = 0;
  for (int i = 0; i < s.count; ++i)
    t.before_widths[i] = static_cast<int32_t>(om_resize_drawn_width(st, i));
  t.scrolled = 0;
  t.writes = 0;
}

namespace {

// The decimal digits of v >= 0 at p; past the last of them.
char* om_terminal_put_number(char* p, int v) {
  char room[16];
  char* end = room + sizeof room;
  const char* first = om_render_out_digits(end, static_cast<unsigned long long>(v));
  memcpy(p, first, static_cast<size_t>(end - first));
  return p + (end - first);
}

}  // namespace

void om_terminal_make_trace(om_terminal_trace* t, int cols) {
  char* p = t->bytes;
  auto csi = [&p](int n, char final) {
    *p++ = '\x1b';
    *p++ = '[';
    p = om_terminal_put_number(p, n);
    *p++ = final;
  };
  csi(cols, 'C');  // the right edge, wherever that is
  csi(cols - 2, 'D');
  *p++ = '\x1b';
  *p++ = '7';
  t->bytes_len = static_cast<uint8_t>(p - t->bytes);
  *p = '\r';  // sent after it by a frame that moves from the one before
  t->bytes_cols = cols;
}

om_terminal_question om_terminal_question_then(om_state* st, const om_terminal_size& size) {
  om_terminal& t = st->terminal;
  om_terminal_question q{nullptr, 0, 0, size, false};
  if (!t.trace.due) return q;
  t.trace.due = false;
  // The saved cursor, then back to the cursor; tmux is asked for its screen's size here, after
  // the trace is read.
  char* p = t.trace.question;
  auto put = [&p](const char* text, size_t n) {
    memcpy(p, text, n);
    p += n;
  };
  put("\x1b"
      "8\x1b[6n\x1b[",
      8);
  p = om_terminal_put_number(p, t.report_row);
  put(";", 1);
  p = om_terminal_put_number(p, t.report_col > 0 ? t.report_col : 1);
  put("H", 1);
  q.reports = 1;
  if (om_terminal_screen_lags(st)) {
    static constexpr char corner[] =
        "\x1b"
        "7\x1b[9999;9999H\x1b[6n\x1b"
        "8";
    put(corner, sizeof corner - 1);
    q.reports = 2;
  }
  q.bytes = t.trace.question;
  q.len = static_cast<size_t>(p - t.trace.question);
  return q;
}

om_terminal_size om_terminal_note_trace(om_state* st, const unsigned char* answers, size_t n) {
  // The first cursor report is the saved cursor's; a second is tmux's corner.
  const om_terminal_report report = om_terminal_report_of(answers, n);
  om_terminal_size size = om_terminal_kernel_query(st);
  om_terminal_note_screen(st, report, &size);
  if (report.col == 1) {
    om_terminal_note_saved(st, report, size);
  } else {
    om_terminal_learn_from_saved(st, report, size);
  }
  st->terminal.trace.cols = 0;  // read, and the cursor saved was restored
  return size;
}

size_t om_terminal_answer_length(const unsigned char* bytes, size_t n, bool* report) {
  om_terminal_report one;
  const size_t len = om_terminal_answer_at(bytes, n, &one);
  *report = len > 0 && one.row > 0;
  return len;
}

om_terminal_report om_terminal_report_of(const unsigned char* answers, size_t n) {
  om_terminal_report report;
  int reports = 0;
  for (size_t pos = 0; pos < n;) {
    om_terminal_report one;
    const size_t len = om_terminal_answer_at(answers + pos, n - pos, &one);
    if (len == 0) {
      ++pos;  // not an answer: the key reader sets none such aside
      continue;
    }
    if (one.row > 0 && reports++ == 0) {
      report.row = one.row;
      report.col = one.col;
    } else if (one.row > 0) {
      report.screen_rows = one.row;
      report.screen_cols = one.col;
    } else {
      report.da_first = one.da_first;
      report.da_second = one.da_second;
    }
    pos += len;
  }
  return report;
}

om_terminal_size om_terminal_note_answers(om_state* st, const unsigned char* answers, size_t n) {
  return om_terminal_note_report(st, om_terminal_report_of(answers, n));
}

om_terminal_old om_terminal_old_frame_moved(const om_state* st, const om_terminal_size& size) {
  om_terminal_old old{true, om_resize_rows_above(st, size), -1, 0, 0, 0, 0};
  if (st->terminal.reflow == OM_REFLOW_ALL_FROM_BOTTOM) old.fresh_rows = size.rows;
  if (!st->bounds.bounded) {
    // T5: those above the cursor's row when the terminal said where it is, else at least those
    // the screen's height could not hold.
    const om_terminal& t = st->terminal;
    const bool reported = om_terminal_reported_at(t, size);
    if (reported && t.trace.late) old.rows_above = t.trace.late_rows_above;  // T7
    int above = om_resize_off_top(size, old.rows_above);
    if (reported && old.rows_above > t.report_row - 1) above = old.rows_above - (t.report_row - 1);
    if (reported && t.trace.late) above = t.trace.late_above;
    const om_resize_above cut = om_resize_cut_above(st, size, above);
    old.above = cut.pieces;
    old.above_rows = cut.rows;
    old.above_laid_cols = cut.laid_cols;
  }
  if (st->bounds.bounded) {
    const om_terminal& t = st->terminal;
    old.top = om_resize_cursor_row(st, size) - old.rows_above;
    if (old.top < 0) old.top = 0;
    if (t.trace.late && om_terminal_reported_at(t, size)) old.top = t.trace.late_top;  // T7
  }
  return old;
}

void om_terminal_erase_old_frame(om_render_out* out, const om_terminal_old& old) {
  om_render_out_text(out, "\r");
  om_render_out_up(out, old.rows_above);  // stops at the screen's top row, as the frame's rows did
  if (old.fresh_rows > 0) {
    // Fresh rows pushed in, the old ones out at the bottom: deleted rows would go to the
    // scrollback.
    om_render_out_csi(out, old.fresh_rows, 'L');
    return;
  }
  // The first row alone, then the rest from the row below: "\e[J" at the screen's top-left corner
  // is a clear to tmux, which keeps a copy of the rows in its scrollback. The cursor is saved
  // around the step down, which the bottom row cannot take.
  om_render_out_text(out,
                     "\x1b[0K\x1b"
                     "7\x1b[1B\x1b[J\x1b"
                     "8");
}

void om_terminal_drawn_after_resize(om_state* st, const om_terminal_size& size,
                                    const om_terminal_old& old) {
  if (!st->bounds.bounded) {  // T5
    st->terminal.above = old.above;
    st->terminal.above_cols = size.cols;
    st->terminal.above_rows = old.above_rows;
    st->terminal.above_laid_cols = old.above_laid_cols;
  }
  if (om_terminal_screen_lags(st)) st->terminal.resized_ms = om_clock_ms();
  st->terminal.trace.late = false;
}
