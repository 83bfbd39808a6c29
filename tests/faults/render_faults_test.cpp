// Terminal output when writes are interrupted, short, take nothing or fail, and the render store
// when memory runs out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "faults.h"
#include "input/input.h"
#include "output/output.h"
#include "render/out.h"
#include "render/store.h"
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
    test_fault_plan plan;
    int want;
    const char* arrived;
  };
  const Case cases[] = {
      {"EINTR before any byte, three times", {.times = 3, .err = EINTR}, 0, "\x1b[12A"},
      {"every write short", {.times = -1, .effect = TEST_FAULT_SHORT}, 0, "\x1b[12A"},
      {"EINTR after a short write", {.skip = 1, .skip_short = true, .err = EINTR}, 0, "\x1b[12A"},
      {"a write that takes nothing", {.effect = TEST_FAULT_ZERO}, -1, ""},
      {"nothing taken after two short writes",
       {.skip = 2, .skip_short = true, .effect = TEST_FAULT_ZERO},
       -1,
       "\x1b["},
      {"an error", {.err = EIO}, -1, ""},
      {"an error after a short write", {.skip = 1, .skip_short = true, .err = EIO}, -1, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault_pipe out;
    test_fault_plan plan = c.plan;
    plan.fd = out.fds[1];
    int r;
    {
      test_fault_scope fault(TEST_FAULT_WRITE, plan);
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
    test_fault_scope fault(TEST_FAULT_WRITE, {.effect = TEST_FAULT_ZERO, .fd = out.fds[1]});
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
    test_fault_plan plan;
    int want;
  };
  const Case cases[] = {
      {"EINTR", {.times = 2, .err = EINTR}, 0},
      {"short writes", {.times = -1, .effect = TEST_FAULT_SHORT}, 0},
      {"a write of 0 bytes", {.effect = TEST_FAULT_ZERO}, -1},
      {"0 bytes after a short write",
       {.skip = 1, .skip_short = true, .effect = TEST_FAULT_ZERO},
       -1},
      {"an error", {.err = EIO}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pty pty(80, 24, /*raw=*/false);
    test_editor ed(4096, nullptr, pty.slave, pty.slave);
    termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_EQ(om_mode_raw_on(ed.editor->state), 0);
    test_fault_plan plan = c.plan;
    plan.fd = pty.slave;
    int r;
    {
      test_fault_scope fault(TEST_FAULT_WRITE, plan);
      r = om_mode_paste_on(ed.editor->state);
    }
    EXPECT_EQ(r, c.want);
    if (c.want == 0) {
      EXPECT_EQ(pty.drain(), "\x1b[?2004h");
      EXPECT_EQ(ed->io.raw_active, 1);
      om_mode_paste_off(ed.editor->state);
      om_mode_raw_off(ed.editor->state);
    } else {
      EXPECT_STREQ(om_last_error(ed), "failed to enable bracketed paste");
      EXPECT_FALSE(ed->io.paste_on);
      om_mode_raw_off(ed.editor->state);  // as the readline does after a failed switch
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
  ~store_layout() { om_layout_free(&layout); }
};

TEST(StoreFaults, FailedUpdateKeepsThePreviousFrame) {
  store_layout first({"> one", "two"});
  store_layout second({"> uno", "dos", "tres", "cuatro"});
  // Each allocation of the larger update in turn: the row array grows, then the buffers of the
  // two new rows; the two rows stored already take their new bytes in the buffers they have.
  int faults = 0;
  for (test_fault_fn fn : {TEST_FAULT_REALLOC, TEST_FAULT_MALLOC}) {
    for (int skip = 0;; ++skip) {
      SCOPED_TRACE(testing::Message() << "function " << fn << " skip " << skip);
      test_editor ed;
      ASSERT_EQ(om_render_store_update(ed.editor->state, &first.layout, 0, 2, 1, 3, 0), 0);
      int r;
      int fired;
      {
        test_fault_scope fault(fn, {.skip = skip});
        r = om_render_store_update(ed.editor->state, &second.layout, 0, 4, 3, 6, 2);
        fired = test_fault_fired(fn);
      }
      if (!fired) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(ed->store.count, 4);
        break;
      }
      ++faults;
      EXPECT_EQ(r, -1);
      EXPECT_EQ(ed->store.count, 2);
      EXPECT_EQ(ed->store.top, 0);
      EXPECT_EQ(ed->store.cursor_row, 1);
      EXPECT_EQ(ed->store.cursor_col, 3);
      // A later update still works, and the destructor frees whatever the failure left.
      ASSERT_EQ(om_render_store_update(ed.editor->state, &second.layout, 0, 4, 3, 6, 2), 0);
      EXPECT_STREQ(ed->store.rows[3].text, "cuatro");
    }
  }
  EXPECT_EQ(faults, 3);
}

}  // namespace

namespace {

// What the store says is on screen, to compare before and after a failed frame.
struct store_snapshot {
  int count, top, row, col;
  std::vector<std::string> rows;
  explicit store_snapshot(const om_state* st)
      : count(st->store.count),
        top(st->store.top),
        row(st->store.cursor_row),
        col(st->store.cursor_col) {
    for (int i = 0; i < st->store.count; ++i)
      rows.emplace_back(st->store.rows[i].text, st->store.rows[i].len);
  }
  bool operator==(const store_snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const store_snapshot& s) {
  os << s.count << " rows from " << s.top << ", cursor " << s.row << "," << s.col << ":";
  for (const std::string& r : s.rows) os << " '" << r << "'";
  return os;
}

om_config frame_config(int out_fd, int height = 0) {
  om_config config;
  om_config_init(&config);
  config.input_fd = -1;
  config.output_fd = out_fd;
  config.width = 20;
  config.height = height;
  return config;
}

TEST(FrameFaults, LayoutOutOfMemoryWritesNothing) {
  // Every allocation of a three-row layout with a control character in turn, under a short
  // prompt and under one that takes three rows of the 20 columns, with renditions and a tab.
  for (const char* prompt : {"> ", "\x1b[1m0123456789012345678901234\x1b[0m\t56789012345> "}) {
    SCOPED_TRACE(prompt);
    int faults = 0;
    for (test_fault_fn fn : {TEST_FAULT_REALLOC, TEST_FAULT_MALLOC}) {
      for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "function " << fn << " skip " << skip);
        fault_pipe out;
        test_editor ed(frame_config(out.fds[1]));
        ASSERT_EQ(om_set_buffer(ed, "first\nsecond \x01 line that wraps"), OM_OK);
        om_render_layout layout{};
        int built;
        {
          test_fault_scope fault(fn, {.skip = skip});
          built = om_layout_build(ed, prompt, &layout);
          om_layout_free(&layout);  // a partial layout frees like a whole one
          if (!test_fault_fired(fn)) {
            EXPECT_EQ(built, 0);
            break;
          }
        }
        int applied;
        {
          test_fault_scope fault(fn, {.skip = skip});
          applied = om_render_apply(ed, prompt);
        }
        ++faults;
        EXPECT_EQ(built, -1);
        EXPECT_EQ(applied, -1);
        EXPECT_STREQ(om_last_error(ed), "failed to render editor state");
        EXPECT_EQ(ed->store.count, 0);
        EXPECT_EQ(out.take(), "");
      }
    }
    EXPECT_GE(faults, 4);
  }
}

TEST(FrameFaults, FailedWritesKeepTheStoredFrame) {
  struct Case {
    const char* name;
    int height;
    const char* second;  // the line of the frame that fails
    test_fault_plan plan;
    const char* message;
    bool dropped;  // a bounded frame that moves has dropped its store before writing
  };
  const Case cases[] = {
      {"unbounded, error", 0, "abcdef", {.err = EIO}, "failed to write terminal output", false},
      {"unbounded, nothing taken after a short write",
       0,
       "abc\ndef",
       {.skip = 2, .skip_short = true, .effect = TEST_FAULT_ZERO},
       "failed to write terminal output",
       false},
      {"bounded in place",
       5,
       "abcdef",
       {.err = EPIPE},
       "failed to write bounded terminal output",
       false},
      {"bounded and moving up",
       5,
       "abc\ndef",
       {.effect = TEST_FAULT_ZERO},
       "failed to write bounded terminal output",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault_pipe out;
    test_editor ed(frame_config(out.fds[1], c.height));
    ASSERT_EQ(om_set_buffer(ed, "abc"), OM_OK);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    store_snapshot before(ed.editor->state);
    ASSERT_EQ(om_set_buffer(ed, c.second), OM_OK);
    test_fault_plan plan = c.plan;
    plan.fd = out.fds[1];
    {
      test_fault_scope fault(TEST_FAULT_WRITE, plan);
      EXPECT_EQ(om_render_apply(ed, "> "), -1);
    }
    EXPECT_STREQ(om_last_error(ed), c.message);
    if (c.dropped) {
      EXPECT_EQ(ed->store.count, 0);
    } else {
      EXPECT_EQ(store_snapshot(ed.editor->state), before);
    }
    ASSERT_EQ(om_render_apply(ed, "> "), 0);  // the descriptor works again: the frame is drawn
    EXPECT_EQ(ed->store.count, strchr(c.second, '\n') ? 2 : 1);
  }
}

TEST(FrameFaults, StoreOutOfMemoryAfterTheFrameIsOnScreen) {
  fault_pipe out;
  test_editor ed(frame_config(out.fds[1]));
  ASSERT_EQ(om_set_buffer(ed, "abc"), OM_OK);
  int layout_mallocs;
  {
    // Counted on a twin, whose first frame lays the line out the way this editor's will.
    fault_pipe twin_out;
    test_editor twin(frame_config(twin_out.fds[1]));
    ASSERT_EQ(om_set_buffer(twin, "abc"), OM_OK);
    test_fault_scope count(TEST_FAULT_MALLOC, {.times = 0});
    ASSERT_NE(om_render_kept_layout(twin, "> "), nullptr);
    layout_mallocs = test_fault_calls(TEST_FAULT_MALLOC);
  }
  {
    // The layout's allocations pass; the store's copy of the row is the next malloc.
    test_fault_scope fault(TEST_FAULT_MALLOC, {.skip = layout_mallocs});
    EXPECT_EQ(om_render_apply(ed, "> "), -1);
    EXPECT_EQ(test_fault_fired(TEST_FAULT_MALLOC), 1);
  }
  EXPECT_STREQ(om_last_error(ed), "out of memory while storing terminal render state");
  EXPECT_EQ(ed->store.count, 0);
  EXPECT_EQ(out.take(), "\r> abc\r\x1b[5C");
}

TEST(FrameFaults, FinishAndClearKeepTheStoreWhenTheyCannotWrite) {
  for (int height : {0, 5}) {
    SCOPED_TRACE(height ? "bounded" : "unbounded");
    fault_pipe out;
    test_editor ed(frame_config(out.fds[1], height));
    ASSERT_EQ(om_set_buffer(ed, "abc"), OM_OK);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    store_snapshot before(ed.editor->state);
    test_fault_scope fault(TEST_FAULT_WRITE, {.times = -1, .err = EIO, .fd = out.fds[1]});
    ed->last.error[0] = '\0';
    EXPECT_EQ(om_render_clear_active(ed), -1);
    EXPECT_EQ(store_snapshot(ed.editor->state), before);
    EXPECT_EQ(om_render_finish(ed), -1);
    EXPECT_EQ(store_snapshot(ed.editor->state), before);
    if (height) {
      EXPECT_EQ(om_last_error(ed), nullptr);  // the bounded finish reports no message
    } else {
      EXPECT_STREQ(om_last_error(ed), "failed to write final newline");
    }
  }
}

}  // namespace

namespace {

int32_t print_two_lines(om_editor*, void* user, const char** chunk, size_t* length) {
  int* left = static_cast<int*>(user);
  *chunk = "one\ntwo\n";
  *length = (*left)-- > 0 ? 8 : 0;
  return 0;
}

// Output to out_fd only, in a box of the top 5 rows: printing above sets a scroll region.
om_config print_config(int out_fd) {
  om_config config;
  om_config_init(&config);
  config.input_fd = -1;
  config.output_fd = out_fd;
  config.height = 5;
  return config;
}

TEST(PrintFaults, BoundedPrintResetsTheScrollRegionWhateverFails) {
  struct Case {
    const char* name;
    int failing_write;  // which write fails: 0 the region and address, 1 the text, 2 the reset
    bool region_reset;  // "\e[r" is the last thing that reached the terminal
    const char* message;
  };
  const Case cases[] = {
      {"the scroll region", 0, true, "failed to write text printed above the prompt"},
      {"the text", 1, true, "failed to write text printed above the prompt"},
      {"the reset of the region", 2, false, "failed to reset the scroll region after printing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault_pipe out;
    test_editor ed(print_config(out.fds[1]));
    ASSERT_EQ(om_history_load(ed, "/nonexistent/history"), OM_ERR_IO);  // a message to replace
    int chunks = 1;
    int32_t r;
    {
      test_fault_scope fault(TEST_FAULT_WRITE,
                             {.skip = c.failing_write, .err = EIO, .fd = out.fds[1]});
      r = om_print_above(ed, print_two_lines, &chunks);
    }
    EXPECT_EQ(r, OM_ERR_IO);
    EXPECT_STREQ(om_last_error(ed), c.message);
    EXPECT_EQ(ed.st()->store.count, 0);
    std::string got = out.take();
    if (c.region_reset) {
      EXPECT_TRUE(got.size() >= 3 && got.compare(got.size() - 3, 3, "\x1b[r") == 0)
          << testing::PrintToString(got);
    }
  }
  // Without faults: region, address, the two lines as CR LF, the reset.
  fault_pipe out;
  test_editor ed(print_config(out.fds[1]));
  int chunks = 1;
  ASSERT_EQ(om_print_above(ed, print_two_lines, &chunks), OM_OK);
  std::string got = out.take();
  EXPECT_EQ(got.rfind("\x1b[1;4r\x1b[4;1Hone\r\ntwo\r\n\x1b[r", 0), 0u)  // then the prompt's row
      << testing::PrintToString(got);
}

}  // namespace
