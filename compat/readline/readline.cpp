// readline() on one vorododur editor, made on the first call for rl_instream and rl_outstream.
//
// Programs built against GNU readline copy the variables they use into themselves (copy
// relocations), so each one here has GNU readline's type and size, and its initial value is the
// one the program starts with.
#include <errno.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "compat.h"
#include "io.h"

char* rl_line_buffer = nullptr;
int rl_point = 0;
int rl_end = 0;
const char* rl_readline_name = "other";
FILE* rl_instream = nullptr;
FILE* rl_outstream = nullptr;
unsigned long rl_readline_state = RL_STATE_NONE;
int rl_readline_version = 0x0802;
const char* rl_library_version = "8.2";
const char* rl_terminal_name = nullptr;
char* rl_prompt = nullptr;
char* rl_display_prompt = nullptr;
int rl_already_prompted = 0;
int rl_eof_found = 0;
int rl_catch_signals = 1;
int rl_catch_sigwinch = 1;
int _rl_echoing_p = 0;
rl_hook_func_t* rl_startup_hook = nullptr;
rl_hook_func_t* rl_pre_input_hook = nullptr;
rl_hook_func_t* rl_event_hook = nullptr;
rl_voidfunc_t* rl_redisplay_function = rl_redisplay;
rl_vintfunc_t* rl_prep_term_function = rl_prep_terminal;
rl_voidfunc_t* rl_deprep_term_function = rl_deprep_terminal;

namespace {

om_editor* editor = nullptr;
int editor_in = -1;
int editor_out = -1;
size_t line_room = 0;

// A readline that has entered om_readline and not come back: when readline is entered again
// with this set, a signal handler left the last one with a jump.
bool reading = false;
// The terminal's modes as the program had them when that read began.
bool saved_modes = false;
struct termios program_modes;
// The modes rl_prep_terminal replaced, on which descriptor, and the ones it set.
bool prepped = false;
int prepped_fd = -1;
struct termios unprepped_modes;
struct termios prepped_modes;

// Ctrl-C holds SIGINT back until om_readline has returned: a handler that jumps then leaves
// nothing of the library's call behind.
bool interrupt_held = false;
sigset_t mask_before;

// What the hooks put in the line before the read, given to the editor at its first tick.
std::string prefill;

std::string saved_prompt;
bool prompt_saved = false;
std::string message;
int screen_rows = 0;
int screen_columns = 0;

int fd_of(FILE* stream, int fallback) {
  if (!stream) return fallback;
  int fd = fileno(stream);
  return fd >= 0 ? fd : fallback;
}

int32_t interrupt_key(om_editor*, int32_t, void*, int32_t* action) {
  sigset_t sigint;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  if (!interrupt_held && sigprocmask(SIG_BLOCK, &sigint, &mask_before) == 0) interrupt_held = true;
  *action = OM_ACTION_INTERRUPT;
  return 0;
}

// The SIGINT the library raised, taken back and sent as the terminal sends Ctrl-C: to the
// foreground process group, so that a shell running the program stops too.
void deliver_interrupt(int in) {
  if (!interrupt_held) return;
  interrupt_held = false;
  sigset_t sigint;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  bool program_blocks = sigismember(&mask_before, SIGINT) == 1;
  if (!program_blocks) {
    struct timespec now {};
    while (sigtimedwait(&sigint, nullptr, &now) == SIGINT) {
    }
  }
  (void)sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  if (program_blocks) return;  // it stays pending, as the program wants
  pid_t group = getpgrp();
  if (isatty(in) && tcgetpgrp(in) == group) {
    (void)kill(0, SIGINT);
  } else {
    (void)raise(SIGINT);
  }
}

void idle(om_editor* ed, void*) {
  if (!prefill.empty()) {
    size_t at = om_cursor(ed);
    std::string text;
    text.swap(prefill);
    if (om_set_cursor(ed, 0) == OM_OK && om_insert(ed, text.c_str()) == OM_OK) {
      (void)om_set_cursor(ed, at + text.size());
    }
  }
  if (rl_event_hook) {
    int32_t action = OM_ACTION_HANDLED;
    (void)vrl::run_command(
        ed, [](int, int) { return rl_event_hook ? rl_event_hook() : 0; }, 1, 0, &action);
    if (action == OM_ACTION_SUBMIT) (void)om_submit(ed);
  }
}

// A new editor when there is none yet or the program pointed rl_instream or rl_outstream
// elsewhere; null when the library refuses one.
om_editor* editor_for(int in, int out) {
  if (editor && editor_in == in && editor_out == out) {
    vrl::history_sync(editor, false);
    return editor;
  }
  if (editor) om_destroy(editor);
  editor = nullptr;
  om_editor* made = vrl::create_editor(in, out);
  if (!made) return nullptr;
  if (om_bind_key(made, '\t', vrl::complete_key, nullptr) != OM_OK ||
      om_bind_key(made, 3, interrupt_key, nullptr) != OM_OK ||
      om_set_idle_callback(made, idle, nullptr) != OM_OK) {
    om_destroy(made);
    return nullptr;
  }
  vrl::apply_bindings(made);
  editor = made;
  editor_in = in;
  editor_out = out;
  vrl::history_sync(editor, true);
  return editor;
}

}  // namespace

