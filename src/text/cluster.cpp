// Placeholder segmentation (one byte per cluster) until the cluster rules and tables land.
#include "text/text.h"

size_t om_utf8_cluster_len_width(const char* text, size_t len, size_t pos, int* width_out) {
  if (pos >= len) {
    if (width_out) *width_out = 0;
    return 0;
  }
  auto c = static_cast<unsigned char>(text[pos]);
  if (width_out) *width_out = (c < 0x20 || c == 0x7f) ? 0 : 1;
  return 1;
}

size_t om_utf8_prev_cluster_len(const char* /*text*/, size_t end) {
  return end ? 1 : 0;
}

int om_codepoint_is_combining(uint32_t /*cp*/) {
  return 0;
}
