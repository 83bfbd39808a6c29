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
#include <fcntl.h>
#include <ombrel/vorododur.h>
#include <poll.h>
#include <pty.h>
#include <sanitizer/allocator_interface.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "fuzz_check.h"
#include "state.h"

namespace {

struct om_fuzz_terminal {
  int master = -1;
  int slave = -1;
  std::string keys;
  std::atomic<bool> done{false};
  std::thread player;

  om_fuzz_terminal(int cols, std::string typed) : keys(std::move(typed)) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = 24;
    OM_FUZZ_CHECK(openpty(&master, &slave, nullptr, nullptr, &ws) == 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    player = std::thread([this] { play(); });
  }
  ~om_fuzz_terminal() {
    done = true;
    player.join();
    close(slave);
    close(master);
  }

  bool raw_on() const {
    termios t;
    return tcgetattr(slave, &t) == 0 && !(t.c_lflag & ICANON);
  }

  void play() {
    static constexpr char end[] = "\x1b[201~\r";
    size_t sent = 0;
    std::string tail;
    bool typing = false;
    char sink[4096];
    while (!done) {
      while (read(master, sink, sizeof sink) > 0) {
      }
      if (!typing) typing = raw_on();  // typed before raw mode, keys would be flushed or echoed
      if (typing && sent < keys.size()) {
        ssize_t n = write(master, keys.data() + sent, keys.size() - sent);
        if (n > 0) sent += static_cast<size_t>(n);
      } else if (typing && tail.empty()) {
        tail = end;
      }
      if (!tail.empty()) {
        ssize_t n = write(master, tail.data(), tail.size());
        if (n > 0) tail.erase(0, static_cast<size_t>(n));
        if (tail.empty()) {
          pollfd p{master, POLLIN, 0};
          poll(&p, 1, 20);  // the next Enter only once this one had time to land
          tail = end;
        }
      }
      pollfd p{master, POLLIN, 0};
      poll(&p, 1, 1);
    }
  }
};

int32_t om_fuzz_insert_key(om_editor* editor, int32_t, void*, int32_t*) {
  return om_insert(editor, "\xe2\x82\xac ") == OM_ERR_INVALID ? -1 : 0;
}
int32_t om_fuzz_replace_key(om_editor* editor, int32_t, void*, int32_t* action) {
  (void)om_set_buffer(editor, "one\ntwo three");
  *action = OM_ACTION_DEFAULT;
  return 0;
}
int32_t om_fuzz_cursor_key(om_editor* editor, int32_t, void*, int32_t*) {
  return om_set_cursor(editor, om_cursor(editor) / 2 + 1);
}
int32_t om_fuzz_print(om_editor*, void* user, const char** chunk, size_t* length) {
  int* left = static_cast<int*>(user);
  *chunk = "printed\nabove\n";
  *length = (*left)-- > 0 ? strlen(*chunk) : 0;
  return 0;
}
int32_t om_fuzz_print_key(om_editor* editor, int32_t, void*, int32_t*) {
  int chunks = 2;
  int32_t r = om_print_above(editor, om_fuzz_print, &chunks);
  return r == OM_OK || r == OM_ERR_INVALID ? 0 : -1;  // a box with no room above refuses
}
int32_t om_fuzz_failing_key(om_editor*, int32_t, void*, int32_t*) {
  return 1;
}
void om_fuzz_idle(om_editor* editor, void*) {
  (void)om_insert(editor, "~");
}

bool om_fuzz_same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool om_fuzz_error_expected(const char* message) {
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
  om_fuzz_input in{data, size};
  int cols = in.byte() % 120 + 1;
  uint8_t settings = in.byte();
  om_fuzz_terminal term(cols, std::string(reinterpret_cast<const char*>(in.data), in.size));

  om_config config;
  om_config_init(&config);
  config.input_fd = term.slave;
  config.output_fd = term.slave;
  config.max_line_len = (settings & 2) ? 8 : 4096;
  if (settings & 1) {
    config.top = 18;
    config.height = 6;
  }
  om_editor* editor = om_create_with_config(&config);
  OM_FUZZ_CHECK(editor);
  om_state* st = editor->state;
  for (const char* line : {"ls -l", "make test", "echo \xc3\xa9t\xc3\xa9", "a\nb"}) {
    OM_FUZZ_CHECK(om_history_add(editor, line) == OM_OK || (settings & 2));
  }
  if (settings & 4) {
    OM_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F1, om_fuzz_insert_key, nullptr) == OM_OK);
    OM_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F2, om_fuzz_replace_key, nullptr) == OM_OK);
    OM_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F3, om_fuzz_cursor_key, nullptr) == OM_OK);
    OM_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F4, om_fuzz_print_key, nullptr) == OM_OK);
    OM_FUZZ_CHECK(om_bind_key(editor, OM_KEY_F5, om_fuzz_failing_key, nullptr) == OM_OK);
  }
  if (settings & 8) OM_FUZZ_CHECK(om_set_idle_callback(editor, om_fuzz_idle, nullptr) == OM_OK);

  termios before;
  OM_FUZZ_CHECK(tcgetattr(term.slave, &before) == 0);
  char* line = om_readline(editor, "fuzz> ");
  int32_t status = om_last_readline_status(editor);
  termios after;
  OM_FUZZ_CHECK(tcgetattr(term.slave, &after) == 0);

  OM_FUZZ_CHECK(om_fuzz_same_modes(before, after));
  OM_FUZZ_CHECK(!st->io.raw_active && !st->io.paste_on && !st->driver.active && !st->driver.prompt);
  OM_FUZZ_CHECK(st->line.buf && st->line.buf[st->line.len] == '\0' &&
                st->line.len <= st->line.max_len);
  OM_FUZZ_CHECK(st->line.cursor <= st->line.len);
  if (line) {
    OM_FUZZ_CHECK(status == OM_STATUS_LINE);
    size_t n = strlen(line);
    OM_FUZZ_CHECK(__sanitizer_get_allocated_size(line) >= n + 1);
    OM_FUZZ_CHECK(n <= st->line.max_len);
    (void)om_history_add(editor, line);
    om_free_string(editor, line);
  } else {
    OM_FUZZ_CHECK(status == OM_STATUS_EOF || status == OM_STATUS_CANCELLED ||
                  status == OM_STATUS_INTERRUPTED || status == OM_STATUS_ERROR);
    if (status == OM_STATUS_ERROR) {
      if (!om_fuzz_error_expected(om_last_error(editor))) {
        fprintf(stderr, "unexpected error: %s\n", om_last_error(editor));
      }
      OM_FUZZ_CHECK(om_fuzz_error_expected(om_last_error(editor)));
    }
  }
  om_destroy(editor);
  return 0;
}
