// The width classes as the Unicode data gives them, read from the extracts beside this file:
// width-data.txt (East_Asian_Width W or F, Emoji_Presentation, the invisible format characters)
// and combining-ranges.txt (the combining marks). Both start at U+0300.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct width_data {
  using ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  ranges east_asian_wide;  // W or F
  ranges emoji_presentation;
  ranges invisible_format;  // Cf and Default_Ignorable_Code_Point
  ranges combining;

  bool wide(uint32_t cp) const { return cp < classes.size() && (classes[cp] & WIDE); }
  bool zero_width(uint32_t cp) const { return cp < classes.size() && (classes[cp] & ZERO); }
  bool invisible(uint32_t cp) const { return cp < classes.size() && (classes[cp] & INVISIBLE); }

  static const width_data& get() {
    static const width_data data = load();
    return data;
  }

 private:
  // One byte a code point, so that the lookups stay cheap in a sanitized build.
  static constexpr uint8_t WIDE = 1, ZERO = 2, INVISIBLE = 4;
  std::vector<uint8_t> classes;

  void mark(const ranges& r, uint8_t bits) {
    for (const auto& [first, last] : r) {
      for (uint32_t cp = first; cp <= last && cp < classes.size(); ++cp) classes[cp] |= bits;
    }
  }

  static std::string beside(const char* name) {
    std::string path = __FILE__;
    return path.substr(0, path.find_last_of('/') + 1) + name;
  }

  // Ranges one a line as XXXX..YYYY; a line starting with '[' names the section that follows.
  static void read(const std::string& path, ranges* fallback,
                   const std::vector<std::pair<const char*, ranges*>>& sections) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
      ADD_FAILURE() << "cannot open " << path;
      return;
    }
    ranges* into = fallback;
    std::pair<size_t, size_t> declared{0, 0};  // ranges and code points a section says it holds
    char line[256];
    while (fgets(line, sizeof line, f)) {
      if (line[0] == '#') continue;
      if (line[0] == '[') {
        finish(path, into, declared);
        into = nullptr;
        for (const auto& [title, r] : sections) {
          size_t k = strlen(title);
          if (strncmp(line + 1, title, k) == 0 &&
              sscanf(line + 1 + k, " %zu ranges, %zu code points", &declared.first,
                     &declared.second) == 2) {
            into = r;
          }
        }
        if (!into) ADD_FAILURE() << "unknown section " << line;
        continue;
      }
      unsigned first, last;
      if (sscanf(line, "%x..%x", &first, &last) != 2 || !into || first > last ||
          (!into->empty() && first <= into->back().second)) {
        ADD_FAILURE() << path << ": " << line;
        continue;
      }
      into->emplace_back(first, last);
    }
    fclose(f);
    finish(path, into, declared);
  }

  // A section holds as many ranges and code points as its heading says: the file is whole.
  static void finish(const std::string& path, const ranges* r, std::pair<size_t, size_t> declared) {
    if (!r || declared.first == 0) return;
    size_t points = 0;
    for (const auto& [first, last] : *r) points += last - first + 1;
    EXPECT_EQ(r->size(), declared.first) << path;
    EXPECT_EQ(points, declared.second) << path;
  }

  static width_data load() {
    width_data d;
    read(beside("width-data.txt"), nullptr,
         {{"East_Asian_Width W or F]", &d.east_asian_wide},
          {"Emoji_Presentation]", &d.emoji_presentation},
          {"General_Category Cf and Default_Ignorable_Code_Point]", &d.invisible_format}});
    read(beside("combining-ranges.txt"), &d.combining, {});
    d.classes.assign(0x110000, 0);
    d.mark(d.east_asian_wide, WIDE);
    d.mark(d.emoji_presentation, WIDE);
    d.mark(d.combining, ZERO);
    d.mark(d.invisible_format, ZERO | INVISIBLE);
    return d;
  }
};
