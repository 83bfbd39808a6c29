// The prompt laid out as the terminal wraps it: escape sequences take no column, a tab goes to the
// next stop, a cluster that does not fit begins the next row, and each row after the first begins
// with the colours set before it.
#include <string.h>

#include "render/layout_walk.h"
#include "text/text.h"

namespace {

// Length of the escape sequence at p (p[0] is ESC), which takes no columns on the terminal.
size_t om_prompt_escape_len(const char* p) {
  auto at = [p](size_t k) { return static_cast<unsigned char>(p[k]); };
  if (at(1) == '[') {  // CSI: parameters, intermediates, one final byte
    size_t k = 2;
    while (at(k) >= 0x30 && at(k) <= 0x3f) ++k;
    while (at(k) >= 0x20 && at(k) <= 0x2f) ++k;
    if (at(k) >= 0x40 && at(k) <= 0x7e) ++k;
    return k;
  }
  if (at(1) == ']') {  // OSC: up to BEL or ESC backslash, or the end of the prompt
    size_t k = 2;
    while (at(k) != '\0') {
      if (at(k) == 0x07) return k + 1;
      if (at(k) == 0x1b && at(k + 1) == '\\') return k + 2;
      ++k;
    }
    return k;
  }
  size_t k = 1;  // any other: intermediates, then one final byte
  while (at(k) >= 0x20 && at(k) <= 0x2f) ++k;
  if (at(k) >= 0x30 && at(k) <= 0x7e) ++k;
  return k;
}

// The end of the text a cluster at i may take: the next ESC, as no cluster reaches over one (a
// joiner cannot swallow it). Found again only once i has reached it.
struct om_prompt_text_end {
  const char* prompt;
  size_t len;
  size_t next_esc = 0;

  size_t at(size_t i) {
    if (next_esc <= i) {
      const void* e = memchr(prompt + i, '\x1b', len - i);
      next_esc = e ? static_cast<size_t>(static_cast<const char*>(e) - prompt) : len;
    }
    return next_esc;
  }
};

// A prompt without tabs that fits the box is one row of its own bytes, the common case: its
// width then, else -1.
int om_prompt_fits(const char* prompt, size_t n, int box_width) {
  if (memchr(prompt, '\t', n)) return -1;
  const int width = om_prompt_width(prompt);
  return width <= box_width ? width : -1;
}

// Whether the escape sequence of n bytes at p sets graphic rendition, and whether it resets it.
bool om_prompt_is_sgr(const char* p, size_t n) {
  return n >= 3 && p[1] == '[' && p[n - 1] == 'm' && strspn(p + 2, "0123456789:;") == n - 3;
}
bool om_prompt_is_sgr_reset(const char* p, size_t n) {
  return (n == 3 && memcmp(p, "\x1b[m", 3) == 0) || (n == 4 && memcmp(p, "\x1b[0m", 4) == 0);
}

// The prompt's rows: a tab is spaces to the next stop, continued on the next row at the edge.
// Each row after the first begins with the graphic renditions set before it, so that a row
// redrawn alone keeps the prompt's colours. With a layout, the rows replace its row 0; returns
// the columns of the last row, or -1 when memory runs out.
int om_prompt_rows(const char* prompt, size_t len, int box_width, om_render_layout* layout) {
  om_layout_text text;
  text.hint = len + 16;
  om_render_row* row = layout ? &layout->rows[0] : nullptr;
  size_t sgr_from = 0;  // graphic renditions from here on are in force at a row break
  int col = 0;
  auto append = [&](const char* bytes, size_t n) { return row ? text.append(row, bytes, n) : 0; };
  auto new_row = [&](size_t at) {
    if (row) {
      row->start_col = row->width = col;
      if (om_layout_reserve(layout, layout->count + 1) != 0) return -1;
      row = &layout->rows[layout->count++];
      *row = om_render_row{nullptr, 0, 0, 0, 0, 0};
      layout->line_row = layout->count - 1;
      text.cap = 0;
      for (size_t k = sgr_from; k < at;) {
        if (prompt[k] != '\x1b') {
          ++k;
          continue;
        }
        const size_t e = om_prompt_escape_len(prompt + k);
        if (om_prompt_is_sgr(prompt + k, e) && append(prompt + k, e) != 0) return -1;
        k += e;
      }
    }
    col = 0;
    return 0;
  };
  om_prompt_text_end text_end{prompt, len};
  size_t i = 0;
  while (i < len) {
    if (prompt[i] == '\x1b') {
      const size_t e = om_prompt_escape_len(prompt + i);
      if (om_prompt_is_sgr_reset(prompt + i, e)) sgr_from = i + e;
      if (append(prompt + i, e) != 0) return -1;
      i += e;
      continue;
    }
    if (prompt[i] == '\t') {
      // Spaces, not the byte: a tab moves over old text without erasing it. One met at the edge
      // counts its stop on the next row.
      if (col >= box_width && new_row(i) != 0) return -1;
      int k = om_layout_tab_stop(col);
      while (k > 0) {
        if (col >= box_width && new_row(i) != 0) return -1;
        const int here = box_width - col < k ? box_width - col : k;
        if (row && text.spaces(row, static_cast<size_t>(here)) != 0) return -1;
        col += here;
        k -= here;
      }
      ++i;
      continue;
    }
    int w = 0;
    const size_t n = om_cluster_len_width(prompt, text_end.at(i), i, &w);
    if (n == 0) break;
    // A cluster of no width stays on a full row, so that a prompt as wide as the box keeps one.
    if (w >= 1 && col > 0 && col + w > box_width && new_row(i) != 0) return -1;
    if (append(prompt + i, n) != 0) return -1;
    col += w;
    i += n;
  }
  if (row) row->start_col = row->width = col;
  return col;
}

}  // namespace

