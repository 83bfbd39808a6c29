// Bindings, named functions, variables and init files, and the functions that edit the line.
//
// A program's bound function sees the editor's line in rl_line_buffer and rl_point, edits them
// with rl_insert_text and its kin, and what it left there becomes the editor's line when it
// returns. Between reads the same functions edit the line the next read starts with.
#include <errno.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "compat.h"

// Keeps the program's key bindings, function names and variables in lists that outlive any one
// editor, and edits the line on the program's behalf. A bound key arrives through bound_key, which
// hands the function to run_command; that copies the editor's line out with pull_line, calls the
// function, and writes changes back with push_line. The editing functions work on rl_line_buffer,
// rl_point and rl_end alone, so they need no editor. Init file lines go through rl_parse_and_bind,
// which ends in the same bind and rl_variable_bind that programs reach directly.
KEYMAP_ENTRY_ARRAY emacs_standard_keymap = {};
KEYMAP_ENTRY_ARRAY emacs_meta_keymap = {};
KEYMAP_ENTRY_ARRAY emacs_ctlx_keymap = {};
KEYMAP_ENTRY_ARRAY vi_movement_keymap = {};
rl_command_func_t* rl_last_func = nullptr;
char* rl_executing_keyseq = nullptr;
int rl_done = 0;

namespace {

int read_byte(FILE* stream);

}  // namespace

rl_getc_func_t* rl_getc_function = read_byte;

namespace {

Keymap current_keymap = emacs_standard_keymap;

struct binding {
  int32_t key;  // the editor's key code
  rl_command_func_t* fn;
};
// Built on first use and never destroyed, like the other lists here, so calls from static
// constructors and exit handlers find it alive. Each key has at most one entry; a null fn marks a
// key that was unbound.
std::vector<binding>& bindings() {
  static auto* list = new std::vector<binding>;
  return *list;
}

struct named {
  std::string name;
  rl_command_func_t* fn;
};
std::vector<named>& funmap() {
  static auto* list = new std::vector<named>{
      {"complete", rl_complete},
      {"self-insert", rl_insert},
      {"accept-line", rl_newline},
      {"abort", rl_abort},
      {"kill-whole-line", rl_kill_full_line},
      {"previous-history", rl_get_previous_history},
      {"redraw-current-line", rl_refresh_line},
  };
  return *list;
}

struct variable {
  std::string name;
  std::string value;
};
std::vector<variable>& variables() {
  static auto* list = new std::vector<variable>{
      {"bell-style", "audible"},
      {"completion-query-items", "100"},
      {"editing-mode", "emacs"},
      {"enable-bracketed-paste", "on"},
      {"horizontal-scroll-mode", "off"},
      {"mark-directories", "on"},
      {"mark-modified-lines", "off"},
      {"print-completions-horizontally", "off"},
      {"completion-prefix-display-length", "0"},
  };
  return *list;
}

// First in, first out: rl_stuff_char adds at the back, rl_read_key takes from the front, and
// take_stuffed empties it whole.
std::vector<unsigned char>& stuffed() {
  static auto* queue = new std::vector<unsigned char>;
  return *queue;
}

om_editor* calling_editor = nullptr;  // the editor whose callback is running
// Compared with rl_line_buffer in push_line to tell whether the function changed anything.
std::string pulled;                   // the line as the callback found it
int pulled_point = 0;

// Reads the descriptor one byte at a time, so nothing is left behind in stdio's buffer where the
// editor could not see it. An interrupted read is tried again; end of input and other errors both
// give EOF.
int read_byte(FILE* stream) {
  int fd = stream ? fileno(stream) : STDIN_FILENO;
  unsigned char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return EOF;
  }
}

// The editor's key for a key of map: a byte, or Alt with a letter for the meta map (and for a
// byte with its eighth bit set, GNU readline's meta form); -1 for keys the editor cannot tell.
int32_t editor_key(int key, Keymap map) {
  bool meta = map == emacs_meta_keymap;
  if (map != emacs_meta_keymap && map != emacs_standard_keymap) return -1;
  // In the standard map 226 is 0x80 with 98, so it becomes Alt with 'b'.
  if (key >= 128 && key < 256 && !meta) {
    meta = true;
    key &= 0x7f;
  }
  if (key <= 0 || key >= 256) return -1;
  if (!meta) return key;
  // Alt with a digit, a control byte or punctuation is turned down here, and bind then accepts it
  // without effect.
  bool letter = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
  return letter ? OM_KEY_ALT + key : -1;
}

}  // namespace

