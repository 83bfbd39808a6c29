// What real terminal emulators show of the library's frames. The library draws on a
// pseudo-terminal, its bytes are captured and replayed into libvterm, xterm.js headless (its
// default widths, and the unicode11 addon's) and tmux, and after every frame each screen and
// cursor must equal the layout the library computed. They differ exactly where a terminal draws
// a cluster at another width than the library's table gives it; the cases where the terminals
// disagree among themselves, or hit a bug of their own, are named below and skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emulator_support.h"
#include "render/layout.h"
#include "render/render.h"
#include "support/editor.h"
#include "support/pty.h"
#include "support/utf8.h"
#include "text/text.h"
#include "text/width_data.h"

namespace {

std::string emu_utf8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t cp : cps) s += test_utf8(cp);
  return s;
}

// The terminal shows what the layout wants: the same text on every row, and every cluster of
// non-zero width in its column (a terminal may split a cluster over several cells, as it does
// a flag, but it must start where the layout puts it); the cursor where the layout puts it, on
// the cluster the layout has there. Without starts only the text and the cursor are compared.
bool emu_agrees(const emulator_picture& want, const emulator_picture& shown, std::string* why) {
  if (shown.rows != want.rows || shown.cursor_row != want.cursor_row ||
      shown.cursor_col != want.cursor_col) {
    *why = "text or cursor";
    return false;
  }
  const std::string& a = want.under;
  const std::string& b = shown.under;
  if (a != b && (a.empty() || b.empty() || (a.rfind(b, 0) != 0 && b.rfind(a, 0) != 0))) {
    *why = "what is under the cursor";
    return false;
  }
  if (shown.starts.empty()) return true;
  for (size_t r = 0; r < want.rows.size(); ++r) {
    for (const auto& [offset, col] : want.starts[r]) {
      bool found = false;
      for (const auto& s : shown.starts[r]) found |= s.first == offset && s.second == col;
      if (!found) {
        *why = "row " + std::to_string(r) + ": the cluster at byte " + std::to_string(offset) +
               " is not in column " + std::to_string(col);
        return false;
      }
    }
  }
  return true;
}

// Drops the invisible format characters from a row or cell text, moving the starts with the
// bytes after them. Terminals keep them, drop them (xterm.js a U+FEFF) or keep only so many code
// points in a cell (libvterm six, tmux fewer, so a subdivision flag loses tags): the screen looks
// the same either way.
void emu_drop_invisible(std::string* text, std::vector<std::pair<size_t, int>>* starts) {
  std::string kept;
  std::vector<size_t> moved(text->size() + 1);
  for (size_t pos = 0; pos < text->size();) {
    auto lead = static_cast<unsigned char>((*text)[pos]);
    size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, text->size() - pos);
    uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | ((*text)[pos + k] & 0x3F);
    for (size_t k = 0; k < n; ++k) moved[pos + k] = kept.size();
    if (!width_data::get().invisible(cp)) kept += text->substr(pos, n);
    pos += n;
  }
  moved[text->size()] = kept.size();
  if (starts) {
    for (auto& s : *starts) s.first = moved[std::min(s.first, text->size())];
  }
  *text = kept;
}

void emu_drop_invisible(emulator_picture* p) {
  for (size_t r = 0; r < p->rows.size(); ++r) {
    emu_drop_invisible(&p->rows[r], r < p->starts.size() ? &p->starts[r] : nullptr);
  }
  emu_drop_invisible(&p->under, nullptr);
}

std::string emu_dump(const emulator_picture& p) {
  std::string out;
  for (size_t r = 0; r < p.rows.size(); ++r) {
    out += "|" + p.rows[r] + "|";
    if (r < p.starts.size() && !p.starts[r].empty()) {
      out += "  columns";
      for (const auto& [offset, col] : p.starts[r]) {
        out += " " + std::to_string(offset) + ":" + std::to_string(col);
      }
    }
    out += "\n";
  }
  return out + "cursor " + std::to_string(p.cursor_row) + "," + std::to_string(p.cursor_col) +
         " on '" + p.under + "'";
}

