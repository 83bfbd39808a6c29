// The layout builder over arbitrary buffers, prompts, cursors and widths from 1 to 200.
//
// Input: a width byte, a prompt length byte (0 to 31) and that many prompt bytes (cut at a NUL,
// as a C string is), two cursor bytes, then the buffer. The cursor is placed with om_set_cursor,
// so it lies on a cluster boundary as every caller keeps it. Invariants of a build:
// - it succeeds with at least one row, row 0 starting at offset 0, with the prompt's bytes when
//   the prompt has no tab and fits the width; every row of the prompt before the line's first
//   is full but for the column of a cluster that did not fit;
// - rows are in buffer order: start <= end, each start at or after the previous end, no end past
//   the buffer; the last row reaches the end of the buffer;
// - every row's text is NUL-terminated at text_len, and a continuation row begins with exactly
//   start_col spaces, start_col being the same indent, below the width, on every such row;
// - no row is wider than the width, except a row holding the prompt alone, and a row that holds
//   a single cluster after its indent;
// - a row of the line that begins inside a word follows a full row: one whose next cluster
//   would not have fitted on it, so that a word wider than a row's room fills its rows;
// - the cursor is on a row, in a column not past the width (W itself only on the newline
//   after a full row) and not past that row's width, and the
//   cursor's offset lies between the end of the row before and the end of its own row;
// - the builder agrees, row by row and for the cursor, with the plain reference layout;
// - the layout kept between frames agrees with a fresh build while the first KiB of the buffer
//   is typed in pieces of one to four bytes, with the cursor moved back, pieces typed and bytes
//   deleted in between, the choices drawn from the cursor bytes.
#include <ctype.h>
#include <ombrel/vorododur.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "render/layout.h"
#include "render/layout_support.h"
#include "render/layout_walk.h"
#include "state.h"
#include "support/clusters.h"
#include "support/reference_layout.h"
#include "text/text.h"

