/*
 * Checks the C interface of an editor handle: its default configuration, how creation validates
 * and stores values, the stored error message, the answers of unusable handles, and what
 * destruction undoes. The tests call the public functions and then often look straight into the
 * state behind the handle, since many results, such as the bounds flags, are read from there.
 * Configurations start from the library's defaults and change only what a case is about. The
 * handle tests share one list of expected fallbacks, run on a null handle, on one with empty slots
 * and on one without state.
 */
#include "support/editor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ombrel/vorododur.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "state.h"
#include "support/pty.h"

namespace {

om_config test_defaults() {
  om_config c;
  om_config_init(&c);
  return c;
}

TEST(Config, InitWritesTheDefaultsInOrder) {
  om_config c;
  // Fills the struct with a non-zero pattern first, so a field that the init leaves unwritten
  // shows up as garbage instead of passing as a lucky 0.
  memset(&c, 0x5a, sizeof c);
  om_config_init(&c);
  EXPECT_EQ(c.input_fd, 0);
  EXPECT_EQ(c.output_fd, 1);
  EXPECT_EQ(c.left, 0);
  EXPECT_EQ(c.top, 0);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.height, 0);
  EXPECT_EQ(c.bounded, 0);
  EXPECT_EQ(c.history_max, 100);
  EXPECT_EQ(c.max_line_len, 4096u);
  om_config_init(nullptr);  // ignored
}

TEST(Create, NullConfigMeansTheDefaults) {
  test_editor a(test_defaults());
  om_editor* b = om_create_with_config(nullptr);
  ASSERT_NE(a.editor, nullptr);
  ASSERT_NE(b, nullptr);
  // Both handles are held to the same literals, so a null config cannot drift from the written
  // defaults. Width 0 in the config becomes full_width 1 here, and the line buffer starts at 256
  // bytes although up to 4096 are allowed.
  for (om_state* st : {a.editor->state, b->state}) {
    EXPECT_EQ(st->io.input_fd, 0);
    EXPECT_EQ(st->io.output_fd, 1);
    EXPECT_EQ(st->bounds.bounded, 0);
    EXPECT_EQ(st->bounds.full_width, 1);
    EXPECT_EQ(st->bounds.full_height, 0);
    EXPECT_EQ(st->history.max, 100);
    EXPECT_EQ(st->history.index, -1);
    EXPECT_EQ(st->line.max_len, 4096u);
    EXPECT_EQ(st->line.cap, 256u);
    EXPECT_EQ(st->line.len, 0u);
  }
  om_destroy(b);
}

