// The built-in editing commands, one switch for normal editing and one while a search runs. They
// edit the line and the search; they read nothing, since a key arrives whole.
#include "history/history.h"
#include "input/input.h"
#include "render/render.h"
#include "text/text.h"

namespace {

// Turns one decoded key into an edit of the line or a step of the search, and returns an
// OM_COMMAND_ code that tells the caller whether to go on. The switch is picked anew for each key
// from record->searching, so Ctrl-R in normal editing hands the following keys to the search until
// a cancel or accept releases the record. Positions are byte offsets, and single steps are
// measured in whole clusters so that a character is not split.
constexpr int32_t OM_CTRL_A = 1;
constexpr int32_t OM_CTRL_B = 2;
constexpr int32_t OM_CTRL_C = 3;
constexpr int32_t OM_CTRL_D = 4;
constexpr int32_t OM_CTRL_E = 5;
constexpr int32_t OM_CTRL_F = 6;
constexpr int32_t OM_CTRL_G = 7;
constexpr int32_t OM_CTRL_H = 8;
constexpr int32_t OM_CTRL_J = 10;
constexpr int32_t OM_CTRL_K = 11;
constexpr int32_t OM_ENTER = 13;
constexpr int32_t OM_CTRL_R = 18;
constexpr int32_t OM_CTRL_U = 21;
constexpr int32_t OM_CTRL_W = 23;
constexpr int32_t OM_ESCAPE = 27;
constexpr int32_t OM_BACKSPACE = 127;

// Tab, other control bytes and 127 fall outside, so without a command of their own they insert
// nothing.
bool om_command_is_text(int32_t key) {
  return (key >= 32 && key <= 126) || (key >= 128 && key <= 255);
}

size_t om_command_cluster_at(const om_state* st) {
  return om_cluster_len_width(st->line.buf, st->line.len, st->line.cursor, nullptr);
}

void om_command_insert(om_state* st, const char* bytes, size_t n) {
  // A refused insertion leaves its message and the line as it was; editing goes on.
  (void)om_buf_type(&st->line, &st->last, bytes, n);
}

om_readline_ending om_command_normal(om_state* st, om_history_search* record, const char* prompt,
                                     const om_key& key) {
  switch (key.code) {
  case OM_CTRL_A:
  case OM_KEY_HOME:
    om_buf_move(&st->line, 0);
    return om_readline_ending::none;
  case OM_CTRL_B:
  case OM_KEY_LEFT:
    if (st->line.cursor > 0)
      om_buf_move(&st->line, st->line.cursor - om_cluster_prev_len(st->line.buf, st->line.cursor));
    return om_readline_ending::none;
  case OM_CTRL_C:
    return om_readline_ending::interrupt;
  case OM_CTRL_D:
    if (st->line.cursor < st->line.len) {
      om_buf_delete(&st->line, st->line.cursor, om_command_cluster_at(st));
    } else if (st->line.len == 0) {
      return om_readline_ending::eof;
    }
    return om_readline_ending::none;
  case OM_KEY_DELETE:  // never end of input, unlike Ctrl-D
    if (st->line.cursor < st->line.len)
      om_buf_delete(&st->line, st->line.cursor, om_command_cluster_at(st));
    return om_readline_ending::none;
  case OM_CTRL_E:
  case OM_KEY_END:
    om_buf_move(&st->line, st->line.len);
    return om_readline_ending::none;
  case OM_CTRL_F:
  case OM_KEY_RIGHT:
    if (st->line.cursor < st->line.len)
      om_buf_move(&st->line, st->line.cursor + om_command_cluster_at(st));
    return om_readline_ending::none;
  case OM_CTRL_H:
  case OM_BACKSPACE:
    if (st->line.cursor > 0) {
      size_t n = om_cluster_prev_len(st->line.buf, st->line.cursor);
      om_buf_delete(&st->line, st->line.cursor - n, n);
      om_buf_move(&st->line, st->line.cursor - n);
    }
    return om_readline_ending::none;
  case OM_CTRL_J:
    om_command_insert(st, "\n", 1);
    return om_readline_ending::none;
  case OM_CTRL_K:
    om_buf_delete(&st->line, st->line.cursor, st->line.len - st->line.cursor);
    return om_readline_ending::none;
  case OM_ENTER:
    return om_readline_ending::accept;
  case OM_CTRL_R:
    if (om_history_search_start(&st->history, &st->line, &st->last, record) != OM_OK)
      return om_readline_ending::error;
    return om_readline_ending::none;
  case OM_CTRL_U:
    om_buf_delete(&st->line, 0, st->line.cursor);
    om_buf_move(&st->line, 0);
    return om_readline_ending::none;
  case OM_CTRL_W:
    if (st->line.cursor > 0) {
      size_t w = om_word_backward(st->line.buf, st->line.cursor);
      om_buf_delete(&st->line, w, st->line.cursor - w);
      om_buf_move(&st->line, w);
    }
    return om_readline_ending::none;
  case OM_KEY_UP:
  case OM_KEY_DOWN: {
    // Rows of a multi-row line come first; then the history. Up leaves the line being typed only
    // from the end of its text, and a recalled entry from its first row, so that an entry of
    // several rows can be passed; Down goes on only while browsing.
    const bool up = key.code == OM_KEY_UP;
    const size_t target = om_render_move_vertical(st, prompt, up ? -1 : 1);
    const bool recalled = st->history.index >= 0 && st->history.index < st->history.len;
    if (target != st->line.cursor) {
      om_buf_move(&st->line, target);
    } else if (up ? st->line.cursor == st->line.len || recalled : st->history.index != -1) {
      om_history_nav(&st->history, &st->line, &st->last, up ? -1 : 1);
    }
    return om_readline_ending::none;
  }
  case OM_KEY_WORD_LEFT:
    om_buf_move(&st->line, om_word_backward(st->line.buf, st->line.cursor));
    return om_readline_ending::none;
  case OM_KEY_WORD_RIGHT:
    om_buf_move(&st->line, om_word_forward(st->line.buf, st->line.len, st->line.cursor));
    return om_readline_ending::none;
  default:
    break;
  }
  if (om_command_is_text(key.code)) {
    om_command_insert(st, reinterpret_cast<const char*>(key.bytes), key.len);
  }
  return om_readline_ending::none;  // every other key acts only through a binding
}

om_readline_ending om_command_search(om_state* st, om_history_search* record, const om_key& key) {
  switch (key.code) {
  case OM_CTRL_C:
    return om_readline_ending::interrupt;
  case OM_CTRL_G:
  case OM_ESCAPE:
    if (om_history_search_cancel(&st->line, &st->last, record) != OM_OK)
      return om_readline_ending::error;
    return om_readline_ending::none;
  case OM_CTRL_H:
  case OM_BACKSPACE:
    om_history_search_backspace(record);
    if (om_history_search_refresh(&st->history, &st->line, &st->last, record, false) != OM_OK)
      return om_readline_ending::error;
    return om_readline_ending::none;
  case OM_ENTER:
    om_history_search_release(record);  // the line keeps the match
    return om_readline_ending::accept;
  case OM_CTRL_R:
    if (om_history_search_refresh(&st->history, &st->line, &st->last, record, true) != OM_OK)
      return om_readline_ending::error;
    return om_readline_ending::none;
  case OM_CTRL_U:
    om_history_search_clear_pattern(record);
    if (om_history_search_refresh(&st->history, &st->line, &st->last, record, false) != OM_OK)
      return om_readline_ending::error;
    return om_readline_ending::none;
  default:
    break;
  }
  if (!om_command_is_text(key.code)) return om_readline_ending::none;
  if (record->pattern_len + key.len > st->line.max_len) {
    // The character is dropped as an over-long line would drop it; the search goes on.
    om_store_error(st, "line exceeds configured maximum length");
    return om_readline_ending::none;
  }
  if (om_history_search_append(record, &st->last, reinterpret_cast<const char*>(key.bytes),
                               key.len) != OM_OK ||
      om_history_search_refresh(&st->history, &st->line, &st->last, record, false) != OM_OK) {
    return om_readline_ending::error;
  }
  return om_readline_ending::none;
}

}  // namespace

om_readline_ending om_command_run(om_state* st, om_history_search* record, const char* prompt,
                                  const om_key& key) {
  if (record->searching) return om_command_search(st, record, key);
  return om_command_normal(st, record, prompt, key);
}
