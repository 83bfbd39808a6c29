// Key decoding from a real pseudo-terminal in the library's raw mode.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "input/input.h"
#include "support/editor.h"
#include "support/pty.h"

namespace {

using std::chrono::milliseconds;

struct key_terminal {
  test_pty pty{80, 24, /*raw=*/false};
  test_editor ed{4096, nullptr, pty.slave, pty.slave};
  key_terminal() { EXPECT_EQ(om_mode_raw_on(ed.editor->state), 0); }
  ~key_terminal() { om_mode_raw_off(ed.editor->state); }

  // Every key until a tick passes without a byte.
  std::vector<int32_t> keys() {
    std::vector<int32_t> out;
    for (int32_t k; (k = om_read_key(ed.editor->state)) != 0;) out.push_back(k);
    return out;
  }
  // Paste groups as strings; "<end>" for the end marker; stops at a tick without a byte.
  std::vector<std::string> groups() {
    std::vector<std::string> out;
    for (;;) {
      unsigned char g[OM_PASTE_GROUP_MAX];
      size_t n = 99;
      int r = om_read_paste(ed.editor->state, g, &n);
      if (r == OM_PASTE_NOTHING) {
        EXPECT_EQ(n, 0u);
        return out;
      }
      if (r == OM_PASTE_DONE) {
        out.push_back("<end>");
        continue;
      }
      EXPECT_GE(n, 1u);
      EXPECT_LE(n, OM_PASTE_GROUP_MAX);
      out.emplace_back(reinterpret_cast<char*>(g), n);
    }
  }
  // Sends the pieces with a pause before each but the first, while the caller decodes.
  std::thread send_later(std::vector<std::string> pieces, int pause_ms) {
    return std::thread([this, pieces, pause_ms] {
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) std::this_thread::sleep_for(milliseconds(pause_ms));
        pty.send(pieces[i]);
      }
    });
  }
};

constexpr int32_t alt(char c) {
  return OM_KEY_ALT + c;
}

}  // namespace

TEST(Keys, SequencesGiveTheirCodes) {
  struct Case {
    std::string bytes;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {"a", {'a'}},
      {"\x01\x7f\r\n\t", {1, 127, 13, 10, 9}},
      {"\xc3\xa9", {0xC3, 0xA9}},  // continuation bytes are gathered only on insertion
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {OM_KEY_UP, OM_KEY_DOWN, OM_KEY_RIGHT, OM_KEY_LEFT}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {OM_KEY_UP, OM_KEY_DOWN, OM_KEY_RIGHT, OM_KEY_LEFT}},
      {"\x1b[H\x1b[1~\x1b[7~\x1bOH", {OM_KEY_HOME, OM_KEY_HOME, OM_KEY_HOME, OM_KEY_HOME}},
      {"\x1b[F\x1b[4~\x1b[8~\x1bOF", {OM_KEY_END, OM_KEY_END, OM_KEY_END, OM_KEY_END}},
      {"\x1b[3~\x1bO3~\x1b[3;5~", {OM_KEY_DELETE, OM_KEY_DELETE, OM_KEY_DELETE}},
      {"\x1b[200~\x1b[201~", {OM_KEY_PASTE_BEGIN, OM_KEY_PASTE_END}},
      {"\x1bOP\x1bOQ\x1b[R\x1b[S", {OM_KEY_F1, OM_KEY_F2, OM_KEY_F3, OM_KEY_F4}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {OM_KEY_F1, OM_KEY_F2, OM_KEY_F3, OM_KEY_F4, OM_KEY_F5}},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {OM_KEY_F6, OM_KEY_F7, OM_KEY_F8, OM_KEY_F9, OM_KEY_F10}},
      {"\x1b[13;5u", {OM_KEY_CTRL_ENTER}},
      {"\x1b[13u\x1b[13;2u\x1b[12;5u",
       {OM_KEY_UNRECOGNIZED, OM_KEY_UNRECOGNIZED, OM_KEY_UNRECOGNIZED}},
      {"\x1b[2~\x1b[5~\x1b[6~\x1b[9~\x1b[10~\x1b[16~\x1b[0~",
       std::vector<int32_t>(7, OM_KEY_UNRECOGNIZED)},
      {"\x1b[1;5A\x1b[Z\x1b[3x", {OM_KEY_UNRECOGNIZED, OM_KEY_UNRECOGNIZED, OM_KEY_UNRECOGNIZED}},
      {"\x1b[4294967299~", {OM_KEY_DELETE}},  // the parameter wraps at 2^32 to 3
      {"\x1b[3;99999999999999~", {OM_KEY_DELETE}},
      {"\x1b"
       "b\x1b"
       "f",
       {OM_KEY_WORD_LEFT, OM_KEY_WORD_RIGHT}},
      {"\x1bx\x1bX\x1bz\x1b"
       "B",
       {alt('x'), alt('X'), alt('z'), alt('B')}},
      {"\x1b"
       "1x",
       {OM_KEY_UNRECOGNIZED, 'x'}},                     // both bytes of ESC 1 are consumed
      {"\x1b\x1b[A", {OM_KEY_UNRECOGNIZED, '[', 'A'}},  // ESC ESC: the second is consumed
      {"\x1b[\x01", {OM_KEY_UNRECOGNIZED}},
      {std::string("\0a", 2), {}},  // NUL is key 0, read like a tick
  };
  key_terminal t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    t.pty.send(c.bytes);
    EXPECT_EQ(t.keys(), c.want);
  }
  // What followed the NUL is still there.
  EXPECT_EQ(t.keys(), std::vector<int32_t>{'a'});
}