int32_t vrl::bound_key(om_editor* editor, int32_t key, void*, int32_t* action) {
  for (const binding& b : bindings()) {
    if (b.key == key && b.fn) {
      // Undoes editor_key: Alt with 'b' reaches the function as 226, the eighth-bit form it would
      // have been bound with.
      int byte = key >= OM_KEY_ALT ? (key - OM_KEY_ALT) | 0x80 : key;
      // The entry is not touched after this call, so the function may itself add bindings and make
      // the list grow.
      return vrl::run_command(editor, b.fn, 1, byte, action);
    }
  }
  *action = OM_ACTION_DEFAULT;
  return 0;
}

namespace {

// A key the editor cannot tell (-1) takes the binding as GNU readline would and reaches nothing:
// programs stop when a binding they ask for fails.
int bind(int32_t key, rl_command_func_t* fn) {
  if (key < 0) return 0;
  std::vector<binding>& list = bindings();
  bool found = false;
  for (binding& b : list) {
    if (b.key == key) {
      b.fn = fn;
      found = true;
    }
  }
  // An unbound key keeps its entry with a null fn, which bound_key and apply_bindings skip, and a
  // later binding reuses it.
  if (!found) list.push_back({key, fn});
  // The callback interface's editor may be reading on its own thread: it takes the bindings
  // itself before each line.
  om_editor* editor = vrl::current_editor();
  if (!editor || editor == vrl::callback_editor()) return 0;
  // A null callback takes the key back from the layer when the program unbinds it.
  if (om_bind_key(editor, key, fn ? vrl::bound_key : nullptr, nullptr) != OM_OK) return 1;
  return 0;
}

rl_command_func_t* function_named(std::string_view name) {
  for (const named& n : funmap()) {
    // The length test is needed because strncasecmp compares only name.size() characters: without
    // it "acc" would match "accept-line".
    if (strncasecmp(n.name.c_str(), name.data(), name.size()) == 0 && n.name.size() == name.size())
      return n.fn;
  }
  return nullptr;
}

// A key sequence of one key as init files spell it: "\C-x", "\M-x", "\e x", "\t", "TAB",
// "Control-x", "Meta-x" or a single character; -1 for anything longer.
int32_t parse_key(std::string_view seq) {
  bool meta = false;
  bool control = false;
  // Takes prefixes off one at a time, in whatever order they come. "\M-\C-x" leaves "x" with both
  // flags set, which makes 24 with the eighth bit; that is no letter, so editor_key answers -1. A
  // bare "\e" is not taken as a prefix and stays for the table below, as Escape.
  for (;;) {
    if (seq.rfind("\\M-", 0) == 0 || seq.rfind("Meta-", 0) == 0 || seq.rfind("M-", 0) == 0) {
      meta = true;
      seq.remove_prefix(seq.find('-') + 1);
    } else if (seq.rfind("\\e", 0) == 0 && seq.size() > 2) {
      meta = true;
      seq.remove_prefix(2);
    } else if (seq.rfind("\\C-", 0) == 0 || seq.rfind("Control-", 0) == 0 ||
               seq.rfind("C-", 0) == 0) {
      control = true;
      seq.remove_prefix(seq.find('-') + 1);
    } else {
      break;
    }
  }
  static const struct {
    const char* name;
    int key;
  } names[] = {{"tab", 9},   {"\\t", 9},      {"ret", 13},    {"return", 13}, {"\\r", 13},
               {"lfd", 10},  {"newline", 10}, {"\\n", 10},    {"esc", 27},    {"escape", 27},
               {"\\e", 27},  {"spc", ' '},    {"space", ' '}, {"del", 127},   {"rubout", 127},
               {"\\d", 127}, {"\\\\", '\\'},  {"\\\"", '"'},  {"\\'", '\''}};
  int key = -1;
  for (const auto& n : names) {
    if (strncasecmp(n.name, seq.data(), seq.size()) == 0 && strlen(n.name) == seq.size()) {
      key = n.key;
    }
  }
  // Through unsigned char, so a byte above 127 stays positive instead of looking like the -1 of a
  // failed lookup.
  if (key < 0 && seq.size() == 1) key = static_cast<unsigned char>(seq[0]);
  if (key < 0) return -1;
  // The low five bits give the control code: 'a' and 'A' both become 1. '?' would become 31 by
  // that rule, so it is mapped to DEL by hand.
  if (control) key = key == '?' ? 127 : (key & 0x1f);
  return editor_key(meta ? key | 0x80 : key, emacs_standard_keymap);
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // getline leaves the newline on each line of an init file; without this it would become part of
  // the function name or value.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

void set_int(const std::string& name, const std::string& value) {
  // A switch is on for "on" in any case, "1" or no value at all; everything else turns it off.
  bool on = strcasecmp(value.c_str(), "on") == 0 || value == "1" || value.empty();
  // Text that is no number gives 0, and completion then lists its matches without asking first.
  if (name == "completion-query-items") rl_completion_query_items = atoi(value.c_str());
  if (name == "horizontal-scroll-mode") _rl_horizontal_scroll_mode = on;
  if (name == "mark-directories") _rl_complete_mark_directories = on;
  if (name == "mark-modified-lines") _rl_mark_modified_lines = on;
  if (name == "print-completions-horizontally") _rl_print_completions_horizontally = on;
  if (name == "completion-prefix-display-length") {
    _rl_completion_prefix_display_length = atoi(value.c_str());
  }
}

// Programs write rl_point directly, so it can hold any value until this runs; it must come before
// rl_point is used as an index.
void clamp_line() {
  if (rl_point < 0) rl_point = 0;
  if (rl_point > rl_end) rl_point = rl_end;
}

// Replaces bytes start..end of the line with text, keeping rl_point on the same text.
void splice(int start, int end, std::string_view text) {
  if (!rl_line_buffer) vrl::set_line("", 0);
  if (start < 0) start = 0;
  if (end > rl_end) end = rl_end;
  if (start > end) return;
  std::string line(rl_line_buffer, static_cast<size_t>(rl_end));
  line.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
  int point = rl_point;
  // With "abcdef" and bytes 1..3 replaced by "XYZW", a cursor at 4 moves to 6 and still stands
  // before 'e'; one at 2 was inside the replaced bytes and falls back to 1. For an insertion at
  // the cursor start, end and point are equal, so the cursor ends up after the new text.
  if (point >= end) {
    point += static_cast<int>(text.size()) - (end - start);
  } else if (point > start) {
    point = start;
  }
  // rl_delete_text comes here without clamp_line, and a negative rl_point would turn into a huge
  // size_t.
  vrl::set_line(line.c_str(), static_cast<size_t>(point < 0 ? 0 : point));
}

}  // namespace

namespace vrl {

bool in_callback() {
  return calling_editor != nullptr;
}

void pull_line(om_editor* editor) {
  const char* buffer = om_buffer(editor);
  std::string line = buffer ? buffer : "";
  size_t point = om_cursor(editor);
  set_line(line.c_str(), point);
  // The snapshot is taken after set_line, so push_line compares against exactly what the function
  // was given.
  pulled = line;
  pulled_point = rl_point;
}

void push_line(om_editor* editor) {
  clamp_line();
  std::string_view now(rl_line_buffer ? rl_line_buffer : "", static_cast<size_t>(rl_end));
  // An untouched line and cursor leave the editor alone. When the editor refuses the new text, the
  // snapshot stays old, so a later push tries again.
  if (now != pulled) {
    if (om_set_buffer(editor, std::string(now).c_str()) != OM_OK) return;
    // Brought up to date because a push can happen midway through a function: rl_complete pushes,
    // completes and pulls again.
    pulled = now;
  } else if (rl_point == pulled_point) {
    return;
  }
  (void)om_set_cursor(editor, static_cast<size_t>(rl_point));
  pulled_point = rl_point;
}

void apply_bindings(om_editor* editor, om_key_fn via) {
  for (const binding& b : bindings()) {
    if (b.fn) (void)om_bind_key(editor, b.key, via ? via : bound_key, nullptr);
  }
}

int32_t run_command(om_editor* editor, rl_command_func_t* fn, int count, int key, int32_t* action) {
  // Kept and put back at the end, so that a call nested inside another leaves in_callback true for
  // the outer one.
  om_editor* outer = calling_editor;
  calling_editor = editor;
  pull_line(editor);
  // Cleared first, so that only what this function does can end the line.
  rl_done = 0;
  rl_readline_state |= RL_STATE_DISPATCHING;
  (void)fn(count, key);
  rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_DISPATCHING);
  // Set after the call: while it runs, the function still sees its predecessor here and can tell
  // whether it is being repeated.
  rl_last_func = fn;
  push_line(editor);
  calling_editor = outer;
  *action = rl_done ? OM_ACTION_SUBMIT : OM_ACTION_HANDLED;
  return 0;
}

}  // namespace vrl

