// What real terminal emulators show of the library's frames. The library draws on a
// pseudo-terminal, its bytes are captured and replayed into libvterm, xterm.js headless (its
// default widths, and the unicode11 addon's) and tmux, and after every frame each screen and
// cursor must equal the layout the library computed. They differ exactly where a terminal draws
// a cluster at another width than the library's table gives it; the cases where the terminals
// disagree among themselves, or hit a bug of their own, are named below and skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emulator_support.h"
#include "render/layout.h"
#include "render/render.h"
#include "support/editor.h"
#include "support/pty.h"
#include "support/screen.h"
#include "support/utf8.h"
#include "text/text.h"
#include "text/width_data.h"

namespace {

std::string emu_utf8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t cp : cps) s += test_utf8(cp);
  return s;
}

// A screen and its cursor. A row is the text of its cells, a blank one a space, trailing blanks
// dropped, and where each cell's text starts: its byte offset in the row's text and its column.
// under is what the cell under the cursor holds ("" when blank).
struct emu_picture {
  std::vector<std::string> rows;
  std::vector<std::vector<std::pair<size_t, int>>> starts;  // none for tmux
  int cursor_row = -1;
  int cursor_col = -1;
  std::string under;
};

// The terminal shows what the layout wants: the same text on every row, and every cluster of
// non-zero width in its column (a terminal may split a cluster over several cells, as it does
// a flag, but it must start where the layout puts it); the cursor where the layout puts it, on
// the cluster the layout has there. Without starts only the text and the cursor are compared.
bool emu_agrees(const emu_picture& want, const emu_picture& shown, std::string* why) {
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

void emu_drop_invisible(emu_picture* p) {
  for (size_t r = 0; r < p->rows.size(); ++r) {
    emu_drop_invisible(&p->rows[r], r < p->starts.size() ? &p->starts[r] : nullptr);
  }
  emu_drop_invisible(&p->under, nullptr);
}

std::string emu_dump(const emu_picture& p) {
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
  std::vector<emu_picture> want;
};

emu_picture emu_layout_picture(om_editor* ed, const char* prompt, int rows) {
  om_render_layout l{};
  emu_picture p;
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

enum emu_terminal {
  EMU_LIBVTERM,
  EMU_XTERM,
  EMU_XTERM_UNICODE11,
  EMU_TMUX,
  EMU_TERMINALS
};
const char* const emu_terminal_names[] = {"libvterm", "xterm.js", "xterm.js unicode11", "tmux"};

std::string emu_vterm_cell(const test_screen& screen, int row, int col, int* width) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen.screen, VTermPos{row, col}, &cell);
  *width = cell.width > 0 ? cell.width : 1;
  std::string out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
    out += test_utf8(cell.chars[i]);
  return out;
}

// libvterm, fed as tests/support does, read cell by cell.
std::vector<emu_picture> emu_libvterm(const emu_case& c, const emu_run& run) {
  test_screen screen(c.cols, c.rows);
  std::vector<emu_picture> out;
  for (const std::string& bytes : run.frames) {
    screen.feed(bytes);
    emu_picture p;
    for (int r = 0; r < c.rows; ++r) {
      std::string text;
      std::vector<std::pair<size_t, int>> starts;
      for (int col = 0, w; col < c.cols; col += w) {
        std::string cell = emu_vterm_cell(screen, r, col, &w);
        starts.emplace_back(text.size(), col);
        text += cell.empty() ? " " : cell;
      }
      text = test_rtrim(text);
      while (!starts.empty() && starts.back().first >= text.size()) starts.pop_back();
      p.rows.push_back(text);
      p.starts.push_back(starts);
    }
    p.cursor_row = screen.cursor_row();
    p.cursor_col = screen.cursor_col();
    int w;
    p.under = emu_vterm_cell(screen, p.cursor_row, p.cursor_col, &w);
    if (p.under == " ") p.under.clear();
    emu_drop_invisible(&p);
    out.push_back(p);
  }
  return out;
}