namespace vrl {

// The prompt without its markers: the spans they mark as taking no room are left out of the one
// the library draws (it measures every byte), and kept in the one echoed without a terminal.
std::string unmarked_prompt(const char* prompt, bool keep_hidden) {
  std::string shown;
  bool hidden = false;
  for (const char* p = prompt ? prompt : ""; *p; ++p) {
    if (*p == RL_PROMPT_START_IGNORE) {
      hidden = true;
    } else if (*p == RL_PROMPT_END_IGNORE) {
      hidden = false;
    } else if (!hidden || keep_hidden) {
      shown += *p;
    }
  }
  return shown;
}

// Ctrl-J accepts the line, as Enter does, where the library would break it: GNU readline binds
// both to accept-line, and keys typed ahead while the program's terminal turns CR into LF arrive
// as Ctrl-J.
static int32_t accept_key(om_editor*, int32_t, void*, int32_t* action) {
  *action = OM_ACTION_SUBMIT;
  return 0;
}

om_editor* create_editor(int in, int out) {
  om_config config;
  om_config_init(&config);
  config.input_fd = in;
  config.output_fd = out;
  config.history_max = history_editor_capacity();
  config.max_line_len = longest_line;
  om_editor* made = om_create_with_config(&config);
  if (made && om_bind_key(made, '\n', accept_key, nullptr) != OM_OK) {
    om_destroy(made);
    return nullptr;
  }
  return made;
}

om_editor* current_editor() {
  return editor ? editor : callback_editor();
}

void set_line(const char* text, size_t point) {
  size_t len = strlen(text);
  vrl::grow(&rl_line_buffer, &line_room, len + 1);
  memcpy(rl_line_buffer, text, len + 1);
  rl_end = static_cast<int>(len);
  rl_point = static_cast<int>(point < len ? point : len);
}

}  // namespace vrl

namespace {

void set_prompt_text(const char* prompt) {
  char* copy = strdup(prompt ? prompt : "");
  if (!copy) abort();
  free(rl_prompt);
  rl_prompt = copy;
  rl_display_prompt = rl_prompt;
}

// A read a signal handler jumped out of: the library still counts it as running, so its editor
// is given up (its memory with it) and the terminal gets the program's modes back.
void forget_abandoned_read() {
  if (!reading) return;
  reading = false;
  if (interrupt_held) (void)sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  interrupt_held = false;
  if (saved_modes) (void)tcsetattr(editor_in, TCSADRAIN, &program_modes);
  saved_modes = false;
  editor = nullptr;
  editor_in = -1;
  editor_out = -1;
}

}  // namespace

void vrl::default_streams() {
  if (!rl_instream) rl_instream = stdin;
  if (!rl_outstream) rl_outstream = stdout;
}

int vrl::input_fd() {
  return editor ? editor_in : fd_of(rl_instream, STDIN_FILENO);
}

int vrl::output_fd() {
  return editor ? editor_out : fd_of(rl_outstream, STDOUT_FILENO);
}

