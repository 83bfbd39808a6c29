// The line buffer and plain input when memory, reads or the look-ahead fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "faults.h"
#include "support/editor.h"
#include "text/text.h"

namespace {

// Drives the line editor while a chosen libc call is made to fail, then checks what survives in
// the line, the error message and the input still unread. The snapshot is taken before a fault and
// compared after it, down to the address of the block, so an edit that fails must leave text,
// cursor and storage untouched. The plain-input tests feed an editor from a pipe and arm the fault
// only after the editor exists, so its creation does not use up the plan. Once the fault scope
// closes, the same editor is used again to show that it recovers.
struct buffer_snapshot {
  std::string text;
  size_t len;
  size_t cap;
  size_t cursor;
  char* buf;
  explicit buffer_snapshot(om_editor* editor)
      : text(editor->state->line.buf, editor->state->line.len),
        len(editor->state->line.len),
        cap(editor->state->line.cap),
        cursor(editor->state->line.cursor),
        buf(editor->state->line.buf) {}
  void expect_same(om_editor* editor) const {
    om_state* st = editor->state;
    EXPECT_EQ(std::string(st->line.buf, st->line.len), text);
    EXPECT_EQ(st->line.len, len);
    EXPECT_EQ(st->line.cap, cap);
    EXPECT_EQ(st->line.cursor, cursor);
    EXPECT_EQ(st->line.buf, buf) << "the block moved although it did not grow";
    expect_buffer_valid(editor);
  }
};

// The three ways into a growth of the buffer, each made to fail by its realloc.
TEST(BufferFaults, FailedGrowthLeavesTheLineAsItWas) {
  const std::string big(300, 'x');  // past the first 256 bytes: the buffer must grow
  struct Case {
    const char* name;
    // The captureless lambdas below convert to this plain pointer, so one loop can run the three
    // edits, first failing and then succeeding.
    int32_t (*edit)(om_editor*, const std::string&);
    int32_t want;
  };
  const Case cases[] = {
      {"insert primitive",
       [](om_editor* e, const std::string& s) {
         return om_buf_insert(&e->state->line, &e->state->last, 1, s.data(), s.size());
       },
       OM_ERR_FAILED},
      {"om_insert", [](om_editor* e, const std::string& s) { return om_insert(e, s.c_str()); },
       OM_ERR_FAILED},
      {"om_set_buffer",
       [](om_editor* e, const std::string& s) { return om_set_buffer(e, s.c_str()); },
       OM_ERR_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(4096, "abc");
    // The cursor sits inside "abc", at neither end, so a failed edit that moved it to the start or
    // the end would show in the snapshot.
    ASSERT_EQ(om_set_cursor(ed, 2), OM_OK);
    buffer_snapshot before(ed);
    {
      // The default plan fails the first realloc and lets later ones through. The inner block
      // disarms it before the state is compared and the edit repeated.
      test_fault_scope fault(TEST_FAULT_REALLOC, {});
      EXPECT_EQ(c.edit(ed, big), c.want);
      EXPECT_EQ(test_fault_fired(TEST_FAULT_REALLOC), 1);
    }
    EXPECT_STREQ(om_last_error(ed), "out of memory while growing line buffer");
    before.expect_same(ed);
    // Memory back: the same edit goes through.
    EXPECT_EQ(c.edit(ed, big), OM_OK);
  }
}

TEST(BufferFaults, CreationFailsWithoutALeakWhereverMemoryRunsOut) {
  // Every allocation of the creation in turn: a null handle, and LeakSanitizer sees no leak.
  for (test_fault_fn fn : {TEST_FAULT_CALLOC, TEST_FAULT_MALLOC, TEST_FAULT_REALLOC}) {
    // Fails the first call, then the second, and so on, until a round ends with no fault because
    // skip has reached the number of calls made. If creation made two, rounds 0 and 1 would fail
    // and round 2 would succeed and end the loop. A function that creation never calls ends at
    // round 0.
    for (int skip = 0;; ++skip) {
      SCOPED_TRACE(testing::Message() << "function " << fn << " skip " << skip);
      om_editor* editor;
      int fired;
      {
        test_fault_scope fault(fn, {.skip = skip});
        editor = om_create();
        fired = test_fault_fired(fn);
      }
      if (!fired) {
        ASSERT_NE(editor, nullptr);
        om_destroy(editor);
        break;
      }
      EXPECT_EQ(editor, nullptr);
      // The handle should be null here, so this also runs om_destroy on a null handle.
      om_destroy(editor);
    }
  }
}

// Holds input that is written in full before anyone reads, so the bytes must fit in the pipe or
// the constructor would block. With the write end closed, a reader meets end of input after the
// last byte instead of waiting. Declare it before the editor that reads from it: destruction runs
// in reverse, so the descriptor outlives the editor.
struct plain_pipe {
  int fds[2] = {-1, -1};
  explicit plain_pipe(const std::string& bytes) {
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
  }
  ~plain_pipe() { close(fds[0]); }
};

char* plain_read(om_editor* editor) {
  return om_readline(editor, "> ");
}

// Turns a null result into "<null>", so a failed read shows up as a text mismatch instead of
// building a string from a null pointer.
std::string plain_take(om_editor* editor) {
  char* line = plain_read(editor);
  std::string s = line ? line : "<null>";
  om_free_string(editor, line);
  return s;
}

TEST(PlainFaults, ReadErrorsAndInterruptions) {
  {
    SCOPED_TRACE("a failing read ends the call; the next one reads on");
    plain_pipe in("ab\ncd\n");
    test_editor ed(4096, nullptr, in.fds[0]);
    {
      // Input is taken one byte per read: the first read gets "a" and the second fails with EIO.
      // The injected failure never reaches the pipe, so "b" is still there for the next call.
      test_fault_scope fault(TEST_FAULT_READ, {.skip = 1, .err = EIO, .fd = in.fds[0]});
      EXPECT_EQ(plain_read(ed), nullptr);
    }
    EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_ERROR);
    EXPECT_STREQ(om_last_error(ed), "failed to read input");
    EXPECT_STREQ(om_buffer(ed), "a");  // what the line had when the read failed
    EXPECT_EQ(plain_take(ed), "b");
    EXPECT_EQ(plain_take(ed), "cd");
  }
  {
    SCOPED_TRACE("EINTR is retried, however often");
    plain_pipe in("ab\n");
    test_editor ed(4096, nullptr, in.fds[0]);
    // Reads 0 to 49 fail and read 50 passes. The plan runs out by itself, so the scope can stay
    // open for the rest of the block.
    test_fault_scope fault(TEST_FAULT_READ, {.times = 50, .err = EINTR, .fd = in.fds[0]});
    EXPECT_EQ(plain_take(ed), "ab");
    EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_LINE);
    EXPECT_EQ(test_fault_fired(TEST_FAULT_READ), 50);
    EXPECT_EQ(om_last_error(ed), nullptr);
  }
  for (int err : {ENOMEM, EINTR}) {
    SCOPED_TRACE(err == EINTR ? "an interrupted look-ahead after CR looks again"
                              : "a failed look-ahead after CR leaves the next byte in the pipe");
    plain_pipe in("ab\rcd\n");
    test_editor ed(4096, nullptr, in.fds[0]);
    {
      // After the CR the reader polls to see whether more input follows. ENOMEM makes it give up
      // with "c" still in the pipe, while EINTR makes it poll again and take "c" early.
      test_fault_scope fault(TEST_FAULT_POLL, {.err = err, .fd = in.fds[0]});
      EXPECT_EQ(plain_take(ed), "ab");
      EXPECT_EQ(test_fault_fired(TEST_FAULT_POLL), 1);
    }
    // A byte taken early that is not part of this line ending is kept as pending. The next line
    // must read "cd" whether its "c" comes from here or from the pipe.
    EXPECT_EQ(ed->driver.pending_valid, err == EINTR ? 1 : 0);
    EXPECT_EQ(plain_take(ed), "cd");
  }
  {
    SCOPED_TRACE("a look-ahead read that fails takes nothing");
    plain_pipe in("ab\rcd\n");
    test_editor ed(4096, nullptr, in.fds[0]);
    {
      // The reads of "a", "b" and the CR pass; the fourth, which looks past the CR, is the one
      // that fails. The line is already complete, so it is still returned.
      test_fault_scope fault(TEST_FAULT_READ, {.skip = 3, .err = EIO, .fd = in.fds[0]});
      EXPECT_EQ(plain_take(ed), "ab");
    }
    EXPECT_EQ(ed->driver.pending_valid, 0);
    EXPECT_EQ(plain_take(ed), "cd");  // the failed read took nothing
  }
}

