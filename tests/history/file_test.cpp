/*
 * Runs om_history_load and om_history_save against real files in throwaway directories and
 * compares the status, the last error message and the resulting entries or bytes. On disk an entry
 * ends with a line feed; a line feed inside it is written as backslash n and a backslash is
 * doubled, while a carriage return goes out raw. The load tests feed exact bytes to a fresh
 * editor; the save tests also look at file mode, symlinks and leftover names in the directory.
 * Some tests change process-wide state (umask, file size limit, signal handling) and must put it
 * back before going on.
 */
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history/history.h"
#include "history_support.h"
#include "support/scopes.h"

namespace {

// A private temporary directory, removed with everything in it.
struct temp_dir {
  std::string path;
  temp_dir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and path can be
    // copied from it only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "om_history_XXXXXX").string();
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    path = tmpl;
  }
  // Owner permissions are added back first because a test may leave the directory at 0500, where
  // its entries cannot be unlinked. The error_code overloads report failures without throwing from
  // the destructor.
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  // A copy would have a second destructor remove the same directory while the first owner still
  // uses it.
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Truncates an existing file but keeps its mode, and a new file's mode depends on the umask, so
// tests that care about the old mode call chmod afterwards. The ASSERT leaves this helper only;
// the calling test carries on.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good());
}

// A file that cannot be opened also reads as an empty string, so a comparison with "" does not
// prove that the file exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// stat follows symlinks, so a link yields its target's mode. The mask drops the file type bits: a
// regular file's 0100600 becomes 0600.
mode_t file_mode(const std::string& path) {
  struct stat sb;
  EXPECT_EQ(stat(path.c_str(), &sb), 0) << path;
  return sb.st_mode & 07777;
}

// Directory iteration has no defined order, hence the sort. Hidden names are included, so a
// leftover temporary file shows up whatever it is called.
std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Each row gives the raw file bytes, the length limit, the entries expected from them and the
// status. An overlong entry is dropped and turns the result into OM_ERR_INVALID, yet the lines
// after it are still loaded.
TEST(HistoryFile, LoadDecodesLines) {
  using S = std::string;
  const char* too_long = "history entry exceeds configured maximum length";
  struct Case {
    // A std::string with an explicit length is needed for the rows with a NUL, since a plain
    // literal would be cut there.
    S bytes;
    size_t max_line_len;
    std::vector<S> want;
    int32_t result;
  };
  // The limit counts decoded bytes. With a limit of 10, nine letters plus an escaped line feed
  // make exactly 10 and are kept, ten letters plus the escape make 11 and are dropped, and nine
  // letters plus the unknown pair backslash x make 11 too. In the row where a backslash precedes
  // CR LF, the backslash pairs with the CR, so the CR stays in the entry and the line feed ends
  // it.
  const Case cases[] = {
      {"a\n\\\\b\nx\\ny\n", 4096, {"a", "\\b", "x\ny"}, OM_OK},
      {"a\r\nb\r\n", 4096, {"a", "b"}, OM_OK},
      {"a\nb", 4096, {"a", "b"}, OM_OK},  // last line without a line feed
      {"a\n", 4096, {"a"}, OM_OK},        // no empty entry after the final line feed
      {"", 4096, {}, OM_OK},
      {"\n\r\n\na\n\nb\n\n", 4096, {"a", "b"}, OM_OK},
      {"a\na\nb\na\n", 4096, {"a", "b", "a"}, OM_OK},
      {"x\ry\n", 4096, {"x\ny"}, OM_OK},  // a lone CR is a line feed in the entry
      {"x\r", 4096, {"x\n"}, OM_OK},      // also as the last byte of the file
      {"x\r\r\ny\n", 4096, {"x\n", "y"}, OM_OK},
      {"\r", 4096, {"\n"}, OM_OK},
      {"a\\\nb\nc\n", 4096, {"a\\\nb", "c"}, OM_OK},  // a backslash carries the entry on
      {"a\\\r\nb\n", 4096, {"a\\\r", "b"}, OM_OK},
      {"a\\t\\\"\n", 4096, {"a\\t\\\""}, OM_OK},  // unknown pairs stay as they are
      {"a\\", 4096, {"a\\"}, OM_OK},              // a backslash ends the file
      {"\\", 4096, {"\\"}, OM_OK},
      {S("ab\0cd\nef\n", 9), 4096, {"ab", "ef"}, OM_OK},  // NUL ends the entry's text
      {S("\0xyz\nq", 6), 4096, {"q"}, OM_OK},
      {"\xff\xfe\x01\x7f\t\n", 4096, {"\xff\xfe\x01\x7f\t"}, OM_OK},
      {"0123456789\n01234567890\nz\n", 10, {"0123456789", "z"}, OM_ERR_INVALID},
      {"abcdefghi\\n\n", 10, {"abcdefghi\n"}, OM_OK},  // an escape is one entry byte
      {"abcdefghij\\n\nz", 10, {"z"}, OM_ERR_INVALID},
      {"abcdefghi\\x\nz", 10, {"z"}, OM_ERR_INVALID},             // a pair that does not fit whole
      {"abcdefghijk\\\nq\nz\n", 10, {"q", "z"}, OM_ERR_INVALID},  // skipped raw, not decoded
      {"abcdefghijk\r\nz", 10, {"z"}, OM_ERR_INVALID},
      {"abcdefghijk", 10, {}, OM_ERR_INVALID},
      {"abcdefghij\r", 10, {}, OM_ERR_INVALID},  // the CR would be the eleventh byte
  };
  temp_dir dir;
  std::string path = dir.file("history");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    write_file(path, c.bytes);
    // A new editor for each row keeps entries and the error message of one row from leaking into
    // the next.
    test_editor ed(history_config(100, c.max_line_len));
    EXPECT_EQ(om_history_load(ed, path.c_str()), c.result);
    expect_history(ed, c.want);
    if (c.result == OM_OK) {
      EXPECT_EQ(om_last_error(ed), nullptr);
    } else {
      EXPECT_STREQ(om_last_error(ed), too_long);
    }
  }
}

