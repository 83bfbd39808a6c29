// Plain input: a line read byte by byte from a descriptor that is not a terminal.
#include "input/input.h"
#include "text/text.h"

namespace {

// A CR ends the line at once; a byte already waiting is read ahead to see whether it is CR LF.
void om_plain_look_ahead(om_state* st) {
  if (!om_tty_pending(st->io.input_fd)) return;
  unsigned char next;
  if (om_tty_read_byte(st->io.input_fd, &next) != 1) return;
  if (next == '\n') return;
  st->driver.pending_byte = next;
  st->driver.pending_valid = true;
}

char* om_plain_finish(om_state* st) {
  char* copy =
      om_memory_strdup(st->line.buf);  // up to the first NUL: a NUL in the line ends the text
  st->last.status = copy ? OM_STATUS_LINE : OM_STATUS_ERROR;
  return copy;
}

}  // namespace

char* om_plain_readline(om_state* st) {
  if (om_buf_reserve(&st->line, &st->last, 1) != OM_OK) {
    st->last.status = OM_STATUS_ERROR;
    return nullptr;
  }
  om_buf_clear(&st->line);
  bool taken = false;
  for (;;) {
    unsigned char c;
    if (st->driver.pending_valid) {
      c = st->driver.pending_byte;
      st->driver.pending_valid = false;
    } else {
      int n = om_tty_read_byte(st->io.input_fd, &c);
      if (n < 0) {
        om_store_error(st, "failed to read input");
        st->last.status = OM_STATUS_ERROR;
        return nullptr;
      }
      if (n == 0) {
        if (!taken) {
          st->last.status = OM_STATUS_EOF;
          return nullptr;
        }
        return om_plain_finish(st);
      }
    }
    if (c == 4 && st->line.len == 0) {
      st->last.status = OM_STATUS_EOF;
      return nullptr;
    }
    if (c == '\n') return om_plain_finish(st);
    if (c == '\r') {
      om_plain_look_ahead(st);
      return om_plain_finish(st);
    }
    taken = true;
    if (om_buf_insert(&st->line, &st->last, st->line.len, reinterpret_cast<const char*>(&c), 1) !=
        OM_OK) {
      if (st->line.len >= st->line.max_len) continue;  // cut to the maximum; the rest is dropped
      st->last.status = OM_STATUS_ERROR;
      return nullptr;
    }
  }
}
