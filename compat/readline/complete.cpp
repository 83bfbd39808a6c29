// Tab completion as GNU readline's documentation describes it: the word before the cursor goes
// to rl_attempted_completion_function, then to rl_completion_entry_function (file names when
// there is none); a single match replaces the word and gets rl_completion_append_character,
// several give their common prefix and are listed above the prompt.
#include <dirent.h>
#include <readline/readline.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "compat.h"
#include "io.h"

const char* rl_basic_word_break_characters = " \t\n\"\\'`@$><=;|&{(";
char* rl_completer_word_break_characters = nullptr;
rl_completion_func_t* rl_attempted_completion_function = nullptr;
int rl_attempted_completion_over = 0;
rl_compentry_func_t* rl_completion_entry_function = nullptr;
int rl_completion_append_character = ' ';
int rl_completion_suppress_append = 0;
int rl_filename_completion_desired = 0;
int rl_ignore_completion_duplicates = 1;
int rl_sort_completion_matches = 1;

namespace {

// "~/" at the start of a path is the home directory, for reading it; the text keeps the "~".
std::string expand_tilde(const std::string& path) {
  const char* home = getenv("HOME");
  if (home && (path == "~" || path.rfind("~/", 0) == 0)) return home + path.substr(1);
  return path;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(expand_tilde(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Columns a candidate takes: one for each code point, which holds for the names programs offer.
size_t columns_of(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}

// Down the columns, like ls; file names show without their directory.
void list_candidates(om_editor* editor, const std::vector<std::string>& candidates,
                     bool file_names) {
  std::vector<std::string_view> shown;
  size_t widest = 0;
  for (const std::string& c : candidates) {
    std::string_view s = c;
    if (file_names) {
      size_t slash = s.find_last_of('/', s.size() > 1 ? s.size() - 2 : 0);
      if (slash != std::string_view::npos && slash + 1 < s.size()) s.remove_prefix(slash + 1);
    }
    shown.push_back(s);
    widest = std::max(widest, columns_of(s));
  }
  size_t cell = widest + 2;
  size_t columns = std::max<size_t>(1, (static_cast<size_t>(vrl::terminal_width()) + 2) / cell);
  size_t rows = (shown.size() + columns - 1) / columns;
  std::string text;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      size_t i = c * rows + r;
      if (i >= shown.size()) break;
      text += shown[i];
      if ((c + 1) * rows + r < shown.size()) text.append(cell - columns_of(shown[i]), ' ');
    }
    text += '\n';
  }
  vrl::print_above(editor, text);
}

void free_matches(char** matches) {
  for (char** m = matches; *m; ++m) free(*m);
  free(matches);
}

void complete(om_editor* editor) {
  const char* buffer = om_buffer(editor);
  if (!buffer) return;
  std::string line = buffer;
  size_t point = std::min(om_cursor(editor), line.size());
  vrl::set_line(line.c_str(), point);

  const char* breaks = rl_completer_word_break_characters ? rl_completer_word_break_characters
                                                          : rl_basic_word_break_characters;
  if (!breaks) breaks = "";
  size_t start = point;
  while (start > 0 && !strchr(breaks, line[start - 1])) --start;
  std::string text = line.substr(start, point - start);

  rl_completion_append_character = ' ';
  rl_completion_suppress_append = 0;
  rl_attempted_completion_over = 0;
  rl_filename_completion_desired = 0;
  char** matches = nullptr;
  if (rl_attempted_completion_function) {
    matches = rl_attempted_completion_function(text.c_str(), static_cast<int>(start),
                                               static_cast<int>(point));
  }
  if (!matches && !rl_attempted_completion_over) {
    rl_compentry_func_t* entry = rl_completion_entry_function ? rl_completion_entry_function
                                                              : rl_filename_completion_function;
    matches = rl_completion_matches(text.c_str(), entry);
  }
  if (!matches || !matches[0]) {
    if (matches) free(matches);
    return;
  }

  std::string common = matches[0];
  std::vector<std::string> candidates;
  for (char** m = matches + 1; *m; ++m) candidates.emplace_back(*m);
  free_matches(matches);
  if (rl_sort_completion_matches) std::sort(candidates.begin(), candidates.end());
  if (rl_ignore_completion_duplicates) {
    if (!rl_sort_completion_matches) std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }
  bool single = candidates.size() <= 1;
  if (candidates.size() == 1) common = candidates[0];
  // Matches that share less than the typed word (a completer that ignores case) keep the word.
  if (!single && common.size() < text.size()) common = text;

  std::string tail;
  if (single) {
    if (rl_filename_completion_desired && is_directory(common)) {
      if (common.empty() || common.back() != '/') tail = "/";
    } else if (rl_completion_append_character && !rl_completion_suppress_append) {
      tail = static_cast<char>(rl_completion_append_character);
    }
  }
  std::string replacement = common + tail;
  if (replacement.compare(0, text.size(), text) == 0) {
    if (replacement.size() > text.size()) {
      (void)om_insert(editor, replacement.c_str() + text.size());
    }
  } else {
    std::string changed = line.substr(0, start) + replacement + line.substr(point);
    if (om_set_buffer(editor, changed.c_str()) == OM_OK) {
      (void)om_set_cursor(editor, start + replacement.size());
    }
  }
  if (!single) list_candidates(editor, candidates, rl_filename_completion_desired != 0);
}

// What rl_filename_completion_function found for the text of its state-0 call.
std::vector<std::string> file_matches;
size_t file_next = 0;

}  // namespace

namespace vrl {

int32_t complete_key(om_editor* editor, int32_t, void*, int32_t* action) {
  *action = OM_ACTION_HANDLED;
  complete(editor);
  return 0;
}

}  // namespace vrl

char** rl_completion_matches(const char* text, rl_compentry_func_t* entry) {
  if (!text || !entry) return nullptr;
  std::vector<char*> found;
  for (int state = 0;; ++state) {
    char* m = entry(text, state);
    if (!m) break;
    found.push_back(m);
  }
  if (found.empty()) return nullptr;
  size_t n = found.size();
  auto* matches = static_cast<char**>(malloc((n + 2) * sizeof(char*)));
  if (!matches) abort();
  if (n == 1) {
    matches[0] = found[0];
    matches[1] = nullptr;
    return matches;
  }
  size_t common = strlen(found[0]);
  for (size_t i = 1; i < n; ++i) {
    size_t j = 0;
    while (j < common && found[i][j] == found[0][j]) ++j;
    common = j;
  }
  matches[0] = strndup(found[0], common);
  if (!matches[0]) abort();
  std::copy(found.begin(), found.end(), matches + 1);
  matches[n + 1] = nullptr;
  return matches;
}

char* rl_filename_completion_function(const char* text, int state) {
  rl_filename_completion_desired = 1;
  if (state == 0) {
    file_matches.clear();
    file_next = 0;
    std::string typed = text ? text : "";
    size_t slash = typed.rfind('/');
    std::string dir = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? typed : typed.substr(slash + 1);
    DIR* d = opendir(dir.empty() ? "." : expand_tilde(dir).c_str());
    if (d) {
      while (struct dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name.compare(0, base.size(), base) != 0) continue;
        file_matches.push_back(dir + std::string(name));
      }
      closedir(d);
    }
  }
  if (file_next >= file_matches.size()) return nullptr;
  char* m = strdup(file_matches[file_next++].c_str());
  if (!m) abort();
  return m;
}
