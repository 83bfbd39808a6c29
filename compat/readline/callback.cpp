// The callback interface: the program's event loop hands over input a byte at a time, while
// om_readline blocks until a whole line is read. So the line is edited by om_readline on a thread
// of this file, which reads a pseudo-terminal the layer owns and draws on the program's terminal.
//
// rl_callback_read_char takes what the program's terminal holds, up to and including a byte that
// can end the line, writes it to the pseudo-terminal, and waits until the editor has handled it:
// a marker byte follows the input, bound to a key callback that counts it. Whatever ends the line
// was among those bytes, so the line is there when the wait ends and the handler gets it on the
// program's thread, as from GNU readline; what comes after it stays in the terminal for the next
// line or the next program. While it waits, the program's thread runs what the editor needs run
// there (Tab completion, which calls the program's code) and forwards the terminal's answers
// that a resize asks for.
//
// The program's terminal is in the modes GNU readline sets while a line is read, signals kept:
// Ctrl-C, Ctrl-Z and Ctrl-\ reach the program as signals, which is how callback programs expect
// them, and the marker byte, Ctrl-\, is one the terminal then never delivers as input.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <readline/readline.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "compat.h"

namespace {

constexpr unsigned char marker = 0x1c;
// The signals the terminal makes of keys: held while the program's thread is in the layer.
constexpr int terminal_signals[] = {SIGINT, SIGQUIT, SIGTSTP};
// While the program waits for a line to end, a marker goes again this often: one read with an
// earlier Enter in one gulp is dropped with the rest of that readline's input.
constexpr int marker_resend_ms = 250;
// A kept signal goes to the program no sooner than this after its thread left the layer.
constexpr long long resend_after_ms = 20;
// The editor ends a paste that stalls this long, so the forwarding stops taking Enter as text.
constexpr int paste_stall_ms = 3000;

long long ms_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Where the bytes forwarded so far leave the editor's key decoder: a marker after a byte that
// begins a sequence or a character would be taken into it, and one inside a paste is text.
struct input_tracker {
  enum class at {
    key,
    escape,
    csi,
    utf8
  } state = at::key;
  int continuations = 0;
  std::string csi;  // the parameters of the sequence, to find the paste's markers
  bool in_paste = false;
  long long last_byte_ms = 0;
  // A key went since the last marker. The terminal's answers to the editor's questions are no
  // keys: a marker after them would be a key to the editor, whose frame asks again while a
  // resize is fresh, and the answer to that would bring the next marker, and so on.
  bool typed = false;

  bool clean() const { return state == at::key && !in_paste; }

  static bool answer(const std::string& params, unsigned char final) {
    if (final == 'c') return !params.empty() && params[0] == '>';
    if (final != 'R' || params.empty()) return false;
    for (char p : params) {
      if ((p < '0' || p > '9') && p != ';') return false;
    }
    return true;
  }

  // Whether a byte seen in the key state can end the line: Enter, or Ctrl-D on an empty line.
  bool ends_line(unsigned char c) const { return !in_paste && (c == '\r' || c == '\n' || c == 4); }

  // Notes one forwarded byte; true when it can end the line.
  bool take(unsigned char c) {
    bool ender = follow(c);
    if (state == at::key && !answered) typed = true;
    answered = false;
    return ender;
  }

 private:
  bool answered = false;  // the byte just followed ended an answer