int om_prompt_width(const char* prompt) {
  if (!prompt) return 0;
  size_t len = strlen(prompt);
  om_prompt_text_end text_end{prompt, len};
  int p = 0;
  size_t i = 0;
  while (i < len) {
    if (prompt[i] == '\t') {
      p += om_layout_tab_stop(p);
      ++i;
      continue;
    }
    if (prompt[i] == '\x1b') {
      i += om_prompt_escape_len(prompt + i);
      continue;
    }
    int w = 0;
    size_t n = om_cluster_len_width(prompt, text_end.at(i), i, &w);
    if (n == 0) break;
    p += w;
    i += n;
  }
  return p;
}

int om_prompt_end(const char* prompt, int box_width, bool* as_is) {
  if (as_is) *as_is = true;
  if (!prompt || !*prompt) return 0;
  const size_t n = strlen(prompt);
  const int width = om_prompt_fits(prompt, n, box_width);
  if (width >= 0) return width;
  if (as_is) *as_is = false;
  return om_prompt_rows(prompt, n, box_width, nullptr);
}

int om_prompt_begin(const om_layout_input& in, const char* prompt, om_render_layout* layout) {
  if (om_layout_reserve(layout, 1) != 0) return -1;
  layout->rows[0] = om_render_row{nullptr, 0, 0, 0, in.prompt_width, in.prompt_width};
  layout->count = 1;
  layout->line_row = 0;
  if (prompt && *prompt) {
    const size_t n = strlen(prompt);
    if (in.prompt_as_is) {
      char* text = om_memory_copy(prompt, n);
      if (!text) return -1;
      layout->rows[0].text = text;
      layout->rows[0].text_len = n;
    } else if (om_prompt_rows(prompt, n, in.box_width, layout) < 0) {
      return -1;
    }
  }
  layout->cursor_row = in.cursor == 0 ? layout->line_row : 0;
  layout->cursor_col = in.cursor == 0 ? in.prompt_width : 0;
  return 0;
}
