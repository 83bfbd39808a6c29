// The history list and its files. The list is the layer's own: the library keeps a fixed number
// of entries and shows none of them, while readline programs read, number, remove and write
// entries. The editor gets a copy of the newest ones for Up, Down and Ctrl-R.
//
// Allocation failures end the process, as they do in GNU readline: these calls report none.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <readline/history.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compat.h"
#include "io.h"

int history_length = 0;
int history_base = 1;
int history_max_entries = 0;

namespace {

// The entries, oldest first, then a null pointer that history_list hands out as the end. Never
// destroyed: programs write their history from atexit handlers, after static destructors may
// have run.
std::vector<HIST_ENTRY*>& entries() {
  static auto* list = new std::vector<HIST_ENTRY*>{nullptr};
  return *list;
}
int offset = 0;
bool stifled = false;
bool editor_stale = true;

// Up and Down have no use for more, and the library allocates its history room up front.
constexpr int32_t editor_history_cap = 10000;

int count() {
  return static_cast<int>(entries().size() - 1);
}

void note_length() {
  history_length = count();
}

char* copy_of(const char* text) {
  char* copy = strdup(text ? text : "");
  if (!copy) abort();
  return copy;
}

HIST_ENTRY* make_entry(const char* line, const char* timestamp) {
  auto* e = static_cast<HIST_ENTRY*>(malloc(sizeof(HIST_ENTRY)));
  if (!e) abort();
  e->line = copy_of(line);
  e->timestamp = copy_of(timestamp);
  e->data = nullptr;
  return e;
}

// Drops the oldest entries beyond max. An add that pushes one out moves history_get's numbers
// with the entries; stifle_history leaves them, so the kept entries are numbered anew.
void drop_oldest(int max, bool renumber) {
  std::vector<HIST_ENTRY*>& list = entries();
  int extra = count() - max;
  if (extra <= 0) return;
  for (int i = 0; i < extra; ++i) free_history_entry(list[static_cast<size_t>(i)]);
  list.erase(list.begin(), list.begin() + extra);
  if (renumber) history_base += extra;
  offset = std::max(0, offset - extra);
  editor_stale = true;
}

void append_entry(const char* line, const char* timestamp) {
  if (stifled) {
    if (history_max_entries == 0) return;
    drop_oldest(history_max_entries - 1, true);
  }
  std::vector<HIST_ENTRY*>& list = entries();
  list.insert(list.end() - 1, make_entry(line, timestamp));
  note_length();
  offset = count();
  om_editor* editor = vrl::current_editor();
  if (editor && !editor_stale && om_history_add(editor, line) != OM_OK) editor_stale = true;
}

std::string path_of(const char* filename) {
  if (filename) return filename;
  const char* home = getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : ".";
  }
  return std::string(home) + "/.history";
}

// The whole file, or an errno value. A device or a directory is no history file: /dev/zero
// would be read until memory runs out.
int slurp(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int kind = fstat(fd, &st) != 0                           ? errno
             : S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) ? 0
             : S_ISDIR(st.st_mode)                         ? EISDIR
                                                           : EINVAL;
  if (kind != 0) {
    close(fd);
    return kind;
  }
  char chunk[8192];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return err;
    }
    if (n == 0) break;
    out->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return 0;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    lines.emplace_back(text, from, nl - from);
    from = nl + 1;
  }
  return lines;
}

// Writes lines to path with mode 0600 for a new file: truncating it, or appending to it.
int put_file(const std::string& path, const std::string& bytes, bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return errno;
  int err = vrl::write_all(fd, bytes);
  if (close(fd) != 0 && err == 0) err = errno;
  return err;
}

