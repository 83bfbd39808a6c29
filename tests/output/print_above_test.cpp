// Printing above the prompt: the exact bytes between readlines, and the screen while editing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input/readline_session.h"

namespace {

// Script for one run of produce, plus its position in that run. Tests fill it by position, so the
// field order matters: {{"a\n"}, 0, 5, 1} starts at part 0 and returns 5 at call index 1. Because
// next has moved on after a run, a reused script must have it set back to 0.
struct chunks {
  std::vector<std::string> parts;
  size_t next = 0;
  int32_t fail_with = 0;  // returned at the call with index fail_at
  // The default lies beyond the number of calls any script here leads to, so a script that leaves
  // it alone does not fail.
  size_t fail_at = 99;
  bool null_chunk = false;  // a null pointer with a nonzero length after the parts
};

// Checks run in a fixed order: the scripted failure, then the remaining parts, then the null chunk
// or the normal end. EXPECT is used because gtest's ASSERT macros need a function returning void.
int32_t produce(om_editor*, void* user, const char** chunk, size_t* length) {
  auto* c = static_cast<chunks*>(user);
  EXPECT_EQ(*chunk, nullptr);  // reset before every call
  EXPECT_EQ(*length, 0u);
  // Leaves next where it is, so calling again without a reset would fail again with the same
  // value.
  if (c->next == c->fail_at) return c->fail_with;
  if (c->next < c->parts.size()) {
    // Bound by reference: the pointer handed out must outlive this call, and a local copy of the
    // string would be gone on return.
    const std::string& p = c->parts[c->next++];
    *chunk = p.data();
    *length = p.size();
    return 0;
  }
  // Counts the ending call too, so next stays 0 only if the producer was not called or failed at
  // once.
  ++c->next;
  if (c->null_chunk) {
    *length = 3;
    return 0;
  }
  *chunk = "ignored";  // a length of 0 ends the text whatever the pointer
  return 0;
}

struct pipe_out {
  int fd[2] = {-1, -1};
  pipe_out() {
    EXPECT_EQ(pipe(fd), 0);
    // The write end stays open while a test reads, so an empty pipe would block read_all forever;
    // with O_NONBLOCK, read returns -1 and the loop ends.
    fcntl(fd[0], F_SETFL, O_NONBLOCK);
  }
  ~pipe_out() {
    close(fd[0]);
    close(fd[1]);
  }
  std::string read_all() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
};

// Starts from the session settings and places the box at zero-based left and top. A width of 0 is
// accepted as full width in the tests below.
om_config bounded_config(int left, int top, int width, int height) {
  om_config c = session_config();
  c.bounded = 1;
  c.left = left;
  c.top = top;
  c.width = width;
  c.height = height;
  return c;
}

}  // namespace

