// Tab completion as GNU readline's documentation describes it: the word before the cursor goes
// to rl_attempted_completion_function, then to rl_completion_entry_function (file names when
// there is none); a single match replaces the word and gets rl_completion_append_character,
// several give their common prefix and are listed above the prompt.
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <pwd.h>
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
const char* rl_completer_quote_characters = nullptr;
const char* rl_basic_quote_characters = "\"'";
const char* rl_filename_quote_characters = nullptr;
const char* rl_special_prefixes = nullptr;
rl_quote_func_t* rl_filename_quoting_function = nullptr;
rl_dequote_func_t* rl_filename_dequoting_function = nullptr;
rl_linebuf_func_t* rl_char_is_quoted_p = nullptr;
rl_compignore_func_t* rl_ignore_some_completions_function = nullptr;
rl_icppfunc_t* rl_directory_completion_hook = nullptr;
rl_cpvfunc_t* rl_completion_word_break_hook = nullptr;
rl_compdisp_func_t* rl_completion_display_matches_hook = nullptr;
int rl_completion_query_items = 100;
int rl_completion_type = 0;
int rl_completion_suppress_quote = 0;
int rl_filename_quoting_desired = 1;
int rl_erase_empty_line = 0;
int _rl_print_completions_horizontally = 0;
int _rl_mark_modified_lines = 0;
int _rl_horizontal_scroll_mode = 0;
int _rl_completion_prefix_display_length = 0;
int _rl_complete_mark_directories = 1;

namespace {

// "~/" at the start of a path is the home directory, for reading it; the text keeps the "~".
std::string expand_tilde(const std::string& path) {
  // With HOME=/home/u, "~/src" gives "/home/u/src". "~name/src" comes back unchanged, as does
  // everything when HOME is not set.
  const char* home = getenv("HOME");
  if (home && (path == "~" || path.rfind("~/", 0) == 0)) return home + path.substr(1);
  return path;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(expand_tilde(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A candidate as the editor draws untrusted text: C0 controls and DEL in caret form, C1 controls
// as <80> to <9F>, and a byte that starts no UTF-8 character as U+FFFD, so that a file or table
// name never reaches the terminal as a sequence (a clipboard write, a title).
std::string inert(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = c >= 0xc2 && c < 0xe0   ? 2
                 : c >= 0xe0 && c < 0xf0 ? 3
                 : c >= 0xf0 && c < 0xf5 ? 4
                                         : 0;
    bool whole = len > 0 && i + len <= text.size();
    for (size_t k = 1; whole && k < len; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (whole && len == 2) {
      uint32_t cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu);
      if (cp < 0xa0) {
        out += '<';
        out += hex[cp >> 4];
        out += hex[cp & 0xf];
        out += '>';
        i += 2;
        continue;
      }
    }
    if (whole && len == 3) {
      uint32_t cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 6);
      whole = cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff);
    }
    if (whole && len == 4) {
      uint32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 12);
      whole = cp >= 0x10000 && cp <= 0x10ffff;
    }
    if (!whole) {
      out += "\xef\xbf\xbd";
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

// Columns a candidate takes: one for each code point, which holds for the names programs offer.
size_t columns_of(std::string_view text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte accented letter
  // counts once.
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}

// Down the columns, like ls; file names show without their directory.
void list_candidates(om_editor* editor, const std::vector<std::string>& candidates,
                     bool file_names) {
  std::vector<std::string> shown;
  size_t widest = 0;
  for (const std::string& c : candidates) {
    std::string_view s = c;
    if (file_names) {
      size_t slash = s.find_last_of('/', s.size() > 1 ? s.size() - 2 : 0);
      if (slash != std::string_view::npos && slash + 1 < s.size()) s.remove_prefix(slash + 1);
    }
    shown.push_back(inert(s));
    widest = std::max(widest, columns_of(shown.back()));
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

// GNU readline's question before a long list; y, Y or space says yes, n, N, DEL or the end of
// input no. The answer is read from the descriptor itself while the editor waits in the callback.
bool confirmed(om_editor* editor, size_t n) {
  vrl::print_above(editor, "Display all " + std::to_string(n) + " possibilities? (y or n)\n");
  int fd = vrl::input_fd();
  for (;;) {
    // In the editor's raw mode a read comes back empty after a tenth of a second: only a
    // terminal that hung up ends the wait for the answer.
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || !(p.revents & POLLIN)) return false;
    unsigned char c;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return false;
    if (c == 'y' || c == 'Y' || c == ' ') return true;
    if (c == 'n' || c == 'N' || c == 0x7f || c == 3 || c == 7) return false;
    (void)rl_ding();
  }
}

// The program's hook prints the list itself, to rl_outstream: what it prints is taken from the
// descriptor and printed above the line, where the list would have gone.
void show_with_hook(om_editor* editor, const std::string& common,
                    const std::vector<std::string>& candidates) {
  std::vector<char*> matches;
  matches.push_back(strdup(common.c_str()));
  int longest = 0;
  for (const std::string& c : candidates) {
    matches.push_back(strdup(c.c_str()));
    longest = std::max(longest, static_cast<int>(columns_of(c)));
  }
  matches.push_back(nullptr);
  FILE* out = rl_outstream ? rl_outstream : stdout;
  int fd = fileno(out);
  fflush(out);
  FILE* capture = tmpfile();
  int saved = fd >= 0 ? dup(fd) : -1;
  bool redirected = capture && saved >= 0 && dup2(fileno(capture), fd) >= 0;
  rl_completion_display_matches_hook(matches.data(), static_cast<int>(candidates.size()), longest);
  fflush(out);
  std::string text;
  if (redirected) {
    (void)dup2(saved, fd);
    rewind(capture);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, capture)) > 0) text.append(chunk, n);
  }
  if (saved >= 0) close(saved);
  if (capture) fclose(capture);
  for (char* m : matches) free(m);
  if (!text.empty()) vrl::print_above(editor, text);
}

// Each string and the array are released with free, so completers must allocate them with malloc.
// The array must end in a null pointer.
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