TEST(Create, ValidatesEachValue) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*change)(om_config&);
    bool created;
  };
  // The length limit is probed on both sides of its range: 1 and 2147483645 are accepted, 0 and
  // 2147483646 refused. Zero is valid for history_max but not for max_line_len, and negative
  // descriptors do not make creation fail.
  const Case cases[] = {
      {"history_max -1", [](om_config& c) { c.history_max = -1; }, false},
      {"left -1", [](om_config& c) { c.left = -1; }, false},
      {"top -1", [](om_config& c) { c.top = -1; }, false},
      {"width -1", [](om_config& c) { c.width = -1; }, false},
      {"height -1", [](om_config& c) { c.height = -1; }, false},
      {"bounded -1", [](om_config& c) { c.bounded = -1; }, false},
      {"max_line_len 0", [](om_config& c) { c.max_line_len = 0; }, false},
      {"max_line_len 2147483646", [](om_config& c) { c.max_line_len = 2147483646; }, false},
      {"max_line_len 1", [](om_config& c) { c.max_line_len = 1; }, true},
      {"max_line_len 2147483645", [](om_config& c) { c.max_line_len = 2147483645; }, true},
      {"history_max 0", [](om_config& c) { c.history_max = 0; }, true},
      {"negative descriptors", [](om_config& c) { c.input_fd = c.output_fd = -7; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so one case's bad value cannot cause the refusal of the next.
    om_config config = test_defaults();
    c.change(config);
    om_editor* editor = om_create_with_config(&config);
    EXPECT_EQ(editor != nullptr, c.created);
    // Gets null in the refused cases, which om_destroy must accept.
    om_destroy(editor);
  }
}

TEST(Create, NegativeDescriptorsFallBackToStandardOnes) {
  om_config config = test_defaults();
  config.input_fd = -1;
  config.output_fd = -3;
  test_editor ed(config);
  EXPECT_EQ(ed->io.input_fd, 0);
  EXPECT_EQ(ed->io.output_fd, 1);
}

TEST(Create, BoundsFlags) {
  struct Case {
    int32_t width, height, bounded;
    int32_t want_bounded, want_full_width, want_full_height;
  };
  // Width and height act separately: in the last row, 40 by 5 with bounded 0 still ends up bounded
  // because of the height, and neither dimension follows the terminal.
  const Case cases[] = {
      {0, 0, 0, 0, 1, 0},  // the default: unbounded, width follows the terminal
      {0, 3, 0, 1, 1, 0},  // a height alone makes the editor bounded
      {0, 0, 1, 1, 1, 1},  // bounded without a height reaches the bottom of the terminal
      {40, 0, 1, 1, 0, 1}, {40, 5, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bounded " << c.bounded);
    om_config config = test_defaults();
    config.width = c.width;
    config.height = c.height;
    config.bounded = c.bounded;
    config.left = 2;
    config.top = 4;
    test_editor ed(config);
    ASSERT_NE(ed.editor, nullptr);
    EXPECT_EQ(ed->bounds.bounded, c.want_bounded);
    EXPECT_EQ(ed->bounds.full_width, c.want_full_width);
    EXPECT_EQ(ed->bounds.full_height, c.want_full_height);
    EXPECT_EQ(ed->bounds.left, 2);
    EXPECT_EQ(ed->bounds.top, 4);
    // The configured sizes are kept as given, so a 0 stays 0 and only the full_width and
    // full_height flags say that the terminal decides.
    EXPECT_EQ(ed->bounds.width, c.width);
    EXPECT_EQ(ed->bounds.height, c.height);
  }
}

TEST(Create, NewEditorIsEmptyAndQuiet) {
  test_editor ed;
  EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_NONE);
  EXPECT_EQ(om_last_error(ed), nullptr);
  EXPECT_STREQ(om_buffer(ed), "");
  EXPECT_EQ(om_cursor(ed), 0u);
  for (const om_binding& b : ed->driver.bindings) EXPECT_EQ(b.fn, nullptr);
}

TEST(LastError, KeepsTheMessageAndCutsAt159Bytes) {
  test_editor ed(4);
  EXPECT_EQ(om_insert(ed, "abcde"), OM_ERR_FAILED);
  ASSERT_NE(om_last_error(ed), nullptr);
  EXPECT_STREQ(om_last_error(ed), "line exceeds configured maximum length");
  // Two bytes fit the limit of 4 only because the refused five-byte insert left no cut-off text
  // behind.
  EXPECT_EQ(om_insert(ed, "ab"), OM_OK);  // success does not clear it
  EXPECT_STREQ(om_last_error(ed), "line exceeds configured maximum length");

  std::string longer(300, 'x');
  // Of the 300 bytes, 159 are kept at indexes 0 to 158, and the terminator takes index 159.
  om_store_error(ed.editor->state, longer.c_str());
  EXPECT_EQ(strlen(om_last_error(ed)), 159u);
  EXPECT_EQ(ed->last.error[159], '\0');
}

TEST(LastError, SurvivesASuccessfulReadline) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The line is in the pipe before the read starts, so this single thread does not block. It ends
  // at its line feed, as the write end stays open until the test is over.
  ASSERT_EQ(write(fds[1], "ok\n", 3), 3);
  test_editor ed(4, nullptr, fds[0]);
  // Seven bytes exceed the limit of 4 and set the message; the "ok" read next fits, so nothing
  // replaces it.
  EXPECT_EQ(om_insert(ed, "toolong"), OM_ERR_FAILED);
  char* line = om_readline(ed, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "ok");
  om_free_string(ed, line);
  EXPECT_STREQ(om_last_error(ed), "line exceeds configured maximum length");
  close(fds[0]);
  close(fds[1]);
}

// These callbacks give expect_fallbacks non-null arguments, so that a refusal comes from the
// handle and not from a missing function.
int32_t test_key(om_editor*, int32_t, void*, int32_t*) {
  return 0;
}
void test_idle(om_editor*, void*) {}
int32_t test_producer(om_editor*, void*, const char** chunk, size_t* n) {
  *chunk = nullptr;
  *n = 0;
  return 0;
}

