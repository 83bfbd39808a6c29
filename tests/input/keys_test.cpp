// Key decoding from a real pseudo-terminal in the library's raw mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "input/input.h"
#include "render/terminal.h"
#include "support/editor.h"
#include "support/pty.h"

namespace {

using std::chrono::milliseconds;

struct key_terminal {
  test_pty pty{80, 24, /*raw=*/false};
  test_editor ed{4096, nullptr, pty.slave, pty.slave};
  om_key_reader reader{om_tty_of(&ed->io)};
  key_terminal() { EXPECT_EQ(om_mode_raw_on(ed.editor->state), 0); }
  ~key_terminal() { om_mode_raw_off(ed.editor->state); }

  om_key key() { return om_key_read(&reader); }
  // Every key's code until a tick passes without a byte.
  std::vector<int32_t> keys() {
    std::vector<int32_t> out;
    for (om_key k; (k = key()).code != 0;) out.push_back(k.code);
    return out;
  }
  // Every key's text, as the editing commands insert it, until a tick passes without a byte.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (om_key k; (k = key()).code != 0;) {
      EXPECT_EQ(k.bytes[0], k.code);
      EXPECT_GE(k.taken, k.len);
      out.emplace_back(reinterpret_cast<char*>(k.bytes), k.len);
    }
    return out;
  }
  // Paste groups as strings; "<end>" for the end marker; stops at a tick without a byte.
  std::vector<std::string> groups() {
    std::vector<std::string> out;
    reader.in_paste = true;
    for (;;) {
      om_paste g = om_key_read_paste(&reader);
      if (g.kind == om_paste_kind::nothing) {
        EXPECT_EQ(g.len, 0u);
        return out;
      }
      if (g.kind == om_paste_kind::end) {
        EXPECT_FALSE(reader.in_paste);  // the reader left the paste
        reader.in_paste = true;
        out.push_back("<end>");
        continue;
      }
      EXPECT_GE(g.len, 1u);
      EXPECT_LE(g.len, sizeof g.bytes);
      out.emplace_back(reinterpret_cast<char*>(g.bytes), g.len);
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
      {"\xc3\xa9", {0xC3}},  // the continuation comes with its lead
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
      // A parameter past 2^32 - 1 does not wrap around to name a key (3, 200, 13;5).
      {"\x1b[4294967299~\x1b[4294967496~\x1b[13;4294967301u\x1b[3;99999999999999~",
       std::vector<int32_t>(4, OM_KEY_UNRECOGNIZED)},
      {"\x1b[4294967295~\x1b[0000000000000000003~", {OM_KEY_UNRECOGNIZED, OM_KEY_DELETE}},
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
  EXPECT_EQ(t.key().code, OM_KEY_UP);  // a 50 ms gap is inside the wait
  s.join();

  s = t.send_later({"\x1b[", "A"}, 250);
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(t.key().code, OM_KEY_UNRECOGNIZED);  // cut short by the pause
  s.join();
  EXPECT_EQ(t.keys(), std::vector<int32_t>{'A'});

  s = t.send_later({"\x1b[2", "00~"}, 250);
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(t.key().code, OM_KEY_UNRECOGNIZED);
  s.join();
  EXPECT_EQ(t.keys(), (std::vector<int32_t>{'0', '0', '~'}));
}

TEST(Keys, CharactersArriveWhole) {
  struct Case {
    std::string bytes;
    std::vector<std::string> want;  // each key's text
  };
  const Case cases[] = {
      {"\xc3\xa9x", {"\xc3\xa9", "x"}},
      {"\xe2\x82\xac", {"\xe2\x82\xac"}},
      {"\xf0\x9f\x98\x80", {"\xf0\x9f\x98\x80"}},
      {"\xe2\x41z", {"\xe2", "z"}},  // not a continuation: the lead stands alone and the A is lost
      {"\xf0\x9f\xc3\xa9", {"\xf0\x9f", "\xa9"}},  // nor is a lead: lost, its continuation alone
      {"\x41\x80", {"A", "\x80"}},                 // these lead nothing
      {"\x80\x80", {"\x80", "\x80"}},
      {"\xbf\x80", {"\xbf", "\x80"}},
      {"\xf8\x80", {"\xf8", "\x80"}},
      {"\xff\x80", {"\xff", "\x80"}},
  };
  key_terminal t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    t.pty.send(c.bytes);
    EXPECT_EQ(t.texts(), c.want);
  }

  // Late continuation bytes become keys of their own.
  std::thread s = t.send_later({"\xe2", "\xa2", "\xac"}, 250);
  om_key k = t.key();
  EXPECT_EQ(k.code, 0xE2);
  EXPECT_EQ(k.len, 1u);
  s.join();
  EXPECT_EQ(t.keys(), (std::vector<int32_t>{0xA2, 0xAC}));
}

