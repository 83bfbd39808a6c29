/* The callback interface on a real pseudo-terminal: a program with its own event loop, as gdb and
 * python have, in a child with the terminal as its controlling one; the test is the terminal.
 * The program reports on its terminal what it saw: each line and on which thread the handler
 * and the completion ran, its loop's events while a line is edited, and the terminal's modes at
 * each ending. The same checks hold for GNU readline, but for the questions asked after a resize,
 * which only the layer asks (run with "layer").
 * usage: callback_test [layer] */
#define _DEFAULT_SOURCE /* forkpty, strdup */
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <readline/readline.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* ---- the program ---- */

static volatile sig_atomic_t events, interrupted, removal, quitting;
static pthread_t main_thread;
static int done;
/* The program as gdb and python are too: terminal hooks of its own, the terminal prepped before
 * the first line. */
static int with_hooks;
/* The program as rlwrap is: it reads the terminal itself and hands each byte over. */
static int stuffing;
static int preps, depreps;

/* A signal's handler writes a byte, so the loop wakes whenever it comes; but for SIGINT, which
 * the loop sees only when it interrupts the loop's wait, as python's does. */
static int signalled[2];

static void note(int sig) {
  char c = 0;
  if (sig == SIGINT) {
    interrupted = 1;
    return;
  }
  if (write(signalled[1], &c, 1) < 0) return;
  if (sig == SIGUSR1) ++events;
  if (sig == SIGUSR2) removal = 1;
  if (sig == SIGHUP) quitting = 1;
}

static int on_main_thread(void) {
  return pthread_equal(pthread_self(), main_thread) != 0;
}

static const char* modes(void) {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return "unknown";
  return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) ? "cooked" : "raw";
}

static int completed_on_main = -1;

static char* word(const char* text, int state) {
  (void)text;
  return state == 0 ? strdup("select") : NULL;
}

static int bound_on_main = -1;

/* Ctrl-T: text put in the line by the program's function. */
static int mark(int count, int key) {
  (void)count;
  (void)key;
  bound_on_main = on_main_thread();
  rl_insert_text("[T]");
  return 0;
}

static void prep(int meta) {
  ++preps;
  rl_prep_terminal(meta);
}

static void deprep(void) {
  ++depreps;
  if (rl_readline_state & RL_STATE_EOF) printf("deprep at eof\n");
  rl_deprep_terminal();
}

static char** attempt(const char* text, int start, int end) {
  (void)start;
  (void)end;
  completed_on_main = on_main_thread();
  rl_attempted_completion_over = 1;
  return rl_completion_matches(text, word);
}

static void on_line(char* line) {
  if (!line) {
    printf("eof main=%d modes=%s\n", on_main_thread(), modes());
    rl_callback_handler_remove();
    done = 1;
    return;
  }
  printf("line [%s] main=%d modes=%s completion=%d\n", line, on_main_thread(), modes(),
         completed_on_main);
  if (with_hooks) printf("hooks prep=%d deprep=%d bound=%d\n", preps, depreps, bound_on_main);
  fflush(stdout);
  completed_on_main = -1;
  free(line);
}

static int program(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = note;
  sigaction(SIGUSR1, &sa, NULL);
  sigaction(SIGUSR2, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);
  sigaction(SIGHUP, &sa, NULL);
  main_thread = pthread_self();
  if (pipe(signalled) != 0) return 1;
  rl_attempted_completion_function = attempt;
  printf("started modes=%s\n", modes());
  fflush(stdout);
  if (with_hooks) {
    rl_prep_term_function = prep;
    rl_deprep_term_function = deprep;
    rl_instream = stdin; /* as python does before it preps the terminal */
    rl_outstream = stdout;
    rl_prep_terminal(1);
    rl_bind_key(20, mark);
  }
  rl_callback_handler_install("cb> ", on_line);
  int seen_events = 0;
  while (!done) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    FD_SET(signalled[0], &in);
    int r = select(signalled[0] + 1, &in, NULL, NULL, NULL);
    if (r < 0 && errno != EINTR) return 1;
    int cut_short = r < 0;
    if (r > 0 && FD_ISSET(signalled[0], &in)) {
      char c;
      if (read(signalled[0], &c, 1) < 0) return 1;
    }
    if (events != seen_events) {
      seen_events = events;
      printf("[event %d]", seen_events);
      fflush(stdout);
    }
    if ((interrupted && cut_short) || removal) {
      const char* what = interrupted && cut_short ? "interrupted" : "removed";
      interrupted = removal = 0;
      rl_callback_sigcleanup();
      rl_callback_handler_remove();
      printf("\n%s main=%d modes=%s\n", what, on_main_thread(), modes());
      rl_callback_handler_install("cb> ", on_line);
    }
    if (quitting) {
      printf("\nquitting mid-line\n");
      exit(0); /* the layer puts the terminal's modes back at exit */
    }
    if (r > 0 && FD_ISSET(STDIN_FILENO, &in)) {
      if (stuffing) {
        unsigned char c;
        if (read(STDIN_FILENO, &c, 1) != 1) return 1;
        rl_stuff_char(c);
      }
      rl_callback_read_char();
    }
  }
  return 0;
}