int rl_add_funmap_entry(const char* name, rl_command_func_t* function) {
  if (!name || !function) return -1;
  for (named& n : funmap()) {
    if (n.name == name) {
      // Affects names looked up from now on. Keys already bound hold the function's pointer and
      // keep the old one.
      n.fn = function;
      return 0;
    }
  }
  funmap().push_back({name, function});
  return 0;
}

int rl_add_defun(const char* name, rl_command_func_t* function, int key) {
  if (rl_add_funmap_entry(name, function) != 0) return -1;
  // A key of -1 asks for the name alone, without a binding.
  if (key != -1) return rl_bind_key(key, function);
  return 0;
}

int rl_bind_key(int key, rl_command_func_t* function) {
  if (key < 0 || key >= KEYMAP_SIZE) return 1;
  return bind(editor_key(key, current_keymap), function);
}

// Only the standard and meta emacs maps reach the editor; a key in another map is accepted with 0
// and does nothing.
int rl_bind_key_in_map(int key, rl_command_func_t* function, Keymap map) {
  if (key < 0 || key >= KEYMAP_SIZE || !map) return 1;
  return bind(editor_key(key, map), function);
}

int rl_bind_keyseq(const char* keyseq, rl_command_func_t* function) {
  return bind(keyseq ? parse_key(keyseq) : -1, function);
}