// Loaded lines obey the same repeat and capacity rules as om_history_add, and they join the
// entries already in the list instead of replacing them.
TEST(HistoryFile, LoadAppendsThroughTheOrdinaryAdd) {
  temp_dir dir;
  std::string path = dir.file("history");
  write_file(path, "ls\nx\n");
  test_editor ed(history_config(3));
  history_add_all(ed, {"old", "ls"});
  EXPECT_EQ(om_history_load(ed, path.c_str()), OM_OK);
  expect_history(ed, {"old", "ls", "x"});  // the first line repeats the newest entry
  // The newest entry is now x, so ls is no repeat: adding it drops old and gives ls, x, ls; adding
  // x then drops the first ls and leaves x, ls, x.
  EXPECT_EQ(om_history_load(ed, path.c_str()), OM_OK);
  expect_history(ed, {"x", "ls", "x"});

  std::string lines;
  for (int i = 0; i < 150; ++i) lines += "line " + std::to_string(i) + "\n";
  write_file(path, lines);
  test_editor full(history_config(100));
  EXPECT_EQ(om_history_load(full, path.c_str()), OM_OK);
  ASSERT_EQ(full->history.len, 100);
  EXPECT_STREQ(om_history_entry(&full->history, 0), "line 50");
  EXPECT_STREQ(om_history_entry(&full->history, 99), "line 149");
}

// With capacity 0 nothing is stored, but the load still measures each line against the limit of 4.
// This differs from om_history_add, which accepts an overlong line when the history is off.
TEST(HistoryFile, LoadWithHistoryOffStillReportsOverlongLines) {
  temp_dir dir;
  std::string path = dir.file("history");
  write_file(path, "ok\nmuch too long\n");
  test_editor ed(history_config(0, 4));
  EXPECT_EQ(om_history_load(ed, path.c_str()), OM_ERR_INVALID);
  EXPECT_STREQ(om_last_error(ed), "history entry exceeds configured maximum length");
  EXPECT_EQ(ed->history.entries, nullptr);
}