  bool follow(unsigned char c) {
    long long now = ms_now();
    if (in_paste && now - last_byte_ms > paste_stall_ms) in_paste = false;
    last_byte_ms = now;
    switch (state) {
    case at::escape:
      if (c == '[' || c == 'O') {
        state = at::csi;
        csi.clear();
        return false;
      }
      state = at::key;
      return false;  // ESC and one byte: an Alt key or an unrecognised one
    case at::csi:
      if (c >= 0x40 && c <= 0x7e) {
        state = at::key;
        if (c == '~' && csi == "200") in_paste = true;
        if (c == '~' && csi == "201") in_paste = false;
        answered = !in_paste && answer(csi, c);
        return false;
      }
      if (csi.size() < 16) csi += static_cast<char>(c);
      return false;
    case at::utf8:
      if ((c & 0xc0) == 0x80) {
        if (--continuations == 0) state = at::key;
        return false;
      }
      state = at::key;  // the character ends early, and this byte goes with it
      return false;
    case at::key:
      break;
    }
    if (c == 27) {
      state = at::escape;
      return false;
    }
    if (c >= 0xc0 && c <= 0xf7) {
      state = at::utf8;
      continuations = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
      return false;
    }
    return ends_line(c);
  }
};

// What the two threads share, under lock.
struct shared_state {
  std::mutex lock;
  std::condition_variable changed;
  // A line to read, set by the program's thread; the editor's thread takes it.
  bool start = false;
  std::string prompt;
  // The line in progress, and how it ended.
  bool running = false;
  bool ended = false;
  char* line = nullptr;
  int32_t status = OM_STATUS_NONE;
  bool cancel = false;
  uint64_t markers_seen = 0;
  uint64_t ticks = 0;          // the editor's idle ticks: it had nothing left to read
  bool waiting = false;        // the program's thread waits for the editor
  bool modes_known = false;    // the line's terminal modes were set, in raw_modes and saved_modes
  pthread_t program_thread{};  // where the layer's handler's kept signals go
  // A call the editor's thread waits for the program's thread to make.
  void (*call)(void*) = nullptr;
  void* call_arg = nullptr;
};

// Never destroyed: the editor's thread may still wait on it while the process exits.
shared_state& shared = *new shared_state;

// The program's side; only its thread touches these.
rl_vcpfunc_t* handler = nullptr;
bool session = false;  // a line is being read for the handler
bool plain = false;    // no terminal to edit on: the line is gathered as it comes
om_editor* editor = nullptr;
pthread_t editor_thread{};
int master = -1;
int slave = -1;
int wake[2] = {-1, -1};  // the editor's thread writes a byte when it changed something
int term_in = -1;        // the terminal the editor was made for
int term_out = -1;
int plain_in = -1;  // where a line is gathered plainly
int plain_out = -1;
termios saved_modes{};
termios raw_modes{};
bool modes_set = false;
uint64_t markers_sent = 0;
uint64_t ticks_at_send = 0;
bool history_synced = false;  // the editor has had the whole list once
// Never destroyed either: a program may still read a line from its own exit handlers.
struct program_text {
  std::string prompt;  // the handler's
  std::string plain_line;
  std::string to_editor;  // forwarded bytes the pseudo-terminal has not taken yet
  std::string stuffed;    // bytes the program put before the terminal's
  input_tracker tracker;
};
program_text& text = *new program_text;

void wake_program() {
  char c = 0;
  (void)!write(wake[1], &c, 1);  // a full pipe already wakes it
}

void drain_wake() {
  char buf[64];
  while (read(wake[0], buf, sizeof buf) > 0) {
  }
}

int set_modes(int fd, const termios* modes) {
  int r;
  do {
    r = tcsetattr(fd, TCSADRAIN, modes);
  } while (r != 0 && errno == EINTR);
  return r;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// The terminal in the modes for reading a line, through the program's hook as GNU readline calls
// it: rl_prep_terminal's unless the program set its own, which calls that one in turn (gdb's). The
// modes before and the modes set are kept for the editor's thread, which takes them again after
// a stop.
void raw_on() {
  if (rl_prep_term_function) rl_prep_term_function(1);
  modes_set = vrl::terminal_prepped(term_in, &saved_modes, &raw_modes);
}

// The program's modes back, through its hook as GNU readline calls it when a line ends or is
// abandoned, or straight at exit, when the program's code may be gone.
void raw_off(bool hook) {
  if (!hook) {
    vrl::deprep_at_exit();
  } else if (rl_deprep_term_function) {
    rl_deprep_term_function();
  }
  modes_set = false;
}

// Whether the program's thread is in the layer with the terminal's signals held, and when it
// last left; atomic, since the layer's signal handler reads them.
std::atomic<bool> in_layer{false};
std::atomic<long long> left_layer_ms{0};

// Whether a signal now finds the program's thread in its own wait for input (python's select),
// which only a signal that comes during it interrupts: not while it is in the layer, not just
// after it left, and not while the terminal holds bytes it is about to wake for (the answers to
// the question this tick may have asked, say). Safe in a signal handler.
bool program_waits() {
  if (in_layer.load() || ms_now() - left_layer_ms.load() < resend_after_ms) return false;
  int waiting = 0;
  return ioctl(term_in, FIONREAD, &waiting) != 0 || waiting <= 0;
}

// A terminal signal that comes while a line is read and the program's thread is outside the
// layer but not in its wait (on its way back from rl_callback_read_char, or in) would run the
// program's handler where the program does not look: python acts on a signal only when it cut
// its select short, and so would see Ctrl-C at the next key. While a line is read the layer's
// handler stands in front of the program's, as GNU readline's does: it passes a signal on at once
// when the program waits, and otherwise keeps it for the editor's thread to send again at a tick
// that finds the program waiting. Each signal reaches the program's handler once.
struct caught_signal {
  int sig;
  struct sigaction program;
  bool caught;
};
caught_signal caught[] = {{SIGINT, {}, false}, {SIGQUIT, {}, false}, {SIGTSTP, {}, false}};
std::atomic<unsigned> kept_signals{0};  // bit i: caught[i] waits to be sent again

void pass_on(const caught_signal& c, int sig, siginfo_t* info, void* context) {
  if (c.program.sa_flags & SA_SIGINFO) {
    c.program.sa_sigaction(sig, info, context);
  } else if (c.program.sa_handler != SIG_DFL && c.program.sa_handler != SIG_IGN) {
    c.program.sa_handler(sig);
  }
}

void on_terminal_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  for (unsigned i = 0; i < sizeof caught / sizeof caught[0]; ++i) {
    if (caught[i].sig != sig) continue;
    if (program_waits()) {
      pass_on(caught[i], sig, info, context);
    } else {
      kept_signals.fetch_or(1u << i);
    }
  }
  errno = saved_errno;
}

bool catching(const caught_signal& c) {
  struct sigaction now;
  return sigaction(c.sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
         now.sa_sigaction == on_terminal_signal;
}

// While a line is read: the layer's handler before each of the program's (none where the program
// left the default or ignores the signal).
void catch_on() {
  for (caught_signal& c : caught) {
    c.caught = false;
    if (sigaction(c.sig, nullptr, &c.program) != 0) continue;
    const bool handled = (c.program.sa_flags & SA_SIGINFO)
                             ? c.program.sa_sigaction != nullptr
                             : c.program.sa_handler != SIG_DFL && c.program.sa_handler != SIG_IGN;
    if (!handled || catching(c)) continue;
    struct sigaction ours = c.program;
    ours.sa_flags = (c.program.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
    ours.sa_sigaction = on_terminal_signal;
    c.caught = sigaction(c.sig, &ours, nullptr) == 0;
  }
}

// The program's handlers back, unless it set others meanwhile; a signal still kept goes to its
// handler now.
void catch_off() {
  for (unsigned i = 0; i < sizeof caught / sizeof caught[0]; ++i) {
    caught_signal& c = caught[i];
    if (!c.caught) continue;
    c.caught = false;
    if (catching(c)) (void)sigaction(c.sig, &c.program, nullptr);
    if (kept_signals.fetch_and(~(1u << i)) & (1u << i)) (void)pthread_kill(pthread_self(), c.sig);
  }
}

// The editor's thread, at every tick. A stop (Ctrl-Z) lets the shell put the terminal's modes
// back; after the continue they are taken again, and a change of the pseudo-terminal's modes
// makes the editor draw the line anew where the cursor stands, as after its own stop.
void editor_idle(om_editor*, void*) {
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    ++shared.ticks;
    if (shared.waiting) wake_program();
    if (kept_signals.load() != 0 && program_waits()) {
      const unsigned kept = kept_signals.exchange(0);
      for (unsigned i = 0; i < sizeof caught / sizeof caught[0]; ++i) {
        if (kept & (1u << i)) (void)pthread_kill(shared.program_thread, caught[i].sig);
      }
    }
    if (!shared.modes_known) return;
  }
  termios now;
  if (tcgetattr(term_in, &now) != 0 || same_modes(now, raw_modes)) return;
  if (!same_modes(now, saved_modes)) return;  // someone else's modes: a child's, left alone
  if (set_modes(term_in, &raw_modes) != 0) return;
  termios pty;
  if (tcgetattr(slave, &pty) != 0) return;
  pty.c_lflag ^= ECHONL;
  (void)set_modes(slave, &pty);
}

// A marker ends the line when the program asked for that: the callback fails, and a readline
// ended so stops where it stands and draws nothing more, as GNU readline leaves the screen when
// a line is abandoned (the program has printed below it, or is about to).
int32_t editor_marker(om_editor*, int32_t, void*, int32_t* action) {
  std::lock_guard<std::mutex> hold(shared.lock);
  // A marker taken for lost, or one the editor kept past a line's end, may come after the count
  // has caught up: counted, it would let a later wait end before the editor had its bytes.
  if (shared.markers_seen < markers_sent) ++shared.markers_seen;
  *action = OM_ACTION_HANDLED;
  wake_program();
  return shared.cancel ? -1 : 0;
}

// Runs fn on the program's thread, which is waiting in rl_callback_read_char for the key that
// led here, and comes back when it is done.
void on_program_thread(void (*fn)(void*), void* arg) {
  std::unique_lock<std::mutex> hold(shared.lock);
  shared.call = fn;
  shared.call_arg = arg;
  wake_program();
  shared.changed.wait(hold, [] { return shared.call == nullptr; });
}

struct tab_call {
  om_editor* editor;
  int32_t key;
  int32_t* action;
  int32_t result;
};

void tab_on_program_thread(void* arg) {
  auto* c = static_cast<tab_call*>(arg);
  c->result = vrl::complete_key(c->editor, c->key, nullptr, c->action);
}

int32_t editor_tab(om_editor* ed, int32_t key, void*, int32_t* action) {
  tab_call c{ed, key, action, 0};
  on_program_thread(tab_on_program_thread, &c);
  return c.result;
}

void bound_on_program_thread(void* arg) {
  auto* c = static_cast<tab_call*>(arg);
  c->result = vrl::bound_key(c->editor, c->key, nullptr, c->action);
}

// A key the program bound: its function sees and edits the line on the program's thread.
int32_t editor_bound(om_editor* ed, int32_t key, void*, int32_t* action) {
  tab_call c{ed, key, action, 0};
  on_program_thread(bound_on_program_thread, &c);
  return c.result;
}

// The program's bindings as they stand, taken by the editor's thread between lines; the marker
// stays the layer's.
void take_bindings() {
  vrl::apply_bindings(editor, editor_bound);
  (void)om_bind_key(editor, marker, editor_marker, nullptr);
}

void* editor_main(void*) {
  for (;;) {
    std::string prompt;
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      shared.changed.wait(hold, [] { return shared.start; });
      shared.start = false;
      shared.running = true;
      shared.cancel = false;
      prompt = shared.prompt;
    }
    take_bindings();
    char* got = om_readline(editor, prompt.c_str());
    char* copy = got ? strdup(got) : nullptr;
    if (got) om_free_string(editor, got);
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.line = copy;
      shared.status = copy            ? OM_STATUS_LINE
                      : shared.cancel ? OM_STATUS_CANCELLED
                                      : om_last_readline_status(editor);
      shared.running = false;
      shared.ended = true;
    }
    wake_program();
  }
  return nullptr;
}

