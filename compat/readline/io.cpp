// Writing, growing and asking the terminal's width, for the layer's other parts.
#include "io.h"

#include <errno.h>
#include <readline/readline.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Hands over the whole view as one chunk and empties it, so a further call reports length 0;
// print_above passes its own local copy as user, which leaves the caller's view untouched.
int32_t produce(om_editor*, void* user, const char** chunk, size_t* length) {
  auto* rest = static_cast<std::string_view*>(user);
  *chunk = rest->data();
  *length = rest->size();
  *rest = std::string_view();
  return 0;
}

}  // namespace

namespace vrl {

int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A zero return would leave done unchanged and the loop spinning, so it ends as EIO.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

void grow(char** buffer, size_t* room, size_t need) {
  if (*buffer && *room >= need) return;
  // With room 0 and need 600 this goes 256, 512, 1024.
  size_t next = *room < 256 ? 256 : *room;
  while (next < need) next *= 2;
  auto* grown = static_cast<char*>(realloc(*buffer, next));
  if (!grown) abort();
  *buffer = grown;
  *room = next;
}

int terminal_width() {
  int fd = rl_outstream ? fileno(rl_outstream) : STDOUT_FILENO;
  struct winsize ws {};
  // A terminal whose size was never set can report 0 columns, which also gives 80.
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void print_above(om_editor* editor, std::string_view text) {
  std::string_view rest = text;
  (void)om_print_above(editor, produce, &rest);
}

}  // namespace vrl
