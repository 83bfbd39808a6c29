// Grapheme clusters and cursor placement over arbitrary bytes.
//
// Invariants:
// - om_cluster_len_width at a position before the end gives a length of at least 1 that
//   never reaches past the end, and a width of 0, 1 or 2; at or past the end it gives 0 and width
//   0.
// - om_cluster_prev_len at every boundary of the forward walk gives the length of the cluster
//   that the forward walk ended there, so walking backward from the end visits the same boundaries.
// - om_cluster_extends at the start of a code point says that the cluster the text cut there ends
//   with grows over it in the whole text; a cluster also grows after a joiner, and a regional
//   indicator alone by a second one, and in no other case.
// - om_set_cursor at any position leaves the cursor on the nearest boundary at or below it (the
//   end for positions past it), and changes neither the text nor its length.
// Texts of up to 64 bytes are checked at every position; longer ones at evenly spread positions.
#include <ombrel/vorododur.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "state.h"
#include "text/text.h"

namespace {

constexpr size_t TEST_FUZZ_MAX_TEXT = 1024;
// Each backward step and each cursor placement walks from the start: on longer texts only every
// so many positions are tried, so that a run stays fast.
constexpr size_t TEST_FUZZ_FULL_CHECK = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > TEST_FUZZ_MAX_TEXT) return -1;
  // An exact-size copy: ASan reports any read past the end of the text.
  std::vector<char> owned(data, data + size);
  const char* text = owned.data();

  std::vector<size_t> boundaries{0};
  std::vector<bool> is_boundary(size + 1, false);
  is_boundary[0] = true;
  for (size_t pos = 0; pos < size;) {
    int width = -1;
    size_t n = om_cluster_len_width(text, size, pos, &width);
    TEST_FUZZ_CHECK(n >= 1);
    TEST_FUZZ_CHECK(n <= size - pos);
    TEST_FUZZ_CHECK(width >= 0 && width <= 2);
    TEST_FUZZ_CHECK(om_cluster_len_width(text, size, pos, nullptr) == n);
    pos += n;
    boundaries.push_back(pos);
    is_boundary[pos] = true;
  }
  int width = -1;
  TEST_FUZZ_CHECK(om_cluster_len_width(text, size, size, &width) == 0 && width == 0);
  TEST_FUZZ_CHECK(om_cluster_len_width(text, size, size + 7, nullptr) == 0);

  TEST_FUZZ_CHECK(om_cluster_prev_len(text, 0) == 0);
  const size_t step = boundaries.size() <= TEST_FUZZ_FULL_CHECK ? 1 : boundaries.size() / 32;
  for (size_t i = 1; i < boundaries.size(); i += step) {
    TEST_FUZZ_CHECK(om_cluster_prev_len(text, boundaries[i]) == boundaries[i] - boundaries[i - 1]);
  }
  // And the walk from the end by the backward function alone lands on the same boundaries.
  size_t at = size;
  size_t index = boundaries.size() - 1;
  for (size_t steps = 0; at > 0 && steps < TEST_FUZZ_FULL_CHECK; ++steps) {
    size_t n = om_cluster_prev_len(text, at);
    TEST_FUZZ_CHECK(n >= 1 && n <= at);
    at -= n;
    TEST_FUZZ_CHECK(index > 0 && boundaries[--index] == at);
  }

  const auto* u = reinterpret_cast<const unsigned char*>(text);
  for (size_t end = 1; end < size && size <= TEST_FUZZ_FULL_CHECK; ++end) {
    if ((u[end] & 0xc0) == 0x80) continue;
    const size_t from = end - om_cluster_prev_len(text, end);
    const bool grows = om_cluster_len_width(text, size, from, nullptr) > end - from;
    const bool joiner =
        end - from >= 4 && u[end - 3] == 0xe2 && u[end - 2] == 0x80 && u[end - 1] == 0x8d;
    const bool regional =
        end - from == 4 && u[from] == 0xf0 && u[from + 1] == 0x9f && u[from + 2] == 0x87;
    if (om_cluster_extends(text, size, end)) {
      TEST_FUZZ_CHECK(grows);
    } else {
      TEST_FUZZ_CHECK(!grows || joiner || regional);
    }
  }

  om_config config;
  om_config_init(&config);
  config.max_line_len = TEST_FUZZ_MAX_TEXT;
  om_editor* editor = om_create_with_config(&config);
  TEST_FUZZ_CHECK(editor);
  om_state* st = editor->state;
  // Inserted as bytes: the text may hold NUL bytes, which om_set_buffer would stop at.
  TEST_FUZZ_CHECK(size == 0 || om_buf_insert(&editor->state->line, &editor->state->last, 0, text,
                                             size) == OM_OK);
  TEST_FUZZ_CHECK(st->line.len == size);
  size_t floor = 0;
  const size_t stride = size <= TEST_FUZZ_FULL_CHECK ? 1 : size / 61 + 1;
  for (size_t pos = 0; pos <= size + 2; ++pos) {
    if (pos <= size && is_boundary[pos]) floor = pos;
    if (pos % stride != 0 && pos < size) continue;
    TEST_FUZZ_CHECK(om_set_cursor(editor, pos) == OM_OK);
    TEST_FUZZ_CHECK(st->line.cursor == (pos >= size ? size : floor));
    TEST_FUZZ_CHECK(om_cursor(editor) == st->line.cursor);
  }
  TEST_FUZZ_CHECK(om_set_cursor(editor, SIZE_MAX) == OM_OK && st->line.cursor == size);
  TEST_FUZZ_CHECK(st->line.len == size && st->line.buf[size] == '\0');
  TEST_FUZZ_CHECK(size == 0 || memcmp(st->line.buf, text, size) == 0);
  om_destroy(editor);
  return 0;
}
