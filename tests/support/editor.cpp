#include "support/editor.h"

void expect_buffer_valid(om_editor* editor) {
  om_state* st = editor->state;
  ASSERT_NE(st->buf, nullptr);
  EXPECT_EQ(st->buf[st->len], '\0');
  EXPECT_LT(st->len, st->cap);
  EXPECT_LE(st->len, st->max_line_len);
  EXPECT_EQ(st->cap % 256, 0u);
  EXPECT_EQ((st->cap / 256) & (st->cap / 256 - 1), 0u) << "capacity " << st->cap;
  EXPECT_LE(st->cursor, st->len);
}