  // GNU readline's order: the defaults first, then the word-break hook, which a program uses to
  // set up its own completion of this line (gdb's completer relies on it having run), then the
  // word, then the program's completer.
  rl_completion_type = '\t';
  rl_completion_append_character = ' ';
  rl_completion_suppress_append = 0;
  rl_completion_suppress_quote = 0;
  rl_attempted_completion_over = 0;
  rl_filename_completion_desired = 0;
  rl_filename_quoting_desired = 1;
  const char* breaks = rl_completion_word_break_hook ? rl_completion_word_break_hook() : nullptr;
  if (!breaks) {
    breaks = rl_completer_word_break_characters ? rl_completer_word_break_characters
                                                : rl_basic_word_break_characters;
  }
  if (!breaks) breaks = "";
  // A hook that finds the word itself puts rl_point on the break character before it (gdb's);
  // the completer then sees rl_point at the cursor again, as in GNU readline.
  size_t start = point;
  if (rl_point >= 0 && static_cast<size_t>(rl_point) < point) start = rl_point + 1;
  vrl::set_line(line.c_str(), point);
  // Inside an open quote the word starts after it; elsewhere after the last break character.
  const char* quotes = rl_completer_quote_characters;
  size_t open_quote = std::string::npos;
  if (quotes && *quotes) {
    char quote = 0;
    for (size_t i = 0; i < point; ++i) {
      if (line[i] == '\\' && quote != '\'') {
        ++i;
      } else if (quote && line[i] == quote) {
        quote = 0;
      } else if (!quote && strchr(quotes, line[i])) {
        quote = line[i];
        open_quote = i;
      }
    }
    if (!quote) open_quote = std::string::npos;
  }
  if (open_quote != std::string::npos) {
    start = open_quote + 1;
  } else {
    while (start > 0 && !strchr(breaks, line[start - 1])) --start;
  }
  std::string text = line.substr(start, point - start);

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
  // An empty candidate completes nothing; when all are empty the word stays as typed.
  if (candidates.empty()) candidates.push_back(common);
  candidates.erase(std::remove(candidates.begin(), candidates.end(), std::string()),
                   candidates.end());
  if (candidates.empty()) return;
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
  if (single) return;
  size_t many = rl_completion_query_items > 0 ? static_cast<size_t>(rl_completion_query_items) : 0;
  if (many > 0 && candidates.size() >= many && !confirmed(editor, candidates.size())) return;
  if (rl_completion_display_matches_hook) {
    show_with_hook(editor, common, candidates);
  } else {
    list_candidates(editor, candidates, rl_filename_completion_desired != 0);
  }
}

