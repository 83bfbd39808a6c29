// The end-to-end scenarios: what is sent, what the host must return, and what a figure is per.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run.h"

namespace e2e {

struct sizes {
  size_t words = 2000;       // characters of words typed one key at a time
  size_t long_word = 2000;   // letters of one word typed one key at a time
  size_t mixed = 1000;       // code points of CJK, accented letters and emoji, one key each
  size_t paste = 4000;       // characters of a bracketed paste
  size_t big_paste = 65536;  // characters of a bracketed paste with max_line_len raised to match
  size_t flood = 1048576;    // characters sent in one burst without paste markers, likewise
  size_t left_typed = 1500;  // typed, then Left pressed left_moves times, then left_inserted typed
  size_t left_moves = 300;
  size_t left_inserted = 200;
  size_t history = 1000;      // entries loaded, then Up pressed as many times
  size_t long_line = 100000;  // a line this long at the end, the last line_typed of it typed
  size_t line_typed = 1000;   // typed on an empty line too, to compare with
  double idle_seconds = 2.0;
  size_t search_keys = 10;  // keys typed into a reverse search that has already failed
};

struct scenario {
  std::string name;
  std::string what;            // one line for the report
  std::string unit;            // what the figures are per: "key", "char" or "s"
  double units = 0;            // how many of them the plan holds
  std::vector<step> plan;      // without the final Enter
  std::vector<step> baseline;  // subtracted run: only Enter unless the scenario says otherwise
  std::string expected;        // the line every host must return
  std::string base_expected;   // the line the baseline run returns
  std::vector<std::string> host_args;       // after the result file: --history, --max-line-len
  std::vector<std::string> base_host_args;  // for the baseline run, when own_base_args is set
  bool own_base_args = false;
  bool paste = false;        // bracketed paste markers are part of the input
  bool tenths = false;       // a typed scenario whose first and last tenth are compared
  std::string history_text;  // contents of the history file, when there is one
  std::string compare_with;  // a scenario whose per-key figure this one is set against
};

// Every scenario at the given sizes, in report order.
std::vector<scenario> make_scenarios(const sizes& sz);

// The same typed scenario cut after its first `keys` keys, for the per-tenth instruction counts.
scenario cut_scenario(const scenario& s, size_t keys);

// Digits grouped by thousands: "-1234567" gives "-1,234,567".
std::string group_thousands(const std::string& digits);

}  // namespace e2e
