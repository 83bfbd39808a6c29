// Frame output over a real pseudo-terminal: the exact bytes where they are the promise, and the
// byte writers under failing and interrupted descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "render/frame_support.h"
#include "render/layout.h"
#include "render/out.h"
#include "render/store.h"
#include "support/editor.h"
#include "support/pty.h"
#include "support/scopes.h"
#include "text/text.h"

namespace {

// A pipe whose read end a thread empties, so large writes cannot block the test.
struct test_pipe {
  int fds[2] = {-1, -1};
  std::string got;
  std::thread reader;
  test_pipe() {
    EXPECT_EQ(pipe(fds), 0);
    reader = std::thread([this] {
      char chunk[512];  // small reads, so the writer sees partial progress
      for (;;) {
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
      }
    });
  }
  // Everything written, once the write end is closed.
  const std::string& finish() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
    if (reader.joinable()) reader.join();
    return got;
  }
  ~test_pipe() {
    finish();
    close(fds[0]);
  }
};

std::string test_pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

TEST(FrameWriters, BytesReachTheTerminalExactly) {
  test_pty pty;
  EXPECT_EQ(om_write_all(pty.slave, "\r> ab", 5), 0);
  EXPECT_EQ(om_write_all(pty.slave, "", 0), 0);  // nothing to write is no failure
  om_render_out out(pty.slave);
  om_render_out_up(&out, 0);  // no motion is no sequence
  om_render_out_up(&out, -4);
  om_render_out_up(&out, 12);
  om_render_out_forward(&out, 0);
  om_render_out_forward(&out, 7);
  EXPECT_EQ(om_render_out_flush(&out), 0);
  EXPECT_EQ(pty.drain(), "\r> ab\x1b[12A\x1b[7C");
}

TEST(FrameWriters, FailedDescriptorsFail) {
  test_sigpipe_ignored ignore;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads: EPIPE
  EXPECT_EQ(om_write_all(fds[1], "abc", 3), -1);
  om_render_out out(fds[1]);
  om_render_out_up(&out, 1);
  EXPECT_EQ(om_render_out_flush(&out), -1);
  close(fds[1]);

  EXPECT_EQ(om_write_all(-1, "abc", 3), -1);
  int devnull = open("/dev/null", O_WRONLY);
  EXPECT_EQ(om_write_all(devnull, "abc", 3), 0);
  close(devnull);

  test_pty pty;
  pty.close_master();  // hung up: the slave's writes fail with EIO
  EXPECT_EQ(om_write_all(pty.slave, "abc", 3), -1);
}

void test_on_alarm(int) {}

TEST(FrameWriters, InterruptedAndShortWritesDeliverEverything) {
  // A timer without SA_RESTART interrupts the blocked writes: some return EINTR before any
  // byte, others return short. Either way every byte must arrive once, in order.
  struct sigaction on {
  }, old{};
  on.sa_handler = test_on_alarm;
  sigaction(SIGALRM, &on, &old);
  itimerval every{{0, 500}, {0, 500}}, off{};
  std::string bytes = test_pattern(size_t{8} << 20);
  test_pipe p;
  setitimer(ITIMER_REAL, &every, nullptr);
  int r = om_write_all(p.fds[1], bytes.data(), bytes.size());
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(p.finish() == bytes);
}

TEST(FrameWriters, GatheredOutputKeepsOrderPastOneWrite) {
  // More than one write can take: the gathered bytes go out in pieces, still in order.
  std::string bytes = test_pattern(300000);
  test_pipe p;
  {
    om_render_out out(p.fds[1]);
    for (size_t i = 0; i < bytes.size(); i += 1000) om_render_out_bytes(&out, &bytes[i], 1000);
    om_render_out_spaces(&out, 70000);
    om_render_out_address(&out, -3, 4);
    om_render_out_up(&out, 0);
    om_render_out_up(&out, 2);
    EXPECT_EQ(om_render_out_flush(&out), 0);
    EXPECT_EQ(out.sent, bytes.size() + 70000 + 6 + 4);
  }
  EXPECT_TRUE(p.finish() == bytes + std::string(70000, ' ') + "\x1b[1;5H\x1b[2A");
}

// One frame of a sequence: the line, the cursor, and every byte the frame must write.
struct test_frame_step {
  const char* text;
  size_t cursor;
  std::string want;
};

void test_frame_run(test_frame_term& t, const std::vector<test_frame_step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + " of '" + steps[i].text + "'");
    t.set(steps[i].text, steps[i].cursor);
    EXPECT_BYTES(t.frame(), steps[i].want);
  }
}

