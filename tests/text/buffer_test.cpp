/*
 * Tests the line buffer at two levels: the om_buf primitives, called directly on the editor's
 * line, and the public calls such as om_insert and om_set_buffer. The table tests make a fresh
 * editor for each case, so no case sees another's text, while the random test keeps one editor
 * through all its rounds and compares each text with the one before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "support/editor.h"
#include "text/text.h"

namespace {

TEST(Buffer, InsertIsAllOrNothing) {
  struct Case {
    const char* start;
    size_t pos;
    const char* text;
    int32_t want;
    const char* after;
  };
  const Case cases[] = {
      {"ab", 1, "X", OM_OK, "aXb"},
      {"ab", 0, "X", OM_OK, "Xab"},
      {"ab", 9, "X", OM_OK, "abX"},           // past the end appends
      {"ab", 1, "", OM_OK, "ab"},             // nothing to insert
      {"ab", 2, "XY", OM_OK, "abXY"},         // exactly the maximum
      {"ab", 0, "XYZ", OM_ERR_FAILED, "ab"},  // over the maximum: the text stays as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    test_editor ed(/*max_line_len=*/4, c.start);
    // Setting the start text leaves the cursor at 2, so an insert at 0 or 1 would show up a
    // primitive that shifts it.
    size_t cursor = om_cursor(ed);
    EXPECT_EQ(om_buf_insert(&ed->line, &ed->last, c.pos, c.text, strlen(c.text)), c.want);
    EXPECT_STREQ(om_buffer(ed), c.after);
    EXPECT_EQ(om_cursor(ed), cursor);  // the primitive never moves the cursor
    expect_buffer_valid(ed);
  }
}