// Reads "check ROW COL" lines, each followed by "@UNDER" and its rows' "|TEXT" and "#B:C ...".
std::vector<emu_picture> emu_parse_pictures(const std::string& out) {
  std::vector<emu_picture> pictures;
  for (const std::string& line : emulator_lines(out)) {
    if (line.rfind("check ", 0) == 0) {
      emu_picture p;
      if (sscanf(line.c_str(), "check %d %d", &p.cursor_row, &p.cursor_col) != 2) break;
      pictures.push_back(p);
    } else if (!line.empty() && line[0] == '@' && !pictures.empty()) {
      pictures.back().under = line.substr(1);
    } else if (!line.empty() && line[0] == '|' && !pictures.empty()) {
      pictures.back().rows.push_back(line.substr(1));
    } else if (!line.empty() && line[0] == '#' && !pictures.empty()) {
      std::vector<std::pair<size_t, int>> starts;
      for (const char* q = line.c_str() + 1; *q;) {
        size_t offset;
        int col, used = 0;
        if (sscanf(q, " %zu:%d%n", &offset, &col, &used) != 2) break;
        starts.emplace_back(offset, col);
        q += used;
      }
      pictures.back().starts.push_back(starts);
    }
  }
  for (emu_picture& p : pictures) emu_drop_invisible(&p);
  return pictures;
}

struct emu_xterm {
  std::string modules;  // node_modules with the two packages, or empty when there is none
  std::string why_not;
};

// The folder scripts/test.sh installs the xterm.js packages into, or the one named by
// VORODODUR_XTERM_MODULES, which must then hold them.
emu_xterm emu_find_xterm() {
  emu_xterm x;
  const char* env = getenv("VORODODUR_XTERM_MODULES");
  std::string dir = env && *env ? env : VORODODUR_XTERM_MODULES_DEFAULT;
  struct stat st;
  if (stat((dir + "/@xterm/headless/package.json").c_str(), &st) != 0 ||
      stat((dir + "/@xterm/addon-unicode11/package.json").c_str(), &st) != 0) {
    x.why_not = "no @xterm/headless and @xterm/addon-unicode11 in " + dir;
    if (env && *env) ADD_FAILURE() << x.why_not;
    return x;
  }
  if (system("node --version >/dev/null 2>&1") != 0) {
    x.why_not = "node is not installed";
    if (env && *env) ADD_FAILURE() << x.why_not;
    return x;
  }
  x.modules = dir;
  return x;
}

// Every case at once through one node process per mode: the pictures after each frame, in order.
std::vector<std::vector<emu_picture>> emu_xterm_replay(const emu_xterm& x, const char* mode,
                                                       const std::vector<emu_case>& cases,
                                                       const std::vector<emu_run>& runs,
                                                       const std::vector<bool>& wanted) {
  char path[] = "/tmp/vorododur-xterm-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string script;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (!wanted[i]) continue;
    script +=
        "screen " + std::to_string(cases[i].cols) + " " + std::to_string(cases[i].rows) + "\n";
    for (const std::string& f : runs[i].frames) script += "bytes " + emulator_hex(f) + "\ncheck\n";
  }
  EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  int status = -1;
  std::string out = emulator_run(std::string("node ") + VORODODUR_EMULATORS_DIR +
                                     "/xterm_replay.js '" + x.modules + "' " + mode + " < " + path,
                                 &status);
  unlink(path);
  EXPECT_EQ(status, 0) << "node xterm_replay.js " << mode;
  std::vector<emu_picture> all = emu_parse_pictures(out);
  std::vector<std::vector<emu_picture>> per_case(cases.size());
  size_t k = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (!wanted[i]) continue;
    for (size_t f = 0; f < runs[i].frames.size() && k < all.size(); ++f) {
      per_case[i].push_back(all[k++]);
    }
  }
  return per_case;
}

// tmux: a pane that copies a FIFO to its terminal. After each frame a window title goes through
// too, and once tmux shows that title it has drawn everything before it.
struct emu_tmux : emulator_tmux_pane {
  bool ok = false;

  emu_tmux(int cols, int rows, int serial) {
    std::string why;
    ok = open_pane("vorododur-emu-" + std::to_string(getpid()) + "-" + std::to_string(serial),
                   "emu", cols, rows, "", &why);
    if (!why.empty()) ADD_FAILURE() << why;
  }

