// The kept layout of frames against a fresh build, over edits of every kind a line goes through.
#include <gtest/gtest.h>
#include <ombrel/vorododur.h>
#include <string.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "render/layout.h"
#include "render/layout_support.h"
#include "support/clusters.h"
#include "support/editor.h"
#include "support/reference_layout.h"
#include "text/text.h"

namespace {

// The kept layout of the frame against one built from nothing; false once they differ or the
// kept one is missing, so that a loop stops at the first case it reports.
[[nodiscard]] bool expect_kept_equals_fresh(test_editor& ed, const char* prompt) {
  const om_render_layout* got = om_render_kept_layout(ed, prompt);
  EXPECT_NE(got, nullptr);
  if (!got) return false;
  test_layout_scope want;
  EXPECT_EQ(om_layout_build(ed, prompt, &want.layout), 0);
  const std::string difference = test_layout_difference(*got, want.layout);
  EXPECT_EQ(difference, "");
  return difference.empty();
}

// After each edit the frame's layout must be the one built from nothing: typing at the end and in
// the middle, deleting, moving the cursor, replacing the line, changing the width or the prompt.
TEST(KeptLayout, SameAsAFreshBuildAfterEveryEdit) {
  const char* prompts[] = {"> ", "", "\u4e00> ", "a prompt wider than a narrow box: ",
                           "\x1b[1m\u4e00\u4e8c\u4e09\x1b[0m\tpath/to/a/dir\t> "};
  std::mt19937 rng(777);
  for (int session = 0; session < 120; ++session) {
    test_editor ed(1 << 20);
    int width =
        session % 4 == 0 ? 1 + static_cast<int>(rng() % 12) : 8 + static_cast<int>(rng() % 80);
    ASSERT_EQ(om_set_screen_width(ed, width), OM_OK);
    const char* prompt = prompts[rng() % std::size(prompts)];
    std::string before;
    for (int step = 0; step < 150; ++step) {
      om_state* st = ed.editor->state;
      before = test_escaped(std::string_view(st->line.buf, st->line.len)) + " cursor " +
               std::to_string(st->line.cursor);
      unsigned kind = rng() % 16;
      if (kind < 7) {  // typing, mostly at the end
        const char* piece = test_layout_pieces[rng() % std::size(test_layout_pieces)];
        size_t at = kind < 5 ? st->line.len : test_cluster_boundary(st, rng() % (st->line.len + 1));
        ASSERT_EQ(om_buf_insert(&ed->line, &ed->last, at, piece, strlen(piece)), OM_OK);
        st->line.cursor = at + strlen(piece);
      } else if (kind < 9 && st->line.len > 0) {  // deleting a few bytes, then a valid cursor
        size_t at = rng() % st->line.len;
        size_t n = 1 + rng() % 6;
        if (n > st->line.len - at) n = st->line.len - at;
        om_buf_delete(&ed->line, at, n);
        st->line.cursor = test_cluster_boundary(st, at);
      } else if (kind < 12) {  // the cursor alone
        st->line.cursor = test_cluster_boundary(st, rng() % (st->line.len + 1));
      } else if (kind == 12) {  // a whole new line, as from history
        std::string line;
        for (int k = static_cast<int>(rng() % 30); k > 0; --k)
          line += test_layout_pieces[rng() % std::size(test_layout_pieces)];
        ASSERT_EQ(om_buf_set(&ed->line, &ed->last, line.c_str()), OM_OK);
      } else if (kind == 13) {
        ASSERT_EQ(om_set_screen_width(ed, 1 + static_cast<int>(rng() % 90)), OM_OK);
      } else if (kind == 14) {
        prompt = prompts[rng() % std::size(prompts)];
      }  // 15: nothing changed
      SCOPED_TRACE("session " + std::to_string(session) + " step " + std::to_string(step) +
                   " width " + std::to_string(om_render_box_width(st)) + "\nbefore: " + before +
                   "\nafter:  " + test_escaped(std::string_view(st->line.buf, st->line.len)) +
                   " cursor " + std::to_string(st->line.cursor));
      if (!expect_kept_equals_fresh(ed, prompt)) return;  // one reported case is enough
    }
  }
}

// Short lines typed a code point a key at every narrow width: runs of spaces meet the edge of a
// row, where the first space of a run is weighed on the row before and wraps, and wide,
// combining and modified clusters follow them.
TEST(KeptLayout, KeysAfterRunsOfSpacesAtEveryEdge) {
  const char* const texts[] = {
      "abcd  xyz  uvw a  b",
      "\u4e00\u4e8c  e\u0301e\u0301   \U0001F44D\U0001F3FD x \u2728\ufe0f  \u4e00",
      // A space that a joiner or a mark joins: the word after it begins inside its cluster.
      "\u4e00 \u200d\u6587\u4e00 a \u0301\u0301b  \u200d\u200d\u4e00 \u4e00\u200d \u6587",
  };
  for (const char* text : texts) {
    for (const char* prompt : {"", "> "}) {
      for (int width = 1; width <= 12; ++width) {
        test_editor ed(1 << 12);
        ASSERT_EQ(om_set_screen_width(ed, width), OM_OK);
        om_state* st = ed.editor->state;
        const size_t len = strlen(text);
        for (size_t i = 0; i < len;) {
          size_t n = 1;
          while (i + n < len && (static_cast<unsigned char>(text[i + n]) & 0xc0) == 0x80) ++n;
          ASSERT_EQ(om_buf_insert(&ed->line, &ed->last, st->line.len, text + i, n), OM_OK);
          i += n;
          SCOPED_TRACE("width " + std::to_string(width) + " prompt '" + prompt + "' typed " +
                       test_escaped(std::string_view(st->line.buf, st->line.len)));
          // At the end, then home and back: a frame for the cursor alone restarts at its row.
          for (size_t cursor : {st->line.len, size_t{0}, st->line.len}) {
            st->line.cursor = cursor;
            if (!expect_kept_equals_fresh(ed, prompt)) return;
          }
        }
      }
    }
  }
}

// Words of every script, as a mixed line is typed: wide, composed and decomposed, emoji with a
// selector, a modifier or a joiner, a mark of four bytes, single and double spaces. Each code point
// comes as a key of its own, so a mark or a selector lands on the cluster before it.
std::string test_mixed_words() {
  const char* const words[] = {"\u6f22\u5b57",
                               "caf\u00e9",
                               "cafe\u0301",
                               "\U0001F44D\U0001F3FD",
                               "\u2728\ufe0f",
                               "\U0001F468\u200d\U0001F469",
                               "na\u0303o\u0301",
                               "\ud55c\uae00abc",
                               "x",
                               "\U0001F680\U0001F680\U0001F680",
                               "\u8449\U000E0100x"};  // a selector of four bytes
  std::string s;
  for (int i = 0; s.size() < 3000; ++i) {
    s += words[(i * 7 + i / 10) % std::size(words)];
    s += i % 9 == 8 ? "  " : " ";
  }
  return s;
}

// A long line typed key by key, then edited in its middle, the way the keys of a session come.
TEST(KeptLayout, LongLinesTypedAndEditedInTheMiddle) {
  struct line_case {
    std::string text;
    int width;
    bool bytes;  // a byte a key, so a sequence stays broken until its last byte comes
  };
  const line_case cases[] = {
      {std::string(3000, 'q'), 80, false},
      {[] {
         std::string s;
         for (int i = 0; s.size() < 3000; ++i)
           s += "word" + std::to_string(i % 97) + (i % 7 ? " " : "  ");
         return s;
       }(),
       80, false},
      {test_mixed_words(), 80, false},
      {test_mixed_words(), 9, true},  // a wide cluster or a word meets the edge of almost every row
  };
  for (const line_case& c : cases) {
    const std::string& text = c.text;
    SCOPED_TRACE("width " + std::to_string(c.width) + ": " + text.substr(0, 40));
    test_editor ed(1 << 20);
    ASSERT_EQ(om_set_screen_width(ed, c.width), OM_OK);
    om_state* st = ed.editor->state;
    // One code point a key: a byte, and the bytes that follow it while they continue it.
    for (size_t i = 0; i < text.size();) {
      size_t n = 1;
      while (!c.bytes && i + n < text.size() &&
             (static_cast<unsigned char>(text[i + n]) & 0xc0) == 0x80) {
        ++n;
      }
      ASSERT_EQ(om_buf_insert(&ed->line, &ed->last, st->line.len, &text[i], n), OM_OK);
      i += n;
      st->line.cursor = st->line.len;
      if (!expect_kept_equals_fresh(ed, "> ")) return;
    }
    for (int k = 0; k < 200; ++k) {
      st->line.cursor = test_cluster_boundary(st, st->line.cursor - 1);
      if (!expect_kept_equals_fresh(ed, "> ")) return;
    }
    for (int k = 0; k < 200; ++k) {
      const char* piece = k % 5 == 4 ? " " : "m";
      ASSERT_EQ(om_buf_insert(&ed->line, &ed->last, st->line.cursor, piece, 1), OM_OK);
      st->line.cursor += 1;
      if (!expect_kept_equals_fresh(ed, "> ")) return;
    }
    for (int k = 0; k < 100; ++k) {
      om_buf_delete(&ed->line, st->line.cursor - 1, 1);
      st->line.cursor -= 1;
      if (!expect_kept_equals_fresh(ed, "> ")) return;
    }
  }
}

// A word longer than a row, typed a code point a key: each frame is the fresh layout, and every row
// but the last stays as the frame before left it, so a key changes the row it lands on alone.
TEST(KeptLayout, LongWordTypedKeyByKeyKeepsItsRows) {
  struct word_case {
    const char* name;
    const char* before;     // typed first, in one key
    const char* pieces[2];  // the keys, in turn
    int width;
  };
  const word_case cases[] = {
      {"letters", "", {"x", "x"}, 80},
      {"letters after a newline", "ab cd\n", {"x", "x"}, 80},
      {"wide clusters", "", {"\u4e00", "\u4e00"}, 21},
      {"letters and their marks, a code point a key", "", {"e", "\u0301"}, 13},
  };
  for (const word_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(1 << 16);
    ASSERT_EQ(om_set_screen_width(ed, c.width), OM_OK);
    ASSERT_EQ(om_buf_set(&ed->line, &ed->last, c.before), OM_OK);
    std::vector<std::string> rows_before;
    size_t stay = 0;  // rows of the frame before above its last row of text
    for (int key = 0; key < 6 * c.width; ++key) {
      const char* piece = c.pieces[key % 2];
      ASSERT_EQ(om_buf_type(&ed->line, &ed->last, piece, strlen(piece)), OM_OK);
      SCOPED_TRACE("key " + std::to_string(key));
      if (!expect_kept_equals_fresh(ed, "c> ")) return;
      const om_render_layout* got = om_render_kept_layout(ed, "c> ");
      std::vector<std::string> rows;
      for (int r = 0; r < got->count; ++r) {
        const om_render_row& row = got->rows[r];
        rows.push_back(std::string(row.text, row.text_len) + " " + std::to_string(row.start) + "-" +
                       std::to_string(row.end));
      }
      // The last row of text may grow, or a new row begin after it; the rows above it stay.
      ASSERT_GE(rows.size(), stay);
      for (size_t r = 0; r < stay; ++r) ASSERT_EQ(rows[r], rows_before[r]);
      rows_before = rows;
      stay = static_cast<size_t>(got->count - 1);
      if (stay > 0 && got->rows[stay].start == got->rows[stay].end) --stay;  // the cursor's row
    }
  }
}

// Text inserted at the start, the cursor before it: rows of the old line begin at offset 0 after a
// prompt of several rows, and those rows must not be taken for the line's.
TEST(KeptLayout, InsertBeforeTheLineUnderAWidePrompt) {
  const char* prompt = "0123456789ab> ";
  for (const char* inserted : {"X\n", "XY ", "\n\n"}) {
    SCOPED_TRACE(test_escaped(inserted));
    test_editor ed(1 << 16);
    ASSERT_EQ(om_set_screen_width(ed, 10), OM_OK);
    ASSERT_EQ(om_buf_set(&ed->line, &ed->last, "abc def ghi"), OM_OK);
    ASSERT_NE(om_render_kept_layout(ed, prompt), nullptr);
    ASSERT_EQ(om_buf_insert(&ed->line, &ed->last, 0, inserted, strlen(inserted)), OM_OK);
    ed->line.cursor = 0;
    static_cast<void>(expect_kept_equals_fresh(ed, prompt));  // each insertion is a case of its own
  }
}

}  // namespace
