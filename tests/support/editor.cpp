/*
 * Checks that an editor's line buffer is well formed, stopping at a null buffer before reading it.
 */
#include "support/editor.h"

void expect_buffer_valid(om_editor* editor) {
  om_state* st = editor->state;
  ASSERT_NE(st->line.buf, nullptr);
  EXPECT_EQ(st->line.buf[st->line.len], '\0');
  EXPECT_LT(st->line.len, st->line.cap);
  EXPECT_LE(st->line.len, st->line.max_len);
  EXPECT_LE(st->line.cursor, st->line.len);
}
