// The binding table and the request setters, outside a readline.
#include <gtest/gtest.h>

#include "input/input.h"
#include "support/editor.h"

namespace {

int32_t key_a(om_editor*, int32_t, void*, int32_t*) {
  return 0;
}
int32_t key_b(om_editor*, int32_t, void*, int32_t*) {
  return 0;
}
void idle(om_editor*, void*) {}

int used_entries(const test_editor& ed) {
  int n = 0;
  for (const om_binding& b : ed->bindings) n += b.fn != nullptr;
  return n;
}

}  // namespace

TEST(Bindings, TableHoldsSixtyFourKeys) {
  test_editor ed;
  for (int32_t k = 1; k <= 64; ++k) ASSERT_EQ(om_bind_key(ed, k, key_a, nullptr), OM_OK) << k;
  EXPECT_EQ(om_bind_key(ed, 65, key_a, nullptr), OM_ERR_NOMEM);
  EXPECT_STREQ(om_last_error(ed), "too many key bindings");
  EXPECT_EQ(used_entries(ed), 64);
  for (const om_binding& b : ed->bindings) EXPECT_NE(b.key, 65);  // table unchanged

  EXPECT_EQ(om_bind_key(ed, 7, key_a, nullptr), OM_OK);  // a replacement needs no free entry
  EXPECT_EQ(om_bind_key(ed, 30, nullptr, nullptr), OM_OK);
  EXPECT_EQ(used_entries(ed), 63);
  EXPECT_EQ(om_bind_key(ed, 65, key_b, nullptr), OM_OK);
  EXPECT_EQ(ed->bindings[29].key, 65);  // the freed entry is reused
  EXPECT_EQ(ed->bindings[29].fn, key_b);
}

TEST(Bindings, RebindReplacesAndUnbindFrees) {
  test_editor ed;
  int u1 = 0, u2 = 0;
  EXPECT_EQ(om_bind_key(ed, OM_KEY_F5, key_a, &u1), OM_OK);
  EXPECT_EQ(om_bind_key(ed, 9, key_a, nullptr), OM_OK);
  EXPECT_EQ(om_bind_key(ed, OM_KEY_F5, key_b, &u2), OM_OK);
  EXPECT_EQ(used_entries(ed), 2);
  EXPECT_EQ(ed->bindings[0].fn, key_b);
  EXPECT_EQ(ed->bindings[0].user, &u2);

  EXPECT_EQ(om_bind_key(ed, 1234, nullptr, &u1), OM_OK);  // nothing bound: nothing to do
  EXPECT_EQ(used_entries(ed), 2);
  EXPECT_EQ(om_bind_key(ed, OM_KEY_F5, nullptr, nullptr), OM_OK);
  EXPECT_EQ(used_entries(ed), 1);
  EXPECT_EQ(ed->bindings[0].fn, nullptr);
  EXPECT_EQ(ed->bindings[0].user, nullptr);
  // A new key goes to the first free entry, before the one still in use.
  EXPECT_EQ(om_bind_key(ed, -5, key_a, nullptr), OM_OK);  // any nonzero code may be bound
  EXPECT_EQ(ed->bindings[0].key, -5);
}

TEST(Bindings, InvalidCallsAndRequestsOutsideAReadline) {
  test_editor ed;
  EXPECT_EQ(om_bind_key(ed, 0, key_a, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_bind_key(nullptr, 1, key_a, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(used_entries(ed), 0);
  EXPECT_EQ(om_last_error(ed), nullptr);

  EXPECT_EQ(om_set_idle_callback(nullptr, idle, nullptr), OM_ERR_INVALID);
  int u = 0;
  EXPECT_EQ(om_set_idle_callback(ed, idle, &u), OM_OK);
  EXPECT_EQ(ed->idle_fn, idle);
  EXPECT_EQ(ed->idle_user, &u);
  EXPECT_EQ(om_set_idle_callback(ed, nullptr, nullptr), OM_OK);
  EXPECT_EQ(ed->idle_fn, nullptr);

  EXPECT_EQ(om_submit(ed), OM_ERR_INVALID);
  EXPECT_EQ(om_cancel(ed), OM_ERR_INVALID);
  EXPECT_EQ(om_submit(nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_cancel(nullptr), OM_ERR_INVALID);
  EXPECT_EQ(ed->submit_requested, 0);
  EXPECT_EQ(ed->cancel_requested, 0);
  EXPECT_EQ(om_last_error(ed), nullptr);
}