// One class of characters: a text typed one cluster at a time, cleared and drawn again, the
// cursor walked back to the start, then the text erased from the end, on a terminal narrow
// enough to wrap it.
struct emu_case {
  const char* name;
  int cols;
  int rows;
  const char* prompt;
  std::string text;
};

// The library's bytes for each frame of a case, and the picture each frame must leave.
struct emu_run {
  std::vector<std::string> frames;
  std::vector<emulator_picture> want;
};

emulator_picture emu_layout_picture(om_editor* ed, const char* prompt, int rows) {
  om_render_layout l{};
  emulator_picture p;
  EXPECT_EQ(om_layout_build(ed->state, prompt, &l), 0);
  EXPECT_LE(l.count, rows) << "the case must fit its screen";
  for (int i = 0; i < rows; ++i) {
    std::string text =
        test_rtrim(test_without_escapes(i < l.count && l.rows[i].text ? l.rows[i].text : ""));
    std::vector<std::pair<size_t, int>> starts;
    int col = 0;
    for (size_t pos = 0; pos < text.size();) {
      int w = 0;
      size_t n = om_cluster_len_width(text.data(), text.size(), pos, &w);
      if (w > 0) starts.emplace_back(pos, col);  // a zero-width one shares the cell before it
      if (i == l.cursor_row && col == l.cursor_col && w > 0) p.under = text.substr(pos, n);
      col += w;
      pos += n;
    }
    p.rows.push_back(text);
    p.starts.push_back(starts);
  }
  p.cursor_row = l.cursor_row;
  p.cursor_col = l.cursor_col;
  if (p.under == " ") p.under.clear();
  om_layout_free(&l);
  emu_drop_invisible(&p);
  return p;
}

emu_run emu_drive(const emu_case& c) {
  emu_run run;
  test_pty pty(c.cols, c.rows);
  test_editor ed(4096, nullptr, -1, pty.slave);
  std::vector<size_t> cuts{0};
  for (size_t pos = 0; pos < c.text.size();) {
    pos += om_cluster_len_width(c.text.data(), c.text.size(), pos, nullptr);
    cuts.push_back(pos);
  }
  auto frame = [&] {
    EXPECT_EQ(om_render_apply(ed, c.prompt), 0) << om_last_error(ed);
    run.frames.push_back(pty.collect());
    run.want.push_back(emu_layout_picture(ed, c.prompt, c.rows));
  };
  for (size_t cut : cuts) {
    EXPECT_EQ(om_set_buffer(ed, c.text.substr(0, cut).c_str()), OM_OK);
    frame();
  }
  // The whole frame cleared and drawn again over the same rows.
  EXPECT_EQ(om_render_clear_active(ed), 0);
  frame();
  for (size_t k = cuts.size(); k-- > 0;) {
    EXPECT_EQ(om_set_cursor(ed, cuts[k]), OM_OK);
    frame();
  }
  for (size_t k = cuts.size(); k-- > 0;) {
    EXPECT_EQ(om_set_buffer(ed, c.text.substr(0, cuts[k]).c_str()), OM_OK);
    frame();
  }
  return run;
}

const std::vector<emulator_kind> emu_terminals = {EMULATOR_LIBVTERM, EMULATOR_XTERM_JS,
                                                  EMULATOR_XTERM_JS_UNICODE11, EMULATOR_TMUX};

// Where a terminal and the library part ways for a reason the library keeps, or where the
// terminal has a bug of its own. The case is still replayed there and its outcome shown, but not
// asserted; one that would crash the terminal is not replayed at all.
struct emu_known {
  const char* name;
  emulator_kind terminal;
  const char* why;
  bool crashes = false;
};

