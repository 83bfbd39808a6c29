// Host text printed above the prompt: in the prompt's place when unbounded, in a scroll region
// over the box rows above the prompt when bounded.
#include <string.h>

#include "output/output.h"
#include "render/out.h"
#include "render/render.h"

namespace {

// The host's text, each LF sent as CR LF, through out. What out holds goes to the terminal
// before the producer is asked for more, so each chunk shows as soon as the host gave it and in
// order with anything the producer itself does.
int32_t om_output_stream(om_editor* editor, om_render_out* out, om_print_fn producer, void* user) {
  om_state* st = editor->state;
  if (!producer) return OM_ERR_INVALID;
  for (;;) {
    if (om_render_out_flush(out) != 0) {
      om_store_error(st, "failed to write text printed above the prompt");
      return OM_ERR_IO;
    }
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
      om_render_out_bytes(out, run, static_cast<size_t>(stop - run));
      if (!lf) break;
      om_render_out_text(out, "\r\n");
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
  om_render_out out(st->io.output_fd);
  int32_t r = om_output_stream(editor, &out, producer, user);
  if (r != 0) return r;  // the store is empty: the readline's next frame draws the prompt in full
  if (prompt && om_render_apply(st, prompt) != 0) return OM_ERR_IO;
  return OM_OK;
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
  // top > bounds.top: the region is the box's rows above the prompt, the text starts on its last.
  om_render_out out(st->io.output_fd);
  om_render_out_scroll_region(&out, st->bounds.top, top - 1);
  om_render_out_address(&out, top - 1, st->bounds.left);
  int32_t r = om_output_stream(editor, &out, producer, user);
  if (out.failed) {
    (void)om_write_all(st->io.output_fd, "\x1b[r", 3);  // best effort: already failing
    return OM_ERR_IO;
  }
  om_render_out_scroll_reset(&out);  // whatever r says
  if (om_render_out_flush(&out) != 0) {
    om_store_error(st, "failed to reset the scroll region after printing");
    return OM_ERR_IO;
  }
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
