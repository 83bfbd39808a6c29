// Configuration, creation, destruction, status and the last-error text.
#include <stdlib.h>
#include <termios.h>

#include "api/api.h"
#include "history/history.h"
#include "input/input.h"
#include "output/output.h"
#include "render/render.h"
#include "text/text.h"

namespace {

constexpr uint64_t OM_MAX_LINE_LIMIT = 2147483645;

void om_editor_fill_slots(om_editor* editor) {
  editor->readline = om_readline_method;
  editor->destroy = om_destroy_method;
  editor->free_string = om_free_string_method;
  editor->history_add = om_history_add_impl;
  editor->history_set_max_len = om_history_set_max;
  editor->history_save = om_history_save_impl;
  editor->history_load = om_history_load_impl;
  editor->set_bounds = om_set_bounds_method;
  editor->set_screen_width = om_set_screen_width_method;
  editor->set_idle_callback = om_set_idle_callback_method;
  editor->bind_key = om_bind_key_method;
  editor->insert = om_buf_insert_cstr;
  editor->set_buffer = om_buf_set_public;
  editor->buffer = om_buffer_method;
  editor->cursor = om_cursor_method;
  editor->set_cursor = om_set_cursor_method;
  editor->submit = om_submit_method;
  editor->cancel = om_cancel_method;
  editor->print_above = om_print_above_method;
  editor->last_readline_status = om_last_readline_status_method;
  editor->last_error = om_last_error_method;
}

}  // namespace

void om_config_init_impl(om_config* config) {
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

om_editor* om_create_with_config_impl(const om_config* config) {
  om_config c;
  if (config) {
    c = *config;
  } else {
    om_config_init_impl(&c);
  }
  if (c.history_max < 0 || c.left < 0 || c.top < 0 || c.width < 0 || c.height < 0 ||
      c.bounded < 0 || c.max_line_len < 1 || c.max_line_len > OM_MAX_LINE_LIMIT) {
    return nullptr;
  }
  auto* editor = static_cast<om_editor*>(calloc(1, sizeof(om_editor)));
  auto* st = static_cast<om_state*>(calloc(1, sizeof(om_state)));
  if (!editor || !st) {
    free(editor);
    free(st);
    return nullptr;
  }
  om_editor_fill_slots(editor);
  editor->state = st;
  st->input_fd = c.input_fd < 0 ? 0 : c.input_fd;
  st->output_fd = c.output_fd < 0 ? 1 : c.output_fd;
  st->bound_left = c.left;
  st->bound_top = c.top;
  st->bound_width = c.width;
  st->bound_height = c.height;
  st->bounded = (c.bounded != 0 || c.height != 0) ? 1 : 0;
  st->full_width = c.width == 0 ? 1 : 0;
  st->full_height = (c.bounded != 0 && c.height == 0) ? 1 : 0;
  st->max_line_len = static_cast<size_t>(c.max_line_len);
  st->history_max = c.history_max;
  st->history_index = -1;
  if (om_buf_reserve(editor, 1) != OM_OK) {
    om_destroy_method(editor);
    return nullptr;
  }
  st->buf[0] = '\0';
  return editor;
}

void om_destroy_method(om_editor* editor) {
  if (!editor) return;
  om_state* st = editor->state;
  if (st) {
    if (st->raw_active) {
      (void)tcsetattr(st->input_fd, TCSAFLUSH, &st->saved_termios);  // nothing left to report to
      st->raw_active = 0;
    }
    for (int32_t i = 0; i < st->history_len; ++i) free(st->history[i]);
    free(st->history);
    st->history = nullptr;
    st->history_len = 0;
    om_render_store_clear(st);
    om_render_cache_free(st);
    free(st->history_draft);
    free(st->buf);
    free(st);
  }
  free(editor);
}

void om_free_string_method(om_editor* /*editor*/, char* text) {
  free(text);
}

int32_t om_last_readline_status_method(om_editor* editor) {
  om_state* st = om_state_of(editor);
  return st ? st->last_status : OM_STATUS_NONE;
}

const char* om_last_error_method(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st || st->last_error[0] == '\0') return nullptr;
  return st->last_error;
}

const char* om_buffer_method(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st) return nullptr;
  return st->buf ? st->buf : "";
}

size_t om_cursor_method(om_editor* editor) {
  om_state* st = om_state_of(editor);
  return st ? st->cursor : 0;
}
