// The history file: arbitrary bytes loaded, and entries made of arbitrary bytes saved and loaded.
//
// The first two input bytes set max_line_len (1 to 64) and the list's capacity (0 to 15). The rest
// is loaded as a history file; it is then split at NUL bytes into entries (CR bytes turned into
// 'r', since a CR cannot survive the file) that are added to a second editor, saved and loaded
// into a third. Invariants:
// - loading any bytes gives OM_OK or OM_ERR_INVALID and leaves a list within its capacity, of
//   non-empty entries no longer than max_line_len, no entry equal to the one before it;
// - a saved file has mode 0600, and loading it gives back the saved list exactly when no entry
//   holds a CR (the list loaded from arbitrary bytes is also saved and loaded again);
// - a reverse search driven by the same bytes (pattern keys, Backspace, Ctrl-U, Ctrl-R, and
//   entries added between keys, as a binding may) finds exactly what a plain scan of the list
//   finds: the newest match after every change of the pattern, and from the current match on
//   with wrap-around after Ctrl-R;
// - nothing leaks, nothing reads past an entry.
#include <ombrel/vorododur.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "history/history.h"
#include "state.h"

namespace {

struct test_fuzz_dir {
  std::string path;
  test_fuzz_dir() {
    char name[] = "/tmp/vorododur-history-fuzz-XXXXXX";
    TEST_FUZZ_CHECK(mkdtemp(name));
    path = name;
  }
  ~test_fuzz_dir() {
    for (const char* f : {"/in", "/saved"}) unlink((path + f).c_str());
    rmdir(path.c_str());
  }
};

om_editor* test_fuzz_editor(size_t max_len, int32_t capacity) {
  om_config config;
  om_config_init(&config);
  config.input_fd = -1;
  config.output_fd = -1;
  config.max_line_len = max_len;
  config.history_max = capacity;
  om_editor* editor = om_create_with_config(&config);
  TEST_FUZZ_CHECK(editor);
  return editor;
}

std::vector<std::string> test_fuzz_entries(om_editor* editor) {
  const om_state* st = editor->state;
  std::vector<std::string> out;
  for (int32_t i = 0; i < st->history.len; ++i) out.emplace_back(om_history_entry(&st->history, i));
  return out;
}

void test_fuzz_check_list(om_editor* editor) {
  const om_state* st = editor->state;
  TEST_FUZZ_CHECK(st->history.len >= 0 && st->history.len <= st->history.max);
  for (int32_t i = 0; i < st->history.len; ++i) {
    size_t n = strlen(om_history_entry(&st->history, i));
    TEST_FUZZ_CHECK(n >= 1 && n <= st->line.max_len);
    if (i > 0) {
      TEST_FUZZ_CHECK(
          strcmp(om_history_entry(&st->history, i - 1), om_history_entry(&st->history, i)) != 0);
    }
  }
}

bool test_fuzz_has_cr(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    if (e.find('\r') != std::string::npos) return true;
  }
  return false;
}

// Saves the editor's list and loads it into a new editor of the same settings: it must come back
// as it was whenever it holds no CR.
void test_fuzz_round_trip(om_editor* editor, const std::string& path) {
  const om_state* st = editor->state;
  TEST_FUZZ_CHECK(om_history_save(editor, path.c_str()) == OM_OK);
  struct stat info;
  TEST_FUZZ_CHECK(stat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0600);
  om_editor* copy = test_fuzz_editor(st->line.max_len, st->history.max);
  int32_t loaded = om_history_load(copy, path.c_str());
  test_fuzz_check_list(copy);
  std::vector<std::string> before = test_fuzz_entries(editor);
  if (!test_fuzz_has_cr(before)) {
    TEST_FUZZ_CHECK(loaded == OM_OK);
    TEST_FUZZ_CHECK(test_fuzz_entries(copy) == before);
  }
  om_destroy(copy);
}