TEST(HistoryFile, LoadFailures) {
  temp_dir dir;
  test_editor ed(history_config(10));
  history_add_all(ed, {"kept"});
  EXPECT_EQ(om_history_load(nullptr, "x"), OM_ERR_INVALID);
  EXPECT_EQ(om_history_load(ed, nullptr), OM_ERR_INVALID);
  // Null arguments are refused without setting a message. This has to be checked before the
  // missing file below, which does set one.
  EXPECT_EQ(om_last_error(ed), nullptr);
  EXPECT_EQ(om_history_load(ed, dir.file("missing").c_str()), OM_ERR_IO);
  EXPECT_STREQ(om_last_error(ed), "failed to open history file for reading");
  // Neither a directory nor a device is a history: /dev/zero would be read for ever.
  for (const char* path : {dir.path.c_str(), "/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(om_history_load(ed, path), OM_ERR_IO);
    EXPECT_STREQ(om_last_error(ed), "failed to open history file for reading");
  }
  // None of the failed loads may disturb the entries that were there before.
  expect_history(ed, {"kept"});
}

// A load is not limited to regular files: a fifo is read until its writer closes it.
TEST(HistoryFile, LoadReadsAPipeToItsEnd) {
  temp_dir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo blocks until the other end is opened too, so writing from the test's own thread
  // before the load would hang.
  std::thread writer([&] {
    FILE* out = fopen(fifo.c_str(), "w");  // waits for the reader
    if (!out) return;
    fputs("one\ntwo\n", out);
    fclose(out);
  });
  test_editor ed(history_config(10));
  EXPECT_EQ(om_history_load(ed, fifo.c_str()), OM_OK);
  writer.join();
  expect_history(ed, {"one", "two"});
}

// Checks properties, not exact entries: whatever the bytes, the load ends with one of two
// statuses, and what it stores is nonempty, within the limit and free of adjacent repeats.
TEST(HistoryFile, LoadSurvivesHostileFiles) {
  temp_dir dir;
  std::string path = dir.file("history");
  // The standard fixes this generator's sequence for a given seed, so a failure can be reproduced
  // with the same bytes.
  std::mt19937 rng(12345);
  struct Case {
    std::string bytes;
    size_t max_line_len;
  };
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string biased;  // dense in the bytes the decoder treats specially
  // A brace list of characters has no terminator, so sizeof is 9 and the NUL in the middle is a
  // deliberate choice. The backslash is listed twice and comes up about twice in nine.
  const char special[] = {'\\', '\\', 'n', '\r', '\n', '\0', 'a', '\xC3', '\x80'};
  for (int i = 0; i < (1 << 20); ++i) biased += special[rng() % sizeof special];
  // The last two rows hold a run of a megabyte without a line feed, far beyond the limit of 16;
  // the very last has no line feed in the file at all.
  const Case cases[] = {
      {noise, 64},
      {biased, 16},
      {biased, 1},
      {std::string(1 << 20, 'x') + "\nend\n", 16},
      {std::string(1 << 20, '\\') + "\\n", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_line_len);
    write_file(path, c.bytes);
    test_editor ed(history_config(50, c.max_line_len));
    int32_t result = om_history_load(ed, path.c_str());
    // Both results are fine here, because the bytes may or may not contain an overlong line.
    EXPECT_TRUE(result == OM_OK || result == OM_ERR_INVALID) << result;
    om_state* st = ed.st();
    EXPECT_LE(st->history.len, 50);
    for (int32_t i = 0; i < st->history.len; ++i) {
      size_t n = strlen(om_history_entry(&st->history, i));
      EXPECT_GT(n, 0u);
      EXPECT_LE(n, c.max_line_len);
      if (i > 0) {
        EXPECT_STRNE(om_history_entry(&st->history, i - 1), om_history_entry(&st->history, i));
      }
    }
  }
}

// All the lines differ, so none is skipped as a repeat and the last 100 numbers, 999900 to 999999,
// must remain.
TEST(HistoryFile, LoadKeepsTheNewestOfAMillionLines) {
  temp_dir dir;
  std::string path = dir.file("history");
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 1000000; ++i) fprintf(f, "%d\n", i);
    // Closing flushes the stream, so the whole file is on disk before the load opens it.
    ASSERT_EQ(fclose(f), 0);
  }
  test_editor ed(history_config(100));
  EXPECT_EQ(om_history_load(ed, path.c_str()), OM_OK);
  ASSERT_EQ(ed->history.len, 100);
  EXPECT_STREQ(om_history_entry(&ed->history, 0), "999900");
  EXPECT_STREQ(om_history_entry(&ed->history, 99), "999999");
}

