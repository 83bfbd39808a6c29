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
  for (int32_t i = 0; i < st->history.len; ++i) out.emplace_back(st->history.entries[i]);
  return out;
}

void test_fuzz_check_list(om_editor* editor) {
  const om_state* st = editor->state;
  TEST_FUZZ_CHECK(st->history.len >= 0 && st->history.len <= st->history.max);
  for (int32_t i = 0; i < st->history.len; ++i) {
    size_t n = strlen(st->history.entries[i]);
    TEST_FUZZ_CHECK(n >= 1 && n <= st->line.max_len);
    if (i > 0) TEST_FUZZ_CHECK(strcmp(st->history.entries[i - 1], st->history.entries[i]) != 0);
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
  om_destroy(editor);
  return 0;
}
