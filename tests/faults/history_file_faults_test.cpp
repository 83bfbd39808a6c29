// The history file when memory runs out or the disk refuses bytes: the message, the result, the
// list, and a file on disk that is either the old one or the new one whole.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "faults.h"
#include "history/history_support.h"
#include "support/scopes.h"

namespace {

struct history_dir {
  std::string path;
  history_dir() {
    char name[] = "/tmp/vorododur-faults-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    path = name;
  }
  ~history_dir() {
    for (const std::string& f : files()) unlink((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
  std::string file(const char* name) const { return path + "/" + name; }
  std::vector<std::string> files() const {  // every name in the directory, hidden ones too
    std::vector<std::string> out;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
      }
      closedir(d);
    }
    return out;
  }
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HistoryFileFaults, LoadReportsMemory) {
  history_dir dir;
  const std::string path = dir.file("history");
  write_file(path, "one\ntwo\nthree\nfour\n");
  struct Case {
    const char* name;
    test_fault_fn fn;
    int skip;
    int32_t want;
    const char* message;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"the line buffer",
       TEST_FAULT_MALLOC,
       0,
       OM_ERR_NOMEM,
       "out of memory while loading history",
       {}},
      {"the list's array",
       TEST_FAULT_CALLOC,
       0,
       OM_ERR_FAILED,
       "out of memory while allocating history",
       {}},
      // The line buffer, then one copy per entry: the third entry's copy fails.
      {"an entry's copy",
       TEST_FAULT_MALLOC,
       3,
       OM_ERR_FAILED,
       "out of memory while adding history entry",
       {"one", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(history_config(10));
    {
      test_fault_scope fault(c.fn, {.skip = c.skip});
      EXPECT_EQ(om_history_load(ed, path.c_str()), c.want);
      EXPECT_EQ(test_fault_fired(c.fn), 1);
    }
    EXPECT_STREQ(om_last_error(ed), c.message);
    expect_history(ed, c.after);
    EXPECT_EQ(om_history_load(ed, path.c_str()), OM_OK);  // memory back, the load completes
  }
}

TEST(HistoryFileFaults, SaveWithoutMemoryLeavesTheOldFile) {
  history_dir dir;
  const std::string path = dir.file("history");
  write_file(path, "old\n");
  test_editor ed(history_config(10));
  history_add_all(ed, {"new", "newer"});
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(testing::Message() << "allocation " << skip);
    int32_t r;
    int fired;
    {
      test_fault_scope fault(TEST_FAULT_MALLOC, {.skip = skip});
      r = om_history_save(ed, path.c_str());
      fired = test_fault_fired(TEST_FAULT_MALLOC);
    }
    if (!fired) {
      EXPECT_EQ(r, OM_OK);
      break;
    }
    EXPECT_EQ(r, OM_ERR_IO);
    EXPECT_STREQ(om_last_error(ed), "failed to open history file for writing");
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"history"});
    expect_history(ed, {"new", "newer"});
  }
  EXPECT_EQ(read_file(path), "new\nnewer\n");
}

// The temporary cannot be made private (a file system that refuses the mode): nothing is saved
// into a file others might read.
TEST(HistoryFileFaults, SaveThatCannotSetThePermissionsLeavesTheOldFile) {
  history_dir dir;
  const std::string path = dir.file("history");
  write_file(path, "old\n");
  test_editor ed(history_config(10));
  history_add_all(ed, {"new", "newer"});
  {
    test_fault_scope fault(TEST_FAULT_FCHMOD, {.err = EPERM});
    EXPECT_EQ(om_history_save(ed, path.c_str()), OM_ERR_IO);
    EXPECT_EQ(test_fault_fired(TEST_FAULT_FCHMOD), 1);
  }
  EXPECT_STREQ(om_last_error(ed), "failed to set history file permissions");
  EXPECT_EQ(read_file(path), "old\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"history"}) << "the temporary stayed";
  expect_history(ed, {"new", "newer"});
  EXPECT_EQ(om_history_save(ed, path.c_str()), OM_OK);  // the next save goes through
  EXPECT_EQ(read_file(path), "new\nnewer\n");
}

// The file size limit makes the disk refuse bytes: a buffer that fills on the way fails its
// write, a tail that only goes out at the flush fails the close.
TEST(HistoryFileFaults, SaveOnAFullDiskLeavesTheOldFile) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    rlim_t limit;
    const char* message;
  };
  const std::string long_entry(3000, 'x');
  const Case cases[] = {
      {"bytes refused while writing",
       {long_entry, long_entry + "y", long_entry + "z"},
       1024,
       "failed to write history file"},
      {"bytes refused at the flush", {"a", "b", "c"}, 3, "failed to close history file"},
  };
  test_signal_scope ignore(SIGXFSZ, SIG_IGN);  // the write past the limit fails with EFBIG
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history_dir dir;
    const std::string path = dir.file("history");
    write_file(path, "old\n");
    test_editor ed(history_config(10));
    history_add_all(ed, c.entries);
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t r = om_history_save(ed, path.c_str());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(r, OM_ERR_IO);
    EXPECT_STREQ(om_last_error(ed), c.message);
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"history"}) << "the temporary stayed";
    expect_history(ed, c.entries);
  }
}

}  // namespace
