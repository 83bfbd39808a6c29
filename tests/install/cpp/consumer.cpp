// Built against an installed vorododur with find_package: echoes each line it reads.
#include <iostream>
#include <ombrel/vorododur.hpp>

int main() {
  ombrel::editor editor;
  if (!editor.valid()) return 1;
  while (auto line = editor.read("c++> ")) std::cout << "c++:" << *line << "\n";
  return editor.last_status() == ombrel::status::eof ? 0 : 1;
}