// A binding that consumes a lead byte gives the rest back: it is read again, before what the
// terminal sends next, as the keys it would have been.
TEST(Keys, BytesGivenBackAreReadAgainFirst) {
  struct Case {
    std::string bytes;
    std::vector<int32_t> after;  // the keys that follow the first
  };
  const Case cases[] = {
      {"\xc3\xa9x", {0xA9, 'x'}},  {"\xf0\x9f\x98\x80", {0x9F, 0x98, 0x80}},
      {"\xe2\x41z", {'A', 'z'}},    // the byte that cut the character short too
      {"\xe2\x1b[A", {OM_KEY_UP}},  // an ESC so held goes on with the terminal's bytes
      {"\xe2\xc3\xa9", {0xC3}},     // a lead so held takes its continuation
      {"a\xc3\xa9", {0xC3}},        // a key of one byte gives nothing back
  };
  key_terminal t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    t.pty.send(c.bytes);
    om_key first = t.key();
    EXPECT_EQ(first.code, static_cast<unsigned char>(c.bytes[0]));
    om_key_give_back(&t.reader, first);
    EXPECT_EQ(t.keys(), c.after);
  }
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
  // A pause inside the marker, as a slow link or a loaded machine makes: the marker still ends
  // the paste; only one whose rest never comes is text, once the paste's stall limit has passed.
  std::thread rest([&] {
    std::this_thread::sleep_for(milliseconds(400));
    t.pty.send("1~");
  });
  t.pty.send("\x1b[20");
  EXPECT_EQ(t.groups(), std::vector<std::string>{"<end>"});
  rest.join();
  t.pty.send("\x1b[20");
  EXPECT_EQ(t.groups(), std::vector<std::string>{"\x1b[20"});
}

TEST(Keys, AfterEachPasteGroupTheSourceSaysWhetherMoreWaits) {
  key_terminal t;
  t.pty.send("ab\xc3\xa9");
  std::this_thread::sleep_for(milliseconds(50));  // all of it in the terminal before the first read
  std::vector<std::pair<std::string, bool>> got;
  for (om_paste g; (g = om_key_read_paste(&t.reader)).kind == om_paste_kind::text;) {
    got.emplace_back(std::string(reinterpret_cast<char*>(g.bytes), g.len),
                     om_tty_waiting(&t.reader.tty));
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"a", true}, {"b", true}, {"\xc3\xa9", false}}));
}