char* readline(const char* prompt) {
  forget_abandoned_read();
  vrl::default_streams();
  vrl::set_line("", 0);
  rl_done = 0;
  rl_eof_found = 0;
  rl_readline_state = (rl_readline_state | RL_STATE_INITIALIZED) &
                      ~static_cast<unsigned long>(RL_STATE_DONE | RL_STATE_EOF);
  set_prompt_text(prompt);
  int in = fd_of(rl_instream, STDIN_FILENO);
  int out = fd_of(rl_outstream, STDOUT_FILENO);
  // What the program printed must be on the screen before the prompt is drawn.
  fflush(rl_outstream ? rl_outstream : stdout);
  om_editor* ed = editor_for(in, out);
  if (!ed) return nullptr;
  // A program's own terminal hooks run around the read, where GNU readline runs them (gdb's
  // says "quit" at the end of input); the defaults are left out, since the editor sets the
  // terminal's modes itself.
  bool own_prep = rl_prep_term_function && rl_prep_term_function != rl_prep_terminal;
  bool own_deprep = rl_deprep_term_function && rl_deprep_term_function != rl_deprep_terminal;
  if (own_prep) rl_prep_term_function(1);
  if (rl_startup_hook) (void)rl_startup_hook();
  if (rl_pre_input_hook) (void)rl_pre_input_hook();
  {
    std::string stuffed = vrl::take_stuffed();
    if (!stuffed.empty()) (void)rl_insert_text(stuffed.c_str());
  }
  prefill.assign(rl_line_buffer, static_cast<size_t>(rl_end));
  // Without a terminal the library reads a plain line and draws nothing; GNU readline still
  // writes the prompt and echoes the line, and programs' transcripts rely on that.
  bool echo = isatty(in) == 0;
  _rl_echoing_p = echo ? 0 : 1;
  std::string shown = vrl::unmarked_prompt(rl_prompt, echo);
  for (;;) {
    if (echo) (void)vrl::write_all(out, shown);
    saved_modes = tcgetattr(in, &program_modes) == 0;
    reading = true;
    rl_readline_state |= RL_STATE_READCMD;
    char* got = om_readline(ed, shown.c_str());
    reading = false;
    rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_READCMD);
    prefill.clear();
    if (got) {
      char* line = strdup(got);
      om_free_string(ed, got);
      if (!line) return nullptr;
      if (echo) (void)vrl::write_all(out, std::string(line) + "\n");
      vrl::set_line(line, strlen(line));
      rl_readline_state |= RL_STATE_DONE;
      if (own_deprep) rl_deprep_term_function();
      return line;
    }
    int32_t status = om_last_readline_status(ed);
    bool interrupted = interrupt_held && status == OM_STATUS_INTERRUPTED;
    vrl::set_line("", 0);
    // Ctrl-C: the line is erased and SIGINT sent. A handler that returned (or an ignored
    // signal) leaves the program waiting for its line, as with GNU readline, so the read
    // starts over; a handler that jumps away never comes back here. Any other ending is the
    // end of input.
    deliver_interrupt(in);
    if (!interrupted) {
      rl_eof_found = status == OM_STATUS_EOF;
      rl_readline_state |= RL_STATE_EOF;
      if (own_deprep) rl_deprep_term_function();
      return nullptr;
    }
  }
}

int rl_initialize(void) {
  vrl::default_streams();
  rl_readline_state |= RL_STATE_INITIALIZED;
  rl_done = 0;
  if (!vrl::in_callback()) vrl::set_line("", 0);
  return 0;
}

void rl_redisplay(void) {}

int rl_forced_update_display(void) {
  return 0;
}

int rl_on_new_line(void) {
  return 0;
}

void _rl_erase_entire_line(void) {}

int rl_crlf(void) {
  (void)vrl::write_all(vrl::output_fd(), "\n");
  return 0;
}

int rl_ding(void) {
  const char* style = rl_variable_value("bell-style");
  if (style && strcmp(style, "audible") != 0) return 0;
  if (isatty(vrl::output_fd())) (void)vrl::write_all(vrl::output_fd(), "\a");
  return 0;
}

int rl_message(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format ? format : "", args);
  va_end(args);
  if (n < 0) return 0;
  if (static_cast<size_t>(n) < sizeof small) {
    message = small;
  } else {
    message.assign(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    (void)vsnprintf(message.data(), message.size(), format, args);
    va_end(args);
    message.resize(static_cast<size_t>(n));
  }
  rl_display_prompt = message.data();
  om_editor* ed = vrl::current_editor();
  if (ed && vrl::in_callback() && !message.empty()) vrl::print_above(ed, message + "\n");
  return 0;
}

int rl_clear_message(void) {
  message.clear();
  rl_display_prompt = rl_prompt;
  return 0;
}

