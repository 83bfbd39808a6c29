// Host key bindings, the idle callback, and submit and cancel requests.
#include "input/input.h"

namespace {

// Where key's probe begins in the index: a multiplicative hash, so that the keys of a row of
// function keys or of letters spread over the index.
unsigned om_binding_hash(int32_t key) {
  return (static_cast<uint32_t>(key) * 2654435761u) >> 25;  // the top 7 bits: 0 to 127
}
static_assert(OM_BINDING_INDEX == 128, "the hash gives 7 bits");

void om_binding_reindex(om_driver* driver) {
  memset(driver->binding_index, 0, sizeof driver->binding_index);
  for (int i = 0; i < OM_BINDING_COUNT; ++i) {
    if (!driver->bindings[i].fn) continue;
    unsigned h = om_binding_hash(driver->bindings[i].key);
    while (driver->binding_index[h]) h = (h + 1) % OM_BINDING_INDEX;
    driver->binding_index[h] = static_cast<uint8_t>(i + 1);
  }
}

}  // namespace

const om_binding* om_input_binding(const om_state* st, int32_t key) {
  for (unsigned h = om_binding_hash(key);; h = (h + 1) % OM_BINDING_INDEX) {
    const int slot = st->driver.binding_index[h];
    if (!slot) return nullptr;  // the index is never full: some entry ends every probe
    const om_binding& b = st->driver.bindings[slot - 1];
    if (b.key == key) return &b;
  }
}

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
      if (!fn) om_binding_reindex(&st->driver);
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
  om_binding_reindex(&st->driver);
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
