#include "scenarios.h"

#include <cstdint>
#include <cstdio>

namespace e2e {
namespace {

// A fixed generator, so every host and every run sees the same text.
struct lcg {
  uint64_t s;
  explicit lcg(uint64_t seed) : s(seed) {}
  // Returns a value from 0 to bound - 1; bound must not be zero, since it is a divisor.
  uint32_t next(uint32_t bound) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the result is taken from the
    // top 31 bits. The multiplication above wraps modulo 2^64, which is well defined for unsigned
    // types.
    return static_cast<uint32_t>((s >> 33) % bound);
  }
};

const char* const vocabulary[] = {
    "the",    "line",  "editor",   "must",   "feel",    "light",  "on",     "a",
    "slow",   "link",  "every",    "key",    "costs",   "little", "paste",  "lands",
    "at",     "once",  "terminal", "prompt", "history", "buffer", "cursor", "row",
    "column", "width", "wrap",     "word",   "cluster", "frame",  "redraw", "bytes",
    "sent",   "over",  "ssh",      "typed",  "quickly", "into",   "shell",  "command"};

// Words separated by single spaces, exactly n bytes, ending in a letter.
std::string words_text(size_t n, uint64_t seed) {
  lcg rng(seed);
  std::string s;
  // Whole words are added until the text is long enough, then the surplus is cut off.
  while (s.size() < n) {
    if (!s.empty()) s += ' ';
    s += vocabulary[rng.next(sizeof vocabulary / sizeof vocabulary[0])];
  }
  s.resize(n);
  // The cut can fall just after a separator: "the line" cut to 4 bytes is "the ", which becomes
  // "thex". The length stays n.
  if (!s.empty() && s.back() == ' ') s.back() = 'x';
  return s;
}

// Cycles through a to z without a space, so n = 28 ends in "ab" and a wrapping editor finds no
// word boundary.
std::string long_word_text(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// One key per code point: CJK, precomposed and decomposed accented letters, emoji (some with a
// variation selector or a skin-tone modifier, each sent as a key of its own), ASCII and spaces.
std::vector<std::string> mixed_keys(size_t n) {
  static const char* const cjk[] = {"漢", "字", "仮", "名", "交", "文", "編", "集",
                                    "行", "端", "末", "한", "글", "中", "文", "字"};
  static const char* const composed[] = {"é", "à", "ü", "ñ", "ç", "ø", "å", "ß", "ő", "ž"};
  static const char* const bases[] = {"e", "a", "o", "u", "n", "c"};
  static const char* const marks[] = {"\xcc\x81", "\xcc\x80", "\xcc\x88", "\xcc\x83"};
  static const char* const emoji[] = {"😀", "🎉", "🚀", "👍", "🌍", "✨", "🐍", "📦"};
  lcg rng(7);
  std::vector<std::string> keys;
  // Some cases add two keys, so they check the size again before the second; the result has
  // exactly n keys, though the last may be a base without its mark.
  while (keys.size() < n) {
    switch (rng.next(8)) {
    case 0:
      keys.push_back(" ");
      break;
    case 1:
      keys.push_back(std::string(1, static_cast<char>('a' + rng.next(26))));
      break;
    case 2:
    case 3:
      // The bounds passed to next are the array lengths written out, so a change to one of these
      // tables needs its bound changed too.
      keys.push_back(cjk[rng.next(16)]);
      break;
    case 4:
      keys.push_back(composed[rng.next(10)]);
      break;
    case 5:
      keys.push_back(bases[rng.next(6)]);
      if (keys.size() < n) keys.push_back(marks[rng.next(4)]);
      break;
    case 6:
      keys.push_back(emoji[rng.next(8)]);
      if (rng.next(4) == 0 && keys.size() < n) keys.push_back("\xef\xb8\x8f");  // VS16
      break;
    default:
      keys.push_back("👍");
      if (keys.size() < n) keys.push_back("\xf0\x9f\x8f\xbd");  // skin tone
      break;
    }
  }
  // Only the first key is replaced, so the count holds; the caller builds its expected line from
  // the keys after this.
  if (!keys.empty() && keys.front() == " ") keys.front() = "x";
  return keys;
}

// One step per byte, so text must be ASCII: a multi-byte character would be split over several
// steps.
std::vector<step> typed(const std::string& text) {
  std::vector<step> plan;
  plan.reserve(text.size());
  for (char c : text) plan.push_back({step_kind::key, std::string(1, c)});
  return plan;
}

std::string with_commas(size_t n) {
  return group_thousands(std::to_string(n));
}

scenario typed_scenario(std::string name, std::string what, const std::string& text) {
  scenario s;
  s.name = std::move(name);
  s.what = std::move(what);
  s.unit = "key";
  s.plan = typed(text);
  s.units = static_cast<double>(s.plan.size());
  s.expected = text;
  return s;
}

scenario paste_scenario(std::string name, std::string what, const std::string& text) {
  scenario s;
  s.name = std::move(name);
  s.what = std::move(what);
  s.unit = "char";
  s.units = static_cast<double>(text.size());
  // The markers around the text tell the terminal program where a paste starts and ends. They
  // count neither in units nor in expected.
  s.plan.push_back({step_kind::burst, "\x1b[200~" + text + "\x1b[201~"});
  s.expected = text;
  s.paste = true;
  return s;
}

}  // namespace

std::vector<scenario> make_scenarios(const sizes& sz) {
  std::vector<scenario> all;

  scenario words = typed_scenario("words", with_commas(sz.words) + " characters of words, typed",
                                  words_text(sz.words, 1));
  words.tenths = true;
  all.push_back(words);

  scenario word =
      typed_scenario("long-word", with_commas(sz.long_word) + " letters of one word, typed",
                     long_word_text(sz.long_word));
  word.tenths = true;
  all.push_back(word);

  {
    std::vector<std::string> keys = mixed_keys(sz.mixed);
    scenario s;
    s.name = "mixed";
    s.what = with_commas(sz.mixed) + " code points: CJK, composed and decomposed accents, emoji";
    s.unit = "key";
    for (const std::string& k : keys) {
      s.plan.push_back({step_kind::key, k});
      s.expected += k;
    }
    s.units = static_cast<double>(keys.size());
    all.push_back(s);
  }

  all.push_back(paste_scenario("paste", with_commas(sz.paste) + "-character bracketed paste",
                               words_text(sz.paste, 2)));

  {
    scenario s = paste_scenario(
        "big-paste", with_commas(sz.big_paste) + "-character bracketed paste, max_line_len raised",
        words_text(sz.big_paste, 3));
    s.host_args = {"--max-line-len", std::to_string(sz.big_paste)};
    all.push_back(s);
  }

  {
    // What tmux send-keys or xdotool deliver: pasted text with nothing to say it is a paste, so
    // every byte is a key. The text has no control bytes, so every host returns it whole.
    std::string text = words_text(sz.flood, 8);
    scenario s;
    s.name = "flood";
    s.what =
        with_commas(sz.flood) + " characters in one burst, no paste markers, max_line_len raised";
    s.unit = "char";
    s.units = static_cast<double>(text.size());
    s.plan.push_back({step_kind::burst, text});
    s.expected = text;
    s.host_args = {"--max-line-len", std::to_string(sz.flood)};
    all.push_back(s);
  }

  {
    std::string text = words_text(sz.left_typed, 4);
    size_t moves = sz.left_moves < text.size() ? sz.left_moves : text.size();
    std::string inserted = long_word_text(sz.left_inserted);
    scenario s;
    s.name = "middle";
    s.what = with_commas(sz.left_typed) + " typed, " + with_commas(moves) + " Left, " +
             with_commas(sz.left_inserted) + " typed in the middle";
    s.unit = "key";
    s.plan = typed(text);
    for (size_t i = 0; i < moves; ++i) s.plan.push_back({step_kind::key, "\x1b[D"});
    for (const step& k : typed(inserted)) s.plan.push_back(k);
    s.units = static_cast<double>(s.plan.size());
    s.expected = text.substr(0, text.size() - moves) + inserted + text.substr(text.size() - moves);
    all.push_back(s);
  }

  {
    // Typing at the end of a long line costs what it costs on a short one: the same keys typed
    // on an empty line, and after a paste that makes the line long_line characters at the end.
    const size_t typed_n = sz.line_typed < sz.long_line ? sz.line_typed : sz.long_line;
    const std::string tail = words_text(typed_n, 9);
    scenario short_line = typed_scenario(
        "short-line", with_commas(typed_n) + " characters of words typed on an empty line", tail);
    all.push_back(short_line);
    std::string head = words_text(sz.long_line - typed_n, 10);
    if (!head.empty()) head.back() = ' ';  // the typed words begin a word of their own
    scenario s;
    s.name = "long-line";
    s.what = "the same typed after a " + with_commas(head.size()) +
             "-character paste, max_line_len raised";
    s.unit = "key";
    s.baseline.push_back({step_kind::burst, "\x1b[200~" + head + "\x1b[201~"});
    s.plan = s.baseline;
    for (const step& k : typed(tail)) s.plan.push_back(k);
    s.units = static_cast<double>(typed_n);
    s.expected = head + tail;
    s.base_expected = head;
    s.host_args = {"--max-line-len", std::to_string(sz.long_line)};
    s.paste = true;
    s.compare_with = "short-line";
    all.push_back(s);
  }

  {
    scenario s;
    s.name = "history";
    s.what = "Up through " + with_commas(sz.history) + " history entries";
    s.unit = "key";
    lcg rng(5);
    std::string first;
    for (size_t i = 0; i < sz.history; ++i) {
      char head[32];
      std::snprintf(head, sizeof head, "entry %zu:", i);
      // Entries fit one row at 80 columns: on a taller line Up moves between its rows first.
      std::string entry = head + std::string(" ") + words_text(20 + rng.next(40), 100 + i);
      if (i == 0) first = entry;
      s.history_text += entry + "\n";
    }
    for (size_t i = 0; i < sz.history; ++i) s.plan.push_back({step_kind::key, "\x1b[A"});
    s.units = static_cast<double>(sz.history);
    s.expected = first;
    s.host_args = {"--history", "@history"};
    all.push_back(s);
  }

  // Loading a history file of n lines into a history of capacity entries: the editor's own add
  // call for every line, measured against a run that reads the same lines and adds none.
  struct load {
    const char* name;
    size_t lines;
    size_t capacity;
  };
  for (const load& l : {load{"load-10k", 10000, 10000}, load{"load-20k", 20000, 10000},
                        load{"load-40k", 40000, 10000}, load{"load-200k", 200000, 100000}}) {
    scenario s;
    s.name = l.name;
    s.what = with_commas(l.lines) + " history lines added to a history of " +
             with_commas(l.capacity) + " entries";
    s.unit = "load";
    s.units = 1;
    for (size_t i = 0; i < l.lines; ++i)
      s.history_text += "git commit -m 'change number " + std::to_string(i) + "'\n";
    s.host_args = {"--history", "@history", "--history-max", std::to_string(l.capacity)};
    s.base_host_args = s.host_args;
    s.base_host_args.push_back("--history-unused");
    s.own_base_args = true;
    all.push_back(s);
  }

  // Keys typed into a reverse search that no entry matches any more: the baseline has already
  // started the search and typed the character that made it fail, so the figure is what each
  // further key of a failed search costs, at a small and at a huge history.
  struct search {
    const char* name;
    size_t entries;
  };
  for (const search& q : {search{"search-1k", 1000}, search{"search-1m", 1000000}}) {
    scenario s;
    s.name = q.name;
    s.what = with_commas(sz.search_keys) + " keys of a failed reverse search through " +
             with_commas(q.entries) + " entries";
    s.unit = "key";
    // Distinct entries without a z, so that the pattern of z's fails on its first key.
    for (size_t i = 0; i < q.entries; ++i)
      s.history_text += "make -C build/" + std::to_string(i) + " test\n";
    s.baseline = {{step_kind::key, "\x12"}, {step_kind::key, "z"}};
    s.plan = s.baseline;
    for (size_t i = 0; i < sz.search_keys; ++i) s.plan.push_back({step_kind::key, "z"});
    s.units = static_cast<double>(sz.search_keys);
    s.host_args = {"--history", "@history", "--history-max", std::to_string(q.entries)};
    all.push_back(s);
  }

  {
    scenario s;
    s.name = "idle";
    char what[64];
    std::snprintf(what, sizeof what, "idle for %.1f s on an empty line", sz.idle_seconds);
    s.what = what;
    s.unit = "s";
    s.units = sz.idle_seconds;
    s.plan.push_back({step_kind::idle, "", sz.idle_seconds});
    all.push_back(s);
  }

  {
    scenario s;
    s.name = "idle-hook";
    char what[96];
    std::snprintf(what, sizeof what,
                  "idle for %.1f s on an empty line, an idle hook that does nothing",
                  sz.idle_seconds);
    s.what = what;
    s.unit = "s";
    s.units = sz.idle_seconds;
    s.plan.push_back({step_kind::idle, "", sz.idle_seconds});
    s.host_args = {"--idle-hook"};
    all.push_back(s);
  }

  {
    std::string text = words_text(sz.words, 6);
    scenario s;
    s.name = "idle-full";
    char what[96];
    std::snprintf(what, sizeof what, "idle for %.1f s after a %s-character paste", sz.idle_seconds,
                  with_commas(text.size()).c_str());
    s.what = what;
    s.unit = "s";
    s.units = sz.idle_seconds;
    s.baseline.push_back({step_kind::burst, "\x1b[200~" + text + "\x1b[201~"});
    s.plan = s.baseline;
    s.plan.push_back({step_kind::idle, "", sz.idle_seconds});
    s.expected = text;
    s.base_expected = text;
    s.paste = true;
    all.push_back(s);
  }
  return all;
}

// keys must not exceed the plan's length, or resize would pad it with empty key steps. Everything
// but plan, units and expected is kept from the original.
scenario cut_scenario(const scenario& s, size_t keys) {
  scenario c = s;
  c.plan.resize(keys);
  c.units = static_cast<double>(keys);
  c.expected.clear();
  for (const step& k : c.plan) c.expected += k.bytes;
  return c;
}

std::string group_thousands(const std::string& digits) {
  size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
  std::string out = digits.substr(0, sign);
  size_t n = digits.size() - sign;
  for (size_t i = 0; i < n; ++i) {
    // A comma goes in where a multiple of three digits remains. For "-1234567" n is 7, so commas
    // come before i = 1 and i = 4; i > 0 keeps "123" from becoming ",123".
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[sign + i];
  }
  return out;
}

}  // namespace e2e