void rl_save_prompt(void) {
  saved_prompt = rl_prompt ? rl_prompt : "";
  prompt_saved = true;
}

void rl_restore_prompt(void) {
  if (!prompt_saved) return;
  set_prompt_text(saved_prompt.c_str());
  prompt_saved = false;
}

int rl_set_prompt(const char* prompt) {
  set_prompt_text(prompt);
  return 0;
}

// The columns of the prompt's last line, the marked spans left out.
int rl_expand_prompt(char* prompt) {
  std::string shown = vrl::unmarked_prompt(prompt, false);
  size_t nl = shown.rfind('\n');
  int columns = 0;
  for (size_t i = nl == std::string::npos ? 0 : nl + 1; i < shown.size(); ++i) {
    columns += (static_cast<unsigned char>(shown[i]) & 0xc0) != 0x80;
  }
  return columns;
}

// GNU readline's modes while a line is read: bytes as they come, no echo, signals kept. Output
// processing stays on. Until rl_deprep_terminal a second call keeps the modes saved by the first,
// as GNU readline does: a program that preps the terminal itself before the callback interface
// (python) gets its own modes back when the line ends. During a readline the editor's modes
// hold.
void rl_prep_terminal(int) {
  int in = fd_of(rl_instream, STDIN_FILENO);
  if (prepped || reading || tcgetattr(in, &unprepped_modes) != 0) return;
  struct termios raw = unprepped_modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  int r;
  do {
    r = tcsetattr(in, TCSADRAIN, &raw);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return;
  prepped = true;
  prepped_fd = in;
  prepped_modes = raw;
  rl_readline_state |= RL_STATE_TERMPREPPED;
}

void rl_deprep_terminal(void) {
  if (!prepped) return;
  int r;
  do {
    r = tcsetattr(prepped_fd, TCSADRAIN, &unprepped_modes);
  } while (r != 0 && errno == EINTR);
  prepped = false;
  rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_TERMPREPPED);
}

// At exit the modes are put back only while they are still the ones rl_prep_terminal set: a
// program that restored its own on the way out (rlwrap) keeps them.
void vrl::deprep_at_exit() {
  if (!prepped) return;
  termios now;
  if (tcgetattr(prepped_fd, &now) == 0 && now.c_iflag == prepped_modes.c_iflag &&
      now.c_oflag == prepped_modes.c_oflag && now.c_cflag == prepped_modes.c_cflag &&
      now.c_lflag == prepped_modes.c_lflag) {
    rl_deprep_terminal();
    return;
  }
  prepped = false;
  rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_TERMPREPPED);
}

bool vrl::terminal_prepped(int fd, termios* before, termios* set) {
  if (!prepped || prepped_fd != fd) return false;
  *before = unprepped_modes;
  *set = prepped_modes;
  return true;
}

int rl_reset_terminal(const char*) {
  return 0;
}

// The editor follows the terminal's size itself; these only change what rl_get_screen_size
// answers, since programs set sizes the screen does not have (gdb's unlimited width).
void rl_resize_terminal(void) {
  rl_reset_screen_size();
}

void rl_set_screen_size(int rows, int columns) {
  screen_rows = rows;
  screen_columns = columns;
}

void rl_get_screen_size(int* rows, int* columns) {
  struct winsize ws {};
  bool known = ioctl(vrl::output_fd(), TIOCGWINSZ, &ws) == 0;
  if (rows) *rows = screen_rows > 0 ? screen_rows : known && ws.ws_row ? ws.ws_row : 24;
  if (columns) *columns = screen_columns > 0 ? screen_columns : vrl::terminal_width();
}

void rl_reset_screen_size(void) {
  screen_rows = 0;
  screen_columns = 0;
}

void rl_free_line_state(void) {
  vrl::set_line("", 0);
  prefill.clear();
  (void)rl_clear_pending_input();
  rl_clear_message();
}

// From a signal handler or after one jumped: the terminal gets the modes the program had
// before the read, and the next readline starts on a fresh editor.
void rl_cleanup_after_signal(void) {
  rl_deprep_terminal();
  forget_abandoned_read();
  rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_READCMD | RL_STATE_SIGHANDLER);
}

// The next readline puts the editor's modes back itself.
void rl_reset_after_signal(void) {
  rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_SIGHANDLER);
}

int rl_pending_signal(void) {
  return 0;
}

int rl_check_signals(void) {
  return 0;
}
