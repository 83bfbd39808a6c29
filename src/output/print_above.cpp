// Host text printed above the prompt: in the prompt's place when unbounded, in a scroll region
// over the box rows above the prompt when bounded.
#include <stdio.h>
#include <string.h>

#include "output/output.h"
#include "render/render.h"

namespace {

// The host's text, each LF sent as CR LF.
int32_t om_output_stream(om_editor* editor, om_print_fn producer, void* user) {
  om_state* st = editor->state;
  if (!producer) return OM_ERR_INVALID;
  for (;;) {
    const char* chunk = nullptr;
    size_t length = 0;
    int32_t r = producer(editor, user, &chunk, &length);
    if (r != 0) return r;
    if (length == 0) return 0;
    if (!chunk) return OM_ERR_INVALID;
    // Raw mode has no output processing: each LF goes out as CR LF, in runs between them.
    const char* run = chunk;
    const char* end = chunk + length;
    while (run < end) {
      const char* lf = static_cast<const char*>(memchr(run, '\n', static_cast<size_t>(end - run)));
      const char* stop = lf ? lf : end;
      if (stop > run && om_write_all(st->io.output_fd, run, static_cast<size_t>(stop - run)) != 0) {
        return OM_ERR_IO;
      }
      if (!lf) break;
      if (om_write_all(st->io.output_fd, "\r\n", 2) != 0) return OM_ERR_IO;
      run = lf + 1;
    }
  }
}

// Unbounded: the prompt area is erased, the text goes where it began, the prompt follows it.
int32_t om_output_unbounded(om_editor* editor, const char* prompt, om_print_fn producer,
                            void* user) {
  om_state* st = editor->state;
  if (prompt && om_render_clear_active(st) != 0) {
    om_store_error(st, "failed to clear active prompt before printing");
    return OM_ERR_IO;
  }
  int32_t r = om_output_stream(editor, producer, user);
  if (r != 0) return r;  // the store is empty: the readline's next frame draws the prompt in full
  if (prompt && om_render_apply(st, prompt) != 0) return OM_ERR_IO;
  return OM_OK;
}

int om_output_sequence(int fd, const char* format, int a, int b) {
  char seq[48];
  int n = snprintf(seq, sizeof seq, format, a, b);
  if (n < 0 || static_cast<size_t>(n) >= sizeof seq) return -1;
  return om_write_all(fd, seq, static_cast<size_t>(n));
}

// Bounded: the prompt rows stay untouched while the text scrolls in the rows above them.
int32_t om_output_bounded(om_editor* editor, const char* prompt, om_print_fn producer, void* user) {
  om_state* st = editor->state;
  int top = om_render_prompt_top(st, st->store.count < 1 ? 1 : st->store.count);
  if (top <= st->bounds.top) {
    om_store_error(st, "bounded prompt has no space above it");
    return OM_ERR_INVALID;
  }
  if (!om_render_box_spans_terminal(st)) {
    om_store_error(st, "bounded print_above requires full-width terminal bounds");
    return OM_ERR_INVALID;
  }
  // top > bound_top >= 0, so the region's last row, top - 1 counted from 0, is top from 1.
  if (om_output_sequence(st->io.output_fd, "\x1b[%d;%dr", st->bounds.top + 1, top) != 0 ||
      om_output_sequence(st->io.output_fd, "\x1b[%d;%dH", top, st->bounds.left + 1) != 0) {
    return OM_ERR_IO;
  }
  int32_t r = om_output_stream(editor, producer, user);
  if (om_write_all(st->io.output_fd, "\x1b[r", 3) != 0) return OM_ERR_IO;  // whatever r says
  if (r != 0) return r;
  om_render_store_clear(st);
  if (om_render_apply(st, prompt) != 0) return OM_ERR_IO;
  return OM_OK;
}

}  // namespace

int32_t om_output_print_above(om_editor* editor, const char* prompt, om_print_fn producer,
                              void* user) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  if (!st->bounds.bounded) return om_output_unbounded(editor, prompt, producer, user);
  return om_output_bounded(editor, prompt, producer, user);
}