TEST(Keys, HungUpTerminalIsAnErrorNotATick) {
  {
    key_terminal t;
    t.pty.close_master();
    EXPECT_EQ(t.key().code, 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(om_key_read_paste(&t.reader).kind, om_paste_kind::nothing);
    EXPECT_EQ(errno, EIO);
  }
  {
    SCOPED_TRACE("input that is not in raw mode ends inside a key");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    close(fds[1]);
    test_editor ed(4096, nullptr, fds[0]);
    om_key_reader reader{om_tty_of(&ed->io)};
    EXPECT_EQ(om_key_read(&reader).code, 27);  // a lone ESC: nothing more came
    EXPECT_EQ(om_key_read(&reader).code, 0);
    EXPECT_EQ(errno, EIO);
    close(fds[0]);
  }
}

TEST(Keys, TerminalAnswersLeaveTheKeyStream) {
  struct Case {
    std::vector<std::string> pieces;  // sent 20 ms apart while the answers are read
    int row, da_first, da_second;
    std::vector<int32_t> after;  // the keys read afterwards, in order
    int reports = 1;             // cursor reports waited for: a second gives the screen's size
    int screen_rows = 0, screen_cols = 0;
  };
  const Case cases[] = {
      {{"\x1b[>84;0;0c\x1b[7;1R"}, 7, 84, 0, {}},
      {{"ab\x1b[>0;276;0c", "c\x1b[A\x1b[12;40R", "d"},
       12,
       0,
       276,
       {'a', 'b', 'c', OM_KEY_UP, 'd'}},
      {{"x\x1b[3", ";5R"}, 3, -1, -1, {'x'}},  // a report in two reads
      {{"\x1b[1;5", "Rq"}, 1, -1, -1, {'q'}},  // Ctrl-F3 reads as a report here
      {{"hi"}, 0, -1, -1, {'h', 'i'}},         // no answer: the wait ends, keys stay
      {{"\x1b[>1;2c", "z"}, 0, 1, 2, {'z'}},   // attributes without a report
      {{"\x1b[7;3R", "k\x1b[8;25R"}, 7, -1, -1, {'k'}, 2, 8, 25},  // a key between the two
      {{"\x1b[7;3R"}, 7, -1, -1, {}, 2, 0, 0},  // the second never comes: the first still holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pieces));
    key_terminal t;
    t.pty.send(
        "\xe2"
        "A");  // 'A' cuts the character short and is given back: it stays first
    om_key_give_back(&t.reader, t.key());
    std::thread sender = t.send_later(c.pieces, 20);
    const auto start = std::chrono::steady_clock::now();
    unsigned char answers[256];
    const size_t n = om_key_take_answers(&t.reader, 200, c.reports, answers, sizeof answers);
    const om_terminal_report r = om_terminal_report_of(answers, n);
    for (size_t pos = 0; pos < n;) {  // answers only, whole
      bool report = false;
      const size_t len = om_terminal_answer_length(answers + pos, n - pos, &report);
      ASSERT_GT(len, 0u) << pos;
      pos += len;
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.da_first, c.da_first);
    EXPECT_EQ(r.da_second, c.da_second);
    EXPECT_EQ(r.screen_rows, c.screen_rows);
    EXPECT_EQ(r.screen_cols, c.screen_cols);
    EXPECT_LT(spent, milliseconds(400));  // a silent terminal costs the wait, no more
    std::vector<int32_t> after{'A'};
    after.insert(after.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(t.keys(), after);
  }
}

// What is pasted is text, whatever it looks like: between the markers nothing is an answer, and
// the answers before or after the paste are still taken.
TEST(Keys, NothingInsideAPasteIsAnAnswer) {
  struct Case {
    const char* name;
    bool in_paste;                    // the paste began before the question
    std::vector<std::string> pieces;  // sent 20 ms apart while the answers are read
    int row, da_first;
    std::string kept;  // every byte but the answers, in order
  };
  const Case cases[] = {
      {"inside a paste begun earlier",
       true,
       {"a\x1b[12;5Rb\x1b[>0;10;1c", "c\x1b[201~\x1b[3;1R"},
       3,
       -1,
       "a\x1b[12;5Rb\x1b[>0;10;1cc\x1b[201~"},
      {"a paste that begins and ends while they are awaited",
       false,
       {"\x1b[200~x\x1b[12;5R", "y\x1b[>0;10;1c\x1b[201~", "\x1b[>41;1;0c\x1b[9;1R"},
       9,
       41,
       "\x1b[200~x\x1b[12;5Ry\x1b[>0;10;1c\x1b[201~"},
      {"a begin marker cut between two reads",
       false,
       {"\x1b[20", "0~\x1b[12;5R\x1b[201~\x1b[4;1R"},
       4,
       -1,
       "\x1b[200~\x1b[12;5R\x1b[201~"},
      {"an end marker that is not one", true, {"\x1b[202~\x1b[5;5R"}, 0, -1, "\x1b[202~\x1b[5;5R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    key_terminal t;
    t.reader.in_paste = c.in_paste;
    std::thread sender = t.send_later(c.pieces, 20);
    unsigned char answers[256];
    const size_t n = om_key_take_answers(&t.reader, 200, 1, answers, sizeof answers);
    sender.join();
    const om_terminal_report r = om_terminal_report_of(answers, n);
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.da_first, c.da_first);
    std::string kept;
    for (unsigned char b; om_tty_next(&t.reader.tty, &b, 50) == 1;) kept += static_cast<char>(b);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(Keys, AnswersThatComeLateAreDropped) {
  key_terminal t;
  t.pty.send(
      "\x1b[>0;276;0c"
      "a"
      "\x1b[5;9R"
      "b");
  EXPECT_EQ(t.keys(), (std::vector<int32_t>{OM_KEY_UNRECOGNIZED, 'a', OM_KEY_UNRECOGNIZED, 'b'}));
}
