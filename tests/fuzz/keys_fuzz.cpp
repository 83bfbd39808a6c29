// Key decoding over arbitrary bytes, read through the decoder's own descriptor path.
//
// The bytes sit in a memory file, so the read offset, less what the decoder read ahead and holds,
// tells how much each key consumed. Keys are
// read as the editing loop reads them: outside a paste om_key_read, from a paste start on
// om_key_read_paste until the end marker. Invariants:
// - every key consumes at least one byte, so decoding ends after at most one key per byte;
// - a key is a byte 1 to 255 (0 for a NUL byte, which the loop takes as no key), a named key 1000
//   to 1022, or Alt with an ASCII letter;
// - a byte other than ESC, outside a paste, is its own key's code; a byte from 128 up takes with
//   it the continuation bytes its lead calls for, and at most one more that cut it short, and
//   those are the bytes consumed; any other byte consumes only itself;
// - a paste group holds 1 to 6 bytes that are the front of what it consumed (a CR given as LF);
//   the end of a paste consumed exactly the end marker and left the paste.
#include <ombrel/vorododur.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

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

  // What the decoder took: the bytes read, less those it read ahead and holds.
  auto offset = [fd, st] {
    return static_cast<size_t>(lseek(fd, 0, SEEK_CUR)) - (st->io.in.end - st->io.in.start);
  };
  om_key_reader reader{om_tty_of(&st->io)};
  size_t keys = 0;
  for (size_t at = 0; at < size; at = offset()) {
    TEST_FUZZ_CHECK(++keys <= size);
    if (reader.in_paste) {
      om_paste group = om_key_read_paste(&reader);
      size_t used = offset() - at;
      TEST_FUZZ_CHECK(used >= 1);
      if (group.kind == om_paste_kind::end) {
        TEST_FUZZ_CHECK(used == 6 && memcmp(data + at, "\x1b[201~", 6) == 0);
        TEST_FUZZ_CHECK(!reader.in_paste);
        continue;
      }
      TEST_FUZZ_CHECK(group.kind == om_paste_kind::text && reader.in_paste);
      TEST_FUZZ_CHECK(group.len >= 1 && group.len <= sizeof group.bytes && group.len <= used);
      if (data[at] == '\r') {
        TEST_FUZZ_CHECK(group.len == 1 && used == 1 && group.bytes[0] == '\n');
      } else {
        TEST_FUZZ_CHECK(memcmp(group.bytes, data + at, group.len) == 0);
      }
      continue;
    }
    om_key key = om_key_read(&reader);
    size_t used = offset() - at;
    TEST_FUZZ_CHECK(used >= 1);
    TEST_FUZZ_CHECK(test_fuzz_key_valid(key.code) ||
                    (key.code == 0 && data[at] == 0));           // NUL reads as no key
    if (key.code == OM_KEY_PASTE_BEGIN) reader.in_paste = true;  // as the loop does, unbound
    if (data[at] == 27) continue;
    TEST_FUZZ_CHECK(key.code == data[at] && key.bytes[0] == data[at]);
    TEST_FUZZ_CHECK(key.len >= 1 && key.len <= 4 && key.taken == used);
    TEST_FUZZ_CHECK(key.taken == key.len || key.taken == key.len + 1);
    TEST_FUZZ_CHECK(memcmp(key.bytes, data + at, key.taken) == 0);
    if (key.code < 0xC0 || key.code > 0xF7) TEST_FUZZ_CHECK(used == 1);
    for (size_t i = 1; i < key.len; ++i) {
      TEST_FUZZ_CHECK(key.bytes[i] >= 0x80 && key.bytes[i] <= 0xBF);
    }
    if (key.taken > key.len) {
      TEST_FUZZ_CHECK(key.bytes[key.len] < 0x80 || key.bytes[key.len] > 0xBF);  // it cut it short
    }
  }
  om_destroy(editor);
  close(fd);
  return 0;
}