// What the search must find, by a plain scan: the newest match, or after Ctrl-R from a match the
// next older one, wrapping to the newest, the current one last.
int32_t test_fuzz_naive_search(const std::vector<std::string>& list, const std::string& pattern,
                               bool again, int32_t cur) {
  const int32_t n = static_cast<int32_t>(list.size());
  auto matches = [&](int32_t j) { return list[j].find(pattern) != std::string::npos; };
  if (again && cur >= 0) {
    for (int32_t j = (cur < n ? cur : n) - 1; j >= 0; --j)
      if (matches(j)) return j;
    for (int32_t j = n - 1; j > cur; --j)
      if (matches(j)) return j;
    return cur < n && matches(cur) ? cur : -1;
  }
  for (int32_t j = n - 1; j >= 0; --j)
    if (matches(j)) return j;
  return -1;
}

// Each byte is a key of the search: most extend the pattern from a small alphabet, so that
// patterns keep matching for a while, the rest erase, clear, repeat, or add an entry.
void test_fuzz_search(om_editor* editor, const uint8_t* data, size_t size) {
  om_state* st = editor->state;
  om_history_search record;
  om_history_search_reset(&record);
  TEST_FUZZ_CHECK(om_history_search_start(&st->history, &st->line, &st->last, &record) == OM_OK);
  TEST_FUZZ_CHECK(record.match_index ==
                  test_fuzz_naive_search(test_fuzz_entries(editor), "", false, -1));
  for (size_t i = 0; i < size && i < 256; ++i) {
    const uint8_t b = data[i];
    bool again = false;
    switch (b % 8) {
    case 4:
      om_history_search_backspace(&record);
      break;
    case 5:
      again = true;
      break;
    case 6:
      if (b & 8) om_history_search_clear_pattern(&record);
      break;
    case 7: {
      const char line[] = {static_cast<char>('a' + (b >> 3) % 4), static_cast<char>('a' + b % 3),
                           '\0'};
      (void)om_history_add(editor, line);
      break;
    }
    default: {
      const char c = static_cast<char>(b < 0x80 ? 'a' + (b >> 3) % 4 : b);
      TEST_FUZZ_CHECK(om_history_search_append(&record, &st->last, &c, 1) == OM_OK);
      break;
    }
    }
    const std::string pattern(record.pattern, record.pattern_len);
    const int32_t want = test_fuzz_naive_search(test_fuzz_entries(editor), pattern,
                                                again && record.match_found, record.match_index);
    if (om_history_search_refresh(&st->history, &st->line, &st->last, &record, again) != OM_OK)
      break;  // a match too long for the line
    TEST_FUZZ_CHECK(record.match_index == want);
  }
  om_history_search_release(&record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test_fuzz_dir dir;
  if (size > 65536) return -1;
  test_fuzz_input in{data, size};
  size_t max_len = in.byte() % 64 + 1;
  int32_t capacity = in.byte() % 16;
  const std::string file = dir.path + "/in";
  const std::string saved = dir.path + "/saved";

  FILE* f = fopen(file.c_str(), "wb");
  TEST_FUZZ_CHECK(f);
  TEST_FUZZ_CHECK(in.size == 0 || fwrite(in.data, 1, in.size, f) == in.size);
  TEST_FUZZ_CHECK(fclose(f) == 0);

  om_editor* editor = test_fuzz_editor(max_len, capacity);
  int32_t result = om_history_load(editor, file.c_str());
  TEST_FUZZ_CHECK(result == OM_OK || result == OM_ERR_INVALID);
  test_fuzz_check_list(editor);
  test_fuzz_round_trip(editor, saved);
  om_destroy(editor);

  editor = test_fuzz_editor(max_len, capacity);
  std::string entry;
  for (size_t i = 0; i <= in.size; ++i) {
    if (i < in.size && in.data[i] != 0) {
      entry.push_back(in.data[i] == '\r' ? 'r' : static_cast<char>(in.data[i]));
      continue;
    }
    int32_t added = om_history_add(editor, entry.c_str());
    TEST_FUZZ_CHECK(added == (entry.size() > max_len && capacity > 0 ? OM_ERR_INVALID : OM_OK));
    entry.clear();
  }
  test_fuzz_check_list(editor);
  test_fuzz_round_trip(editor, saved);
  test_fuzz_search(editor, in.data, in.size);
  om_destroy(editor);
  return 0;
}
