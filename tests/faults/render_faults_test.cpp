// Terminal output when writes are interrupted, short, take nothing or fail, and the render store
// when memory runs out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "faults.h"
#include "input/input.h"
#include "render/render.h"
#include "support/editor.h"
#include "support/pty.h"

namespace {

// A pipe small writes fit in whole; what reached it is read back after the write end closes.
struct fault_pipe {
  int fds[2] = {-1, -1};
  fault_pipe() { EXPECT_EQ(pipe(fds), 0); }
  std::string take() {
    close(fds[1]);
    fds[1] = -1;
    std::string got;
    char chunk[256];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
    return got;
  }
  ~fault_pipe() {
    if (fds[1] >= 0) close(fds[1]);
    close(fds[0]);
  }
};

TEST(WriteFaults, WriteAllRetriesOrFails) {
  struct Case {
    const char* name;
    om_fault_plan plan;
    int want;
    const char* arrived;
  };
  const Case cases[] = {
      {"EINTR before any byte, three times", {.times = 3, .err = EINTR}, 0, "\x1b[12A"},
      {"every write short", {.times = -1, .effect = OM_FAULT_SHORT}, 0, "\x1b[12A"},
      {"EINTR after a short write", {.skip = 1, .skip_short = true, .err = EINTR}, 0, "\x1b[12A"},
      {"a write that takes nothing", {.effect = OM_FAULT_ZERO}, -1, ""},
      {"nothing taken after two short writes",
       {.skip = 2, .skip_short = true, .effect = OM_FAULT_ZERO},
       -1,
       "\x1b["},
      {"an error", {.err = EIO}, -1, ""},
      {"an error after a short write", {.skip = 1, .skip_short = true, .err = EIO}, -1, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault_pipe out;
    om_fault_plan plan = c.plan;
    plan.fd = out.fds[1];
    int r;
    {
      om_fault_scope fault(OM_FAULT_WRITE, plan);
      r = om_write_all(out.fds[1], "\x1b[12A", 5);
    }
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(out.take(), c.arrived);
  }
}

TEST(WriteFaults, GatheredOutputStopsAtTheFirstFailure) {
  fault_pipe out;
  om_render_out gathered(out.fds[1]);
  om_render_out_text(&gathered, "\r> ab");
  om_render_out_forward(&gathered, 5);
  {
    om_fault_scope fault(OM_FAULT_WRITE, {.effect = OM_FAULT_ZERO, .fd = out.fds[1]});
    EXPECT_EQ(om_render_out_flush(&gathered), -1);
  }
  EXPECT_EQ(gathered.sent, 0u);
  om_render_out_text(&gathered, "more");  // dropped: the frame is already lost
  EXPECT_EQ(om_render_out_flush(&gathered), -1);
  EXPECT_EQ(out.take(), "");
}

TEST(WriteFaults, BracketedPasteSwitchOnFailsWithTheTerminalRestored) {
  struct Case {
    const char* name;
    om_fault_plan plan;
    int want;
  };
  const Case cases[] = {
      {"EINTR", {.times = 2, .err = EINTR}, 0},
      {"short writes", {.times = -1, .effect = OM_FAULT_SHORT}, 0},
      {"a write of 0 bytes", {.effect = OM_FAULT_ZERO}, -1},
      {"0 bytes after a short write", {.skip = 1, .skip_short = true, .effect = OM_FAULT_ZERO}, -1},
      {"an error", {.err = EIO}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pty pty(80, 24, /*raw=*/false);
    test_editor ed(4096, nullptr, pty.slave, pty.slave);
    termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_EQ(om_enable_raw(ed), 0);
    om_fault_plan plan = c.plan;
    plan.fd = pty.slave;
    int r;
    {
      om_fault_scope fault(OM_FAULT_WRITE, plan);
      r = om_enable_bracketed_paste(ed);
    }
    EXPECT_EQ(r, c.want);
    if (c.want == 0) {
      EXPECT_EQ(pty.drain(), "\x1b[?2004h");
      EXPECT_EQ(ed->raw_active, 1);
      om_disable_bracketed_paste(pty.slave);
      om_disable_raw(ed);
    } else {
      EXPECT_STREQ(om_last_error(ed), "failed to enable bracketed paste");
      EXPECT_EQ(ed->raw_active, 0);
    }
    termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
  }
}

// Rows as the layout builder would give them, for feeding the store directly.
struct store_layout {
  om_render_layout layout{};
  explicit store_layout(std::initializer_list<const char*> rows) {
    layout.rows = static_cast<om_render_row*>(calloc(rows.size(), sizeof(om_render_row)));
    layout.cap = static_cast<int>(rows.size());
    for (const char* text : rows) {
      om_render_row& r = layout.rows[layout.count++];
      r.text = strdup(text);
      r.text_len = strlen(text);
      r.width = static_cast<int>(r.text_len);
    }
  }
  store_layout(const store_layout&) = delete;
  store_layout& operator=(const store_layout&) = delete;
  ~store_layout() { om_render_layout_free(&layout); }
};

TEST(StoreFaults, FailedUpdateKeepsThePreviousFrame) {
  store_layout first({"> one", "two"});
  store_layout second({"> uno", "dos", "tres", "cuatro"});
  // Each allocation of the larger update in turn: three arrays grow, then four row copies.
  int faults = 0;
  for (om_fault_fn fn : {OM_FAULT_REALLOC, OM_FAULT_MALLOC}) {
    for (int skip = 0;; ++skip) {
      SCOPED_TRACE(testing::Message() << "function " << fn << " skip " << skip);
      test_editor ed;
      ASSERT_EQ(om_render_store_update(ed.editor->state, &first.layout, 0, 2, 1, 3, 0), 0);
      int r;
      int fired;
      {
        om_fault_scope fault(fn, {.skip = skip});
        r = om_render_store_update(ed.editor->state, &second.layout, 0, 4, 3, 6, 2);
        fired = om_fault_fired(fn);
      }
      if (!fired) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(ed->store_count, 4);
        break;
      }
      ++faults;
      EXPECT_EQ(r, -1);
      EXPECT_EQ(ed->store_count, 2);
      EXPECT_EQ(ed->store_top, 0);
      EXPECT_EQ(ed->store_cursor_row, 1);
      EXPECT_EQ(ed->store_cursor_col, 3);
      // A later update still works, and the destructor frees whatever the failure left.
      ASSERT_EQ(om_render_store_update(ed.editor->state, &second.layout, 0, 4, 3, 6, 2), 0);
      EXPECT_STREQ(ed->store_text[3], "cuatro");
    }
  }
  EXPECT_EQ(faults, 7);
}

}  // namespace
