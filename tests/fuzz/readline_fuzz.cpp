// The key decoder and the editing loop: arbitrary bytes typed into a readline on a pseudo-terminal.
//
// Input: a column count byte (1 to 120), a settings byte, then the keys. Settings: bit 0 bounded
// drawing (a box of the lower 6 rows), bit 1 a maximum line length of 8 instead of 4096, bit 2
// bindings on F1 to F5 that insert text, replace the line, move the cursor, print above the prompt
// and fail, bit 3 an idle callback that inserts. A thread plays the terminal: it drains the
// output, types the keys once raw mode is on, then an end of paste and Enter until the readline
// returns. Invariants:
// - the readline returns (a hang is a libFuzzer timeout), and Ctrl-C raises SIGINT (ignored here);
// - a line comes only with OM_STATUS_LINE, lies in a block at least its length plus 1, and is no
//   longer than max_line_len; no line comes with any other status;
// - an error ending carries one of the messages of the loop's own failures;
// - the terminal's modes afterwards are exactly those before, raw mode and paste are off, and the
//   editor is no longer active; the line buffer is valid;
// - nothing leaks (LeakSanitizer at exit of every input that frees what it got).
#include <ombrel/vorododur.h>
#include <sanitizer/allocator_interface.h>
#include <signal.h>
#include <string.h>
#include <termios.h>

#include <string>

#include "fuzz_check.h"
#include "state.h"
#include "support/pty.h"

namespace {

// Drains the output, types the keys once raw mode is on, then an end of paste and Enter until
// the readline returns.
struct test_fuzz_terminal {
  test_pty pty;
  std::string keys;
  size_t sent = 0;
  std::string tail;
  bool typing = false;
  test_player player;

  test_fuzz_terminal(int cols, std::string typed)
      : pty(cols, 24, /*raw=*/false),
        keys(std::move(typed)),
        player(pty, [this] { return play(); }) {}

  int play() {
    static constexpr char end[] = "\x1b[201~\r";
    (void)pty.drain(0);
    if (!typing) typing = pty.raw_on();
    if (typing && sent < keys.size()) {
      sent += pty.send_some(std::string_view(keys).substr(sent));
    } else if (typing && tail.empty()) {
      tail = end;
    }
    if (!tail.empty()) {
      tail.erase(0, pty.send_some(tail));
      if (tail.empty()) {
        pty.wait_output(20);  // the next Enter only once this one had time to land
        tail = end;
      }
    }
    return 1;
  }
};

int32_t test_fuzz_insert_key(om_editor* editor, int32_t, void*, int32_t*) {
  return om_insert(editor, "\xe2\x82\xac ") == OM_ERR_INVALID ? -1 : 0;
}
int32_t test_fuzz_replace_key(om_editor* editor, int32_t, void*, int32_t* action) {
  (void)om_set_buffer(editor, "one\ntwo three");
  *action = OM_ACTION_DEFAULT;
  return 0;
}
int32_t test_fuzz_cursor_key(om_editor* editor, int32_t, void*, int32_t*) {
  return om_set_cursor(editor, om_cursor(editor) / 2 + 1);
}
int32_t test_fuzz_print(om_editor*, void* user, const char** chunk, size_t* length) {
  int* left = static_cast<int*>(user);
  *chunk = "printed\nabove\n";
  *length = (*left)-- > 0 ? strlen(*chunk) : 0;
  return 0;
}
int32_t test_fuzz_print_key(om_editor* editor, int32_t, void*, int32_t*) {
  int chunks = 2;
  int32_t r = om_print_above(editor, test_fuzz_print, &chunks);
  return r == OM_OK || r == OM_ERR_INVALID ? 0 : -1;  // a box with no room above refuses
}
int32_t test_fuzz_failing_key(om_editor*, int32_t, void*, int32_t*) {
  return 1;
}
void test_fuzz_idle(om_editor* editor, void*) {
  (void)om_insert(editor, "~");
}

bool test_fuzz_error_expected(const char* message) {
  static const char* const known[] = {"key callback failed",
                                      "failed to update reverse history search"};
  if (!message) return false;
  for (const char* k : known) {
    if (strcmp(message, k) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    signal(SIGINT, SIG_IGN);  // Ctrl-C raises it; the fuzzer must live on
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)once;
  if (size > 1024) return -1;
  test_fuzz_input in{data, size};
  int cols = in.byte() % 120 + 1;
  uint8_t settings = in.byte();
  test_fuzz_terminal term(cols, std::string(reinterpret_cast<const char*>(in.data), in.size));

  om_config config;
  om_config_init(&config);
  config.input_fd = term.pty.slave;
  config.output_fd = term.pty.slave;
  config.max_line_len = (settings & 2) ? 8 : 4096;
  if (settings & 1) {
    config.top = 18;
    config.height = 6;
  }
  om_editor* editor = om_create_with_config(&config);
  TEST_FUZZ_CHECK(editor);
  om_state* st = editor->state;
  for (const char* line : {"ls -l", "make test", "echo \xc3\xa9t\xc3\xa9", "a\nb"}) {
    TEST_FUZZ_CHECK(om_history_add(editor, line) == OM_OK || (settings & 2));
  }
  if (settings & 4) {
    TEST_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F1, test_fuzz_insert_key, nullptr) == OM_OK);
    TEST_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F2, test_fuzz_replace_key, nullptr) == OM_OK);
    TEST_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F3, test_fuzz_cursor_key, nullptr) == OM_OK);
    TEST_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F4, test_fuzz_print_key, nullptr) == OM_OK);
    TEST_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F5, test_fuzz_failing_key, nullptr) == OM_OK);
  }
  if (settings & 8) TEST_FUZZ_CHECK(om_set_idle_callback(editor, test_fuzz_idle, nullptr) == OM_OK);

  termios before;
  TEST_FUZZ_CHECK(tcgetattr(term.pty.slave, &before) == 0);
  char* line = om_readline(editor, "fuzz> ");
  int32_t status = om_last_readline_status(editor);
  termios after;
  TEST_FUZZ_CHECK(tcgetattr(term.pty.slave, &after) == 0);

  TEST_FUZZ_CHECK(test_same_modes(before, after));
  TEST_FUZZ_CHECK(!st->io.raw_active && !st->io.paste_on && !st->driver.editing &&
                  !st->driver.prompt);
  TEST_FUZZ_CHECK(st->line.buf && st->line.buf[st->line.len] == '\0' &&
                  st->line.len <= st->line.max_len);
  TEST_FUZZ_CHECK(st->line.cursor <= st->line.len);
  if (line) {
    TEST_FUZZ_CHECK(status == OM_STATUS_LINE);
    size_t n = strlen(line);
    TEST_FUZZ_CHECK(__sanitizer_get_allocated_size(line) >= n + 1);
    TEST_FUZZ_CHECK(n <= st->line.max_len);
    (void)om_history_add(editor, line);
    om_free_string(editor, line);
  } else {
    TEST_FUZZ_CHECK(status == OM_STATUS_EOF || status == OM_STATUS_CANCELLED ||
                    status == OM_STATUS_INTERRUPTED || status == OM_STATUS_ERROR);
    if (status == OM_STATUS_ERROR) {
      if (!test_fuzz_error_expected(om_last_error(editor))) {
        fprintf(stderr, "unexpected error: %s\n", om_last_error(editor));
      }
      TEST_FUZZ_CHECK(test_fuzz_error_expected(om_last_error(editor)));
    }
  }
  om_destroy(editor);
  return 0;
}
