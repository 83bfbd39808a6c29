// Soak: many readlines on one editor through a pseudo-terminal, with random keys, pastes,
// searches, bindings and printing above the prompt, checking each ending and, at the end, that
// the resident size stopped growing after the first thousand lines. Under LeakSanitizer the exit
// also reports any leak.
//
// A timer interrupts the editor's system calls every few milliseconds (a handler without
// SA_RESTART, as a host's SIGCHLD or SIGWINCH handler may be), and the terminal is resized now and
// then.
//
//   vorododur_soak [readlines [seed]]     default 10000 readlines, seed 1
#include <ombrel/vorododur.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include <random>
#include <string>
#include <string_view>

#include "support/pty.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool soak_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool soak_sanitized = true;
#else
constexpr bool soak_sanitized = false;
#endif
#else
constexpr bool soak_sanitized = false;
#endif

[[noreturn]] void soak_fail(long round, const char* what, const char* detail = "") {
  fprintf(stderr, "soak: readline %ld: %s %s\n", round, what, detail);
  exit(1);
}

long soak_resident_kb() {
  FILE* f = fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (f) {
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Whole keys only: a lone ESC or a cut UTF-8 character would make the editor wait 100 ms.
const char* const soak_keys[] = {
    "a",
    "b",
    "x",
    "Z",
    "0",
    " ",
    " ",
    "-",
    "/",
    "\t",
    "\xc3\xa9",
    "\xe4\xb8\xad",
    "\xf0\x9f\x98\x80",
    "e\xcc\x81",
    "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
    "\x01",
    "\x02",
    "\x05",
    "\x06",
    "\x08",
    "\x7f",
    "\x0b",
    "\x15",
    "\x17",
    "\x0a",
    "\x1b[A",
    "\x1b[B",
    "\x1b[C",
    "\x1b[D",
    "\x1b[H",
    "\x1b[F",
    "\x1b[3~",
    "\x1b[1;5C",
    "\x1b[1;5D",
    "\x1b"
    "b",
    "\x1b"
    "f",
    "\x1bOP",
    "\x1bOQ",
    "\x1bOR",
    "\x1bOS",
};

std::string soak_word(std::mt19937& rng) {
  static const char* const words[] = {"ls", "make", "echo", "git", "\xc3\xa9t\xc3\xa9", "a b"};
  return words[rng() % (sizeof words / sizeof words[0])];
}

// One readline's keys, always ending with Enter.
std::string soak_line(std::mt19937& rng) {
  std::string keys;
  int n = static_cast<int>(rng() % 40);
  for (int i = 0; i < n; ++i) {
    unsigned pick = rng() % 100;
    if (pick < 4) {  // a paste, newlines and all
      keys += "\x1b[200~" + soak_word(rng) + "\r" + std::string(rng() % 200, 'p') + "\x1b[201~";
    } else if (pick < 8) {  // a search, accepted, cancelled or left to the Enter
      keys += "\x12" + soak_word(rng).substr(0, 1 + rng() % 2);
      if (rng() % 3 == 0) keys += "\x12";
      if (rng() % 3 == 0) keys += "\x08";
      keys += (rng() % 2) ? "\x07" : "\x1b[C";
    } else {
      keys += soak_keys[rng() % (sizeof soak_keys / sizeof soak_keys[0])];
    }
  }
  return keys + "\r";
}

// Each readline announces itself with bracketed paste on, after raw mode is set: only then are
// its keys typed, so that none is flushed or echoed by the cooked terminal.
struct soak_terminal {
  static constexpr std::string_view marker = "\x1b[?2004h";
  test_pty pty{60, 24, /*raw=*/false};
  std::mt19937 rng;
  std::string seen;   // the tail of the output, for a marker split between reads
  std::string asked;  // the same for the questions a readline asks after a resize
  std::string pending;
  long starts = 0, typed = 0;
  test_player player{pty, [this] { return play(); }};

  explicit soak_terminal(unsigned seed) : rng(seed) {}

  // The questions after a resize are answered as a terminal that cuts its rows answers them, so
  // that no readline waits out its second for an answer.
  void answer(const std::string& out) {
    asked += out;
    std::string answers;
    size_t at = 0;
    for (;;) {
      const size_t who = asked.find("\x1b[>c", at), where = asked.find("\x1b[6n", at);
      if (who == std::string::npos && where == std::string::npos) break;
      answers += who < where ? "\x1b[>0;100;0c" : "\x1b[1;1R";
      at = (who < where ? who : where) + 4;
    }
    const size_t keep = asked.size() < 3 ? asked.size() : 3;  // a question cut by the read
    asked.erase(0, at > asked.size() - keep ? at : asked.size() - keep);
    for (std::string_view rest = answers; !rest.empty();) rest.remove_prefix(pty.send_some(rest));
  }

  int play() {
    const std::string out = pty.drain(0);
    answer(out);
    seen += out;
    for (size_t at; (at = seen.find(marker)) != std::string::npos;) {
      ++starts;
      seen.erase(0, at + marker.size());
    }
    if (seen.size() > 16) seen.erase(0, seen.size() - 16);
    if (pending.empty() && typed < starts) {
      pending = soak_line(rng);
      ++typed;
      if (typed % 50 == 0) {
        int cols = static_cast<int>(20 + rng() % 100);
        pty.resize(cols, static_cast<int>(12 + rng() % 30));
      }
    }
    if (!pending.empty()) pending.erase(0, pty.send_some(pending));
    return pending.empty() ? 5 : 0;
  }
};

struct soak_counts {
  long inserted = 0;
  long printed = 0;
  long replaced = 0;
};

int32_t soak_insert_key(om_editor* editor, int32_t, void* user, int32_t*) {
  ++static_cast<soak_counts*>(user)->inserted;
  return om_insert(editor, "[ins]") == OM_ERR_INVALID ? 1 : 0;
}

int32_t soak_print(om_editor*, void* user, const char** chunk, size_t* length) {
  int* left = static_cast<int*>(user);
  *chunk = "a line printed above the prompt\n";
  *length = (*left)-- > 0 ? strlen(*chunk) : 0;
  return 0;
}

int32_t soak_print_key(om_editor* editor, int32_t, void* user, int32_t*) {
  ++static_cast<soak_counts*>(user)->printed;
  int chunks = 2;
  int32_t r = om_print_above(editor, soak_print, &chunks);
  return r == OM_OK || r == OM_ERR_INVALID ? 0 : 1;  // a full box has no room above: refused
}

int32_t soak_replace_key(om_editor* editor, int32_t, void* user, int32_t* action) {
  ++static_cast<soak_counts*>(user)->replaced;
  *action = OM_ACTION_DEFAULT;  // and the key's own (no) command runs as well
  return om_set_buffer(editor, "replaced\nby a binding") == OM_OK ? 0 : 1;
}

}  // namespace

void soak_on_timer(int) {}

int main(int argc, char** argv) {
  long rounds = argc > 1 ? atol(argv[1]) : 10000;
  unsigned seed = argc > 2 ? static_cast<unsigned>(atol(argv[2])) : 1;
  soak_terminal term(seed);
  struct sigaction on {};
  on.sa_handler = soak_on_timer;  // no SA_RESTART: reads, writes and waits see EINTR
  sigemptyset(&on.sa_mask);
  sigaction(SIGALRM, &on, nullptr);
  itimerval every{{0, 3000}, {0, 3000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  om_config config;
  om_config_init(&config);
  config.input_fd = term.pty.slave;
  config.output_fd = term.pty.slave;
  om_editor* editor = om_create_with_config(&config);
  if (!editor) soak_fail(0, "no editor");
  soak_counts counts;
  termios before;
  tcgetattr(term.pty.slave, &before);
  std::mt19937 rng(seed * 7919u);

  char dir[] = "/tmp/vorododur-soak-XXXXXX";
  if (!mkdtemp(dir)) soak_fail(0, "no temporary directory");
  const std::string history = std::string(dir) + "/history";

  long resident_at_1000 = 0;
  size_t longest = 0;
  for (long round = 1; round <= rounds; ++round) {
    // Between readlines: rebind, switch boxes, print, as a host would.
    switch (rng() % 16) {
    case 0:
      om_bind_key(editor, OM_KEY_F1, soak_insert_key, &counts);
      om_bind_key(editor, OM_KEY_F2, soak_print_key, &counts);
      om_bind_key(editor, OM_KEY_F3, soak_replace_key, &counts);
      break;
    case 1:
      om_bind_key(editor, OM_KEY_F1, nullptr, nullptr);
      om_bind_key(editor, OM_KEY_F3, nullptr, nullptr);
      break;
    case 2:
      om_set_bounds(editor, 0, 14, 0, 10);
      break;
    case 3:
      om_set_bounds(editor, 0, 0, 0, 0);
      break;
    case 4: {
      int chunks = 1 + static_cast<int>(rng() % 3);
      if (om_print_above(editor, soak_print, &chunks) != OM_OK) {
        const char* why = om_last_error(editor);
        soak_fail(round, "print_above", why ? why : "");
      }
      break;
    }
    case 5:
      om_history_set_max_len(editor, 20 + static_cast<int32_t>(rng() % 100));
      break;
    case 6:
      if (round % 8 == 0) {  // the history file, written whole and read back
        if (om_history_save(editor, history.c_str()) != OM_OK) soak_fail(round, "history save");
        int32_t r = om_history_load(editor, history.c_str());
        if (r != OM_OK && r != OM_ERR_INVALID) soak_fail(round, "history load");
      }
      break;
    default:
      break;
    }
    char* line = om_readline(editor, round % 2 ? "soak> " : "\x1b[1m$\x1b[0m ");
    if (om_last_readline_status(editor) != OM_STATUS_LINE || !line) {
      soak_fail(round, "no line:", om_last_error(editor) ? om_last_error(editor) : "");
    }
    size_t n = strlen(line);
    if (n > 4096) soak_fail(round, "line past the maximum");
    if (n > longest) longest = n;
    if (*om_buffer(editor) != '\0') soak_fail(round, "buffer not emptied:", om_buffer(editor));
    termios after;
    tcgetattr(term.pty.slave, &after);
    if (!test_same_modes(before, after)) soak_fail(round, "terminal modes not restored");
    (void)om_history_add(editor, line);  // a line longer than the maximum cannot come back
    om_free_string(editor, line);
    if (round == 1000) resident_at_1000 = soak_resident_kb();
  }
  long resident_end = soak_resident_kb();
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  om_destroy(editor);
  unlink(history.c_str());
  rmdir(dir);
  printf(
      "soak: %ld readlines, longest line %zu bytes, %ld inserts, %ld prints, %ld replacements "
      "by bindings; resident %ld kB after 1000, %ld kB at the end\n",
      rounds, longest, counts.inserted, counts.printed, counts.replaced, resident_at_1000,
      resident_end);
  // Sanitizers keep freed blocks in quarantine and Valgrind adds its own, so only a plain run can
  // judge the growth. The
  // allowance covers the line buffer and the history reaching their largest sizes later in the
  // run (the size levels off near 3.3 MB); a leak of 128 bytes a readline would pass it.
  if (!soak_sanitized && !RUNNING_ON_VALGRIND && rounds >= 10000 &&
      resident_end > resident_at_1000 + 1024) {
    soak_fail(rounds, "resident size grew after the first thousand readlines");
  }
  return 0;
}