// What rl_filename_completion_function found for the text of its state-0 call.
std::vector<std::string> file_matches;
// Position in file_matches, kept between calls; a state-0 call starts both afresh, so only one
// enumeration can run at a time.
size_t file_next = 0;

}  // namespace

namespace vrl {

int32_t complete_key(om_editor* editor, int32_t, void*, int32_t* action) {
  *action = OM_ACTION_HANDLED;
  rl_readline_state |= RL_STATE_COMPLETING;
  complete(editor);
  rl_readline_state &= ~static_cast<unsigned long>(RL_STATE_COMPLETING);
  return 0;
}

}  // namespace vrl

// Calls entry with state 0, 1, 2 and so on until it returns null. The strings it returned pass to
// the result, which the caller frees.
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
  // Room for the common prefix, the n matches and the closing null.
  auto* matches = static_cast<char**>(malloc((n + 2) * sizeof(char*)));
  if (!matches) abort();
  if (n == 1) {
    // The string moves to slot 0 and is not repeated in slot 1, so it is freed once.
    matches[0] = found[0];
    matches[1] = nullptr;
    return matches;
  }
  // The prefix shrinks with each match: "main.c", "main.h" and "map" take it from 6 bytes to 5,
  // then 2, giving "ma". A shorter match stops the comparison at its terminating zero.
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
    // The directory is kept as typed, with its slash, so that matches still begin with the text:
    // "src/ma" splits into "src/" and "ma", and "main.c" is stored as "src/main.c".
    std::string dir = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? typed : typed.substr(slash + 1);
    // A directory that cannot be opened leaves the list empty, and the call returns null.
    DIR* d = opendir(dir.empty() ? "." : expand_tilde(dir).c_str());
    if (d) {
      while (struct dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // An empty base matches every name, hidden ones included.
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

// From a bound function: the line as the function left it is completed, and the result is what
// the function sees when it goes on.
int rl_complete(int, int) {
  om_editor* editor = vrl::current_editor();
  if (!editor || !vrl::in_callback()) return 0;
  vrl::push_line(editor);
  int32_t action = OM_ACTION_HANDLED;
  (void)vrl::complete_key(editor, '\t', nullptr, &action);
  vrl::pull_line(editor);
  return 0;
}

int _rl_qsort_string_compare(char** a, char** b) {
  return strcoll(*a, *b);
}

// "~" and "~user" at the start, as the home directory.
char* tilde_expand(const char* text) {
  std::string in = text ? text : "";
  std::string out = in;
  if (!in.empty() && in[0] == '~') {
    size_t slash = in.find('/');
    std::string user = in.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const char* home = nullptr;
    if (user.empty()) {
      home = getenv("HOME");
      if (!home) {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
      }
    } else if (struct passwd* pw = getpwnam(user.c_str())) {
      home = pw->pw_dir;
    }
    if (home) out = home + (slash == std::string::npos ? std::string() : in.substr(slash));
  }
  char* copy = strdup(out.c_str());
  if (!copy) abort();
  return copy;
}

namespace {

std::vector<std::string> user_matches;
size_t user_next = 0;

}  // namespace

char* rl_username_completion_function(const char* text, int state) {
  if (state == 0) {
    user_matches.clear();
    user_next = 0;
    std::string typed = text ? text : "";
    bool tilde = !typed.empty() && typed[0] == '~';
    std::string name = tilde ? typed.substr(1) : typed;
    setpwent();
    while (struct passwd* pw = getpwent()) {
      if (strncmp(pw->pw_name, name.c_str(), name.size()) == 0) {
        user_matches.push_back((tilde ? "~" : "") + std::string(pw->pw_name));
      }
    }
    endpwent();
    if (user_matches.size() == 1) rl_filename_completion_desired = 1;
  }
  if (user_next >= user_matches.size()) return nullptr;
  char* m = strdup(user_matches[user_next++].c_str());
  if (!m) abort();
  return m;
}
