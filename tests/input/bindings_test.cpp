// The binding table, the request setters, and bindings offered keys inside a readline.
#include <gtest/gtest.h>
#include <signal.h>

#include "input/input.h"
#include "input/readline_session.h"
#include "support/editor.h"
#include "support/keys.h"

namespace {

// Checks key bindings in two stages: first the table itself, then what a bound callback does to a
// running readline. The early tests start no readline, so key_a, key_b and idle are never run
// there; only their addresses are compared with what ed->driver holds. The later tests bind before
// start(), send bytes with type(), and read the probe and result only once finish() has returned.
// Most of them share set_action, which takes its behaviour from the key_probe passed as the user
// pointer.
int32_t key_a(om_editor*, int32_t, void*, int32_t*) {
  return 0;
}
int32_t key_b(om_editor*, int32_t, void*, int32_t*) {
  return 0;
}
void idle(om_editor*, void*) {}

// An entry counts as used by its fn alone, whatever its key holds, because unbinding shows as a
// null fn.
int used_entries(const test_editor& ed) {
  int n = 0;
  for (const om_binding& b : ed->driver.bindings) n += b.fn != nullptr;
  return n;
}

}  // namespace

TEST(Bindings, TableHoldsSixtyFourKeys) {
  test_editor ed;
  // Keys fill the entries in order, so key k lands at index k - 1; the check on index 29 below
  // depends on that.
  for (int32_t k = 1; k <= 64; ++k) ASSERT_EQ(om_bind_key(ed, k, key_a, nullptr), OM_OK) << k;
  EXPECT_EQ(om_bind_key(ed, 65, key_a, nullptr), OM_ERR_NOMEM);
  EXPECT_STREQ(om_last_error(ed), "too many key bindings");
  EXPECT_EQ(used_entries(ed), 64);
  for (const om_binding& b : ed->driver.bindings) EXPECT_NE(b.key, 65);  // table unchanged

  EXPECT_EQ(om_bind_key(ed, 7, key_a, nullptr), OM_OK);  // a replacement needs no free entry
  // A null callback unbinds: key 30 sat at index 29, so the count drops from 64 to 63 and that
  // entry opens.
  EXPECT_EQ(om_bind_key(ed, 30, nullptr, nullptr), OM_OK);
  EXPECT_EQ(used_entries(ed), 63);
  EXPECT_EQ(om_bind_key(ed, 65, key_b, nullptr), OM_OK);
  EXPECT_EQ(ed->driver.bindings[29].key, 65);  // the freed entry is reused
  EXPECT_EQ(ed->driver.bindings[29].fn, key_b);
}

TEST(Bindings, RebindReplacesAndUnbindFrees) {
  test_editor ed;
  // Two distinct addresses show that a rebind replaces the user pointer along with the function.
  int u1 = 0, u2 = 0;
  EXPECT_EQ(om_bind_key(ed, OM_KEY_F5, key_a, &u1), OM_OK);
  EXPECT_EQ(om_bind_key(ed, 9, key_a, nullptr), OM_OK);
  EXPECT_EQ(om_bind_key(ed, OM_KEY_F5, key_b, &u2), OM_OK);
  EXPECT_EQ(used_entries(ed), 2);
  EXPECT_EQ(ed->driver.bindings[0].fn, key_b);
  EXPECT_EQ(ed->driver.bindings[0].user, &u2);

  EXPECT_EQ(om_bind_key(ed, 1234, nullptr, &u1), OM_OK);  // nothing bound: nothing to do
  EXPECT_EQ(used_entries(ed), 2);
  // Freeing entry 0 moves nothing: key 9 stays at index 1, which leaves a gap at the front.
  EXPECT_EQ(om_bind_key(ed, OM_KEY_F5, nullptr, nullptr), OM_OK);
  EXPECT_EQ(used_entries(ed), 1);
  EXPECT_EQ(ed->driver.bindings[0].fn, nullptr);
  EXPECT_EQ(ed->driver.bindings[0].user, nullptr);
  // A new key goes to the first free entry, before the one still in use.
  EXPECT_EQ(om_bind_key(ed, -5, key_a, nullptr), OM_OK);  // any nonzero code may be bound
  EXPECT_EQ(ed->driver.bindings[0].key, -5);
}