// A line of '#' and digits only: the time an entry was added, for the entry after it.
bool is_timestamp(const std::string& line) {
  return line.size() > 1 && line[0] == '#' &&
         std::all_of(line.begin() + 1, line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An entry as a line of the file, after its "#seconds" line when timestamps are written.
void put_entry(const HIST_ENTRY* e, std::string* bytes) {
  if (history_write_timestamps && e->timestamp && is_timestamp(e->timestamp)) {
    *bytes += e->timestamp;
    *bytes += '\n';
  }
  *bytes += e->line;
  *bytes += '\n';
}

}  // namespace

namespace vrl {

int32_t history_editor_capacity() {
  if (!stifled) return editor_history_cap;
  return std::min<int32_t>(history_max_entries, editor_history_cap);
}

void history_sync(om_editor* editor, bool fresh) {
  if (!fresh && !editor_stale) return;
  int32_t cap = history_editor_capacity();
  // Switching the history off empties it; the capacity then comes back with no entries.
  if (om_history_set_max_len(editor, 0) != OM_OK || om_history_set_max_len(editor, cap) != OM_OK)
    return;
  int n = count();
  for (int i = std::max(0, n - cap); i < n; ++i) {
    (void)om_history_add(editor, entries()[static_cast<size_t>(i)]->line);
  }
  editor_stale = false;
}

}  // namespace vrl

void using_history(void) {
  offset = count();
}

void add_history(const char* line) {
  append_entry(line, "");
}

void clear_history(void) {
  std::vector<HIST_ENTRY*>& list = entries();
  for (int i = 0; i < count(); ++i) free_history_entry(list[static_cast<size_t>(i)]);
  list.assign(1, nullptr);
  note_length();
  history_base = 1;
  offset = 0;
  editor_stale = true;
}

void stifle_history(int max) {
  if (max < 0) max = 0;
  drop_oldest(max, false);
  note_length();
  stifled = true;
  history_max_entries = max;
  editor_stale = true;
}

int unstifle_history(void) {
  if (!stifled) return -history_max_entries;
  stifled = false;
  editor_stale = true;
  return history_max_entries;
}

int history_is_stifled(void) {
  return stifled ? 1 : 0;
}

HIST_ENTRY* remove_history(int which) {
  if (which < 0 || which >= count()) return nullptr;
  std::vector<HIST_ENTRY*>& list = entries();
  HIST_ENTRY* e = list[static_cast<size_t>(which)];
  list.erase(list.begin() + which);
  note_length();
  if (offset > count()) offset = count();
  editor_stale = true;
  return e;
}

histdata_t free_history_entry(HIST_ENTRY* entry) {
  if (!entry) return nullptr;
  histdata_t data = entry->data;
  free(entry->line);
  free(entry->timestamp);
  free(entry);
  return data;
}

HIST_ENTRY* history_get(int at) {
  long index = static_cast<long>(at) - history_base;
  if (index < 0 || index >= count()) return nullptr;
  return entries()[static_cast<size_t>(index)];
}

HIST_ENTRY** history_list(void) {
  return entries().data();
}

int where_history(void) {
  return offset;
}

int history_set_pos(int pos) {
  if (pos < 0 || pos > count()) return 0;
  offset = pos;
  return 1;
}

HIST_ENTRY* current_history(void) {
  return offset < count() ? entries()[static_cast<size_t>(offset)] : nullptr;
}

HIST_ENTRY* previous_history(void) {
  if (offset == 0 || count() == 0) return nullptr;
  --offset;
  return entries()[static_cast<size_t>(offset)];
}

HIST_ENTRY* next_history(void) {
  if (offset >= count()) return nullptr;
  ++offset;
  return current_history();
}

int read_history(const char* filename) {
  return read_history_range(filename, 0, -1);
}

// Entries from..to-1 of the file (to -1: to its end), counting entries rather than lines: a
// file written with timestamps holds a "#seconds" line before each entry.
int read_history_range(const char* filename, int from, int to) {
  std::string text;
  if (int err = slurp(path_of(filename), &text); err != 0) return err;
  std::vector<std::string> lines = split_lines(text);
  bool stamped = !lines.empty() && is_timestamp(lines[0]);
  std::string stamp;
  int index = 0;
  for (const std::string& line : lines) {
    if (stamped && is_timestamp(line)) {
      stamp = line;
      continue;
    }
    // Blank lines hold no entry, though they count as lines of the range.
    if (index >= from && (to < 0 || index < to) && !line.empty()) {
      append_entry(line.c_str(), stamp.c_str());
    }
    stamp.clear();
    ++index;
  }
  using_history();
  return 0;
}

int write_history(const char* filename) {
  std::string bytes;
  for (int i = 0; i < count(); ++i) put_entry(entries()[static_cast<size_t>(i)], &bytes);
  return put_file(path_of(filename), bytes, false);
}

int append_history(int nelements, const char* filename) {
  int n = count();
  std::string bytes;
  for (int i = std::max(0, n - std::max(0, nelements)); i < n; ++i) {
    put_entry(entries()[static_cast<size_t>(i)], &bytes);
  }
  return put_file(path_of(filename), bytes, true);
}

int history_truncate_file(const char* filename, int nlines) {
  std::string path = path_of(filename);
  std::string text;
  if (int err = slurp(path, &text); err != 0) return err;
  std::vector<std::string> lines = split_lines(text);
  size_t keep = static_cast<size_t>(std::max(0, nlines));
  if (lines.size() <= keep) return 0;
  std::string bytes;
  for (size_t i = lines.size() - keep; i < lines.size(); ++i) bytes += lines[i] + '\n';
  return put_file(path, bytes, false);
}

int history_write_timestamps = 0;
char history_comment_char = '\0';

void add_history_time(const char* timestamp) {
  if (count() == 0) return;
  HIST_ENTRY* e = entries()[static_cast<size_t>(count() - 1)];
  free(e->timestamp);
  e->timestamp = copy_of(timestamp);
}

HIST_ENTRY* replace_history_entry(int which, const char* line, histdata_t data) {
  if (which < 0 || which >= count()) return nullptr;
  HIST_ENTRY*& slot = entries()[static_cast<size_t>(which)];
  HIST_ENTRY* old = slot;
  slot = make_entry(line, old->timestamp);
  slot->data = data;
  editor_stale = true;
  return old;
}

HISTORY_STATE* history_get_history_state(void) {
  auto* state = static_cast<HISTORY_STATE*>(malloc(sizeof(HISTORY_STATE)));
  if (!state) abort();
  state->entries = history_list();
  state->offset = offset;
  state->length = count();
  state->size = static_cast<int>(entries().capacity());
  state->flags = stifled ? HS_STIFLED : 0;
  return state;
}

int history_total_bytes(void) {
  size_t total = 0;
  for (int i = 0; i < count(); ++i) total += strlen(entries()[static_cast<size_t>(i)]->line);
  return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

namespace {

// The newest entry that fits, searching back from the newest.
const HIST_ENTRY* find_back(const std::string& text, bool anywhere) {
  for (int i = count() - 1; i >= 0; --i) {
    const char* line = entries()[static_cast<size_t>(i)]->line;
    if (anywhere ? strstr(line, text.c_str()) != nullptr
                 : strncmp(line, text.c_str(), text.size()) == 0) {
      return entries()[static_cast<size_t>(i)];
    }
  }
  return nullptr;
}

int expand_error(char** output, const std::string& what) {
  *output = copy_of((what + ": event not found").c_str());
  return -1;
}

}  // namespace

// Events only (with ":p" to show the line without running it): word designators and the other
// modifiers are left in the text as they are.
int history_expand(char* string, char** output) {
  if (!output) return -1;
  *output = nullptr;
  std::string in = string ? string : "";
  std::string out;
  bool expanded = false;
  bool print_only = false;
  size_t i = 0;
  if (!in.empty() && in[0] == '^') {
    size_t mid = in.find('^', 1);
    if (mid == std::string::npos || count() == 0) return expand_error(output, in);
    size_t end = in.find('^', mid + 1);
    std::string from = in.substr(1, mid - 1);
    std::string to =
        in.substr(mid + 1, end == std::string::npos ? std::string::npos : end - mid - 1);
    std::string last = entries()[static_cast<size_t>(count() - 1)]->line;
    size_t at = last.find(from);
    if (from.empty() || at == std::string::npos) {
      *output = copy_of((from + ": substitution failed").c_str());
      return -1;
    }
    last.replace(at, from.size(), to);
    out = last;
    if (end != std::string::npos) out += in.substr(end + 1);
    *output = copy_of(out.c_str());
    return 1;
  }
  bool quoted = false;
  while (i < in.size()) {
    char c = in[i];
    if (c == '\'') quoted = !quoted;
    if (c == '\\' && i + 1 < in.size() && in[i + 1] == '!') {
      out += '!';
      i += 2;
      continue;
    }
    if (c != '!' || quoted || i + 1 >= in.size() || strchr(" \t\n=(", in[i + 1])) {
      out += c;
      ++i;
      continue;
    }
    size_t start = i++;
    const HIST_ENTRY* e = nullptr;
    if (in[i] == '!') {
      ++i;
      e = count() ? entries()[static_cast<size_t>(count() - 1)] : nullptr;
    } else if (isdigit(static_cast<unsigned char>(in[i])) || in[i] == '-') {
      bool back = in[i] == '-';
      if (back) ++i;
      size_t digits = i;
      while (i < in.size() && isdigit(static_cast<unsigned char>(in[i]))) ++i;
      if (digits == i) return expand_error(output, in.substr(start, i - start));
      long n = atol(in.substr(digits, i - digits).c_str());
      long index = back ? count() - n : n - history_base;
      if (index >= 0 && index < count()) e = entries()[static_cast<size_t>(index)];
    } else if (in[i] == '?') {
      size_t close = in.find('?', i + 1);
      size_t stop = close == std::string::npos ? in.find('\n', i + 1) : close;
      std::string text =
          in.substr(i + 1, stop == std::string::npos ? std::string::npos : stop - i - 1);
      i = close == std::string::npos ? (stop == std::string::npos ? in.size() : stop) : close + 1;
      e = find_back(text, true);
    } else {
      size_t stop = i;
      while (stop < in.size() && !strchr(" \t\n:;&|<>()", in[stop])) ++stop;
      e = find_back(in.substr(i, stop - i), false);
      i = stop;
    }
    if (!e) return expand_error(output, in.substr(start, i - start));
    out += e->line;
    expanded = true;
    if (in.compare(i, 2, ":p") == 0) {
      print_only = true;
      i += 2;
    }
  }
  *output = copy_of(out.c_str());
  if (print_only) return 2;
  return expanded ? 1 : 0;
}