TEST(PrintAbove, StreamBytesBetweenReadlines) {
  struct Case {
    std::vector<std::string> parts;
    std::string want;
  };
  // Chunks are joined without a separator, and no newline is added after an unfinished last line.
  // The NUL case gives std::string an explicit length, since a plain literal would stop at the
  // NUL; its next two chunks split one UTF-8 character, which must come out whole.
  const Case cases[] = {
      {{"a\nb", "c\n"}, "a\r\nbc\r\n"},
      {{"x\r\ny"}, "x\r\r\ny"},         // only LF is translated
      {{"\n\n", "", "z"}, "\r\n\r\n"},  // an empty chunk ends the text
      {{std::string("n\0l", 3), "\xe2\x82", "\xac\n"}, std::string("n\0l", 3) + "\xe2\x82\xac\r\n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts));
    pipe_out out;
    test_editor ed(4096, nullptr, -1, out.fd[1]);
    chunks src{c.parts};
    EXPECT_EQ(om_print_above(ed, produce, &src), OM_OK);
    EXPECT_EQ(out.read_all(), c.want);
  }
}

TEST(PrintAbove, ProducerAndWriteFailures) {
  pipe_out out;
  test_editor ed(4096, nullptr, -1, out.fd[1]);
  // Call 0 delivers "a\n" and call 1 returns 5, so the text taken before the failure has already
  // been written.
  chunks fails{{"a\n"}, 0, 5, 1};
  EXPECT_EQ(om_print_above(ed, produce, &fails), 5);  // the producer's value, unchanged
  EXPECT_EQ(out.read_all(), "a\r\n");
  chunks null_chunk{{}, 0, 0, 99, true};
  EXPECT_EQ(om_print_above(ed, produce, &null_chunk), OM_ERR_INVALID);
  EXPECT_EQ(om_print_above(ed, nullptr, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_print_above(nullptr, produce, &fails), OM_ERR_INVALID);
  EXPECT_EQ(out.read_all(), "");
  // Neither the producer's own error nor the rejected arguments leave a message on the editor.
  EXPECT_EQ(om_last_error(ed), nullptr);

  // Writing to a pipe with no reader raises SIGPIPE, which would end the test process; ignored, it
  // becomes a failed write that can be reported as OM_ERR_IO.
  test_sigpipe_ignored ignore;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  test_editor gone(4096, nullptr, -1, p[1]);
  chunks text{{"abc\n"}};
  EXPECT_EQ(om_print_above(gone, produce, &text), OM_ERR_IO);
  om_config bounded = bounded_config(0, 0, 0, 5);
  bounded.output_fd = p[1];
  test_editor bounded_gone(bounded);
  // Rewinds the script so that the bounded editor is given text to write, whatever the first
  // attempt consumed.
  text.next = 0;
  EXPECT_EQ(om_print_above(bounded_gone, produce, &text), OM_ERR_IO);
  close(p[1]);
}

// A producer that destroys the editor between readlines: the print ends and then the editor goes,
// so nothing touches freed memory (the sanitizer build checks).
TEST(PrintAbove, ProducerThatDestroysTheEditorBetweenReadlines) {
  pipe_out out;
  om_config config;
  om_config_init(&config);
  config.output_fd = out.fd[1];
  om_editor* editor = om_create_with_config(&config);
  ASSERT_NE(editor, nullptr);
  int calls = 0;
  auto destroy_then_print = [](om_editor* ed, void* user, const char** chunk, size_t* length) {
    int* n = static_cast<int*>(user);
    // The first call destroys the editor yet still supplies 11 bytes, from a literal that outlives
    // it. The second leaves the pointer and length as reset, which ends the text, hence two calls.
    if ((*n)++ == 0) {
      om_destroy(ed);
      *chunk = "last words\n";
      *length = 11;
    }
    return int32_t{0};
  };
  EXPECT_EQ(om_print_above(editor, destroy_then_print, &calls), OM_OK);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(out.read_all(), "last words\r\n");
}

TEST(PrintAbove, BoundedRefusalsWriteNothing) {
  struct Case {
    om_config config;
    const char* message;
  };
  const Case cases[] = {
      {bounded_config(0, 0, 0, 1), "bounded prompt has no space above it"},
      {bounded_config(2, 0, 0, 10), "bounded print_above requires full-width terminal bounds"},
      {bounded_config(0, 0, 60, 10), "bounded print_above requires full-width terminal bounds"},
      {bounded_config(0, 0, 80, 10), nullptr},  // as wide as the terminal: accepted
      {bounded_config(0, 0, 100, 10), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "accepted");
    // A new terminal for each case, so the drained bytes belong to that case alone.
    test_pty pty(80, 24);
    om_config config = c.config;
    config.input_fd = pty.slave;
    config.output_fd = pty.slave;
    test_editor ed(config);
    chunks text{{"hi\n"}};
    int32_t r = om_print_above(ed, produce, &text);
    std::string written = pty.drain();
    if (c.message) {
      EXPECT_EQ(r, OM_ERR_INVALID);
      EXPECT_STREQ(om_last_error(ed), c.message);
      EXPECT_EQ(written, "");
      EXPECT_EQ(text.next, 0u);  // the producer was never called
    } else {
      EXPECT_EQ(r, OM_OK);
      // rfind with position 0 tests for a prefix, leaving the frame drawn afterwards unchecked.
      // For height 10 the scroll region is rows 1 to 9, the text starts on row 9, and the region
      // is reset before the frame.
      EXPECT_EQ(written.rfind("\x1b[1;9r\x1b[9;1Hhi\r\n\x1b[r", 0), 0u)
          << testing::PrintToString(written);
    }
  }
}

// Between readlines the region above the box's last row takes the text; the last row then
// shows a frame with an empty prompt and the current buffer.
TEST(PrintAbove, BoundedBetweenReadlines) {
  test_pty pty(80, 24);
  om_config config = bounded_config(0, 0, 0, 10);
  config.input_fd = pty.slave;
  config.output_fd = pty.slave;
  test_editor ed(config);
  ASSERT_EQ(om_set_buffer(ed, "kept"), OM_OK);
  chunks text{{"one\ntwo\n"}};
  ASSERT_EQ(om_print_above(ed, produce, &text), OM_OK);
  std::string written = pty.drain();
  const std::string head = "\x1b[1;9r\x1b[9;1Hone\r\ntwo\r\n\x1b[r";
  ASSERT_EQ(written.substr(0, head.size()), head) << testing::PrintToString(written);
  // Replaying the bytes shows the scrolling: each LF on row 9, the region's bottom, moves the text
  // up one. "one" ends on row 7 and "two" on row 8, which are indexes 6 and 7 here, with a blank
  // row above the box's last row.
  test_screen screen(80, 24);
  screen.feed(written);
  EXPECT_EQ(screen.row(6), "one");
  EXPECT_EQ(screen.row(7), "two");
  EXPECT_EQ(screen.row(8), "");
  EXPECT_EQ(screen.row(9), "kept");
}

namespace {

// The starting result of -99 tells a handler that did not run from one whose print returned OM_OK.
struct print_request {
  chunks text;
  int32_t result = -99;
};

// Prints from inside the key callback. The print's outcome is kept in the request and 0 is
// returned regardless, so a failed print does not itself end the edit.
int32_t print_on_key(om_editor* e, int32_t, void* user, int32_t*) {
  auto* r = static_cast<print_request*>(user);
  r->text.next = 0;
  r->result = om_print_above(e, produce, &r->text);
  return 0;
}

}  // namespace

TEST(PrintAbove, UnboundedWhileEditing) {
  readline_session s;
  print_request req{{{"hello\nworld\n"}}};
  ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F2, print_on_key, &req), OM_OK);
  s.start();
  s.type("ab");
  ASSERT_TRUE(s.wait_row(0, "> ab"));
  // Remembers how much output came before the key, so the later search sees only what the key
  // caused.
  size_t mark = s.out.size();
  s.type("\x1bOQ");
  ASSERT_TRUE(s.wait_row(2, "> ab")) << s.screen.dump();
  EXPECT_EQ(s.screen.row(0), "hello");
  EXPECT_EQ(s.screen.row(1), "world");
  EXPECT_EQ(s.screen.cursor_row(), 2);
  // Two columns of prompt plus the two typed characters.
  EXPECT_EQ(s.screen.cursor_col(), 4);
  std::string after = s.out.substr(mark);
  EXPECT_NE(after.find("hello\r\nworld\r\n"), std::string::npos) << testing::PrintToString(after);
  s.type("c\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(req.result, OM_OK);
  EXPECT_EQ(s.result(), "abc");
  EXPECT_EQ(s.screen.row(2), "> abc");
}

// A prompt wider than the terminal takes two rows there: both are erased before the text, and
// drawn again below it.
TEST(PrintAbove, PromptWiderThanTheTerminalLeavesNoTrace) {
  // Ten columns: the 14-character prompt fills row 0 with its digits and leaves "ab> " on row 1,
  // where typing continues.
  readline_session s(session_config(), 10, 8);
  print_request req{{{"hello\n"}}};
  ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F2, print_on_key, &req), OM_OK);
  s.start("0123456789ab> ", "ab> ");
  s.type("xy");
  ASSERT_TRUE(s.wait_row(1, "ab> xy")) << s.screen.dump();
  s.type("\x1bOQ");
  ASSERT_TRUE(s.wait_row(2, "ab> xy")) << s.screen.dump();
  EXPECT_EQ(s.screen.row(0), "hello") << s.screen.dump();
  EXPECT_EQ(s.screen.row(1), "0123456789") << s.screen.dump();
  // Leftovers of the old two-row prompt would show up here, below the redrawn one.
  for (int r = 3; r < 8; ++r) EXPECT_EQ(s.screen.row(r), "") << s.screen.dump();
  EXPECT_EQ(s.screen.cursor_row(), 2);
  EXPECT_EQ(s.screen.cursor_col(), 6);
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(req.result, OM_OK);
  EXPECT_EQ(s.result(), "xy");
}

