#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "input/input.h"
#include "support/editor.h"
#include "support/scopes.h"

namespace {

struct plain_result {
  int32_t status;
  const char* line;  // null when no line came
};

// Reads until end of input (or the expected number of results) and returns what each call gave.
std::vector<std::pair<int32_t, std::string>> test_read_all(om_editor* editor, size_t calls) {
  std::vector<std::pair<int32_t, std::string>> got;
  for (size_t i = 0; i < calls; ++i) {
    char* line = om_readline(editor, "never shown> ");
    int32_t status = om_last_readline_status(editor);
    got.emplace_back(status, line ? std::string(line) : std::string("<null>"));
    om_free_string(editor, line);
  }
  return got;
}

TEST(Plain, LinesFromAPipe) {
  struct Case {
    std::string input;
    size_t max_line_len;
    std::vector<plain_result> want;
  };
  const Case cases[] = {
      {"ab\ncd\n",
       4096,
       {{OM_STATUS_LINE, "ab"}, {OM_STATUS_LINE, "cd"}, {OM_STATUS_EOF, nullptr}}},
      {"ab", 4096, {{OM_STATUS_LINE, "ab"}, {OM_STATUS_EOF, nullptr}}},
      {"ab\r\ncd\n",
       4096,
       {{OM_STATUS_LINE, "ab"}, {OM_STATUS_LINE, "cd"}, {OM_STATUS_EOF, nullptr}}},
      {"ab\rcd\n",
       4096,
       {{OM_STATUS_LINE, "ab"}, {OM_STATUS_LINE, "cd"}, {OM_STATUS_EOF, nullptr}}},
      {"\r\r", 4096, {{OM_STATUS_LINE, ""}, {OM_STATUS_LINE, ""}, {OM_STATUS_EOF, nullptr}}},
      {"\n", 4096, {{OM_STATUS_LINE, ""}, {OM_STATUS_EOF, nullptr}}},
      {"", 4096, {{OM_STATUS_EOF, nullptr}, {OM_STATUS_EOF, nullptr}}},
      // EOT on an empty line ends the input; what follows is read by the next call.
      {"\x04xy\n", 4096, {{OM_STATUS_EOF, nullptr}, {OM_STATUS_LINE, "xy"}}},
      {"a\x04"
       "b\n",
       4096,
       {{OM_STATUS_LINE,
         "a\x04"
         "b"},
        {OM_STATUS_EOF, nullptr}}},
      // The line is cut at the maximum; the rest of it is consumed and dropped.
      {"abcdefg\nxy\n",
       4,
       {{OM_STATUS_LINE, "abcd"}, {OM_STATUS_LINE, "xy"}, {OM_STATUS_EOF, nullptr}}},
      // A NUL ends the returned text; the bytes after it up to the line end are consumed.
      {std::string("ab\0cd\nef\n", 9), 4096, {{OM_STATUS_LINE, "ab"}, {OM_STATUS_LINE, "ef"}}},
      {std::string("\0\n", 2), 4096, {{OM_STATUS_LINE, ""}, {OM_STATUS_EOF, nullptr}}},
      {std::string("\0\x04\n", 3), 4096, {{OM_STATUS_LINE, ""}, {OM_STATUS_EOF, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(fds[1]);
    test_editor ed(c.max_line_len, nullptr, fds[0]);
    auto got = test_read_all(ed, c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(got[i].first, c.want[i].status) << "call " << i;
      EXPECT_EQ(got[i].second, c.want[i].line ? c.want[i].line : "<null>") << "call " << i;
    }
    close(fds[0]);
  }
}

TEST(Plain, CutLineLeavesTheMessageAndSucceeds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abcdefg\n", 8), 8);
  close(fds[1]);
  test_editor ed(4, nullptr, fds[0]);
  char* line = om_readline(ed, nullptr);
  EXPECT_STREQ(line, "abcd");
  EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_LINE);
  EXPECT_STREQ(om_last_error(ed), "line exceeds configured maximum length");
  EXPECT_STREQ(om_buffer(ed), "abcd");  // the buffer keeps the line, cursor at 0
  EXPECT_EQ(om_cursor(ed), 0u);
  om_free_string(ed, line);
  close(fds[0]);
}

TEST(Plain, CarriageReturnDoesNotWaitForMoreInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab\r", 3), 3);  // the writer stays open: nothing more is ready
  test_editor ed(4096, nullptr, fds[0]);
  char* line = om_readline(ed, nullptr);
  EXPECT_STREQ(line, "ab");
  om_free_string(ed, line);
  EXPECT_EQ(ed->driver.pending_valid, 0);
  // An LF that comes later is a line of its own: the look-ahead found nothing ready.
  ASSERT_EQ(write(fds[1], "\n", 1), 1);
  line = om_readline(ed, nullptr);
  EXPECT_STREQ(line, "");
  om_free_string(ed, line);
  close(fds[0]);
  close(fds[1]);
}

TEST(Plain, ReadsAFileAndWritesNothing) {
  char dir[] = "/tmp/vorododur-plain-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/input";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "one\r\ntwo", 8), 8);
  close(fd);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fd = open(path.c_str(), O_RDONLY);
  test_editor ed(4096, nullptr, fd, out[1]);
  auto got = test_read_all(ed, 3);
  EXPECT_EQ(got[0].second, "one");
  EXPECT_EQ(got[1].second, "two");
  EXPECT_EQ(got[2].first, OM_STATUS_EOF);
  EXPECT_EQ(om_submit(ed), OM_ERR_INVALID);  // no terminal readline is in progress
  close(out[1]);
  char byte;
  EXPECT_EQ(read(out[0], &byte, 1), 0) << "the prompt must never be written";
  close(out[0]);
  close(fd);
  unlink(path.c_str());
  rmdir(dir);
}

TEST(Plain, ReadErrorIsReported) {
  int fd = open("/", O_RDONLY | O_DIRECTORY);  // read fails with EISDIR
  ASSERT_GE(fd, 0);
  test_editor ed(4096, nullptr, fd);
  EXPECT_EQ(om_readline(ed, nullptr), nullptr);
  EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_ERROR);
  EXPECT_STREQ(om_last_error(ed), "failed to read input");
  close(fd);
}

