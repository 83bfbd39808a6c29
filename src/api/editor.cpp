// Configuration, creation, destruction, status, the last-error text, and the print_above slot,
// which knows the prompt of the readline in progress.
#include <stdlib.h>

#include "api/api.h"
#include "history/history.h"
#include "input/input.h"
#include "output/output.h"
#include "render/render.h"
#include "text/text.h"

namespace {

// The largest max_line_len: the line, its NUL and one byte more still count below 2^31.
constexpr uint64_t OM_MAX_LINE_LIMIT = INT32_MAX - 2;

// Gives a new editor its function table. The record comes zeroed from calloc, so a slot not
// assigned here stays null.
void om_editor_fill_slots(om_editor* editor) {
  editor->readline = om_readline_slot;
  editor->destroy = om_editor_destroy_slot;
  editor->free_string = om_editor_free_string_slot;
  editor->history_add = om_history_add_slot;
  editor->history_set_max_len = om_history_set_max_len_slot;
  editor->history_save = om_history_save_slot;
  editor->history_load = om_history_load_slot;
  editor->set_bounds = om_render_set_bounds_slot;
  editor->set_screen_width = om_render_set_screen_width_slot;
  editor->set_idle_callback = om_input_set_idle_callback_slot;
  editor->bind_key = om_input_bind_key_slot;
  editor->insert = om_buf_insert_slot;
  editor->set_buffer = om_buf_set_buffer_slot;
  editor->buffer = om_editor_buffer_slot;
  editor->cursor = om_editor_cursor_slot;
  editor->set_cursor = om_buf_set_cursor_slot;
  editor->submit = om_input_submit_slot;
  editor->cancel = om_input_cancel_slot;
  editor->print_above = om_editor_print_above_slot;
  editor->last_readline_status = om_editor_status_slot;
  editor->last_error = om_editor_error_slot;
}

}  // namespace

// Writes the defaults that om_editor_create also uses when it gets no config. Width and height 0
// stand for the full extent, not for an empty area. A null config is ignored.
void om_editor_config_init(om_config* config) {
  if (!config) return;
  config->input_fd = 0;
  config->output_fd = 1;
  config->left = 0;
  config->top = 0;
  config->width = 0;
  config->height = 0;
  config->bounded = 0;
  config->history_max = 100;
  config->max_line_len = 4096;
}

// Works on a copy of the settings, so the caller's config is never changed. Every failure returns
// null without a message, as there is no editor left to hold one.
om_editor* om_editor_create(const om_config* config) {
  om_config c;
  if (config) {
    c = *config;
  } else {
    om_editor_config_init(&c);
  }
  // A history_max of 0 passes and switches the history off, while a max_line_len of 0 is refused.
  // Negative descriptors are not refused: they fall back to 0 and 1 below.
  if (c.history_max < 0 || c.left < 0 || c.top < 0 || c.width < 0 || c.height < 0 ||
      c.bounded < 0 || c.max_line_len < 1 || c.max_line_len > OM_MAX_LINE_LIMIT) {
    return nullptr;
  }
  auto* editor = static_cast<om_editor*>(calloc(1, sizeof(om_editor)));
  auto* st = static_cast<om_state*>(calloc(1, sizeof(om_state)));
  // One branch covers either allocation failing, because free accepts null.
  if (!editor || !st) {
    free(editor);
    free(st);
    return nullptr;
  }
  om_editor_fill_slots(editor);
  editor->state = st;
  st->io.input_fd = c.input_fd < 0 ? 0 : c.input_fd;
  st->io.output_fd = c.output_fd < 0 ? 1 : c.output_fd;
  st->bounds.left = c.left;
  st->bounds.top = c.top;
  st->bounds.width = c.width;
  st->bounds.height = c.height;
  // A height alone also turns the bounds on: bounded 0 with height 5 gives bounded true and
  // full_height false, bounded 1 with height 0 gives both true, and 0 with 0 gives both false.
  st->bounds.bounded = c.bounded != 0 || c.height != 0;
  st->bounds.full_width = c.width == 0;
  st->bounds.full_height = c.bounded != 0 && c.height == 0;
  st->line.max_len = static_cast<size_t>(c.max_line_len);
  om_history_init(&st->history, c.history_max);
  // The state is already attached and its history initialised, so the ordinary destroy path can
  // release everything on failure.
  if (om_buf_reserve(&st->line, &st->last, 1) != OM_OK) {
    om_editor_destroy_slot(editor);
    return nullptr;
  }
  om_buf_clear(&st->line);
  return editor;
}

// Frees at once only when nothing is running on the editor; otherwise it records the request and
// returns with the editor still alive.
void om_editor_destroy_slot(om_editor* editor) {
  if (!editor) return;
  om_state* st = editor->state;
  const char here = 0;
  if (st && om_readline_in_progress(st, &here)) {
    // From a callback of the editor's own readline, which still uses the state: that readline
    // ends as cancelled and frees the editor before it returns.
    st->driver.destroy_requested = true;
    // Drops a submit requested earlier, so that only the cancel stands.
    st->driver.submit_requested = false;
    st->driver.cancel_requested = true;
    return;
  }
  if (st && st->driver.printing) {
    st->driver.destroy_requested = true;  // from a print producer: freed once the print is done
    return;
  }
  // The state goes last, since the terminal modes, history, render store and line are all reached
  // through it.
  if (st) {
    om_mode_raw_off(st);  // when raw mode is still on
    om_history_free(&st->history);
    om_render_store_free(st);
    om_buf_free(&st->line);
    free(st);
  }
  free(editor);
}

void om_editor_free_string_slot(om_editor* /*editor*/, char* text) {
  free(text);
}

int32_t om_editor_status_slot(om_editor* editor) {
  om_state* st = om_state_of(editor);
  return st ? st->last.status : OM_STATUS_NONE;
}

// The text lies inside the editor's state: the caller must not free it, and a later message
// overwrites it.
const char* om_editor_error_slot(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st || st->last.error[0] == '\0') return nullptr;
  return st->last.error;
}

// Null means no state; a line without a buffer yet reads as an empty string.
const char* om_editor_buffer_slot(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st) return nullptr;
  return st->line.buf ? st->line.buf : "";
}

size_t om_editor_cursor_slot(om_editor* editor) {
  om_state* st = om_state_of(editor);
  return st ? st->line.cursor : 0;
}

int32_t om_editor_print_above_slot(om_editor* editor, om_print_fn producer, void* user) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  const char here = 0;
  // A nested print takes this path too, leaving the flag and any waiting destroy to the outer
  // call.
  if (om_readline_in_progress(st, &here) || st->driver.printing) {
    return om_output_print_above(editor, st->driver.prompt, producer, user);
  }
  // Outside a readline the producer may destroy the editor the print still uses: that waits.
  st->driver.printing = true;
  int32_t r = om_output_print_above(editor, st->driver.prompt, producer, user);
  // Must be cleared before the destroy below, which would otherwise see a print running and merely
  // postpone itself again.
  st->driver.printing = false;
  if (st->driver.destroy_requested) editor->destroy(editor);
  return r;
}
