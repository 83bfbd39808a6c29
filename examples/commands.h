// The demo's commands and the pieces of its shell that need no terminal: completion of command
// names and the visible form of control bytes.
#ifndef VORODODUR_DEMO_COMMANDS_H
#define VORODODUR_DEMO_COMMANDS_H

#include <string>
#include <string_view>
#include <vector>

namespace demo {

struct command_info {
  const char* name;
  const char* args;
  const char* about;
};

// Every command, in the order help lists them.
const std::vector<command_info>& commands();

// What Tab does with the text before the cursor: the bytes to insert there, and the names that
// are still possible when more than one is.
struct completion {
  std::string insert;
  std::vector<std::string> candidates;
};
completion complete(std::string_view before_cursor);

// The first word of a line and the text after the blank that ends it.
struct parsed {
  std::string_view word;
  std::string_view rest;
};
parsed parse(std::string_view line);

// Control bytes in caret notation (^[, ^?) and C1 controls as <9B>, line feeds kept, so echoed
// text cannot move the cursor or start an escape sequence.
std::string visible(std::string_view text);

}  // namespace demo

#endif  // VORODODUR_DEMO_COMMANDS_H