const std::vector<emu_case>& emu_cases() {
  static const std::vector<emu_case> cases = {
      // Classes every terminal and the library agree on: the baseline of the comparison.
      {"ASCII wrapping at the right edge", 10, 6, "> ", "hello world abcdefghijklm"},
      {"CJK wide at the right edge", 9, 6, "> ",
       "a" + emu_utf8({0x4E2D, 0x6587, 0x5B57, 0x4E2D, 0x6587, ' ', 0x5B57, 0x5B57})},
      {"combining marks", 10, 5, "> ", emu_utf8({'e', 0x301, 'x', ' ', 'n', 0x303, 0x323, 'a'})},
      {"soft hyphen", 10, 5, "> ", emu_utf8({'c', 'o', 0xAD, 'o', 'p', 0xAD, 'e', 'r', 'a', 't'})},
      {"regional indicator flags", 9, 6, "> ",
       emu_utf8({0x1F1EB, 0x1F1F7, 0x1F1E9, 0x1F1EA, 'a', 0x1F1EF, 0x1F1F5, 0x1F1EB, 0x1F1F7})},
      // The classes whose widths come from the Unicode data now.
      {"BMP emoji with emoji presentation", 9, 6, "> ",
       emu_utf8({0x2705, 0x26A1, 'a', 0x2B50, 0x231A, 0x2614, ' ', 0x267F, 0x2753, 0x2B55})},
      {"pictographs without emoji presentation", 10, 5, "> ",
       emu_utf8({0x1F321, 0x1F5A5, 0x1F170, 0x1F10D, 'x', 0x1F321, 0x1F5A5, 0x1F170, 0x1F321})},
      {"supplementary emoji", 9, 6, "> ",
       emu_utf8({0x1F600, 0x1F44D, 'a', 0x1F004, 0x1F680, ' ', 0x1F600, 0x1F3FD})},
      {"invisible format characters", 10, 5, "> ",
       emu_utf8({'a', 0x200B,  'b', 0x200C,  'c', 0x200E,  'd', 0x200F, 'e', 0x202A, 'f', 0x202E,
                 'g', 0x2060,  'h', 0x2063,  'i', 0x206A,  'j', 0x206F, 'k', 0xFEFF, 'l', 0x1D173,
                 'm', 0xE0001, 'n', 0xE0041, 'o', 0xE007F, 'p'})},
      {"format characters newer than Unicode 5.0", 10, 5, "> ",
       emu_utf8({'a', 0x61C, 'b', 0x180E, 'c', 0x2064, 'd', 0x2066, 'e', 0x2069, 'f', 0x1BCA0, 'g',
                 'h', 'i'})},
      {"format character at the start", 10, 5, "> ", emu_utf8({0x200B, 'a', 'b', 0xFEFF})},
      {"zero width after the last column", 6, 5, "> ",
       emu_utf8({'a', 'b', 'c', 0x301, 'd', 'e', 'f', 'g', 0x200B, 'h'})},
      {"subdivision flag", 9, 5, "> ",
       emu_utf8({'a', 0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F, 'b', 'c',
                 0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F})},
      {"visible format characters", 10, 5, "> ", emu_utf8({'a', 0x600, 0x661, 'b', 0x6DD, 'c'})},
      // The classes the library keeps at its own widths.
      {"ZWJ sequences", 9, 5, "> ",
       emu_utf8({'a', 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 'b', 0x1F3F3, 0xFE0F, 0x200D,
                 0x1F308})},
      {"ZWJ sequence in the last two columns", 9, 5, "> ",
       emu_utf8({'a', 'b', 'c', 'd', 'e', 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 'f'})},
      {"VS16", 9, 5, "> ", emu_utf8({'a', 0x2764, 0xFE0F, 'b', 0x1F321, 0xFE0F, 'c'})},
      {"keycaps", 9, 5, "> ", emu_utf8({'1', 0x20E3, '#', 0xFE0F, 0x20E3, 'a'})},
      {"Hangul jamo", 9, 5, "> ", emu_utf8({0x1100, 0x1161, 0x11A8, 'a', 0x1100, 0x1161})},
      // Prompts wider than the terminal wrap there, the line after their last row.
      {"prompt wider than the terminal", 10, 6, "0123456789ab> ", "hello world xyz"},
      {"prompt of exactly two rows", 10, 8, "01234567890123456789", "abc"},
      {"prompt with escapes across its rows", 10, 6,
       "\x1b[1;32m0123456789\x1b]0;t\x07"
       "ab\x1b[0m> ",
       "hello world"},
      {"prompt with a wide character at the edge", 10, 6, "012345678\u4e00> ",
       emu_utf8({'a', 0x4E8C, 'b', ' ', 'c'})},
      {"prompt with a tab across the edge", 10, 6, "abcdefgh\tx> ", "ab"},
      // A wide character can never fit one column.
      {"one-column terminal", 1, 8, "", emu_utf8({'a', 0x4E00, 'b', 0x2705})},
  };
  return cases;
}