// Functions alone: a macro (ISMACR) or a prefix map (ISKMAP) has no place in the editor, and is
// taken without effect.
int rl_generic_bind(int type, const char* keyseq, char* data, Keymap map) {
  if (!keyseq || !map) return 1;
  if (type != ISFUNC || map != current_keymap) return 0;
  // For ISFUNC the data pointer is the function itself, passed as char* by the interface's
  // signature.
  return bind(parse_key(keyseq), reinterpret_cast<rl_command_func_t*>(data));
}

Keymap rl_get_keymap(void) {
  return current_keymap;
}

void rl_set_keymap(Keymap map) {
  if (map) current_keymap = map;
}

// The map is zeroed and belongs to the caller. Running out of memory ends the program, so the
// result is never null.
Keymap rl_make_bare_keymap(void) {
  auto* map = static_cast<Keymap>(calloc(KEYMAP_SIZE, sizeof(KEYMAP_ENTRY)));
  if (!map) abort();
  return map;
}

namespace {

struct map_name {
  std::string name;
  Keymap map;
};
// GNU readline's vi insertion map, which no program imports by name but some ask for.
KEYMAP_ENTRY_ARRAY vi_insertion_keymap = {};

// Order matters: rl_get_keymap_name gives the first name that fits, so the standard map answers
// "emacs" and the movement map "vi".
std::vector<map_name>& map_names() {
  static auto* list = new std::vector<map_name>{
      {"emacs", emacs_standard_keymap},   {"emacs-standard", emacs_standard_keymap},
      {"emacs-meta", emacs_meta_keymap},  {"emacs-ctlx", emacs_ctlx_keymap},
      {"vi", vi_movement_keymap},         {"vi-move", vi_movement_keymap},
      {"vi-command", vi_movement_keymap}, {"vi-insert", vi_insertion_keymap},
  };
  return *list;
}

}  // namespace

char* rl_get_keymap_name(Keymap map) {
  for (map_name& m : map_names()) {
    // Points into the table; the caller must not free it.
    if (m.map == map) return m.name.data();
  }
  return nullptr;
}

Keymap rl_get_keymap_by_name(const char* name) {
  for (const map_name& m : map_names()) {
    if (name && strcasecmp(m.name.c_str(), name) == 0) return m.map;
  }
  return nullptr;
}

int rl_set_keymap_name(const char* name, Keymap map) {
  // A name already in the table, in any case, is refused, so the built-in names cannot be
  // redirected.
  if (!name || !map || rl_get_keymap_by_name(name)) return -1;
  map_names().push_back({name, map});
  return 0;
}

