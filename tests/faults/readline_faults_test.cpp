// The editing loop on a pseudo-terminal when its descriptor calls or its memory fail mid-line:
// every ending restores the terminal, and a line is returned only when it was accepted whole.
#include <gtest/gtest.h>

#include <string>

#include "faults.h"
#include "input/readline_session.h"

namespace {

using std::chrono::milliseconds;

// The readline ended in an error with the terminal's modes as they were before. Bracketed paste
// is checked off only where writes still reach the terminal.
void expect_error_ending(readline_session& s, const char* message, bool writes_work = true) {
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_ERROR);
  EXPECT_EQ(s.line, nullptr);
  if (message) {
    EXPECT_STREQ(om_last_error(s.ed), message);
  }
  om_fault_disarm_all();
  if (writes_work) {
    s.expect_terminal_restored();
  } else {
    termios after;
    ASSERT_EQ(tcgetattr(s.pty.slave, &after), 0);
    EXPECT_TRUE(same_modes(after, s.before));
    EXPECT_EQ(s.ed->raw_active, 0);
  }
  EXPECT_EQ(s.ed->active, 0);
  EXPECT_EQ(s.ed->prompt, nullptr);
  EXPECT_EQ(s.ed->paste_active, 0);
  expect_buffer_valid(s.ed);
}

TEST(ReadlineFaults, TerminalGoesAwayMidLine) {
  struct Case {
    const char* name;
    const char* typed;  // the state the readline is in when the terminal goes
    const char* shows;
  };
  const Case cases[] = {
      {"editing", "ab", "> ab"},
      {"pasting", "\x1b[200~pasted", "> pasted"},
      {"searching", "\x12", "(r-search)`': earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("reads fail");
      readline_session s;
      ASSERT_EQ(om_history_add(s.ed, "earlier"), OM_OK);
      s.start();
      s.type(c.typed);
      ASSERT_TRUE(s.pump_until(c.shows, 0)) << s.screen.dump();
      om_fault_scope fault(OM_FAULT_READ, {.times = -1, .err = EIO, .fd = s.pty.slave});
      expect_error_ending(s, nullptr);
    }
    {
      SCOPED_TRACE("hung up");
      readline_session s;
      ASSERT_EQ(om_history_add(s.ed, "earlier"), OM_OK);
      s.start();
      s.type(c.typed);
      ASSERT_TRUE(s.pump_until(c.shows, 0)) << s.screen.dump();
      s.pty.close_master();
      ASSERT_TRUE(s.finish());
      EXPECT_EQ(s.status, OM_STATUS_ERROR);
      EXPECT_EQ(s.line, nullptr);
      EXPECT_EQ(s.ed->raw_active, 0);  // a hung-up terminal has no modes left to read
      EXPECT_EQ(s.ed->active, 0);
    }
  }
}

TEST(ReadlineFaults, InterruptedAndShortIoDeliverTheLine) {
  readline_session s;
  s.start();
  {
    // Every write short and every other read interrupted, for the whole line.
    om_fault_scope fault(OM_FAULT_WRITE,
                         {.times = -1, .effect = OM_FAULT_SHORT, .fd = s.pty.slave});
    om_fault_arm(OM_FAULT_READ, {.times = 20, .err = EINTR, .fd = s.pty.slave});
    // The bytes, not the screen: libvterm garbles a UTF-8 character fed to it in two pieces.
    s.type("h\xc3\xa9llo wor");
    ASSERT_TRUE(s.pump_until("\r> h\xc3\xa9llo wor\r\x1b[11C", 0)) << testing::PrintToString(s.out);
    s.type("ld\x1b[D\x1b[D\x7f");
    ASSERT_TRUE(s.pump_until("\r> h\xc3\xa9llo wold\x1b[0K\r\x1b[10C", 0))
        << testing::PrintToString(s.out);
    s.type("\r");
    ASSERT_TRUE(s.finish());
  }
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "h\xc3\xa9llo wold");
  EXPECT_EQ(s.screen.cursor_row(), 1);
  EXPECT_EQ(s.screen.cursor_col(), 0);
  s.expect_terminal_restored();
}

TEST(ReadlineFaults, WritesFailMidLine) {
  struct Case {
    const char* name;
    const char* key;  // typed once the fault is armed
    om_fault_plan plan;
    const char* message;
  };
  const Case cases[] = {
      {"the frame after a key", "c", {.times = -1, .err = EIO}, "failed to write terminal output"},
      {"a frame write that takes nothing",
       "c",
       {.times = -1, .effect = OM_FAULT_ZERO},
       "failed to write terminal output"},
      {"the final newline of an accept",
       "\r",
       {.times = -1, .err = EIO},
       "failed to write final newline"},
      {"the final newline of end of input",
       "\x01\x0b\x04",
       {.skip = 2, .times = -1, .err = EIO},
       "failed to write final newline"},  // the frames of Ctrl-A and Ctrl-K pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    om_fault_plan plan = c.plan;
    plan.fd = s.pty.slave;
    om_fault_scope fault(OM_FAULT_WRITE, plan);
    s.type(c.key);
    expect_error_ending(s, c.message, /*writes_work=*/false);
  }
}