TEST(PrintAbove, FailingProducerWhileEditingLeavesTheNextFrameToRedraw) {
  readline_session s;
  // Fails at call 0, so the print ends with 5 before any text is supplied.
  print_request req{{{}, 0, 5, 0}};
  ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F2, print_on_key, &req), OM_OK);
  s.start();
  s.type("ab");
  ASSERT_TRUE(s.wait_row(0, "> ab"));
  s.type("\x1bOQ");
  // The row already reads "> ab" before the key, so waiting for it would succeed at once and prove
  // nothing; a fixed pump gives the erase and redraw time to arrive.
  s.pump(200);
  EXPECT_EQ(s.screen.row(0), "> ab");  // erased, then drawn in full by the pass's redraw
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(req.result, 5);
  EXPECT_EQ(s.result(), "ab");
}

TEST(PrintAbove, BoundedWhileEditing) {
  readline_session s(bounded_config(0, 0, 0, 10));
  print_request req{{{"hello\n"}}};
  ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F2, print_on_key, &req), OM_OK);
  s.start();
  s.type("ab");
  ASSERT_TRUE(s.wait_row(9, "> ab")) << s.screen.dump();
  size_t mark = s.out.size();
  s.type("\x1bOQ");
  ASSERT_TRUE(s.pump_until("\x1b[r", mark));
  // The region reset comes before the frame is drawn, so more output is collected before the
  // screen is checked.
  s.pump(150);
  std::string after = s.out.substr(mark);
  const std::string head = "\x1b[1;9r\x1b[9;1Hhello\r\n\x1b[r";
  ASSERT_EQ(after.substr(0, head.size()), head) << testing::PrintToString(after);
  EXPECT_EQ(s.screen.row(7), "hello");
  EXPECT_EQ(s.screen.row(8), "");
  EXPECT_EQ(s.screen.row(9), "> ab");
  EXPECT_EQ(s.screen.cursor_row(), 9);
  EXPECT_EQ(s.screen.cursor_col(), 4);
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(req.result, OM_OK);
  EXPECT_EQ(s.result(), "ab");
}