/* ---- the terminal ---- */

static int master = -1;
static pid_t child;
static char out[1 << 20];
static size_t out_len, out_seen;
static int failures;

#define CHECK(cond, ...)                              \
  do {                                                \
    if (!(cond)) {                                    \
      fprintf(stderr, "%s:%d: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                   \
      fprintf(stderr, "\n");                          \
      ++failures;                                     \
    }                                                 \
  } while (0)

static void type(const char* bytes) {
  size_t n = strlen(bytes);
  if (write(master, bytes, n) != (ssize_t)n) perror("write");
}

/* Waits up to 10 s for text in what the program wrote after the last text found; 0 when it did
 * not come. */
static int expect(const char* text) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    out[out_len] = '\0';
    char* at = strstr(out + out_seen, text);
    if (at) {
      out_seen = (size_t)(at - out) + strlen(text);
      return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    struct pollfd p = {master, POLLIN, 0};
    if (spent >= 10000 || poll(&p, 1, (int)(10000 - spent)) <= 0) break;
    ssize_t n = read(master, out + out_len, sizeof out - 1 - out_len);
    if (n <= 0) break;
    out_len += (size_t)n;
  }
  fprintf(stderr, "no \"%s\" in what followed:\n%s\n", text, out + out_seen);
  return 0;
}

/* As expect, but the terminal answers each question where its cursor is, and the bottom-right
 * corner with its size, as a real one does;
 * the number of questions asked on the way is added to *asked. */
static int expect_answering(const char* text, int* asked) {
  struct timespec start, now;
  size_t scanned = out_seen;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    out[out_len] = '\0';
    char* q;
    while ((q = strstr(out + scanned, "\x1b[6n")) != NULL) {
      scanned = (size_t)(q - out) + 4;
      /* tmux's screen is asked for after the cursor went to the bottom-right corner */
      int corner = q - out >= 12 && strncmp(q - 12, "\x1b[9999;9999H", 12) == 0;
      if (!corner) ++*asked;
      if (corner) {
        struct winsize ws;
        char size[32];
        ioctl(master, TIOCGWINSZ, &ws);
        snprintf(size, sizeof size, "\x1b[%d;%dR", ws.ws_row, ws.ws_col);
        type(size);
      } else {
        type("\x1b[3;5R");
      }
    }
    char* at = strstr(out + out_seen, text);
    if (at) {
      out_seen = (size_t)(at - out) + strlen(text);
      return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    struct pollfd p = {master, POLLIN, 0};
    if (spent >= 10000 || poll(&p, 1, (int)(10000 - spent)) <= 0) break;
    ssize_t n = read(master, out + out_len, sizeof out - 1 - out_len);
    if (n <= 0) break;
    out_len += (size_t)n;
  }
  fprintf(stderr, "no \"%s\" in what followed:\n%s\n", text, out + out_seen);
  return 0;
}

static int slave_cooked(void) {
  struct termios t;
  return tcgetattr(master, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

static void start(void) {
  struct winsize ws = {24, 80, 0, 0};
  out_len = out_seen = 0;
  child = forkpty(&master, NULL, NULL, &ws);
  if (child == 0) {
    setenv("TERM", "xterm", 1);
    exit(program());
  }
  if (child < 0) {
    perror("forkpty");
    exit(1);
  }
}

/* Where each of the child's threads stands, for a child that does not end. */
static void show_stacks(void) {
  char command[128];
  snprintf(command, sizeof command,
           "timeout 60 gdb -p %d -batch -nx -ex 'thread apply all bt' </dev/null >&2 2>&1",
           (int)child);
  if (system(command) != 0) fprintf(stderr, "(no stacks: gdb could not attach)\n");
}

/* The child's exit status, reading what it writes meanwhile so that a full terminal does not
 * hold it; a child still running after 20 s is shown and killed. */
static int finish(void) {
  int status = 0;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (r < 0 || now.tv_sec - start.tv_sec >= 20) {
      fprintf(stderr, "the program did not end; it wrote:\n%s\n", out + out_seen);
      show_stacks();
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      close(master);
      return 1;
    }
    struct pollfd p = {master, POLLIN, 0};
    char rest[4096];
    const int room = out_len + sizeof rest < sizeof out;
    ssize_t n = poll(&p, 1, 50) > 0 ? read(master, room ? out + out_len : rest, sizeof rest) : 0;
    if (n > 0 && room) out_len += (size_t)n;
    if (n <= 0) usleep(10000); /* the terminal hung up: the program is on its way out */
    out[out_len] = '\0';
  }
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
  int layer = argc > 1 && strcmp(argv[1], "layer") == 0;

  start();
  CHECK(expect("started modes=cooked"), "the program did not start");
  CHECK(expect("cb> "), "no prompt");
  {
    struct termios t;
    CHECK(tcgetattr(master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO)) && (t.c_lflag & ISIG),
          "while a line is read the terminal is not raw with its signals kept");
  }

  /* The program's loop goes on while a line is edited, and the handler runs on its thread with
   * the terminal in the program's modes. */
  type("hel");
  CHECK(expect("hel"), "the typed text is not drawn");
  kill(child, SIGUSR1);
  CHECK(expect("[event 1]"), "the program's loop did not run while a line was edited");
  type("lo\r");
  CHECK(expect("line [hello] main=1 modes=cooked completion=-1"), "the line");
  CHECK(expect("cb> "), "no prompt after the handler");

  /* Keys typed ahead, two lines in one write: each comes whole, in order. Ctrl-J ends a line as
   * Enter does: so do keys typed while the program's terminal turns CR into LF. */
  type("one\rtwo\r");
  CHECK(expect("line [one] main=1"), "the first line typed ahead");
  CHECK(expect("line [two] main=1"), "the second line typed ahead");
  CHECK(expect("cb> "), "no prompt after the lines typed ahead");
  type("lf\n");
  CHECK(expect("line [lf] main=1"), "Ctrl-J does not end the line");
  CHECK(expect("cb> "), "no prompt after Ctrl-J");

  /* Tab: the program's completion runs on its own thread. */
  type("sel\t");
  CHECK(expect("select"), "the completion is not drawn");
  type("\r");
  CHECK(expect("line [select ] main=1 modes=cooked completion=1"), "the completed line");
  CHECK(expect("cb> "), "no prompt after the completed line");

  /* The handler removed mid-line, from the loop; then Ctrl-C, which the terminal makes a
   * signal, and the program removes the handler from its loop. The next line reads as ever. */
  type("abc");
  CHECK(expect("abc"), "the typed text is not drawn");
  kill(child, SIGUSR2);
  CHECK(expect("removed main=1 modes=cooked"), "the removal mid-line");
  CHECK(expect("cb> "), "no prompt after the removal");
  type("xyz");
  CHECK(expect("xyz"), "the typed text is not drawn");
  type("\x03");
  CHECK(expect("interrupted main=1 modes=cooked"), "Ctrl-C");
  CHECK(expect("cb> "), "no prompt after Ctrl-C");
  type("ok\r");
  CHECK(expect("line [ok] main=1"), "the line after Ctrl-C");
  CHECK(expect("cb> "), "no prompt after the line");

  if (layer) {
    /* After a resize the editor asks the terminal where its cursor is; the answer comes in
     * through the program's terminal and reaches the editor, not the line. */
    struct winsize ws = {24, 60, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
    CHECK(expect("\x1b[6n"), "no question after the resize");
    type("\x1b[>84;0;0c\x1b[3;5R"); /* tmux, whose screen is asked for while a resize is fresh */
    /* From here the terminal answers every question, as a real one does. The answers are no
     * keys, so they make no frame that asks again: otherwise the two go back and forth while the
     * resize is fresh, and a line typed then waits for an answer that comes after its end. */
    int asked = 0;
    CHECK(expect_answering("cb> ", &asked), "no frame after the answers");
    type("w\r");
    CHECK(expect_answering("line [w] main=1", &asked), "the line after the answers");
    CHECK(asked <= 1, "%d more questions for one resize and a line typed in one go", asked);
    CHECK(expect_answering("cb> ", &asked), "no prompt after the line");

    /* Ctrl-C while the questions of a fresh resize come and go: the signal still reaches the
     * program in its own wait, the only place it looks. */
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    type("ab");
    CHECK(expect_answering("ab", &asked), "the keys after the second resize");
    type("\x03");
    CHECK(expect_answering("interrupted main=1", &asked), "Ctrl-C while a resize is fresh");
    CHECK(expect_answering("cb> ", &asked), "no prompt after Ctrl-C");
  }

  /* Ctrl-D on an empty line: end of input, the terminal as it was. */
  type("\x04");
  CHECK(expect("eof main=1 modes=cooked"), "Ctrl-D");
  CHECK(finish() == 0, "the program failed");

  /* The program's terminal hooks run where GNU readline runs them: before each line, after it,
   * and at the end of input with the state saying so. The program prepped the terminal itself
   * before the first line, and still gets its own modes back after each. */
  with_hooks = 1;
  start();
  CHECK(expect("started modes=cooked"), "the program did not start");
  CHECK(expect("cb> "), "no prompt");
  type("a\r");
  CHECK(expect("line [a] main=1 modes=cooked"), "the line after the program prepped the terminal");
  CHECK(expect("hooks prep=1 deprep=1 bound=-1"), "the terminal hooks around the line");
  CHECK(expect("cb> "), "no prompt after the line");
  /* A key the program bound runs its function on the program's thread, on the line. */
  type(
      "b\x14"
      "c\r");
  CHECK(expect("line [b[T]c] main=1"), "the bound key's text is not in the line");
  CHECK(expect("hooks prep=2 deprep=2 bound=1"), "the bound function ran off the program's thread");
  CHECK(expect("cb> "), "no prompt after the line");
  type("\x04");
  CHECK(expect("deprep at eof"), "the terminal hook is not told of the end of input");
  CHECK(expect("eof main=1 modes=cooked"), "Ctrl-D after the program prepped the terminal");
  CHECK(finish() == 0, "the program failed");
  with_hooks = 0;

  /* Bytes the program read itself and handed over make the line, two lines typed ahead too. */
  stuffing = 1;
  start();
  CHECK(expect("cb> "), "no prompt");
  type("stuf");
  CHECK(expect("stuf"), "the bytes handed over are not drawn");
  type("fed\r");
  CHECK(expect("line [stuffed] main=1 modes=cooked"), "the line handed over");
  type("one\rtwo\r");
  CHECK(expect("line [one] main=1"), "the first line handed over ahead");
  CHECK(expect("line [two] main=1"), "the second line handed over ahead");
  CHECK(expect("cb> "), "no prompt after the lines handed over");
  type("\x04");
  CHECK(expect("eof main=1 modes=cooked"), "Ctrl-D handed over");
  CHECK(finish() == 0, "the program failed");
  stuffing = 0;

  /* An exit while a line is edited: the terminal gets its modes back (GNU readline leaves them
   * raw). */
  if (!layer) return failures ? 1 : 0;
  start();
  CHECK(expect("cb> "), "no prompt");
  type("half");
  CHECK(expect("half"), "the typed text is not drawn");
  kill(child, SIGHUP);
  CHECK(expect("quitting mid-line"), "the program did not quit");
  {
    /* The pseudo-terminal's modes outlive the program while the test holds its master. */
    struct pollfd p = {master, POLLIN, 0};
    char rest[4096];
    for (int i = 0; i < 100 && poll(&p, 1, 2000) > 0 && read(master, rest, sizeof rest) > 0; ++i) {
    }
    CHECK(slave_cooked(), "the terminal is left raw after an exit mid-line");
  }
  CHECK(finish() == 0, "the program failed");

  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