TEST(ReadlineFaults, MemoryRunsOutMidLine) {
  {
    SCOPED_TRACE("a typed key cannot grow the line: it is dropped, the line goes on");
    readline_session s;
    s.start();
    std::string typed(255, 'x');
    s.type(typed);
    ASSERT_TRUE(s.pump_until("xxxxx\r\x1b[17C", 0)) << s.screen.dump();  // the cursor after 255
    {
      om_fault_scope fault(OM_FAULT_REALLOC, {.size = 512});  // the buffer's growth past 256
      s.type("y");
      s.pump(300);
      EXPECT_EQ(om_fault_fired(OM_FAULT_REALLOC), 1);
    }
    s.type("z\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), typed + "z");
    EXPECT_STREQ(om_last_error(s.ed), "out of memory while growing line buffer");
    s.expect_terminal_restored();
  }
  {
    SCOPED_TRACE("a pasted group cannot be inserted");
    readline_session s;
    s.start();
    s.type("\x1b[200~" + std::string(250, 'p'));
    ASSERT_TRUE(s.wait_row(3, "  " + std::string(78, 'p'))) << s.screen.dump();
    om_fault_scope fault(OM_FAULT_REALLOC, {.size = 512});
    s.type(std::string(10, 'q'));
    expect_error_ending(s, "out of memory while growing line buffer");
  }
  {
    SCOPED_TRACE("the search cannot start");
    readline_session s;
    ASSERT_EQ(om_history_add(s.ed, "earlier"), OM_OK);
    s.start();
    s.type("abc");
    ASSERT_TRUE(s.wait_row(0, "> abc"));
    om_fault_scope fault(OM_FAULT_MALLOC, {.size = 4});  // the copy of the line it keeps
    s.type("\x12");
    expect_error_ending(s, "failed to start reverse history search");
  }
  {
    SCOPED_TRACE("the accepted line cannot be copied");
    readline_session s;
    s.start();
    s.type("abc");
    ASSERT_TRUE(s.wait_row(0, "> abc"));
    om_fault_scope fault(OM_FAULT_MALLOC, {.size = 4});
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(om_fault_fired(OM_FAULT_MALLOC), 1);
    EXPECT_EQ(s.status, OM_STATUS_ERROR);
    EXPECT_EQ(s.line, nullptr);
    om_fault_disarm_all();
    s.expect_terminal_restored();
  }
}

// A producer that gives its chunks, then the end.
struct print_chunks {
  int left;
  static int32_t next(om_editor*, void* user, const char** chunk, size_t* length) {
    auto* self = static_cast<print_chunks*>(user);
    *chunk = "note\n";
    *length = self->left-- > 0 ? 5 : 0;
    return 0;
  }
};

int32_t print_key(om_editor* editor, int32_t, void* user, int32_t*) {
  print_chunks chunks{2};
  *static_cast<int32_t*>(user) = om_print_above(editor, print_chunks::next, &chunks);
  return 0;
}

TEST(ReadlineFaults, PrintAboveCannotWrite) {
  struct Case {
    const char* name;
    om_fault_plan plan;
    const char* message;  // null: the print's own failure leaves no message
  };
  const Case cases[] = {
      {"the prompt cannot be erased",
       {.err = EIO},
       "failed to clear active prompt before printing"},
      {"the text cannot be written", {.skip = 1, .err = EIO}, nullptr},
      {"the text is not taken", {.skip = 1, .effect = OM_FAULT_ZERO}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    int32_t printed = 99;
    ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F1, print_key, &printed), OM_OK);
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    s.ed->last_error[0] = '\0';
    {
      om_fault_plan plan = c.plan;
      plan.fd = s.pty.slave;
      om_fault_scope fault(OM_FAULT_WRITE, plan);
      s.type("\x1bOP");
      auto end = std::chrono::steady_clock::now() + milliseconds(2000);
      while (printed == 99 && std::chrono::steady_clock::now() < end) s.pump(10);
    }
    EXPECT_EQ(printed, OM_ERR_IO);
    if (c.message) {
      EXPECT_STREQ(om_last_error(s.ed), c.message);
    } else {
      EXPECT_EQ(om_last_error(s.ed), nullptr);
    }
    // The readline goes on and draws its prompt again.
    s.type("c");
    ASSERT_TRUE(s.pump_until("abc", 0)) << s.screen.dump();
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), "abc");
    s.expect_terminal_restored();
  }
}

}  // namespace