// Only the backslash and the line feed change on the way out; the tab, the UTF-8 bytes and the
// control byte are written as they are. Loading the result into a second editor must give the same
// list.
TEST(HistoryFile, SaveWritesExactBytesAndRoundTrips) {
  temp_dir dir;
  std::string path = dir.file("history");
  test_editor ed(history_config(10));
  history_add_all(ed, {"a", "\\b", "x\ny", "tab\there", "caf\xC3\xA9 \x01"});
  ASSERT_EQ(om_history_save(ed, path.c_str()), OM_OK);
  EXPECT_EQ(read_file(path), "a\n\\\\b\nx\\ny\ntab\there\ncaf\xC3\xA9 \x01\n");
  EXPECT_EQ(file_mode(path), 0600u);
  EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"history"});  // no temporary left
  test_editor back(history_config(10));
  EXPECT_EQ(om_history_load(back, path.c_str()), OM_OK);
  expect_history(back, history_entries(ed));
}

// Five adds to a capacity of 3 wrap the ring, so the oldest entry need not lie in the first slot.
// Writing in slot order would put the lines in the wrong order.
TEST(HistoryFile, SaveOfATurnedRingWritesOldestFirst) {
  temp_dir dir;
  std::string path = dir.file("history");
  test_editor ed(history_config(3));
  history_add_all(ed, {"a", "b", "c", "d", "e"});
  ASSERT_EQ(om_history_save(ed, path.c_str()), OM_OK);
  EXPECT_EQ(read_file(path), "c\nd\ne\n");
}

// A CR is not escaped by the save. On loading, the CR inside the first entry becomes a line feed,
// and the one ending the second merges with the line feed after it into a CR LF line end and
// disappears.
TEST(HistoryFile, CarriageReturnsDoNotSurviveTheTrip) {
  temp_dir dir;
  std::string path = dir.file("history");
  test_editor ed(history_config(10));
  history_add_all(ed, {"a\rb", "c\r"});
  ASSERT_EQ(om_history_save(ed, path.c_str()), OM_OK);
  EXPECT_EQ(read_file(path), "a\rb\nc\r\n");
  test_editor back(history_config(10));
  EXPECT_EQ(om_history_load(back, path.c_str()), OM_OK);
  expect_history(back, {"a\nb", "c"});
}