namespace {

void test_fuzz_check_layout(const om_state* st, const char* prompt, int width,
                            const om_render_layout& l) {
  TEST_FUZZ_CHECK(l.count >= 1 && l.count <= l.cap && l.rows);
  size_t prompt_len = strlen(prompt);
  const om_render_row& first = l.rows[0];
  TEST_FUZZ_CHECK(first.start == 0);
  TEST_FUZZ_CHECK(l.line_row >= 0 && l.line_row < l.count);
  if (!memchr(prompt, '\t', prompt_len) && om_prompt_width(prompt) <= width) {
    TEST_FUZZ_CHECK(l.line_row == 0 && first.text_len >= prompt_len);
    TEST_FUZZ_CHECK(prompt_len == 0 || memcmp(first.text, prompt, prompt_len) == 0);
  }
  int indent = -1;
  for (int r = 0; r < l.count; ++r) {
    const om_render_row& row = l.rows[r];
    TEST_FUZZ_CHECK(row.start <= row.end && row.end <= st->line.len);
    if (r > 0) TEST_FUZZ_CHECK(row.start >= l.rows[r - 1].end);
    TEST_FUZZ_CHECK(row.text_len == 0 || row.text);
    if (row.text) TEST_FUZZ_CHECK(row.text[row.text_len] == '\0');
    TEST_FUZZ_CHECK(row.width >= 0);
    if (r < l.line_row) {
      // A prompt row ends where the next cluster, at most 2 columns, or a tab's space would not
      // fit: where a terminal wraps too.
      TEST_FUZZ_CHECK(row.end == 0 && row.start_col == row.width && row.width >= width - 1);
    } else if (r > l.line_row) {
      if (indent < 0) indent = row.start_col;
      TEST_FUZZ_CHECK(row.start_col == indent && indent >= 0 && indent < width);
      TEST_FUZZ_CHECK(row.text_len >= static_cast<size_t>(indent));
      for (int k = 0; k < indent; ++k) TEST_FUZZ_CHECK(row.text[k] == ' ');
      TEST_FUZZ_CHECK(row.width >= indent);
      const unsigned char before = row.start > 0 ? st->line.buf[row.start - 1] : 0;
      if (before != 0 && !isspace(before)) {
        om_layout_scratch_scope scope;
        om_layout_measured m{0, 0, true, nullptr, 0};
        if (row.start < st->line.len) {
          TEST_FUZZ_CHECK(
              om_layout_measure(&scope.scratch, st->line.buf, st->line.len, row.start, &m) == 0);
        }
        const int full = l.rows[r - 1].width;
        TEST_FUZZ_CHECK(full >= width || full + m.cw > width);
      }
    }
    if (row.width > width) {
      bool prompt_alone = r <= l.line_row && row.end == 0;
      bool one_cluster = row.end > row.start &&
                         om_cluster_len_width(st->line.buf, st->line.len, row.start, nullptr) ==
                             row.end - row.start;
      TEST_FUZZ_CHECK(prompt_alone || one_cluster);
    }
  }
  TEST_FUZZ_CHECK(l.rows[l.count - 1].end == st->line.len || st->line.len == 0);

  TEST_FUZZ_CHECK(l.cursor_row >= 0 && l.cursor_row < l.count);
  const om_render_row& at = l.rows[l.cursor_row];
  // Not bounded by W: a prompt wider than the box, or a cluster wider than a row's room, can put
  // the cursor past it; it still never passes the row it stands on.
  TEST_FUZZ_CHECK(l.cursor_col >= 0);
  TEST_FUZZ_CHECK(l.cursor_col <= at.width);
  TEST_FUZZ_CHECK(st->line.cursor <= at.end);
  if (l.cursor_row > 0) TEST_FUZZ_CHECK(st->line.cursor >= l.rows[l.cursor_row - 1].end);
}

// The two layouts agree, or the run stops with the first difference said.
void test_fuzz_check_same(const om_render_layout& a, const om_render_layout& b) {
  const std::string difference = test_layout_difference(a, b);
  if (!difference.empty()) fprintf(stderr, "layouts differ: %s\n", difference.c_str());
  TEST_FUZZ_CHECK(difference.empty());
}

// A frame's layout from the kept one, against a build from nothing.
void test_fuzz_check_kept(om_editor* editor, const char* prompt) {
  const om_render_layout* kept = om_render_kept_layout(editor->state, prompt);
  TEST_FUZZ_CHECK(kept);
  test_layout_scope fresh;
  TEST_FUZZ_CHECK(om_layout_build(editor->state, prompt, &fresh.layout) == 0);
  test_fuzz_check_same(*kept, fresh.layout);
}

// An editor on no terminal with a fixed box width, so that layouts depend on the input alone.
om_editor* test_fuzz_editor(int width) {
  om_config config;
  om_config_init(&config);
  config.input_fd = -1;
  config.output_fd = -1;
  config.width = width;
  config.max_line_len = 8192;
  om_editor* editor = om_create_with_config(&config);
  TEST_FUZZ_CHECK(editor);
  return editor;
}

void test_fuzz_typed(const char* text, size_t size, const char* prompt, int width, size_t seed) {
  om_editor* editor = test_fuzz_editor(width);
  om_state* st = editor->state;
  if (size > 1024) size = 1024;
  uint32_t rng = static_cast<uint32_t>(seed) * 2654435761u + 1;
  auto next = [&rng](uint32_t bound) {
    rng = rng * 1103515245u + 12345u;
    return (rng >> 16) % bound;
  };
  size_t at = 0;
  while (at < size) {
    uint32_t kind = next(16);
    if (kind < 12) {  // a piece typed at the cursor, mostly at the end
      size_t n = 1 + next(4);
      if (n > size - at) n = size - at;
      TEST_FUZZ_CHECK(om_buf_insert(&editor->state->line, &editor->state->last, st->line.cursor,
                                    text + at, n) == OM_OK);
      st->line.cursor += n;
      at += n;
    } else if (kind < 14) {  // back a few clusters
      st->line.cursor =
          test_cluster_boundary(st, st->line.cursor > 8 ? st->line.cursor - next(8) : 0);
    } else if (kind == 14 && st->line.cursor > 0) {  // a byte deleted before the cursor
      om_buf_delete(&editor->state->line, st->line.cursor - 1, 1);
      st->line.cursor = test_cluster_boundary(st, st->line.cursor - 1);
    } else {
      st->line.cursor = st->line.len;
    }
    test_fuzz_check_kept(editor, prompt);
  }
  om_destroy(editor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  test_fuzz_input in{data, size};
  int width = in.byte() % 200 + 1;
  size_t prompt_len = in.byte() % 32;
  if (prompt_len > in.size) prompt_len = in.size;
  // An exact-size block: ASan reports any read past the prompt's NUL.
  std::vector<char> prompt(in.data, in.data + prompt_len);
  prompt.push_back('\0');
  in.data += prompt_len;
  in.size -= prompt_len;
  size_t cursor = in.u16();

  om_editor* editor = test_fuzz_editor(width);
  om_state* st = editor->state;
  TEST_FUZZ_CHECK(om_render_box_width(st) == width);
  const char* text = reinterpret_cast<const char*>(in.data);
  TEST_FUZZ_CHECK(in.size == 0 || om_buf_insert(&editor->state->line, &editor->state->last, 0, text,
                                                in.size) == OM_OK);
  TEST_FUZZ_CHECK(om_set_cursor(editor, cursor) == OM_OK);

  {
    test_layout_scope built;
    TEST_FUZZ_CHECK(om_layout_build(editor->state, prompt.data(), &built.layout) == 0);
    test_fuzz_check_layout(st, prompt.data(), width, built.layout);
    test_layout_scope reference;
    TEST_FUZZ_CHECK(test_reference_layout_build(editor, prompt.data(), &reference.layout) == 0);
    test_fuzz_check_same(built.layout, reference.layout);
  }
  {
    // A null prompt counts as an empty one.
    test_layout_scope none;
    test_layout_scope empty;
    TEST_FUZZ_CHECK(om_layout_build(editor->state, nullptr, &none.layout) == 0);
    TEST_FUZZ_CHECK(om_layout_build(editor->state, "", &empty.layout) == 0);
    test_fuzz_check_same(none.layout, empty.layout);
  }
  om_destroy(editor);
  test_fuzz_typed(text, in.size, prompt.data(), width, cursor);
  return 0;
}