TEST(Buffer, DeleteIsCutToTheText) {
  struct Case {
    size_t pos, count;
    const char* after;
  };
  // A count past the end is cut, so {3, 99} removes only "de"; a position at or past the end
  // removes nothing.
  const Case cases[] = {
      {1, 2, "ade"}, {3, 99, "abc"}, {0, 5, ""}, {5, 1, "abcde"}, {9, 1, "abcde"}, {2, 0, "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    test_editor ed(4096, "abcde");
    ASSERT_EQ(om_set_cursor(ed, 0), OM_OK);  // callers move the cursor; keep it valid here
    om_buf_delete(&ed->line, c.pos, c.count);
    EXPECT_STREQ(om_buffer(ed), c.after);
    EXPECT_EQ(ed->line.len, strlen(c.after));
    expect_buffer_valid(ed);
  }
}

TEST(Buffer, GrowsByDoublingFrom256AndNeverShrinks) {
  test_editor ed(100000);
  EXPECT_EQ(ed->line.cap, 256u);
  std::string text(255, 'a');
  ASSERT_EQ(om_set_buffer(ed, text.c_str()), OM_OK);
  EXPECT_EQ(ed->line.cap, 256u);  // 255 bytes and the NUL fit
  // The 256th byte and its NUL need 257 bytes, one more than the capacity.
  ASSERT_EQ(om_insert(ed, "b"), OM_OK);
  EXPECT_EQ(ed->line.cap, 512u);
  // 256 + 3000 bytes and the NUL need 3257, so the capacity doubles from 512 through 1024 and 2048
  // to 4096.
  std::string big(3000, 'c');
  ASSERT_EQ(om_insert(ed, big.c_str()), OM_OK);
  EXPECT_EQ(ed->line.cap, 4096u);
  ASSERT_EQ(om_set_buffer(ed, ""), OM_OK);
  EXPECT_EQ(ed->line.cap, 4096u);
  expect_buffer_valid(ed);
}

TEST(Buffer, MaximumLengthIsEnforcedWithItsMessage) {
  test_editor ed;  // the default maximum, 4096
  std::string full(4096, 'x');
  EXPECT_EQ(om_set_buffer(ed, full.c_str()), OM_OK);
  EXPECT_EQ(ed->line.len, 4096u);
  EXPECT_EQ(om_last_error(ed), nullptr);
  EXPECT_EQ(om_insert(ed, "y"), OM_ERR_FAILED);
  EXPECT_STREQ(om_last_error(ed), "line exceeds configured maximum length");
  EXPECT_EQ(ed->line.len, 4096u);
  EXPECT_EQ(om_cursor(ed), 4096u);

  // The capacity is 256 even for a maximum of 1, so the second insert is refused by the maximum
  // and not for want of room.
  test_editor one(1);
  EXPECT_EQ(om_insert(one, "a"), OM_OK);
  EXPECT_EQ(om_insert(one, "b"), OM_ERR_FAILED);
  EXPECT_EQ(one->line.cap, 256u);
  EXPECT_STREQ(om_buffer(one), "a");
}

// Added to the length 3, SIZE_MAX - 1 wraps round to 1, which would pass a check against the
// maximum of 8. The refusal must also come before any copy, as only one byte is there to read.
TEST(Buffer, HugeCountDoesNotWrapTheLengthCheck) {
  test_editor ed(8, "abc");
  const char byte = 'x';
  EXPECT_EQ(om_buf_insert(&ed->line, &ed->last, 0, &byte, SIZE_MAX - 1), OM_ERR_FAILED);
  EXPECT_STREQ(om_buffer(ed), "abc");
  EXPECT_EQ(om_buf_reserve(&ed->line, &ed->last, SIZE_MAX), OM_ERR_FAILED);
  expect_buffer_valid(ed);
}

TEST(Buffer, PublicInsertAdvancesTheCursor) {
  test_editor ed(4096, "ab");
  ASSERT_EQ(om_set_cursor(ed, 1), OM_OK);
  EXPECT_EQ(om_insert(ed, "XY"), OM_OK);
  EXPECT_STREQ(om_buffer(ed), "aXYb");
  EXPECT_EQ(om_cursor(ed), 3u);
  EXPECT_EQ(om_insert(ed, ""), OM_OK);
  EXPECT_EQ(om_cursor(ed), 3u);
  // Null is an error, unlike the empty string above, and leaves the text alone.
  EXPECT_EQ(om_insert(ed, nullptr), OM_ERR_INVALID);
  EXPECT_STREQ(om_buffer(ed), "aXYb");
  expect_buffer_valid(ed);
}

TEST(Buffer, SetBufferReplacesTheTextAndPutsTheCursorAtItsEnd) {
  test_editor ed(5, "ab");
  EXPECT_EQ(om_set_buffer(ed, "hello"), OM_OK);
  EXPECT_EQ(ed->line.len, 5u);
  EXPECT_EQ(om_cursor(ed), 5u);
  EXPECT_EQ(om_set_buffer(ed, nullptr), OM_ERR_INVALID);
  // Seven bytes are over the maximum of 5, and the refusal must leave the old text whole.
  EXPECT_EQ(om_set_buffer(ed, "toolong"), OM_ERR_FAILED);
  EXPECT_STREQ(om_buffer(ed), "hello");
  EXPECT_EQ(om_buf_set(&ed->line, &ed->last, nullptr), OM_OK);  // internally null is the empty text
  EXPECT_STREQ(om_buffer(ed), "");
  EXPECT_EQ(om_cursor(ed), 0u);
  expect_buffer_valid(ed);
}

// The source lies inside the buffer being rewritten, so the set must cope with "world" moving from
// offset 6 to 0 within the same block.
TEST(Buffer, SetBufferFromItsOwnText) {
  test_editor ed(4096, "hello world");
  EXPECT_EQ(om_buf_set(&ed->line, &ed->last, ed->line.buf + 6),
            OM_OK);  // a callback may pass om_buffer's pointer back
  EXPECT_STREQ(om_buffer(ed), "world");
}

// Whatever edits come between two takes, the record holds: no byte before from differs from the
// text at the first take, and the last tail bytes are its last tail bytes; an unchanged text says
// so. Edits of every kind, several between takes, the same text set again included.
TEST(Buffer, ChangeRecordBoundsWhatChanged) {
  std::mt19937 rng(11);
  const char* const pieces[] = {"a", "bc", " ", "\xc3\xa9", "xyz"};
  test_editor ed(1 << 12);
  om_line* line = &ed->line;
  (void)om_buf_take_change(line);
  // The take above drops whatever setting up the editor recorded, so the first comparison starts
  // from the empty text.
  std::string seen;
  for (int round = 0; round < 3000; ++round) {
    // Zero to three edits; a round with none checks that an unchanged text is reported as such.
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
      const size_t len = line->len;
      switch (rng() % 6) {
      case 0:
      case 1: {
        const char* piece = pieces[rng() % 5];
        // Positions are byte offsets, so an edit may split the two bytes of \xc3\xa9; the record
        // counts bytes, not characters.
        ASSERT_EQ(om_buf_insert(line, &ed->last, rng() % (len + 1), piece, strlen(piece)), OM_OK);
        break;
      }
      case 2:
        om_buf_delete(line, len ? rng() % len : 0, 1 + rng() % 3);
        break;
      case 3: {
        std::string again(line->buf, line->len);
        // At least one time in four neither change is made and the same text is set again.
        if (rng() % 2 && !again.empty()) again[rng() % again.size()] = 'Q';
        if (rng() % 2) again += "tail";
        ASSERT_EQ(om_buf_set(line, &ed->last, again.c_str()), OM_OK);
        break;
      }
      case 4:
        if (rng() % 8 == 0) om_buf_clear(line);
        break;
      default:
        om_buf_move(line, rng() % (len + 1));  // the cursor is not the text
        break;
      }
    }
    const std::string now(line->buf, line->len);
    // Taking the record also starts a new one, so each covers the edits of a single round.
    const om_line_change change = om_buf_take_change(line);
    SCOPED_TRACE("round " + std::to_string(round) + ": '" + seen + "' to '" + now + "'");
    if (change.from == SIZE_MAX) {
      EXPECT_EQ(now, seen);
    } else {
      // from may lie past the end of a shortened text; without the cap, prefixes of different
      // lengths would be compared. The bounds need not be tight: from "abcd" to "abXd", from may
      // be at most 2 and tail at most 1.
      const size_t from = std::min({change.from, seen.size(), now.size()});
      EXPECT_EQ(now.substr(0, from), seen.substr(0, from));
      // Must stop the test here, as a longer tail would wrap the subtractions below.
      ASSERT_LE(change.tail, std::min(seen.size(), now.size()));
      EXPECT_EQ(now.substr(now.size() - change.tail), seen.substr(seen.size() - change.tail));
    }
    seen = now;
  }
}

// Null gives an allocated empty string, so both results are the caller's to free.
TEST(Buffer, StrdupCopies) {
  char* a = om_memory_strdup(nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "");
  char* b = om_memory_strdup("x\xc3\xa9");
  EXPECT_STREQ(b, "x\xc3\xa9");
  free(a);
  free(b);
}

}  // namespace
