// Up/Down browsing: the line being edited is kept as a draft one step past the newest entry.
#include <stdlib.h>
#include <string.h>

#include "history/history.h"
#include "text/text.h"

void om_history_nav(om_editor* editor, int32_t delta) {
  om_state* st = om_state_of(editor);
  if (!st || st->history.len == 0) return;
  int64_t pos = st->history.index;
  if (pos == -1) {
    free(st->history.draft);
    // A failed copy is not reported: the draft then reads as an empty line.
    st->history.draft = om_memory_strdup(st->line.buf ? st->line.buf : "");
    pos = st->history.len;
  }
  // The list may have shrunk under the position since the last step; clamp to what is there now.
  pos += delta;
  if (pos < 0) pos = 0;
  if (pos > st->history.len) pos = st->history.len;
  st->history.index = static_cast<int32_t>(pos);
  const char* text;
  if (pos < st->history.len) {
    text = st->history.entries[pos] ? st->history.entries[pos] : "";
  } else {
    text = st->history.draft ? st->history.draft : "";
  }
  size_t n = strlen(text);
  if (om_buf_reserve(editor, n + 1) != OM_OK) return;  // the line stays; the message is kept
  memcpy(st->line.buf, text, n + 1);
  st->line.len = n;
  st->line.cursor = n;
}
