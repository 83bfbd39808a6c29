// A small host: reads lines until end of input and echoes each one with its length.
#include <ombrel/vorododur.h>

#include <cstdio>
#include <cstring>

int main() {
  om_editor* editor = om_create();
  if (!editor) {
    std::fprintf(stderr, "vorododur-demo: cannot create an editor\n");
    return 1;
  }
  for (;;) {
    char* line = om_readline(editor, "demo> ");
    if (!line) break;
    std::printf("%s (%zu bytes)\n", line, std::strlen(line));
    std::fflush(stdout);
    om_free_string(editor, line);
  }
  int status = om_last_readline_status(editor);
  if (status == OM_STATUS_ERROR) {
    const char* why = om_last_error(editor);
    std::fprintf(stderr, "vorododur-demo: %s\n", why ? why : "readline failed");
  }
  om_destroy(editor);
  return status == OM_STATUS_ERROR ? 1 : 0;
}
