// Raw mode on the input terminal and bracketed paste on the output descriptor.
#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "input/input.h"

namespace {

constexpr char OM_PASTE_ON[] = "\x1b[?2004h";
constexpr char OM_PASTE_OFF[] = "\x1b[?2004l";
constexpr size_t OM_PASTE_SEQ_LEN = 8;

// The whole sequence or failure: EINTR repeats, a short write goes on with the rest, and a
// write of 0 bytes fails rather than looping on a descriptor that takes nothing.
int om_mode_write_seq(int fd, const char* seq) {
  size_t done = 0;
  while (done < OM_PASTE_SEQ_LEN) {
    ssize_t n = write(fd, seq + done, OM_PASTE_SEQ_LEN - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// TCSAFLUSH waits for the output to drain, and a signal ends that wait with EINTR before anything
// is set; a switch-off given up there would leave the terminal in raw mode.
int om_mode_set(int fd, const termios* modes) {
  int r;
  do {
    r = tcsetattr(fd, TCSAFLUSH, modes);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

int om_enable_raw(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st) return -1;
  if (st->io.raw_active) return 0;
  if (!isatty(st->io.input_fd)) {
    om_store_error(st, "input file descriptor is not a terminal");
    errno = ENOTTY;
    return -1;
  }
  if (tcgetattr(st->io.input_fd, &st->io.saved_termios) != 0) {
    om_store_error(st, "failed to read terminal attributes");
    return -1;
  }
  termios raw = st->io.saved_termios;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  // A read returns after a tenth of a second without a byte: the idle tick.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 1;
  if (om_mode_set(st->io.input_fd, &raw) != 0) {
    om_store_error(st, "failed to enable terminal raw mode");
    return -1;
  }
  st->io.raw_active = 1;
  return 0;
}

void om_disable_raw(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st || !st->io.raw_active) return;
  (void)om_mode_set(st->io.input_fd, &st->io.saved_termios);  // nothing to report it to
  st->io.raw_active = 0;
}

int om_enable_bracketed_paste(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st) return -1;
  if (om_mode_write_seq(st->io.output_fd, OM_PASTE_ON) == 0) return 0;
  om_disable_raw(editor);
  om_store_error(st, "failed to enable bracketed paste");
  return -1;
}

void om_disable_bracketed_paste(int fd) {
  (void)om_mode_write_seq(fd, OM_PASTE_OFF);  // a terminal that is gone needs no switch-off
}
