// Command names, completion and parsing for the demo shell.
#include "commands.h"

#include <algorithm>

namespace demo {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep
// references into it.
const std::vector<command_info>& commands() {
  static const std::vector<command_info> table = {
      {"help", "", "list the commands and keys"},
      {"echo", "[text]", "the accepted line with its byte count (try Ctrl-J)"},
      {"ticker", "[seconds|off]", "print the time above the prompt while you type"},
      {"history", "", "the history file and what it holds"},
      {"exit", "", "leave (so do quit and Ctrl-D on an empty line)"},
      {"quit", "", "leave"},
  };
  return table;
}

// Typing "he" matches only help and inserts "lp "; typing "e" matches echo and exit, which share
// no more than "e", so nothing is inserted and both names are returned.
completion complete(std::string_view before_cursor) {
  completion out;
  size_t start = 0;
  while (start < before_cursor.size() && blank(before_cursor[start])) ++start;
  // Empty or all-blank input leaves an empty prefix, which matches every command.
  std::string_view prefix = before_cursor.substr(start);
  // Only the command word completes; past it there is nothing to offer.
  if (std::any_of(prefix.begin(), prefix.end(), blank)) return out;
  for (const command_info& c : commands()) {
    std::string_view name = c.name;
    if (name.substr(0, prefix.size()) == prefix) out.candidates.emplace_back(name);
  }
  if (out.candidates.empty()) return out;
  std::sort(out.candidates.begin(), out.candidates.end());
  std::string common = out.candidates.front();
  for (const std::string& name : out.candidates) {
    size_t n = 0;
    while (n < common.size() && n < name.size() && common[n] == name[n]) ++n;
    common.resize(n);
  }
  // Each candidate starts with the prefix, so the common part is never shorter than it and this
  // substr stays in range.
  out.insert = common.substr(prefix.size());
  if (out.candidates.size() == 1) {
    out.insert += ' ';
    out.candidates.clear();
  }
  return out;
}

// Both results are views into the caller's text and must not outlive it.
parsed parse(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && blank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !blank(line[end])) ++end;
  parsed p;
  p.word = line.substr(start, end - start);
  // Just one blank is dropped: "echo  a" with two spaces gives the rest " a".
  p.rest = end < line.size() ? line.substr(end + 1) : std::string_view();
  return p;
}

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static constexpr char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control test below.
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A final 0xc2 sees 0 here and is copied unchanged.
    unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\n') {
      out += '\n';
    } else if (c < 0x20 || c == 0x7f) {
      out += '^';
      // Flipping bit 6 turns 0x1b into '[' and 0x7f into '?'.
      out += static_cast<char>(c ^ 0x40);
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      // A C1 control in UTF-8: U+009B acts as CSI on many terminals.
      out += '<';
      out += hex[next >> 4];
      out += hex[next & 0xf];
      out += '>';
      // The second byte is already shown as hex digits, so it is skipped.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace demo