bool set_cloexec_nonblock(int fd, bool nonblock) {
  int fl = fcntl(fd, F_GETFL);
  return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 &&
         (!nonblock || (fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0));
}

// The pseudo-terminal, the editor on it and its thread, once for the process; false when any of
// them cannot be had, and the line is then gathered plainly.
bool editor_ready() {
  if (editor) return true;
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) return false;
  const char* name = grantpt(m) == 0 && unlockpt(m) == 0 ? ptsname(m) : nullptr;
  int s = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  int p[2] = {-1, -1};
  if (s < 0 || !set_cloexec_nonblock(m, true) || pipe(p) != 0) {
    if (s >= 0) close(s);
    close(m);
    return false;
  }
  (void)set_cloexec_nonblock(p[0], true);
  (void)set_cloexec_nonblock(p[1], true);
  // No echo before the editor first takes the pseudo-terminal, nor after it gives it back.
  termios quiet;
  if (tcgetattr(s, &quiet) == 0) {
    cfmakeraw(&quiet);
    (void)set_modes(s, &quiet);
  }
  om_editor* made = vrl::create_editor(s, term_out);
  bool ok = made && om_bind_key(made, '\t', editor_tab, nullptr) == OM_OK &&
            om_bind_key(made, marker, editor_marker, nullptr) == OM_OK &&
            om_set_idle_callback(made, editor_idle, nullptr) == OM_OK;
  if (ok) {
    // Signals are the program's: none is delivered to the editor's thread.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    ok = pthread_create(&editor_thread, nullptr, editor_main, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (ok) pthread_detach(editor_thread);
  }
  if (!ok) {
    if (made) om_destroy(made);
    close(s);
    close(m);
    close(p[0]);
    close(p[1]);
    return false;
  }
  editor = made;
  master = m;
  slave = s;
  wake[0] = p[0];
  wake[1] = p[1];
  return true;
}