// Every handle function answers a handle it cannot forward through with its fixed fallback.
void expect_fallbacks(om_editor* editor) {
  EXPECT_EQ(om_readline(editor, "> "), nullptr);
  EXPECT_EQ(om_history_add(editor, "a"), OM_ERR_INVALID);
  EXPECT_EQ(om_history_set_max_len(editor, 3), OM_ERR_INVALID);
  EXPECT_EQ(om_history_save(editor, "x"), OM_ERR_INVALID);
  EXPECT_EQ(om_history_load(editor, "x"), OM_ERR_INVALID);
  EXPECT_EQ(om_set_bounds(editor, 0, 0, 0, 0), OM_ERR_INVALID);
  EXPECT_EQ(om_set_screen_width(editor, 10), OM_ERR_INVALID);
  EXPECT_EQ(om_set_idle_callback(editor, test_idle, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_bind_key(editor, 'a', test_key, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_insert(editor, "a"), OM_ERR_INVALID);
  EXPECT_EQ(om_set_buffer(editor, "a"), OM_ERR_INVALID);
  EXPECT_EQ(om_buffer(editor), nullptr);
  EXPECT_EQ(om_cursor(editor), 0u);
  EXPECT_EQ(om_set_cursor(editor, 1), OM_ERR_INVALID);
  EXPECT_EQ(om_submit(editor), OM_ERR_INVALID);
  EXPECT_EQ(om_cancel(editor), OM_ERR_INVALID);
  EXPECT_EQ(om_print_above(editor, test_producer, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_last_readline_status(editor), OM_STATUS_NONE);
  EXPECT_EQ(om_last_error(editor), nullptr);
  om_free_string(editor, static_cast<char*>(malloc(8)));  // still released (leak check)
  om_free_string(editor, nullptr);
  // Runs on whatever handle was passed, so a caller's handle on the stack must have a null destroy
  // slot.
  om_destroy(editor);
}

TEST(Dispatch, NullHandleGivesTheFallbacks) {
  expect_fallbacks(nullptr);
}

TEST(Dispatch, EmptySlotsGiveTheFallbacks) {
  om_editor empty{};  // every slot null, no state
  expect_fallbacks(&empty);
}

TEST(Dispatch, HandleWithoutStateIsRefusedByTheImplementations) {
  om_editor* real = om_create();
  ASSERT_NE(real, nullptr);
  // A shallow copy: clearing its state pointer leaves the real handle's own intact, so that one
  // can still be destroyed normally below.
  om_editor stateless = *real;  // the real slots, but no state behind them
  stateless.state = nullptr;
  stateless.destroy = nullptr;  // destroying it would free the copy's storage
  expect_fallbacks(&stateless);
  om_destroy(real);
}

TEST(Dispatch, ForwardsArgumentsAndResultsUnchanged) {
  test_editor ed;
  EXPECT_EQ(om_set_buffer(ed, "abc"), OM_OK);
  EXPECT_STREQ(om_buffer(ed), "abc");
  // Setting the buffer puts the cursor after the text, at 3 for "abc".
  EXPECT_EQ(om_cursor(ed), 3u);
  EXPECT_EQ(om_set_cursor(ed, 1), OM_OK);
  EXPECT_EQ(om_cursor(ed), 1u);
  EXPECT_EQ(om_submit(ed), OM_ERR_INVALID);  // no readline in progress
  EXPECT_EQ(om_cancel(ed), OM_ERR_INVALID);
}

TEST(Destroy, RestoresTheTerminalModesLeftOn) {
  // The terminal must not start raw, or the modes would match at the end even if nothing had been
  // restored.
  test_pty pty(80, 24, /*raw=*/false);
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  om_editor* editor = om_create();
  ASSERT_NE(editor, nullptr);
  om_state* st = editor->state;
  // The state is set up by hand as if a readline were running: the descriptor to restore, the
  // modes to put back and the flag that says they are due.
  st->io.input_fd = pty.slave;
  st->io.saved_termios = before;
  st->io.raw_active = 1;  // as a readline leaves it while it runs
  // cfmakeraw changes flags in all three fields compared below, among them ICANON, ICRNL and
  // OPOST.
  termios raw = before;
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &raw), 0);
  om_destroy(editor);
  termios after;
  // Also needs the descriptor to be open still, so destroying the editor must not close the input
  // it was given.
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

}  // namespace
