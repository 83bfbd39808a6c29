// readline() on one vorododur editor, made on the first call for rl_instream and rl_outstream.
//
// Programs built against GNU readline copy the variables they use into themselves (copy
// relocations), so each one here has GNU readline's type and size, and its initial value is the
// one the program starts with.
#include <readline/history.h>
#include <readline/readline.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "compat.h"

char* rl_line_buffer = nullptr;
int rl_point = 0;
int rl_end = 0;
const char* rl_readline_name = "other";
FILE* rl_instream = nullptr;
FILE* rl_outstream = nullptr;

namespace {

om_editor* editor = nullptr;
int editor_in = -1;
int editor_out = -1;
size_t line_room = 0;

int fd_of(FILE* stream, int fallback) {
  if (!stream) return fallback;
  int fd = fileno(stream);
  return fd >= 0 ? fd : fallback;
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
  if (om_bind_key(made, '\t', vrl::complete_key, nullptr) != OM_OK) {
    om_destroy(made);
    return nullptr;
  }
  editor = made;
  editor_in = in;
  editor_out = out;
  vrl::history_sync(editor, true);
  return editor;
}

void write_out(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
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

om_editor* create_editor(int in, int out) {
  om_config config;
  om_config_init(&config);
  config.input_fd = in;
  config.output_fd = out;
  config.history_max = history_editor_capacity();
  config.max_line_len = longest_line;
  return om_create_with_config(&config);
}

om_editor* current_editor() {
  return editor ? editor : callback_editor();
}

void set_line(const char* text, size_t point) {
  size_t len = strlen(text);
  if (!rl_line_buffer || line_room < len + 1) {
    size_t room = line_room < 256 ? 256 : line_room;
    while (room < len + 1) room *= 2;
    auto* grown = static_cast<char*>(realloc(rl_line_buffer, room));
    if (!grown) abort();
    rl_line_buffer = grown;
    line_room = room;
  }
  memcpy(rl_line_buffer, text, len + 1);
  rl_end = static_cast<int>(len);
  rl_point = static_cast<int>(point < len ? point : len);
}

}  // namespace vrl

char* readline(const char* prompt) {
  vrl::set_line("", 0);
  int in = fd_of(rl_instream, STDIN_FILENO);
  int out = fd_of(rl_outstream, STDOUT_FILENO);
  // What the program printed must be on the screen before the prompt is drawn.
  fflush(rl_outstream ? rl_outstream : stdout);
  om_editor* ed = editor_for(in, out);
  if (!ed) return nullptr;
  // Without a terminal the library reads a plain line and draws nothing; GNU readline still
  // writes the prompt and echoes the line, and programs' transcripts rely on that.
  bool echo = isatty(in) == 0;
  std::string shown = vrl::unmarked_prompt(prompt, echo);
  for (;;) {
    if (echo) write_out(out, shown);
    char* got = om_readline(ed, shown.c_str());
    if (got) {
      char* line = strdup(got);
      om_free_string(ed, got);
      if (!line) return nullptr;
      if (echo) write_out(out, std::string(line) + "\n");
      vrl::set_line(line, strlen(line));
      return line;
    }
    // Ctrl-C: the library erased the line and raised SIGINT. A handler that returned (or an
    // ignored signal) leaves the program waiting for its line, as with GNU readline, so the
    // read starts over; a handler that jumps away never comes back here.
    if (om_last_readline_status(ed) != OM_STATUS_INTERRUPTED) return nullptr;
  }
}