// "set NAME VALUE" and "KEY: function-name"; conditionals, includes, macros and keys bound to
// commands the layer does not know are passed over, and the line still counts as read.
int rl_parse_and_bind(char* line) {
  if (!line) return 1;
  std::string text = trimmed(line);
  if (text.empty() || text[0] == '#' || text[0] == '$') return 0;
  if (text.rfind("set ", 0) == 0) {
    std::string rest = trimmed(std::string_view(text).substr(4));
    size_t space = rest.find_first_of(" \t");
    std::string name = rest.substr(0, space);
    std::string value = space == std::string::npos ? "" : trimmed(rest.substr(space));
    return rl_variable_bind(name.c_str(), value.c_str());
  }
  // A quoted key may itself be a colon, so the search starts at the closing quote: in `":": abort`
  // it finds the colon at 3, not the one at 1.
  size_t colon = text.find(':', text[0] == '"' ? text.find('"', 1) : 0);
  if (colon == std::string::npos) return 1;
  std::string seq = trimmed(std::string_view(text).substr(0, colon));
  std::string what = trimmed(std::string_view(text).substr(colon + 1));
  if (seq.size() >= 2 && seq.front() == '"' && seq.back() == '"')
    seq = seq.substr(1, seq.size() - 2);
  if (what.empty() || what[0] == '"' || what[0] == '\'') return 0;
  rl_command_func_t* fn = function_named(what);
  int32_t key = parse_key(seq);
  // Still 0, so one unknown command does not count as an error in an init file shared with other
  // programs.
  if (!fn || key < 0) return 0;
  return bind(key, fn);
}

// The file is the one named, else a non-empty INPUTRC, else .inputrc in the home directory if it
// can be read, else /etc/inputrc. Returns 0, or errno when the file cannot be opened.
int rl_read_init_file(const char* filename) {
  std::string path;
  if (filename) {
    path = filename;
  } else if (const char* env = getenv("INPUTRC"); env && *env) {
    path = env;
  } else if (const char* home = getenv("HOME")) {
    path = std::string(home) + "/.inputrc";
    if (access(path.c_str(), R_OK) != 0) path = "/etc/inputrc";
  } else {
    path = "/etc/inputrc";
  }
  FILE* f = fopen(path.c_str(), "re");
  if (!f) return errno;
  char* line = nullptr;
  size_t room = 0;
  while (getline(&line, &room, f) >= 0) (void)rl_parse_and_bind(line);
  // getline allocates and grows this one buffer across all lines, so it is freed once, after the
  // loop.
  free(line);
  fclose(f);
  return 0;
}

int rl_variable_bind(const char* name, const char* value) {
  if (!name) return 1;
  std::string v = value ? value : "";
  set_int(name, v);
  for (variable& var : variables()) {
    if (strcasecmp(var.name.c_str(), name) == 0) {
      var.value = v;
      return 0;
    }
  }
  // Names the layer does not know are stored too, so rl_variable_value can return what was set.
  variables().push_back({name, v});
  return 0;
}

char* rl_variable_value(const char* name) {
  for (variable& var : variables()) {
    // The text belongs to the list and a later rl_variable_bind may change it: callers copy what
    // they want to keep.
    if (name && strcasecmp(var.name.c_str(), name) == 0) return var.value.data();
  }
  return nullptr;
}

void rl_variable_dumper(int readable) {
  FILE* out = rl_outstream ? rl_outstream : stdout;
  for (const variable& var : variables()) {
    if (readable) {
      // This form can be read back by rl_parse_and_bind.
      fprintf(out, "set %s %s\n", var.name.c_str(), var.value.c_str());
    } else {
      fprintf(out, "%s is set to `%s'\n", var.name.c_str(), var.value.c_str());
    }
  }
}

// The layer keeps no macros.
void rl_macro_dumper(int) {}

void rl_dump_functions(int) {
  FILE* out = rl_outstream ? rl_outstream : stdout;
  for (const named& n : funmap()) fprintf(out, "%s\n", n.name.c_str());
}