TEST(PlainFaults, MemoryRunsOut) {
  {
    SCOPED_TRACE("the line cannot grow below the maximum");
    std::string line(300, 'y');
    plain_pipe in(line + "\nnext\n");
    test_editor ed(4096, nullptr, in.fds[0]);
    {
      // Growth is first needed when the initial 256 bytes are full, which leaves room for 255
      // characters and the terminator.
      test_fault_scope fault(TEST_FAULT_REALLOC, {});
      EXPECT_EQ(plain_read(ed), nullptr);
    }
    EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_ERROR);
    EXPECT_STREQ(om_last_error(ed), "out of memory while growing line buffer");
    EXPECT_EQ(strlen(om_buffer(ed)), 255u);  // what fitted before the growth
    expect_buffer_valid(ed);
    // Of the 300 characters, 255 were stored and the 256th had been read when growth failed, so it
    // is lost. That leaves 300 - 256 = 44 for this call.
    EXPECT_EQ(plain_take(ed), std::string(44, 'y'));  // the call after reads on
    EXPECT_EQ(plain_take(ed), "next");
  }
  {
    SCOPED_TRACE("the copy of the line cannot be made");
    plain_pipe in("ab\ncd\n");
    test_editor ed(4096, nullptr, in.fds[0]);
    {
      // Reading "ab" needs no malloc until the result is copied for the caller, so the first one
      // is the copy. By then the line has left the pipe, which is why the next call returns "cd"
      // while "ab" can still be seen in the buffer.
      test_fault_scope fault(TEST_FAULT_MALLOC, {});
      EXPECT_EQ(plain_read(ed), nullptr);
      EXPECT_EQ(test_fault_fired(TEST_FAULT_MALLOC), 1);
    }
    EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_ERROR);
    EXPECT_EQ(om_last_error(ed), nullptr);  // no message for this one
    EXPECT_STREQ(om_buffer(ed), "ab");
    EXPECT_EQ(plain_take(ed), "cd");
  }
}

}  // namespace
