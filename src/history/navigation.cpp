// Up/Down browsing: the line being edited is kept as a draft one step past the newest entry.
#include <stdlib.h>
#include <string.h>

#include "history/history.h"
#include "text/text.h"

void om_history_nav(om_history_list* list, om_line* line, om_outcome* last, int32_t delta) {
  if (list->len == 0) return;
  int64_t pos = list->index;
  if (pos == -1) {
    free(list->draft);
    // A failed copy is not reported: the draft then reads as an empty line.
    list->draft = om_memory_strdup(line->buf);
    pos = list->len;
  }
  // The list may have shrunk under the position since the last step; clamp to what is there now.
  pos += delta;
  if (pos < 0) pos = 0;
  if (pos > list->len) pos = list->len;
  list->index = static_cast<int32_t>(pos);
  const char* text =
      pos < list->len ? om_history_entry(list, static_cast<int32_t>(pos)) : list->draft;
  (void)om_buf_set(line, last, text);  // a line that does not fit stays; the message is kept
}

void om_history_browse_end(om_history_list* list) {
  free(list->draft);
  list->draft = nullptr;
  list->index = -1;
}
