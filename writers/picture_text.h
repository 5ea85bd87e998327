// SPDX-License-Identifier: MIT
// What the two pictures (the memory map, the listing page) share of their
// text: characters escaped for XML and HTML, sizes in words.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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
  std::string s = std::to_string(whole);
  if (tenths != 0 && whole < 100) {
    s += '.';
    s += static_cast<char>('0' + tenths);
  }
  s += ' ';
  s += units[u];
  return s;
}

}  // namespace morvel