// A pipe left non-blocking: a read that finds nothing waits for the writer instead of failing.
TEST(Plain, NonBlockingInputWaitsForItsBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  test_editor ed(4096, nullptr, fds[0]);
  std::thread writer([&] {
    for (const char* piece : {"ab", "c\r", "de\n"}) {
      usleep(50 * 1000);
      ASSERT_EQ(write(fds[1], piece, strlen(piece)), static_cast<ssize_t>(strlen(piece)));
    }
    usleep(50 * 1000);
    close(fds[1]);
  });
  auto got = test_read_all(ed, 3);
  writer.join();
  const std::vector<std::pair<int32_t, std::string>> want = {
      {OM_STATUS_LINE, "abc"}, {OM_STATUS_LINE, "de"}, {OM_STATUS_EOF, "<null>"}};
  EXPECT_EQ(got, want) << om_last_error(ed);
  close(fds[0]);
}

void test_on_signal(int) {}

TEST(Plain, InterruptedReadIsRetried) {
  test_signal_scope on(SIGUSR1, test_on_signal);  // no SA_RESTART: the read fails with EINTR
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  test_editor ed(4096, nullptr, fds[0]);
  std::atomic<bool> done{false};
  std::string got;
  std::thread reader([&] {
    char* line = om_readline(ed, nullptr);
    got = line ? line : "<null>";
    om_free_string(ed, line);
    done = true;
  });
  usleep(100 * 1000);
  pthread_kill(reader.native_handle(), SIGUSR1);
  usleep(100 * 1000);
  EXPECT_FALSE(done.load());
  ASSERT_EQ(write(fds[1], "late\n", 5), 5);
  reader.join();
  EXPECT_EQ(got, "late");
  EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_LINE);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