void send_marker() {
  text.tracker.typed = false;
  text.to_editor += static_cast<char>(marker);
  ++markers_sent;
  std::lock_guard<std::mutex> hold(shared.lock);
  ticks_at_send = shared.ticks;
}

// Reads what the terminal holds, up to a byte that can end the line, into to_editor; true when
// such a byte came. *eof is set when the terminal is gone.
bool forward_input(bool* eof) {
  if (!text.stuffed.empty()) {
    // A program that reads the terminal itself hands each byte over before the call: the terminal
    // is not read then.
    bool ender = false;
    size_t used = 0;
    while (used < text.stuffed.size() && !ender) {
      auto c = static_cast<unsigned char>(text.stuffed[used++]);
      if (c == marker) continue;
      text.to_editor += static_cast<char>(c);
      ender = text.tracker.take(c);
    }
    text.stuffed.erase(0, used);
    // A program that reads the terminal itself (rlwrap) hands over the answers to the editor's
    // questions too: no marker after those either.
    if (text.tracker.clean() && text.tracker.typed) send_marker();
    return ender;
  }
  int waiting = 0;
  if (ioctl(term_in, FIONREAD, &waiting) != 0 || waiting <= 0) waiting = 1;
  bool taken = false;
  bool ender = false;
  // A byte a read: what follows a line's end must stay in the terminal.
  while (waiting-- > 0 && !ender) {
    unsigned char c;
    ssize_t n = read(term_in, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      *eof = !taken;
      break;
    }
    if (n < 0) break;
    taken = true;
    if (c == marker) continue;  // would be taken for one of ours; it does nothing here anyway
    text.to_editor += static_cast<char>(c);
    ender = text.tracker.take(c);
  }
  if (taken && text.tracker.clean() && text.tracker.typed) send_marker();
  return ender;
}

