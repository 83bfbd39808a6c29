// Host key bindings, the idle callback, and submit and cancel requests.
#include "input/input.h"

int32_t om_input_bind_key_slot(om_editor* editor, int32_t key, om_key_fn fn, void* user) {
  om_state* st = om_state_of(editor);
  if (!st || key == 0) return OM_ERR_INVALID;  // 0 is the idle tick, never offered to bindings
  om_binding* free_entry = nullptr;
  for (om_binding& b : st->driver.bindings) {
    if (!b.fn) {
      if (!free_entry) free_entry = &b;
      continue;
    }
    if (b.key == key) {
      b.fn = fn;  // null unbinds: the entry becomes free
      b.user = fn ? user : nullptr;
      return OM_OK;
    }
  }
  if (!fn) return OM_OK;
  if (!free_entry) {
    om_store_error(st, "too many key bindings");
    return OM_ERR_NOMEM;
  }
  free_entry->key = key;
  free_entry->fn = fn;
  free_entry->user = user;
  return OM_OK;
}

int32_t om_input_set_idle_callback_slot(om_editor* editor, om_idle_fn fn, void* user) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  st->driver.idle_fn = fn;
  st->driver.idle_user = user;
  return OM_OK;
}

int32_t om_input_submit_slot(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st || !st->driver.editing) return OM_ERR_INVALID;
  st->driver.submit_requested = true;
  return OM_OK;
}

int32_t om_input_cancel_slot(om_editor* editor) {
  om_state* st = om_state_of(editor);
  if (!st || !st->driver.editing) return OM_ERR_INVALID;
  st->driver.cancel_requested = true;
  return OM_OK;
}