const std::vector<emu_known>& emu_known_cases() {
  static const char* const unicode6 =
      "xterm.js's default widths are Unicode 6's, without emoji presentation: emoji such as "
      "U+2705, U+1F600 and U+1F3F4 are one column there";
  static const char* const newer_format =
      "the terminal's table predates U+061C, U+180E, U+2064, U+2066..U+2069 and "
      "U+1BCA0..U+1BCA3 and draws them one column";
  static const char* const visible_format =
      "the terminal draws every Cf character zero columns, the visible U+0600 and U+06DD too; "
      "the library keeps their column, as tmux does";
  static const char* const zwj =
      "the terminal draws each part of a ZWJ sequence at its own width; the library keeps the "
      "sequence at 2, as tmux does";
  static const char* const vs16 =
      "the terminal draws a base with U+FE0F at the base's width (U+2764 U+FE0F one column); "
      "the library keeps VS16 sequences at 2";
  static const char* const keycap =
      "the terminal draws the keycap # U+FE0F U+20E3 one column; the library keeps it at 2";
  static const char* const jamo =
      "the terminal puts vowel and final jamo into the leading jamo's cell; the library keeps "
      "each jamo a cluster of its own";
  static const std::vector<emu_known> known = {
      {"BMP emoji with emoji presentation", EMULATOR_XTERM_JS, unicode6},
      {"supplementary emoji", EMULATOR_XTERM_JS, unicode6},
      {"subdivision flag", EMULATOR_XTERM_JS, unicode6},
      {"format characters newer than Unicode 5.0", EMULATOR_LIBVTERM, newer_format},
      {"format characters newer than Unicode 5.0", EMULATOR_XTERM_JS, newer_format},
      {"visible format characters", EMULATOR_LIBVTERM, visible_format},
      {"visible format characters", EMULATOR_XTERM_JS, visible_format},
      {"visible format characters", EMULATOR_XTERM_JS_UNICODE11, visible_format},
      {"ZWJ sequences", EMULATOR_LIBVTERM, zwj},
      {"ZWJ sequences", EMULATOR_XTERM_JS, zwj},
      {"ZWJ sequences", EMULATOR_XTERM_JS_UNICODE11, zwj},
      {"ZWJ sequence in the last two columns", EMULATOR_LIBVTERM, zwj},
      {"ZWJ sequence in the last two columns", EMULATOR_XTERM_JS, zwj},
      {"ZWJ sequence in the last two columns", EMULATOR_XTERM_JS_UNICODE11, zwj},
      {"VS16", EMULATOR_LIBVTERM, vs16},
      {"VS16", EMULATOR_XTERM_JS, vs16},
      {"VS16", EMULATOR_XTERM_JS_UNICODE11, vs16},
      {"VS16", EMULATOR_TMUX, vs16},
      {"keycaps", EMULATOR_LIBVTERM, keycap},
      {"keycaps", EMULATOR_XTERM_JS, keycap},
      {"keycaps", EMULATOR_XTERM_JS_UNICODE11, keycap},
      {"keycaps", EMULATOR_TMUX, keycap},
      {"Hangul jamo", EMULATOR_LIBVTERM, jamo},
      {"Hangul jamo", EMULATOR_XTERM_JS, jamo},
      {"Hangul jamo", EMULATOR_XTERM_JS_UNICODE11, jamo},
      {"Hangul jamo", EMULATOR_TMUX, jamo},
      {"one-column terminal", EMULATOR_LIBVTERM,
       "libvterm 0.1.4 aborts on a wide character in a one-column screen", true},
  };
  return known;
}