TEST(Keys, EscapeTiming) {
  key_terminal t;
  t.pty.send("\x1b");
  EXPECT_EQ(t.keys(), std::vector<int32_t>{27});  // alone after 100 ms

  t.pty.send("\x1bO");
  EXPECT_EQ(t.keys(), std::vector<int32_t>{OM_KEY_UNRECOGNIZED});  // never Alt-O

  std::thread s = t.send_later({"\x1b", "[A"}, 50);
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(om_read_key(t.ed.editor->state), OM_KEY_UP);  // a 50 ms gap is inside the wait
  s.join();

  s = t.send_later({"\x1b[", "A"}, 250);
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(om_read_key(t.ed.editor->state), OM_KEY_UNRECOGNIZED);  // cut short by the pause
  s.join();
  EXPECT_EQ(t.keys(), std::vector<int32_t>{'A'});

  s = t.send_later({"\x1b[2", "00~"}, 250);
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(om_read_key(t.ed.editor->state), OM_KEY_UNRECOGNIZED);
  s.join();
  EXPECT_EQ(t.keys(), (std::vector<int32_t>{'0', '0', '~'}));
}

TEST(Keys, Utf8Gathering) {
  key_terminal t;
  unsigned char out[4];
  size_t n = 0;
  t.pty.send("\x82\xac");
  om_read_utf8_input(t.ed.editor->state, 0xE2, out, &n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "\xe2\x82\xac");

  t.pty.send("\x41z");
  om_read_utf8_input(t.ed.editor->state, 0xE2, out, &n);
  EXPECT_EQ(n, 1u);  // not a continuation: the lead stands alone and the A is lost
  EXPECT_EQ(out[0], 0xE2);
  EXPECT_EQ(t.keys(), std::vector<int32_t>{'z'});

  t.pty.send("\x9f\x98\x80");
  om_read_utf8_input(t.ed.editor->state, 0xF0, out, &n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "\xf0\x9f\x98\x80");

  for (unsigned char lead : {0x41, 0x80, 0xBF, 0xF8, 0xFF}) {
    t.pty.send("\x80");
    om_read_utf8_input(t.ed.editor->state, lead, out, &n);
    EXPECT_EQ(n, 1u) << int(lead);  // nothing is expected after these
    EXPECT_EQ(t.keys(), std::vector<int32_t>{0x80});
  }

  // Late continuation bytes become keys of their own.
  std::thread s = t.send_later({"", "\xa2", "\xac"}, 250);
  om_read_utf8_input(t.ed.editor->state, 0xE2, out, &n);
  EXPECT_EQ(n, 1u);
  s.join();
  EXPECT_EQ(t.keys(), (std::vector<int32_t>{0xA2, 0xAC}));
}

TEST(Keys, PasteGroups) {
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a\rb", {"a", "\n", "b"}},
      {"\r\n", {"\n", "\n"}},
      {"\x03\t\x7f", {"\x03", "\t", "\x7f"}},  // control bytes are text inside a paste
      {"\xc3\xa9x", {"\xc3\xa9", "x"}},
      {"\x1b[200~", {"\x1b[200", "~"}},  // a begin marker inside a paste is text
      {"\x1b[201~", {"<end>"}},
      {"ab\x1b[201~cd", {"a", "b", "<end>", "c", "d"}},
      {"\x1b[201x", {"\x1b[201x"}},  // six bytes: the one that left the marker stays
      {"\x1b[A", {"\x1b[A"}},
      {"\x1b\x1b[201~", {"\x1b\x1b", "[", "2", "0", "1", "~"}},
      {"\x1b\r", {"\x1b\r"}},  // bytes taken while matching are not translated
      {std::string("\0", 1), {std::string("\0", 1)}},
  };
  key_terminal t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    t.pty.send(c.bytes);
    EXPECT_EQ(t.groups(), c.want);
  }
  t.pty.send("\x1b[20");  // a pause inside the marker: what came is text
  EXPECT_EQ(t.groups(), std::vector<std::string>{"\x1b[20"});
}

TEST(Keys, HungUpTerminalIsAnErrorNotATick) {
  key_terminal t;
  t.pty.close_master();
  EXPECT_EQ(om_read_key(t.ed.editor->state), 0);
  EXPECT_EQ(errno, EIO);
  unsigned char g[OM_PASTE_GROUP_MAX];
  size_t n;
  EXPECT_EQ(om_read_paste(t.ed.editor->state, g, &n), OM_PASTE_NOTHING);
  EXPECT_EQ(errno, EIO);
  unsigned char c;
  EXPECT_LE(om_read_escape_byte(t.pty.slave, &c), 0);
}