void flush_to_editor() {
  while (!text.to_editor.empty()) {
    ssize_t n = write(master, text.to_editor.data(), text.to_editor.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // full: the wait writes the rest when the editor has read some
    text.to_editor.erase(0, static_cast<size_t>(n));
  }
}

// Runs the call the editor's thread waits for, if there is one.
void serve_call() {
  void (*fn)(void*);
  void* arg;
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    fn = shared.call;
    arg = shared.call_arg;
  }
  if (!fn) return;
  fn(arg);
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.call = nullptr;
  }
  shared.changed.notify_all();
}

enum class wait_for {
  markers,
  end
};

// Waits until the editor has handled every marker sent, or until the line ended. While it waits
// it forwards the terminal's bytes (answers the editor asked for after a resize, keys typed on)
// unless forward is false or a byte that can end the line went already.
// A terminal signal that comes while the program's thread is in the layer is held: delivered
// there, it would interrupt the layer's read or poll and not the program's own wait for input
// that follows (python's select). It comes when the outermost hold ends, to the layer's handler
// while a line is read, which keeps it until the program waits (on_terminal_signal).
struct signal_hold {
  static inline int depth = 0;  // the program's thread's holds, one inside another
  sigset_t before;
  signal_hold() {
    sigset_t hold;
    sigemptyset(&hold);
    for (int sig : terminal_signals) sigaddset(&hold, sig);
    pthread_sigmask(SIG_BLOCK, &hold, &before);
    if (depth++ == 0) in_layer.store(true);
  }
  signal_hold(const signal_hold&) = delete;
  signal_hold& operator=(const signal_hold&) = delete;
  ~signal_hold() {
    if (--depth == 0) {
      left_layer_ms.store(ms_now());
      in_layer.store(false);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
};

struct waiting_scope {  // the editor's ticks wake the program's thread only while it waits
  waiting_scope() { set(true); }
  waiting_scope(const waiting_scope&) = delete;
  waiting_scope& operator=(const waiting_scope&) = delete;
  ~waiting_scope() { set(false); }
  static void set(bool on) {
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.waiting = on;
  }
};

void wait_editor(wait_for what, bool forward) {
  signal_hold signals;
  waiting_scope scope;
  long long last_sent = ms_now();
  for (;;) {
    flush_to_editor();
    serve_call();
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      if (shared.ended) return;
      if (what == wait_for::markers && shared.markers_seen >= markers_sent) return;
      // Two ticks since the last marker went: the editor has handled all it was sent, and a
      // marker it did not count was lost (a sequence cut short can take the byte after it).
      if (what == wait_for::markers && shared.ticks >= ticks_at_send + 2) {
        shared.markers_seen = markers_sent;
        return;
      }
    }
    if (what == wait_for::end && ms_now() - last_sent >= marker_resend_ms && text.tracker.clean()) {
      send_marker();
      last_sent = ms_now();
      continue;
    }
    pollfd p[3] = {{wake[0], POLLIN, 0},
                   {master, static_cast<short>(text.to_editor.empty() ? 0 : POLLOUT), 0},
                   {forward ? term_in : -1, POLLIN, 0}};
    int r = poll(p, 3, marker_resend_ms);
    if (r < 0 && errno != EINTR) return;
    if (p[0].revents) drain_wake();
    if (forward && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      bool eof = false;
      if (forward_input(&eof)) forward = false;
      if (eof) forward = false;
    }
  }
}

// Once a readline ended, nothing but markers is left of what went to the editor: nothing after a
// line's end is forwarded. Those still in the pseudo-terminal are flushed; those the editor read
// past the line's end it keeps for its next readline and counts then, so the count waits for
// them. Called with the lock held, the editor's thread waiting for a line.
void forget_markers() {
  int queued = 0;
  if (ioctl(slave, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
  (void)tcflush(slave, TCIFLUSH);
  const uint64_t unseen =
      markers_sent > shared.markers_seen ? markers_sent - shared.markers_seen : 0;
  const uint64_t kept = unseen > static_cast<uint64_t>(queued) ? unseen - queued : 0;
  shared.markers_seen = markers_sent - kept;
  text.to_editor.clear();
}

// Starts the editor on a line; the first frame is drawn when this returns.
void begin_line() {
  vrl::set_line("", 0);
  rl_eof_found = 0;
  rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_DONE | RL_STATE_EOF);
  fflush(rl_outstream ? rl_outstream : stdout);
  raw_on();
  // Added lines reach the editor of the last readline as they come; this one catches up.
  vrl::history_sync(editor, !history_synced || vrl::current_editor() != editor);
  history_synced = true;
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.ended = false;
    shared.start = true;
    shared.modes_known = modes_set;
    shared.prompt = vrl::unmarked_prompt(text.prompt.c_str(), false);
    shared.program_thread = pthread_self();
  }
  shared.changed.notify_all();
  session = true;
  catch_on();
  send_marker();
  wait_editor(wait_for::markers, false);
}

// Ends the line in progress, if the editor still reads it, leaving the screen as it is. The
// terminal gets the program's modes back either way, through the program's hook but at exit.
void end_line(bool at_exit = false) {
  if (!session) return;
  bool running;
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    running = !shared.ended;
    if (running) shared.cancel = true;
  }
  if (running) {
    if (text.tracker.clean()) send_marker();
    wait_editor(wait_for::end, false);
  }
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    free(shared.line);
    shared.line = nullptr;
    shared.ended = false;
    forget_markers();
  }
  session = false;
  catch_off();
  raw_off(!at_exit);
}