const emu_known* emu_find_known(const char* name, emulator_kind t) {
  for (const emu_known& k : emu_known_cases()) {
    if (strcmp(k.name, name) == 0 && k.terminal == t) return &k;
  }
  return nullptr;
}

// Every case is drawn once and replayed into every terminal before the first comparison.
class Emulators : public testing::TestWithParam<emulator_param> {
 protected:
  static std::vector<emu_run> runs;
  static emulator_shown shown;
  static std::string outcomes;

  static void SetUpTestSuite() {
    const std::vector<emu_case>& cases = emu_cases();
    for (const emu_case& c : cases) runs.push_back(emu_drive(c));
    auto replayed = [&cases](size_t i, emulator_kind k) {
      const emu_known* known = emu_find_known(cases[i].name, k);
      return !known || !known->crashes;
    };
    auto play = [](size_t i, emulator_kind, emulator_terminal* term) {
      for (const std::string& bytes : runs[i].frames) {
        term->feed(bytes);
        term->picture();
      }
    };
    shown = emulator_show_all("widths", cases, emu_terminals, replayed, play);
    for (auto& of : shown.of) {
      for (emulator_showing& s : of) {
        for (emulator_picture& p : s.pictures) emu_drop_invisible(&p);
      }
    }
  }

  static void TearDownTestSuite() {
    std::printf("what each terminal showed:\n%s", outcomes.c_str());
    runs.clear();
    shown = {};
  }

  // The first frame whose picture differs, and how; or the number of frames when none does.
  static size_t first_difference(size_t i, emulator_kind t, std::string* why) {
    const std::vector<emulator_picture>& got = shown.of[t][i].pictures;
    size_t f = 0;
    while (f < runs[i].want.size() && f < got.size() && emu_agrees(runs[i].want[f], got[f], why)) {
      ++f;
    }
    if (f < runs[i].want.size() && f >= got.size()) *why = "no picture of this frame";
    return f;
  }
};

std::vector<emu_run> Emulators::runs;
emulator_shown Emulators::shown;
std::string Emulators::outcomes;

TEST_P(Emulators, ScreenEqualsTheLayout) {
  const auto [i, t] = GetParam();
  const emu_case& c = emu_cases()[i];
  const emu_known* known = emu_find_known(c.name, t);
  std::string line = std::string(c.name) + " on " + emulator_kind_name(t) + ": ";
  if (!shown.why_not[t].empty()) {
    outcomes += line + "not run\n";
    if (shown.required[t]) FAIL() << shown.why_not[t];
    GTEST_SKIP() << shown.why_not[t];
  }
  if (known && known->crashes) {
    outcomes += line + "not run (known)\n";
    GTEST_SKIP() << known->why;
  }
  const emulator_showing& s = shown.of[t][i];
  if (!s.failure.empty()) {
    outcomes += line + "failed\n";
    FAIL() << s.failure;
  }
  std::string why;
  size_t f = first_difference(i, t, &why);
  const bool same = f == runs[i].want.size();
  outcomes += line + (same ? "match" : "mismatch") + (known ? " (known)\n" : "\n");
  if (known) {
    GTEST_SKIP() << known->why << (same ? " (yet this time it showed the layout)" : "");
  }
  ASSERT_TRUE(same) << "frame " << f << " of " << runs[i].want.size() << ", " << why << ":\nwant\n"
                    << emu_dump(runs[i].want[f])
                    << (f < s.pictures.size() ? "\nshown\n" + emu_dump(s.pictures[f]) : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Emulators,
                         testing::Combine(testing::Range<size_t>(0, emu_cases().size()),
                                          testing::ValuesIn(emu_terminals)),
                         [](const testing::TestParamInfo<emulator_param>& info) {
                           return emulator_param_name(emu_cases()[std::get<0>(info.param)].name,
                                                      std::get<1>(info.param));
                         });

}  // namespace