int rl_insert(int count, int key) {
  if (count <= 0 || key < 0 || key > 255) return 0;
  // The key repeated count times: 3 and 'a' insert "aaa". A key of 0 inserts nothing, as the text
  // then ends at its first byte.
  std::string text(static_cast<size_t>(count), static_cast<char>(key));
  (void)rl_insert_text(text.c_str());
  return 0;
}

int rl_insert_close(int count, int key) {
  return rl_insert(count, key);
}

int rl_insert_text(const char* text) {
  if (!text || !*text) return 0;
  clamp_line();
  splice(rl_point, rl_point, text);
  return static_cast<int>(strlen(text));
}

int rl_delete_text(int start, int end) {
  // The ends may come in either order and lie outside the line: with "hello", 9 and 2 delete bytes
  // 2..5 and return 3.
  if (start > end) std::swap(start, end);
  if (start < 0) start = 0;
  if (end > rl_end) end = rl_end;
  if (start >= end) return 0;
  splice(start, end, "");
  return end - start;
}

int rl_kill_text(int start, int end) {
  (void)rl_delete_text(start, end);
  return 0;
}

int rl_kill_full_line(int, int) {
  vrl::set_line("", 0);
  return 0;
}

// The caller frees the copy. A range wholly outside the line gives an empty string, not null.
char* rl_copy_text(int start, int end) {
  if (start > end) std::swap(start, end);
  if (start < 0) start = 0;
  if (end > rl_end) end = rl_end;
  if (start > end) start = end;
  char* copy =
      strndup(rl_line_buffer ? rl_line_buffer + start : "", static_cast<size_t>(end - start));
  if (!copy) abort();
  return copy;
}

void rl_replace_line(const char* text, int) {
  int point = rl_point;
  vrl::set_line(text ? text : "", 0);
  // set_line put the cursor at 0; the old position is restored and then cut to the new length, so
  // 5 in "hello" becomes 2 in "ls".
  rl_point = point;
  clamp_line();
}

// The editor keeps its own undo: a program's groups change nothing.
int rl_begin_undo_group(void) {
  return 0;
}

int rl_end_undo_group(void) {
  return 0;
}

int rl_newline(int, int) {
  // run_command turns this into the action that submits the line.
  rl_done = 1;
  return 0;
}

int rl_abort(int, int) {
  // Only rings the bell: the line stays as it is and reading goes on.
  rl_ding();
  return 0;
}

int rl_get_previous_history(int count, int) {
  HIST_ENTRY* e = nullptr;
  // A count below 1 counts as one step. Running out of entries early still shows the oldest one
  // reached; the bell rings only when there was no step to take.
  for (int i = 0; i < (count < 1 ? 1 : count); ++i) {
    HIST_ENTRY* prev = previous_history();
    if (!prev) break;
    e = prev;
  }
  if (e) {
    vrl::set_line(e->line, strlen(e->line));
  } else {
    rl_ding();
  }
  return 0;
}

int rl_discard_argument(void) {
  return 0;
}

int rl_refresh_line(int, int) {
  return 0;
}

int rl_read_key(void) {
  std::vector<unsigned char>& queue = stuffed();
  if (!queue.empty()) {
    int c = queue.front();
    queue.erase(queue.begin());
    return c;
  }
  // A program may have set rl_getc_function to null; read_byte then stands in.
  rl_getc_func_t* getc_fn = rl_getc_function ? rl_getc_function : read_byte;
  return getc_fn(rl_instream ? rl_instream : stdin);
}

// While the callback interface reads a line, the byte goes to that line before the terminal's
// next ones (rlwrap reads the terminal itself and hands each byte over this way).
int rl_stuff_char(int c) {
  if (c < 0 || c > 255) return 0;
  // Inside a bound function the byte is queued instead, where that function's own rl_read_key
  // finds it.
  if (vrl::callback_reading() && !vrl::in_callback()) {
    vrl::stuff_input(static_cast<unsigned char>(c));
    return 1;
  }
  // The queue holds at most 512 bytes; 0 tells the program the byte was not taken.
  if (stuffed().size() >= 512) return 0;
  stuffed().push_back(static_cast<unsigned char>(c));
  return 1;
}

std::string vrl::take_stuffed() {
  std::string text(stuffed().begin(), stuffed().end());
  // Cleared as it is handed over, so that no byte is read a second time by rl_read_key.
  stuffed().clear();
  return text;
}

int rl_clear_pending_input(void) {
  stuffed().clear();
  return 0;
}