TEST(HistoryFile, SaveReplacesTheFileAndMakesItPrivate) {
  temp_dir dir;
  std::string path = dir.file("history");
  // Old contents longer than the new ones would leave a tail behind if the file were overwritten
  // without being cut.
  write_file(path, "old contents that are longer than the new\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  test_editor ed(history_config(10));
  ASSERT_EQ(om_history_save(ed, path.c_str()), OM_OK);  // an empty list: an empty file
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(file_mode(path), 0600u);

  // The umask belongs to the whole process. No ASSERT may stand between here and the line
  // restoring it, since an early return would leave it changed for later tests.
  mode_t old_mask = umask(0077);
  std::string fresh = dir.file("fresh");
  history_add_all(ed, {"one"});
  EXPECT_EQ(om_history_save(ed, fresh.c_str()), OM_OK);
  umask(old_mask);
  EXPECT_EQ(file_mode(fresh), 0600u);
  EXPECT_EQ(read_file(fresh), "one\n");
  EXPECT_EQ(om_last_error(ed), nullptr);
}

TEST(HistoryFile, SaveThroughASymlinkKeepsTheLink) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_directory(dir.file("links"));
  test_editor ed(history_config(10));
  history_add_all(ed, {"new"});
  struct Case {
    const char* link_text;  // relative links resolve from the link's own directory
    const char* target;
    bool exists;
  };
  const Case cases[] = {
      {"../real/a", "real/a", true},
      {"", "real/b", true},            // an absolute link, filled in below
      {"../real/c", "real/c", false},  // a dangling link: the file it names is created
      {"hop", "real/d", true},         // a chain: links/chain -> links/hop -> ../real/d
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string target = dir.file(c.target);
    std::string link = dir.file("links/chain");
    std::string text = c.link_text[0] ? c.link_text : target;
    // This link must exist before the save follows the chain through it.
    if (std::string(c.link_text) == "hop") {
      std::filesystem::create_symlink("../real/d", dir.file("links/hop"));
    }
    // The dangling row skips this, so its target comes into being through the save itself.
    if (c.exists) {
      write_file(target, "old\n");
      ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    }
    std::filesystem::create_symlink(text, link);
    ASSERT_EQ(om_history_save(ed, link.c_str()), OM_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), text);
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(file_mode(target), 0600u);
    std::filesystem::remove(link);
    // Removing a path that does not exist is not an error, so this also works for the rows without
    // a hop. Both links must go, as the next row creates links/chain again.
    std::filesystem::remove(dir.file("links/hop"));
  }
  // An empty list shows that no temporary file stayed beside the links, and the next check shows
  // the same for the targets' directory.
  EXPECT_EQ(dir_names(dir.file("links")), std::vector<std::string>{});
  EXPECT_EQ(dir_names(dir.file("real")), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(HistoryFile, FailedSaveLeavesTheOldFile) {
  // A file size limit makes the writes fail for every user, root included.
  const std::string old_bytes = "first\nsecond\n";
  struct Case {
    size_t entry_len;
    const char* message;
  };
  const Case cases[] = {
      {100, "failed to close history file"},    // fits the stream's buffer: the flush fails
      {20000, "failed to write history file"},  // passes it: a byte fails on the way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    temp_dir dir;
    std::string path = dir.file("history");
    write_file(path, old_bytes);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // The raised line limit lets the entry of 20000 bytes into the list, so that the failure comes
    // from the save and not from the add.
    test_editor ed(history_config(10, 100000));
    history_add_all(ed, {std::string(c.entry_len, 'z')});
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit tight = saved;
    // Lowering just the soft limit lets an unprivileged process raise it again. The old file, 13
    // bytes long, had to be written before this.
    tight.rlim_cur = 8;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error the save can report.
    test_signal_scope ignore(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is kept until the limit is restored, because the limit would also hit test output
    // that goes to a file.
    int32_t result = om_history_save(ed, path.c_str());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(result, OM_ERR_IO);
    EXPECT_STREQ(om_last_error(ed), c.message);
    EXPECT_EQ(read_file(path), old_bytes);
    // The old mode, not 0600, shows that the failed save left the file itself alone.
    EXPECT_EQ(file_mode(path), 0644u);
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"history"});
  }
}

// Each path fails before anything is written, with the same message, and whatever stands in the
// way must be unchanged afterwards.
TEST(HistoryFile, SaveThatCannotCreateItsFile) {
  temp_dir dir;
  write_file(dir.file("plain"), "x");
  std::filesystem::create_directory(dir.file("subdir"));
  test_editor ed(history_config(10));
  history_add_all(ed, {"a"});
  EXPECT_EQ(om_history_save(nullptr, "x"), OM_ERR_INVALID);
  EXPECT_EQ(om_history_save(ed, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_last_error(ed), nullptr);
  const std::string paths[] = {
      dir.file("plain/history"),    // a directory component that is a file
      dir.file("missing/history"),  // one that does not exist
      dir.file("subdir"),           // a directory is never replaced
  };
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    EXPECT_EQ(om_history_save(ed, p.c_str()), OM_ERR_IO);
    EXPECT_STREQ(om_last_error(ed), "failed to open history file for writing");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("subdir")));
  EXPECT_EQ(read_file(dir.file("plain")), "x");
  // Through a symlink into a missing directory, the link itself stays.
  std::filesystem::create_symlink("missing/history", dir.file("link"));
  EXPECT_EQ(om_history_save(ed, dir.file("link").c_str()), OM_ERR_IO);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
}

TEST(HistoryFile, SaveIntoAClosedDirectoryKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root creates files in a 0500 directory";
  temp_dir dir;
  std::string path = dir.file("history");
  write_file(path, "old\n");
  // The file itself stays writable, so writing it in place would succeed. The save fails because
  // it needs to create a file in the directory, which 0500 forbids.
  ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
  test_editor ed(history_config(10));
  history_add_all(ed, {"new"});
  EXPECT_EQ(om_history_save(ed, path.c_str()), OM_ERR_IO);
  EXPECT_STREQ(om_last_error(ed), "failed to open history file for writing");
  ASSERT_EQ(chmod(dir.path.c_str(), 0700), 0);
  EXPECT_EQ(read_file(path), "old\n");
}
