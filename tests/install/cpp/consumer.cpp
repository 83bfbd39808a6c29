// Built against an installed vorododur with find_package: echoes each line it reads.
#include <iostream>
#include <ombrel/vorododur.hpp>
#include <optional>

int main() {
  std::optional<ombrel::editor> editor = ombrel::editor::create();
  if (!editor) return 1;
  for (;;) {
    auto [line, why] = editor->read_line("c++> ");
    if (!line) return why == ombrel::status::eof ? 0 : 1;
    std::cout << "c++:" << *line << "\n";
  }
}