  bool picture(const std::string& bytes, int serial, int rows, emu_picture* p) {
    std::string mark = "vorododur-check-" + std::to_string(serial);
    std::string all = bytes + "\x1b]2;" + mark + "\x1b\\";
    if (write(fifo, all.data(), all.size()) != static_cast<ssize_t>(all.size())) return false;
    for (int i = 0; i < 500; ++i) {
      std::string out = tm(
          "display-message -p -t emu '#{pane_title}|#{cursor_y}|#{cursor_x}|#{cursor_character}' "
          "\\; capture-pane -p -t emu");
      size_t eol = out.find('\n');
      if (out.rfind(mark + "|", 0) == 0 && eol != std::string::npos) {
        *p = emu_picture{};
        size_t at = mark.size() + 1;
        int used = 0;
        sscanf(out.c_str() + at, "%d|%d|%n", &p->cursor_row, &p->cursor_col, &used);
        at += static_cast<size_t>(used);
        p->under = out.substr(at, eol - at);
        if (p->under == " ") p->under.clear();
        at = eol + 1;
        for (int r = 0; r < rows; ++r) {
          size_t e = out.find('\n', at);
          p->rows.push_back(test_rtrim(out.substr(at, e == std::string::npos ? e : e - at)));
          at = e == std::string::npos ? out.size() : e + 1;
        }
        emu_drop_invisible(p);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

std::vector<emu_picture> emu_tmux_replay(const emu_case& c, const emu_run& run, int serial) {
  emu_tmux t(c.cols, c.rows, serial);
  std::vector<emu_picture> out;
  if (!t.ok) return out;
  for (size_t f = 0; f < run.frames.size(); ++f) {
    emu_picture p;
    if (!t.picture(run.frames[f], static_cast<int>(f), c.rows, &p)) {
      ADD_FAILURE() << c.name << ": tmux did not show frame " << f;
      break;
    }
    out.push_back(p);
  }
  return out;
}

// Where a terminal and the library part ways for a reason the library keeps, or where the
// terminal has a bug of its own. The case is still replayed there and its outcome shown, but not
// asserted; one that would crash the terminal is not replayed at all.
struct emu_known {
  const char* name;
  emu_terminal terminal;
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
      {"BMP emoji with emoji presentation", EMU_XTERM, unicode6},
      {"supplementary emoji", EMU_XTERM, unicode6},
      {"subdivision flag", EMU_XTERM, unicode6},
      {"format characters newer than Unicode 5.0", EMU_LIBVTERM, newer_format},
      {"format characters newer than Unicode 5.0", EMU_XTERM, newer_format},
      {"visible format characters", EMU_LIBVTERM, visible_format},
      {"visible format characters", EMU_XTERM, visible_format},
      {"visible format characters", EMU_XTERM_UNICODE11, visible_format},
      {"ZWJ sequences", EMU_LIBVTERM, zwj},
      {"ZWJ sequences", EMU_XTERM, zwj},
      {"ZWJ sequences", EMU_XTERM_UNICODE11, zwj},
      {"ZWJ sequence in the last two columns", EMU_LIBVTERM, zwj},
      {"ZWJ sequence in the last two columns", EMU_XTERM, zwj},
      {"ZWJ sequence in the last two columns", EMU_XTERM_UNICODE11, zwj},
      {"VS16", EMU_LIBVTERM, vs16},
      {"VS16", EMU_XTERM, vs16},
      {"VS16", EMU_XTERM_UNICODE11, vs16},
      {"VS16", EMU_TMUX, vs16},
      {"keycaps", EMU_LIBVTERM, keycap},
      {"keycaps", EMU_XTERM, keycap},
      {"keycaps", EMU_XTERM_UNICODE11, keycap},
      {"keycaps", EMU_TMUX, keycap},
      {"Hangul jamo", EMU_LIBVTERM, jamo},
      {"Hangul jamo", EMU_XTERM, jamo},
      {"Hangul jamo", EMU_XTERM_UNICODE11, jamo},
      {"Hangul jamo", EMU_TMUX, jamo},
      {"one-column terminal", EMU_LIBVTERM,
       "libvterm 0.1.4 aborts on a wide character in a one-column screen", true},
  };
  return known;
}

const emu_known* emu_find_known(const char* name, emu_terminal t) {
  for (const emu_known& k : emu_known_cases()) {
    if (strcmp(k.name, name) == 0 && k.terminal == t) return &k;
  }
  return nullptr;
}

// Every case is drawn once and replayed into every terminal before the first comparison: one
// node process for each xterm.js mode, one tmux server for each case, all at once.
class Emulators : public testing::TestWithParam<std::tuple<size_t, emu_terminal>> {
 protected:
  static std::vector<emu_run> runs;
  static std::vector<std::vector<emu_picture>> shown[EMU_TERMINALS];
  static emu_xterm xterm;
  static std::string outcomes;

  static void SetUpTestSuite() {
    const std::vector<emu_case>& cases = emu_cases();
    for (const emu_case& c : cases) runs.push_back(emu_drive(c));
    std::vector<bool> replay[EMU_TERMINALS];
    for (int t = 0; t < EMU_TERMINALS; ++t) {
      shown[t].assign(cases.size(), {});
      for (const emu_case& c : cases) {
        const emu_known* k = emu_find_known(c.name, static_cast<emu_terminal>(t));
        replay[t].push_back(!k || !k->crashes);
      }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
      if (replay[EMU_LIBVTERM][i]) shown[EMU_LIBVTERM][i] = emu_libvterm(cases[i], runs[i]);
    }
    xterm = emu_find_xterm();
    if (!xterm.modules.empty()) {
      shown[EMU_XTERM] = emu_xterm_replay(xterm, "default", cases, runs, replay[EMU_XTERM]);
      shown[EMU_XTERM_UNICODE11] =
          emu_xterm_replay(xterm, "unicode11", cases, runs, replay[EMU_XTERM_UNICODE11]);
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (!replay[EMU_TMUX][i]) continue;
      threads.emplace_back([&cases, i] {
        shown[EMU_TMUX][i] = emu_tmux_replay(cases[i], runs[i], static_cast<int>(i));
      });
    }
    for (std::thread& th : threads) th.join();
  }

  static void TearDownTestSuite() {
    std::printf("what each terminal showed:\n%s", outcomes.c_str());
    runs.clear();
    for (auto& s : shown) s.clear();
  }

  // The first frame whose picture differs, and how; or the number of frames when none does.
  static size_t first_difference(size_t i, emu_terminal t, std::string* why) {
    const std::vector<emu_picture>& got = shown[t][i];
    size_t f = 0;
    while (f < runs[i].want.size() && f < got.size() && emu_agrees(runs[i].want[f], got[f], why)) {
      ++f;
    }
    if (f < runs[i].want.size() && f >= got.size()) *why = "no picture of this frame";
    return f;
  }
};

std::vector<emu_run> Emulators::runs;
std::vector<std::vector<emu_picture>> Emulators::shown[EMU_TERMINALS];
emu_xterm Emulators::xterm;
std::string Emulators::outcomes;

TEST_P(Emulators, ScreenEqualsTheLayout) {
  const auto [i, t] = GetParam();
  const emu_case& c = emu_cases()[i];
  const emu_known* known = emu_find_known(c.name, t);
  std::string line = std::string(c.name) + " on " + emu_terminal_names[t] + ": ";
  if ((t == EMU_XTERM || t == EMU_XTERM_UNICODE11) && xterm.modules.empty()) {
    outcomes += line + "not run\n";
    GTEST_SKIP() << xterm.why_not;
  }
  if (known && known->crashes) {
    outcomes += line + "not run (known)\n";
    GTEST_SKIP() << known->why;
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
                    << (f < shown[t][i].size() ? "\nshown\n" + emu_dump(shown[t][i][f]) : "");
}

std::string emu_test_name(const testing::TestParamInfo<std::tuple<size_t, emu_terminal>>& info) {
  std::string name = std::string(emu_cases()[std::get<0>(info.param)].name) + "_on_" +
                     emu_terminal_names[std::get<1>(info.param)];
  return emulator_test_name(name);
}

INSTANTIATE_TEST_SUITE_P(Cases, Emulators,
                         testing::Combine(testing::Range<size_t>(0, emu_cases().size()),
                                          testing::Values(EMU_LIBVTERM, EMU_XTERM,
                                                          EMU_XTERM_UNICODE11, EMU_TMUX)),
                         emu_test_name);

}  // namespace
