// Key decoding over arbitrary bytes, read through the decoder's own descriptor path.
//
// The bytes sit in a memory file, so the read offset tells how much each key consumed. Keys are
// read as the editing loop reads them: outside a paste om_read_key, with a text byte from 128 up
// completed by om_read_utf8_input; from a paste start on om_read_paste until the end marker.
// Invariants:
// - every key consumes at least one byte, so decoding ends after at most one key per byte;
// - a key is a byte 1 to 255 (0 for a NUL byte, which the loop takes as no key), a named key 1000
// to 1022, or Alt with an ASCII letter;
// - a byte other than ESC, outside a paste, is its own key and consumes only itself;
// - a character gathered after a lead byte has 1 to 4 bytes, all but the first continuation bytes,
//   and they are the bytes consumed;
// - a paste group holds 1 to 6 bytes that are the front of what it consumed (a CR given as LF);
//   the end of a paste consumed exactly the end marker.
#include <ombrel/vorododur.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "fuzz_check.h"
#include "input/input.h"
#include "state.h"

namespace {

bool test_fuzz_key_valid(int32_t key) {
  if (key >= 1 && key <= 255) return true;
  if (key >= OM_KEY_UP && key <= OM_KEY_CTRL_ENTER) return true;
  int32_t letter = key - OM_KEY_ALT;
  return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("keys", 0);
  TEST_FUZZ_CHECK(fd >= 0);
  TEST_FUZZ_CHECK(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  TEST_FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);

  om_config config;
  om_config_init(&config);
  config.input_fd = fd;
  config.output_fd = -1;
  om_editor* editor = om_create_with_config(&config);
  TEST_FUZZ_CHECK(editor);
  om_state* st = editor->state;

  auto offset = [fd] { return static_cast<size_t>(lseek(fd, 0, SEEK_CUR)); };
  bool paste = false;
  size_t keys = 0;
  for (size_t at = 0; at < size; at = offset()) {
    TEST_FUZZ_CHECK(++keys <= size);
    if (paste) {
      unsigned char group[OM_PASTE_GROUP_MAX];
      size_t count = 99;
      int kind = om_read_paste(st, group, &count);
      size_t used = offset() - at;
      TEST_FUZZ_CHECK(used >= 1);
      if (kind == OM_PASTE_DONE) {
        TEST_FUZZ_CHECK(used == 6 && memcmp(data + at, "\x1b[201~", 6) == 0);
        paste = false;
        continue;
      }
      TEST_FUZZ_CHECK(kind == OM_PASTE_TEXT);
      TEST_FUZZ_CHECK(count >= 1 && count <= OM_PASTE_GROUP_MAX && count <= used);
      if (data[at] == '\r') {
        TEST_FUZZ_CHECK(count == 1 && used == 1 && group[0] == '\n');
      } else {
        TEST_FUZZ_CHECK(memcmp(group, data + at, count) == 0);
      }
      continue;
    }
    int32_t key = om_read_key(st);
    size_t used = offset() - at;
    TEST_FUZZ_CHECK(used >= 1);
    TEST_FUZZ_CHECK(test_fuzz_key_valid(key) ||
                    (key == 0 && data[at] == 0));  // NUL reads as no key
    if (data[at] != 27) TEST_FUZZ_CHECK(key == data[at] && used == 1);
    if (key == OM_KEY_PASTE_BEGIN) paste = true;
    if (key >= 128 && key <= 255) {
      unsigned char ch[4];
      size_t count = 99;
      om_read_utf8_input(st, static_cast<unsigned char>(key), ch, &count);
      size_t gathered = offset() - at - used;
      TEST_FUZZ_CHECK(count >= 1 && count <= 4 && ch[0] == key);
      TEST_FUZZ_CHECK(count - 1 == gathered || count == gathered);  // a non-continuation is dropped
      for (size_t i = 1; i < count; ++i) {
        TEST_FUZZ_CHECK(ch[i] >= 0x80 && ch[i] <= 0xBF && ch[i] == data[at + i]);
      }
    }
  }
  om_destroy(editor);
  close(fd);
  return 0;
}