// The exact bytes are the promise here: unchanged rows are skipped, narrower rows are cleared,
// and the cursor is placed by relative motion from the frame's first row. A frame that moves from
// the one before first saves the cursor one column in from the right edge of the 10 columns it is
// drawn at, which tells a terminal that read it at a narrower width.
TEST(FrameUnbounded, WritesOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::vector<test_frame_step> steps;
  };
  const std::string trace =
      "\x1b[10C\x1b[8D\x1b"
      "7";
  const Case cases[] = {
      {"first frame, empty line", {{"", test_at_end, "\r> \r\x1b[2C"}}},
      {"typing at the end needs no clear",
       {{"ab", test_at_end, "\r> ab\r\x1b[4C"}, {"abc", test_at_end, trace + "\r> abc\r\x1b[5C"}}},
      {"deleting clears the rest",
       {{"abc", test_at_end, "\r> abc\r\x1b[5C"},
        {"ab", test_at_end, trace + "\r> ab\x1b[0K\r\x1b[4C"}}},
      {"moving left writes no text",
       {{"abc", test_at_end, "\r> abc\r\x1b[5C"}, {"abc", 1, trace + "\r\r\x1b[3C"}}},
      {"nothing changed, nothing written",
       {{"ab", test_at_end, "\r> ab\r\x1b[4C"}, {"ab", test_at_end, ""}}},
      {"three rows down to one",
       {{"a\nb\nc", test_at_end, "\r> a\r\n  b\r\n  c\r\x1b[3C"},
        {"a", test_at_end, trace + "\r\x1b[2A\r\n\x1b[0K\r\n\x1b[0K\x1b[2A\r\x1b[3C"}}},
      {"a changed middle row, cursor on the first",
       {{"a\nb\nc", 0, "\r> a\r\n  b\r\n  c\x1b[2A\r\x1b[2C"},
        {"a\nxy\nc", 0, trace + "\r\r\n  xy\r\n\x1b[2A\r\x1b[2C"}}},
      {"wrapping at width 10",
       {{"hello wo", test_at_end, "\r> hello wo\r\n  \r\x1b[2C"},
        {"hello world", test_at_end, trace + "\r\x1b[1A> hello\x1b[0K\r\n  world\r\x1b[7C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_frame_term t(10, 24);
    test_frame_run(t, c.steps);
  }
}

TEST(FrameUnbounded, StoreRecordsTheFrame) {
  test_frame_term t(10, 24);
  t.set("a\nbc\nd", 3);  // on 'c'
  t.frame();
  EXPECT_EQ(t.st()->store.count, 3);
  EXPECT_EQ(t.st()->store.top, -1);
  EXPECT_EQ(t.st()->store.cursor_row, 1);
  EXPECT_EQ(t.st()->store.cursor_col, 3);
  EXPECT_STREQ(t.st()->store.rows[1].text, "  bc");
  EXPECT_EQ(t.st()->store.rows[1].width, 4);
}

// The twins of the test below: the same keys for both, the store forgotten by full alone.
void test_kept_rows_twins(test_frame_term& kept, test_frame_term& full) {
  std::mt19937 rng(4242);
  for (int step = 0; step < 1500; ++step) {
    unsigned kind = rng() % 20;
    for (test_frame_term* t : {&kept, &full}) {
      om_state* st = t->st();
      std::mt19937 same = rng;  // both twins draw the same choices
      if (kind < 12) {
        const char* piece = test_layout_pieces[same() % std::size(test_layout_pieces)];
        size_t at = kind < 9 || st->line.len == 0 ? st->line.len : st->line.cursor;
        if (st->line.len + strlen(piece) < 3000) {
          ASSERT_EQ(om_buf_insert(&t->st()->line, &t->st()->last, at, piece, strlen(piece)), OM_OK);
          st->line.cursor = at + strlen(piece);
        }
        if (kind == 11) {  // laid out between frames, as a vertical move asks, then edited again
          ASSERT_NE(om_render_kept_layout(t->ed, "> "), nullptr);
          st->line.cursor /= 2;
          ASSERT_EQ(om_buf_insert(&t->st()->line, &t->st()->last, st->line.cursor, "q", 1), OM_OK);
          st->line.cursor += 1;
        }
      } else if (kind < 14 && st->line.cursor > 0) {
        om_buf_delete(&t->st()->line, st->line.cursor - 1, 1);
        st->line.cursor -= 1;
      } else if (kind < 17) {
        st->line.cursor = same() % (st->line.len + 1);
      } else if (kind == 17) {
        ASSERT_EQ(om_set_buffer(t->ed, same() % 2 ? "" : "a new line from history"), OM_OK);
      } else if (kind == 18) {
        om_render_store_clear(st);  // as output printed above the line leaves it
      } else {
        t->pty.resize(10 + static_cast<int>(same() % 3) * 6, 5);
      }
    }
    rng.discard(1);
    om_render_store_forget(full.st());
    SCOPED_TRACE("step " + std::to_string(step));
    std::string a = kept.frame();
    std::string b = full.frame();
    ASSERT_EQ(test_escaped(a), test_escaped(b));
    const om_state* x = kept.st();
    const om_state* y = full.st();
    ASSERT_EQ(x->store.count, y->store.count);
    for (int i = 0; i < x->store.count; ++i) {
      ASSERT_EQ(std::string(x->store.rows[i].text, x->store.rows[i].len),
                std::string(y->store.rows[i].text, y->store.rows[i].len));
      ASSERT_EQ(x->store.rows[i].width, y->store.rows[i].width);
    }
  }
}

// A frame skips comparing the rows the kept layout left as the store took them. A twin editor
// that forgets this before every frame compares every row: both must write the same bytes and
// keep the same store, through typing, edits in the middle, cursor moves, new lines, a window
// that slides over a line taller than the terminal or the box, a store cleared and a width
// changed, unbounded and in a box.
TEST(FrameUnbounded, KeptRowsWriteWhatComparingEveryRowWrites) {
  for (bool boxed : {false, true}) {
    SCOPED_TRACE(boxed ? "in a box" : "unbounded");
    test_frame_term kept(16, 5);
    test_frame_term full(16, 5);
    if (boxed) {
      for (test_frame_term* t : {&kept, &full}) ASSERT_EQ(om_set_bounds(t->ed, 2, 1, 12, 3), OM_OK);
    }
    test_kept_rows_twins(kept, full);
    if (HasFatalFailure()) return;
  }
}

// Box at left 5, top 20, width 30, height 4 on 80 x 24: rows 20 to 23.
TEST(FrameBounded, AbsoluteRowsFilledToTheBoxEdge) {
  struct Case {
    const char* name;
    std::vector<test_frame_step> steps;
  };
  const std::string region = "\x1b[21;23r\x1b[23;1H\r\n\x1b[r";
  const std::string erase2 = "\x1b[23;6H" + test_spaces(30) + "\x1b[24;6H" + test_spaces(30);
  // A frame that keeps its rows saves the cursor first, one column in from the right edge of the
  // terminal's 80 columns, as an unbounded one does.
  const std::string trace =
      "\x1b[80C\x1b[78D\x1b"
      "7";
  const Case cases[] = {
      {"first frame at the bottom row",
       {{"", test_at_end, "\x1b[24;6H> " + test_spaces(28) + "\x1b[24;8H"}}},
      {"a row that grew is not filled",
       {{"ab", test_at_end, "\x1b[24;6H> ab" + test_spaces(26) + "\x1b[24;10H"},
        {"abc", test_at_end, trace + "\x1b[24;6H> abc\x1b[24;11H"}}},
      {"a row that shrank is filled",
       {{"abc", test_at_end, "\x1b[24;6H> abc" + test_spaces(25) + "\x1b[24;11H"},
        {"ab", test_at_end, trace + "\x1b[24;6H> ab" + test_spaces(26) + "\x1b[24;10H"}}},
      {"cursor motion only",
       {{"ab", test_at_end, "\x1b[24;6H> ab" + test_spaces(26) + "\x1b[24;10H"},
        {"ab", 0, trace + "\x1b[24;8H"},
        {"ab", 0, ""}}},
      {"growing scrolls the rows above up, shrinking scrolls them back down",
       {{"a", test_at_end, "\x1b[24;6H> a" + test_spaces(27) + "\x1b[24;9H"},
        {"a\nb", test_at_end,
         trace + region + erase2 + "\x1b[23;6H> a" + test_spaces(27) + "\x1b[24;6H  b" +
             test_spaces(27) + "\x1b[24;9H"},
        {"a", test_at_end,
         trace + "\x1b[21;23r\x1b[21;1H\x1b[1L\x1b[r\x1b[24;6H" + test_spaces(30) +
             "\x1b[24;6H> a" + test_spaces(27) + "\x1b[24;9H"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_frame_term t;
    ASSERT_EQ(om_set_bounds(t.ed, 5, 20, 30, 4), OM_OK);
    test_frame_run(t, c.steps);
  }
}

TEST(FrameBounded, TallFrameShowsRowsAroundTheCursor) {
  test_frame_term t;
  ASSERT_EQ(om_set_bounds(t.ed, 5, 20, 30, 4), OM_OK);
  t.set("0\n1\n2\n3\n4\n5");  // six rows, cursor on row 5
  std::string want;
  for (int j = 0; j < 4; ++j) {
    want += "\x1b[" + std::to_string(21 + j) + ";6H" + (j ? "  " : "  ") + std::to_string(j + 2) +
            test_spaces(27);
  }
  EXPECT_BYTES(t.frame(), want + "\x1b[24;9H");
  EXPECT_EQ(t.st()->store.count, 4);
  EXPECT_EQ(t.st()->store.top, 20);
  EXPECT_EQ(t.st()->store.cursor_row, 3);
  EXPECT_STREQ(t.st()->store.rows[0].text, "  2");

  t.set("0\n1\n2\n3\n4\n5", 2);  // on row 1: rows 0 to 3, cursor on screen row 21
  t.frame();
  EXPECT_EQ(t.screen.row(20), "     > 0") << t.screen.dump();
  EXPECT_EQ(t.screen.row(23), "       3") << t.screen.dump();
  EXPECT_EQ(t.screen.cursor_row(), 21);
  EXPECT_EQ(t.screen.cursor_col(), 7);
  EXPECT_EQ(t.st()->store.cursor_row, 1);
}

TEST(FrameFailures, MessagesAndStore) {
  {
    test_frame_term t(10, 24);
    t.set("ab");
    t.frame();
    t.set("abc");
    t.pty.close_master();
    EXPECT_EQ(om_render_apply(t.ed, "> "), -1);
    EXPECT_STREQ(om_last_error(t.ed), "failed to write terminal output");
    EXPECT_EQ(t.st()->store.count, 1);  // the previous frame stays recorded
    EXPECT_STREQ(t.st()->store.rows[0].text, "> ab");
  }
  {
    test_frame_term t;
    ASSERT_EQ(om_set_bounds(t.ed, 5, 20, 30, 4), OM_OK);
    t.set("ab");
    t.frame();
    t.set("abc");  // same place: the store is kept
    t.pty.close_master();
    EXPECT_EQ(om_render_apply(t.ed, "> "), -1);
    EXPECT_STREQ(om_last_error(t.ed), "failed to write bounded terminal output");
    EXPECT_EQ(t.st()->store.count, 1);
    EXPECT_STREQ(t.st()->store.rows[0].text, "> ab");
    t.set("a\nb");  // the frame moves: the store is dropped, failure or not
    EXPECT_EQ(om_render_apply(t.ed, "> "), -1);
    EXPECT_STREQ(om_last_error(t.ed), "failed to write bounded terminal output");
    EXPECT_EQ(t.st()->store.count, 0);
  }
  EXPECT_EQ(om_render_apply(nullptr, "> "), -1);
}

TEST(FrameFailures, ClosedPipeAndDevNull) {
  test_sigpipe_ignored ignore;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  {
    test_editor ed(4096, "abc", -1, fds[1]);
    EXPECT_EQ(om_render_apply(ed, "> "), -1);
    EXPECT_STREQ(om_last_error(ed), "failed to write terminal output");
    EXPECT_EQ(ed->store.count, 0);
    EXPECT_EQ(om_render_finish(ed), -1);
    EXPECT_STREQ(om_last_error(ed), "failed to write final newline");
    ASSERT_EQ(om_set_bounds(ed, 0, 0, 0, 0), OM_OK);
    EXPECT_EQ(om_render_apply(ed, "> "), -1);
    EXPECT_STREQ(om_last_error(ed), "failed to write bounded terminal output");
  }
  close(fds[1]);

  int devnull = open("/dev/null", O_WRONLY);
  {
    // Not a terminal: 80 columns and 24 rows are assumed, and the frames go out as usual.
    test_editor ed(4096, "abc", -1, devnull);
    EXPECT_EQ(om_render_apply(ed, "> "), 0);
    EXPECT_EQ(ed->store.count, 1);
    EXPECT_EQ(om_render_apply(ed, "> "), 0);
    EXPECT_EQ(om_render_clear_active(ed), 0);
    ASSERT_EQ(om_set_bounds(ed, 1000, 1000, 0, 0), OM_OK);  // a box past every edge
    EXPECT_EQ(om_render_apply(ed, "> "), 0);
    EXPECT_EQ(om_render_finish(ed), 0);
    ASSERT_EQ(om_set_bounds(ed, 0, 0, 1 << 20, 3), OM_OK);  // a very wide fixed box
    EXPECT_EQ(om_render_apply(ed, "> "), 0);
  }
  close(devnull);
}

}  // namespace
