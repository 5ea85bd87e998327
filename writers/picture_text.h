// SPDX-License-Identifier: MIT
// What the two pictures (the memory map, the listing page) share of their
// text: characters escaped for XML and HTML, sizes in words.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/symtab.h"
#include "text/format.h"
#include "text/output.h"

namespace morvel {

// `s` as the text of an element or attribute: &, <, > and " as entities,
// every other byte as it is.
inline void escape(Output& out, std::string_view s) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* entity;
    switch (s[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    out.write(s.data() + from, i - from);
    out.write(entity, std::strlen(entity));
    from = i + 1;
  }
  out.write(s.data() + from, s.size() - from);
}

// A size in bytes for people: "512 B", "4 KiB", "1.5 MiB", "4 GiB".
inline std::string size_text(uint64_t n) {
  static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int u = 0;
  uint64_t whole = n, tenths = 0;
  while (u < 3 && n >= (uint64_t{1024} << (10 * u))) ++u;
  if (u > 0) {
    const uint64_t unit = uint64_t{1} << (10 * u);
    whole = n / unit;
    tenths = (n % unit) * 10 / unit;
  }
  char digits[24];
  std::string s(digits, static_cast<std::size_t>(text::dec(digits, static_cast<int64_t>(whole)) - digits));
  if (tenths != 0 && whole < 100) {
    s += '.';
    s += static_cast<char>('0' + tenths);
  }
  s += ' ';
  s += units[u];
  return s;
}

// A symbol of a table as the pictures hold it (a type of the library's
// own, so that sorting it makes no code of the public interface's types).
struct PictureSymbol {
  uint32_t value;
  std::string_view name;
  bool mips16() const { return (value & 1) != 0; }
  uint32_t address() const { return value & ~uint32_t{1}; }
};

// The symbols of `table` (none for null) in value order, definition order
// among equal values.
inline std::vector<PictureSymbol> symbols_by_value(const SymbolTable* table) {
  std::vector<PictureSymbol> out;
  if (table == nullptr) return out;
  out.reserve(table->size());
  for (std::size_t i = 0; i < table->size(); ++i) {
    const SymbolTable::Symbol s = table->symbol(i);
    out.push_back(PictureSymbol{s.value, s.name});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const PictureSymbol& a, const PictureSymbol& b) { return a.value < b.value; });
  return out;
}

}  // namespace morvel
