/*
 * Feeds output bytes to a libvterm terminal and reads back what it shows. The screen cells and
 * cursor are queried on demand, while title, bells and scrolled-off rows are gathered by callbacks
 * during feed. Scrollback and visible rows go through the same cell-to-text conversion, so they
 * compare alike.
 */
#include "support/screen.h"

#include <vterm.h>

#include "support/utf8.h"

namespace {

int test_screen_settermprop(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<test_screen*>(user);
  if (prop == VTERM_PROP_TITLE && val->string) self->title = val->string;
  return 1;
}

int test_screen_bell(void* user) {
  ++static_cast<test_screen*>(user)->bells;
  return 1;
}

// Cells as text, trailing blanks removed.
std::string test_screen_cells_text(int cols, const VTermScreenCell* cells) {
  std::string out;
  // Length of the text up to the last non-blank cell. Cells a, blank, b, blank give "a b " with
  // keep 3, so the inner blank stays.
  size_t keep = 0;
  for (int c = 0; c < cols;) {
    const VTermScreenCell& cell = cells[c];
    if (cell.chars[0] == 0 || (cell.chars[0] == ' ' && cell.chars[1] == 0)) {
      out += ' ';  // a written space looks like a blank cell
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        out += test_utf8(cell.chars[i]);
      }
      keep = out.size();
    }
    // A wide character covers two columns, and the second must add no text. A width of 0 still
    // advances, so the loop ends.
    c += cell.width > 0 ? cell.width : 1;
  }
  out.resize(keep);
  return out;
}

int test_screen_pushline(int cols, const VTermScreenCell* cells, void* user) {
  static_cast<test_screen*>(user)->scrollback.push_back(test_screen_cells_text(cols, cells));
  return 1;
}

VTermScreenCallbacks test_screen_make_callbacks() {
  VTermScreenCallbacks cb{};
  cb.settermprop = test_screen_settermprop;
  cb.bell = test_screen_bell;
  cb.sb_pushline = test_screen_pushline;
  return cb;
}

// libvterm keeps the pointer to this table, so it has to outlive the screens.
const VTermScreenCallbacks test_screen_callbacks = test_screen_make_callbacks();

}  // namespace

test_screen::test_screen(int c, int r) : cols(c), rows(r) {
  vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  screen = vterm_obtain_screen(vt);
  // The callbacks get this object's address, so it must stay where it is.
  vterm_screen_set_callbacks(screen, &test_screen_callbacks, this);
  vterm_screen_reset(screen, 1);
}

test_screen::~test_screen() {
  // Frees the screen too, as it belongs to vt.
  vterm_free(vt);
}

void test_screen::feed(std::string_view bytes) {
  // The parser keeps its state in vt, so an escape sequence may be split between calls.
  vterm_input_write(vt, bytes.data(), bytes.size());
}

std::string test_screen::row(int r) const {
  std::vector<VTermScreenCell> cells(static_cast<size_t>(cols));
  for (int c = 0; c < cols; ++c) vterm_screen_get_cell(screen, VTermPos{r, c}, &cells[c]);
  return test_screen_cells_text(cols, cells.data());
}

int test_screen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.row;
}

int test_screen::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.col;
}

std::string test_screen::dump() const {
  std::string out;
  for (int r = 0; r < rows; ++r) out += "|" + row(r) + "|\n";
  out += "cursor " + std::to_string(cursor_row()) + "," + std::to_string(cursor_col()) + "\n";
  return out;
}