TEST(Bindings, InvalidCallsAndRequestsOutsideAReadline) {
  test_editor ed;
  // Code 0 is what the key reader returns when no byte came, so it cannot name a key.
  EXPECT_EQ(om_bind_key(ed, 0, key_a, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_bind_key(nullptr, 1, key_a, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(used_entries(ed), 0);
  EXPECT_EQ(om_last_error(ed), nullptr);

  EXPECT_EQ(om_set_idle_callback(nullptr, idle, nullptr), OM_ERR_INVALID);
  int u = 0;
  EXPECT_EQ(om_set_idle_callback(ed, idle, &u), OM_OK);
  EXPECT_EQ(ed->driver.idle_fn, idle);
  EXPECT_EQ(ed->driver.idle_user, &u);
  EXPECT_EQ(om_set_idle_callback(ed, nullptr, nullptr), OM_OK);
  EXPECT_EQ(ed->driver.idle_fn, nullptr);

  // With no readline running, both requests are refused and leave their flags at 0.
  EXPECT_EQ(om_submit(ed), OM_ERR_INVALID);
  EXPECT_EQ(om_cancel(ed), OM_ERR_INVALID);
  EXPECT_EQ(om_submit(nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_cancel(nullptr), OM_ERR_INVALID);
  EXPECT_EQ(ed->driver.submit_requested, 0);
  EXPECT_EQ(ed->driver.cancel_requested, 0);
  EXPECT_EQ(om_last_error(ed), nullptr);
}

namespace {

struct key_probe {  // written by the readline thread, read after it returned
  // The test sets action and cancel_first before start(); the callback fills in the rest.
  int32_t action = OM_ACTION_DEFAULT;
  int calls = 0;
  int32_t last_key = 0;
  int32_t status_seen = -1;
  bool cancel_first = false;
};

// Records the call, optionally requests a cancel, then stores the probe's action. It returns 0
// because a nonzero value would end the readline as an error.
int32_t set_action(om_editor* e, int32_t key, void* user, int32_t* action) {
  auto* p = static_cast<key_probe*>(user);
  ++p->calls;
  p->last_key = key;
  p->status_seen = om_last_readline_status(e);
  // EXPECT is used because gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(*action, OM_ACTION_HANDLED);  // the preset value
  if (p->cancel_first) {
    EXPECT_EQ(om_cancel(e), OM_OK);
  }
  *action = p->action;
  return 0;
}

}  // namespace

TEST(BindingsInReadline, ActionValuesDecide) {
  struct Case {
    int32_t action;
    int32_t status;
    const char* line;
  };
  // With 'a' bound and "xab\r" typed, DEFAULT still inserts the a, HANDLED swallows it, and SUBMIT
  // ends at once with "x", before the b. The unknown values 7 and -1 act like DEFAULT.
  const Case cases[] = {
      {OM_ACTION_DEFAULT, OM_STATUS_LINE, "xab"},
      {OM_ACTION_HANDLED, OM_STATUS_LINE, "xb"},
      {OM_ACTION_SUBMIT, OM_STATUS_LINE, "x"},
      {OM_ACTION_CANCEL, OM_STATUS_CANCELLED, nullptr},
      {OM_ACTION_INTERRUPT, OM_STATUS_INTERRUPTED, nullptr},
      {7, OM_STATUS_LINE, "xab"},
      {-1, OM_STATUS_LINE, "xab"},
  };
  test_sigint_ignored ignore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    readline_session s;
    key_probe probe;
    probe.action = c.action;
    ASSERT_EQ(om_bind_key(s.ed, 'a', set_action, &probe), OM_OK);
    s.start();
    s.type("xab\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.result(), c.line ? c.line : "<null>");
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.last_key, 'a');
    // Sampled inside the callback, while the readline had no outcome yet.
    EXPECT_EQ(probe.status_seen, OM_STATUS_NONE);
    s.expect_terminal_restored();
    // An interrupt returns no line, yet the buffer keeps the text typed before the key.
    if (c.action == OM_ACTION_INTERRUPT) {
      EXPECT_STREQ(om_buffer(s.ed), "x");
    }
  }
}

TEST(BindingsInReadline, RequestWinsOverTheActionValue) {
  readline_session s;
  key_probe probe;
  // One Enter asks for two endings; had the action value won, the status would be OM_STATUS_LINE
  // with "ab".
  probe.action = OM_ACTION_SUBMIT;
  probe.cancel_first = true;
  ASSERT_EQ(om_bind_key(s.ed, 13, set_action, &probe), OM_OK);
  s.start();
  s.type("ab\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_CANCELLED);
  EXPECT_EQ(s.line, nullptr);
}

TEST(BindingsInReadline, HandledEnterDoesNothingAndFunctionKeysReachTheirBinding) {
  readline_session s;
  key_probe enter, f5;
  enter.action = OM_ACTION_HANDLED;
  f5.action = OM_ACTION_SUBMIT;
  ASSERT_EQ(om_bind_key(s.ed, 13, set_action, &enter), OM_OK);
  ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F5, set_action, &f5), OM_OK);
  s.start();
  // Both carriage returns reach the binding and are swallowed, so the c still joins the same line.
  s.type("ab\r\rc");
  ASSERT_TRUE(s.wait_row(0, "> abc"));
  s.type(F5);
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(enter.calls, 2);
  EXPECT_EQ(f5.calls, 1);
  EXPECT_EQ(f5.last_key, OM_KEY_F5);
  EXPECT_EQ(s.result(), "abc");
}

TEST(BindingsInReadline, CallbackEditsShowInTheSamePass) {
  readline_session s;
  ASSERT_EQ(om_bind_key(
                s.ed, '\t',
                [](om_editor* e, int32_t, void*, int32_t*) -> int32_t {
                  // The action stays at its preset HANDLED, so Tab does nothing further; a failed
                  // insert becomes a failed callback.
                  return om_insert(e, "TAB") == OM_OK ? 0 : 1;
                },
                nullptr),
            OM_OK);
  s.start();
  // Ctrl-B puts the cursor between a and b, so the insert gives aTABb. No key follows until the
  // row is seen, so the Tab itself must have caused the redraw.
  s.type("ab" CTRL_B TAB);
  ASSERT_TRUE(s.wait_row(0, "> aTABb")) << s.screen.dump();
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "aTABb");
}

TEST(BindingsInReadline, LeadByteConsumedLeavesItsContinuation) {
  struct Case {
    int32_t action;
    const char* line;
  };
  const Case cases[] = {
      {OM_ACTION_HANDLED, "\xa9"},  // the continuation arrives as a key of its own
      {OM_ACTION_DEFAULT, "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    readline_session s;
    key_probe probe;
    probe.action = c.action;
    // A multibyte character is looked up by its lead byte, so 0xC3 matches the whole two-byte
    // character.
    ASSERT_EQ(om_bind_key(s.ed, 0xC3, set_action, &probe), OM_OK);
    s.start();
    s.type("\xc3\xa9\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), c.line);
  }
}

TEST(BindingsInReadline, FailingCallbackIsAnError) {
  readline_session s;
  ASSERT_EQ(
      om_bind_key(
          s.ed, 'q', [](om_editor*, int32_t, void*, int32_t*) -> int32_t { return -7; }, nullptr),
      OM_OK);
  s.start();
  // No Enter is sent, so only the callback's nonzero return can end this readline.
  s.type("abq");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_ERROR);
  EXPECT_EQ(s.line, nullptr);
  EXPECT_STREQ(om_last_error(s.ed), "key callback failed");
  s.expect_terminal_restored();
}
