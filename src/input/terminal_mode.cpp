// Raw mode on the input terminal and bracketed paste on the output descriptor, each switched on
// and off in a pair that records what it changed.
#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "input/input.h"
#include "render/render.h"
#include "retry.h"

namespace {

constexpr char OM_MODE_PASTE_ON[] = "\x1b[?2004h";
constexpr char OM_MODE_PASTE_OFF[] = "\x1b[?2004l";

// TCSADRAIN, not TCSAFLUSH: keys typed ahead, while the host was busy or in the same write as the
// Enter that ended the last line, belong to the next readline. The drain waits for output, and a
// signal ends that wait with EINTR before anything is set; a switch-off given up there would
// leave the terminal in raw mode.
int om_mode_set(int fd, const termios* modes) {
  return om_retry([&] { return tcsetattr(fd, TCSADRAIN, modes); });
}

// The attributes raw mode sets; the rest may differ by the terminal's own account.
bool om_mode_same_raw(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

int om_mode_raw_on(om_state* st) {
  if (st->io.raw_active) return 0;
  if (!isatty(st->io.input_fd)) {
    om_store_error(st, "input file descriptor is not a terminal");
    errno = ENOTTY;
    return -1;
  }
  termios now;
  if (tcgetattr(st->io.input_fd, &now) != 0) {
    om_store_error(st, "failed to read terminal attributes");
    return -1;
  }
  // The raw modes this editor set, still on (a readline left by a jump before it switched them
  // off): the host's own are the ones saved then, and saving these would keep the terminal raw.
  if (!st->io.raw_known || !om_mode_same_raw(now, st->io.raw_termios)) st->io.saved_termios = now;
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
  // Read back, as the terminal keeps them: a request it adjusted would look changed at every tick.
  if (tcgetattr(st->io.input_fd, &st->io.raw_termios) != 0) st->io.raw_termios = raw;
  st->io.raw_known = true;
  st->io.raw_active = true;
  return 0;
}

void om_mode_raw_off(om_state* st) {
  if (!st->io.raw_active) return;
  (void)om_mode_set(st->io.input_fd, &st->io.saved_termios);  // nothing to report it to
  st->io.raw_active = false;
}

int om_mode_take_back(om_state* st) {
  if (!st->io.raw_active) return 0;
  termios now;
  // A terminal that cannot be asked is gone, and the next read says so.
  if (tcgetattr(st->io.input_fd, &now) != 0) return 0;
  if (om_mode_same_raw(now, st->io.raw_termios)) return 0;
  if (om_mode_set(st->io.input_fd, &st->io.raw_termios) != 0) {
    om_store_error(st, "failed to enable terminal raw mode");
    return -1;
  }
  // Whoever changed the modes, a shell most likely, may have switched bracketed paste off too.
  if (st->io.paste_on &&
      om_write_all(st->io.output_fd, OM_MODE_PASTE_ON, sizeof OM_MODE_PASTE_ON - 1) != 0) {
    om_store_error(st, "failed to enable bracketed paste");
    return -1;
  }
  return 1;
}

int om_mode_paste_on(om_state* st) {
  if (st->io.paste_on) return 0;
  if (om_write_all(st->io.output_fd, OM_MODE_PASTE_ON, sizeof OM_MODE_PASTE_ON - 1) != 0) {
    om_store_error(st, "failed to enable bracketed paste");
    return -1;
  }
  st->io.paste_on = true;
  return 0;
}

void om_mode_paste_off(om_state* st) {
  if (!st->io.paste_on) return;
  // A terminal that is gone needs no switch-off.
  (void)om_write_all(st->io.output_fd, OM_MODE_PASTE_OFF, sizeof OM_MODE_PASTE_OFF - 1);
  st->io.paste_on = false;
}
