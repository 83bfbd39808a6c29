// Plain input over a pipe: arbitrary bytes read as lines by one editor until the input ends.
//
// The first input byte sets max_line_len (1 to 64); the rest is written to a pipe whose writing
// end is closed before the first readline. Invariants:
// - every returned line is no longer than max_line_len and is a valid NUL-terminated string;
// - the lines and end-of-input results are exactly those of a model of the line rules (LF, CR,
//   CR LF, byte 4 on an empty line, the cut at max_line_len, a NUL ending the returned text);
// - the readlines stop: after the model's last result the editor reports end of input;
// - after each line the buffer holds the text read, with the cursor at 0.
#include <fcntl.h>
#include <ombrel/vorododur.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "state.h"

namespace {

constexpr size_t TEST_FUZZ_PIPE_BYTES = 65536;  // all of it fits in the pipe before reading starts

struct test_fuzz_result {
  bool eof;
  std::string line;
};

// Bytes become lines as the readline path reads them, with every byte ready and the end known.
// The last result is the end of input that no byte follows.
std::vector<test_fuzz_result> test_fuzz_model(const uint8_t* d, size_t n, size_t max_len) {
  std::vector<test_fuzz_result> out;
  size_t pos = 0;
  int pending = -1;
  for (;;) {  // one readline per pass
    std::string text;
    bool taken = false;
    bool eof = false;
    for (;;) {
      int c;
      if (pending >= 0) {
        c = pending;
        pending = -1;
      } else if (pos < n) {
        c = d[pos++];
      } else {
        eof = !taken;
        break;
      }
      if (c == 4 && text.empty()) {
        eof = true;
        break;
      }
      if (c == '\n') break;
      if (c == '\r') {
        if (pos < n) {
          int next = d[pos++];
          if (next != '\n') pending = next;
        }
        break;
      }
      taken = true;
      if (text.size() < max_len) text.push_back(static_cast<char>(c));
    }
    if (eof) {
      out.push_back({true, {}});
      if (pos == n && pending < 0) return out;
      continue;
    }
    out.push_back({false, text.substr(0, strnlen(text.data(), text.size()))});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > TEST_FUZZ_PIPE_BYTES) return -1;
  size_t max_len = data[0] % 64 + 1;
  ++data;
  --size;

  int fds[2];
  TEST_FUZZ_CHECK(pipe(fds) == 0);
  TEST_FUZZ_CHECK(fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(TEST_FUZZ_PIPE_BYTES)) >= 0);
  size_t written = 0;
  while (written < size) {
    ssize_t n = write(fds[1], data + written, size - written);
    TEST_FUZZ_CHECK(n > 0);
    written += static_cast<size_t>(n);
  }
  close(fds[1]);

  om_config config;
  om_config_init(&config);
  config.input_fd = fds[0];
  config.output_fd = -1;
  config.max_line_len = max_len;
  om_editor* editor = om_create_with_config(&config);
  TEST_FUZZ_CHECK(editor);

  std::vector<test_fuzz_result> want = test_fuzz_model(data, size, max_len);
  for (const test_fuzz_result& w : want) {
    char* line = om_readline(editor, "> ");
    int32_t status = om_last_readline_status(editor);
    if (w.eof) {
      TEST_FUZZ_CHECK(line == nullptr);
      TEST_FUZZ_CHECK(status == OM_STATUS_EOF);
      continue;
    }
    TEST_FUZZ_CHECK(line != nullptr);
    TEST_FUZZ_CHECK(status == OM_STATUS_LINE);
    size_t n = strlen(line);
    TEST_FUZZ_CHECK(n <= max_len);
    TEST_FUZZ_CHECK(w.line == std::string(line, n));
    TEST_FUZZ_CHECK(om_cursor(editor) == 0);
    TEST_FUZZ_CHECK(strcmp(om_buffer(editor), line) == 0);
    om_free_string(editor, line);
  }
  // The input is used up: every further call is end of input at once.
  TEST_FUZZ_CHECK(om_readline(editor, "> ") == nullptr);
  TEST_FUZZ_CHECK(om_last_readline_status(editor) == OM_STATUS_EOF);
  om_destroy(editor);
  close(fds[0]);
  return 0;
}
