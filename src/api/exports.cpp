// The exported surface: each function forwards through the handle's slot and does nothing else.
#include <stdlib.h>

#include "api/api.h"

// Guards the handle before control passes to the code behind it. A null handle or an empty slot is
// answered here with a neutral result: OM_ERR_INVALID, null, 0 or OM_STATUS_NONE, according to the
// return type. Other arguments pass through unchecked, so the slots must validate them.
// Initialising a configuration and creating an editor go straight to the implementation, as there
// is no handle to dispatch on.
void om_config_init(om_config* config) {
  om_editor_config_init(config);
}

om_editor* om_create(void) {
  return om_editor_create(nullptr);
}

// A null config gives the defaults, as om_create does. Out-of-range values, such as a max_line_len
// of 0 or a negative width, return null, but a negative descriptor falls back to 0 for input or 1
// for output.
om_editor* om_create_with_config(const om_config* config) {
  return om_editor_create(config);
}

char* om_readline(om_editor* editor, const char* prompt) {
  if (!editor || !editor->readline) return nullptr;
  return editor->readline(editor, prompt);
}

// Called from a callback of a running readline or from a print producer, this only requests
// destruction; the editor is freed once that call is done.
void om_destroy(om_editor* editor) {
  if (!editor || !editor->destroy) return;
  editor->destroy(editor);
}

// Text is still freed without a handle, so a string can outlive its editor: pass null once the
// editor is destroyed.
void om_free_string(om_editor* editor, char* text) {
  if (!editor || !editor->free_string) {
    free(text);
    return;
  }
  editor->free_string(editor, text);
}

int32_t om_history_add(om_editor* editor, const char* line) {
  if (!editor || !editor->history_add) return OM_ERR_INVALID;
  return editor->history_add(editor, line);
}

int32_t om_history_set_max_len(om_editor* editor, int32_t max_len) {
  if (!editor || !editor->history_set_max_len) return OM_ERR_INVALID;
  return editor->history_set_max_len(editor, max_len);
}

int32_t om_history_save(om_editor* editor, const char* path) {
  if (!editor || !editor->history_save) return OM_ERR_INVALID;
  return editor->history_save(editor, path);
}

// An overlong entry is skipped and loading goes on, so OM_ERR_INVALID can still mean that other
// entries were added.
int32_t om_history_load(om_editor* editor, const char* path) {
  if (!editor || !editor->history_load) return OM_ERR_INVALID;
  return editor->history_load(editor, path);
}

int32_t om_set_bounds(om_editor* editor, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!editor || !editor->set_bounds) return OM_ERR_INVALID;
  return editor->set_bounds(editor, left, top, width, height);
}

int32_t om_set_screen_width(om_editor* editor, int32_t width) {
  if (!editor || !editor->set_screen_width) return OM_ERR_INVALID;
  return editor->set_screen_width(editor, width);
}

int32_t om_set_idle_callback(om_editor* editor, om_idle_fn fn, void* user) {
  if (!editor || !editor->set_idle_callback) return OM_ERR_INVALID;
  return editor->set_idle_callback(editor, fn, user);
}

int32_t om_bind_key(om_editor* editor, int32_t key, om_key_fn fn, void* user) {
  if (!editor || !editor->bind_key) return OM_ERR_INVALID;
  return editor->bind_key(editor, key, fn, user);
}

int32_t om_insert(om_editor* editor, const char* text) {
  if (!editor || !editor->insert) return OM_ERR_INVALID;
  return editor->insert(editor, text);
}

int32_t om_set_buffer(om_editor* editor, const char* text) {
  if (!editor || !editor->set_buffer) return OM_ERR_INVALID;
  return editor->set_buffer(editor, text);
}

// The pointer leads into the live line, not to a copy, so the caller must not free it.
const char* om_buffer(om_editor* editor) {
  if (!editor || !editor->buffer) return nullptr;
  return editor->buffer(editor);
}

// 0 is also the result without a handle, so it cannot signal an error.
size_t om_cursor(om_editor* editor) {
  if (!editor || !editor->cursor) return 0;
  return editor->cursor(editor);
}

int32_t om_set_cursor(om_editor* editor, size_t pos) {
  if (!editor || !editor->set_cursor) return OM_ERR_INVALID;
  return editor->set_cursor(editor, pos);
}

int32_t om_submit(om_editor* editor) {
  if (!editor || !editor->submit) return OM_ERR_INVALID;
  return editor->submit(editor);
}

int32_t om_cancel(om_editor* editor) {
  if (!editor || !editor->cancel) return OM_ERR_INVALID;
  return editor->cancel(editor);
}

int32_t om_print_above(om_editor* editor, om_print_fn producer, void* user) {
  if (!editor || !editor->print_above) return OM_ERR_INVALID;
  return editor->print_above(editor, producer, user);
}

int32_t om_last_readline_status(om_editor* editor) {
  if (!editor || !editor->last_readline_status) return OM_STATUS_NONE;
  return editor->last_readline_status(editor);
}

// Null while no message is stored; otherwise the text lives in the editor and a later error
// overwrites it.
const char* om_last_error(om_editor* editor) {
  if (!editor || !editor->last_error) return nullptr;
  return editor->last_error(editor);
}