void begin_plain() {
  plain = true;
  text.plain_line.clear();
  std::string shown = vrl::unmarked_prompt(text.prompt.c_str(), true);
  fflush(rl_outstream ? rl_outstream : stdout);
  (void)!write(plain_out, shown.data(), shown.size());
}

// Without a terminal to edit on (input from a pipe, TERM=dumb) the line is the bytes up to a
// newline, as GNU readline reads it there.
void read_plain() {
  unsigned char c;
  ssize_t n;
  do {
    n = read(plain_in, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return;
  if (n > 0 && c != '\n') {
    text.plain_line += static_cast<char>(c);
    return;
  }
  if (n == 0 && text.plain_line.empty()) {
    plain = false;
    handler(nullptr);
    return;
  }
  char* line = strdup(text.plain_line.c_str());
  if (!line) abort();
  plain = false;
  vrl::set_line(line, strlen(line));
  rl_vcpfunc_t* was = handler;
  handler(line);
  if (handler && handler == was && !plain) begin_plain();
}

bool dumb_terminal() {
  const char* term = getenv("TERM");
  return term && strcmp(term, "dumb") == 0;
}

void begin(const char* prompt, rl_vcpfunc_t* fn) {
  vrl::default_streams();
  handler = fn;
  text.prompt = prompt ? prompt : "";
  int in = rl_instream ? fileno(rl_instream) : STDIN_FILENO;
  int out = rl_outstream ? fileno(rl_outstream) : STDOUT_FILENO;
  if (!editor) {
    term_in = in;
    term_out = out;
  }
  // The editor draws on the descriptors it was made for: a program that points the streams
  // elsewhere later gets the plain reading there.
  if (isatty(in) && !dumb_terminal() && in == term_in && out == term_out && editor_ready()) {
    begin_line();
  } else {
    plain_in = in;
    plain_out = out;
    begin_plain();
  }
}

// At exit, a line still being read gives the terminal its modes back.
void end_at_exit() {
  if (session) end_line(true);
}

}  // namespace

namespace vrl {

om_editor* callback_editor() {
  return editor;
}

void stuff_input(unsigned char c) {
  text.stuffed += static_cast<char>(c);
}

bool callback_reading() {
  return session;
}

}  // namespace vrl

void rl_callback_handler_install(const char* prompt, rl_vcpfunc_t* fn) {
  static bool hooked = false;
  if (!hooked) hooked = atexit(end_at_exit) == 0;
  end_line();
  plain = false;
  begin(prompt, fn);
}

void rl_callback_handler_remove(void) {
  end_line();
  plain = false;
  handler = nullptr;
}

void rl_callback_sigcleanup(void) {
  // The editor keeps no state between keys that a signal could leave half done.
}

void rl_callback_read_char(void) {
  if (!handler) return;
  if (plain) {
    read_plain();
    return;
  }
  if (!session) return;
  bool eof = false;
  bool ender;
  {
    signal_hold signals;
    ender = forward_input(&eof);
    if (!eof) wait_editor(wait_for::markers, !ender);
  }
  if (eof) {
    // The terminal is gone: the line ends as at end of input.
    end_line();
    handler(nullptr);
    return;
  }
  char* line;
  int32_t status;
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.ended) return;
    line = shared.line;
    status = shared.status;
    shared.line = nullptr;
    shared.ended = false;
    forget_markers();
  }
  session = false;
  catch_off();
  if (!line && status != OM_STATUS_CANCELLED) {
    // As GNU readline tells the terminal hook (gdb's says "quit" then).
    rl_eof_found = status == OM_STATUS_EOF;
    rl_readline_state |= RL_STATE_EOF;
  }
  rl_readline_state |= RL_STATE_DONE;
  raw_off(true);
  if (status == OM_STATUS_CANCELLED) return;
  if (line) vrl::set_line(line, strlen(line));
  rl_vcpfunc_t* was = handler;
  handler(line);
  // The same prompt again unless the handler removed or installed one.
  if (handler && handler == was && !session && !plain) {
    begin(text.prompt.c_str(), handler);
  }
}
