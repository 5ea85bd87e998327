// SPDX-License-Identifier: MIT
// Builds S-record lines with correct counts and checksums, for fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvel::testing {

// A data (type 1, 2, 3) or entry (7, 8, 9) record line, without line end.
inline std::string srec(int type, uint32_t address, const std::vector<uint8_t>& data = {}) {
  static const char hex[] = "0123456789ABCDEF";
  int nadr = (type == 1 || type == 9) ? 2 : (type == 2 || type == 8) ? 3 : 4;
  unsigned count = static_cast<unsigned>(nadr + data.size() + 1);
  std::string s = "S";
  s += static_cast<char>('0' + type);
  unsigned sum = count;
  auto put = [&](unsigned b) {
    s += hex[(b >> 4) & 0xf];
    s += hex[b & 0xf];
  };
  put(count);
  for (int i = nadr - 1; i >= 0; --i) {
    unsigned b = (address >> (8 * i)) & 0xff;
    put(b);
    sum += b;
  }
  for (uint8_t b : data) {
    put(b);
    sum += b;
  }
  put(~sum & 0xff);
  return s;
}

// An S4 symbol record with one entry per (value, name), without line end.
inline std::string s4(const std::vector<std::pair<uint32_t, std::string>>& entries) {
  static const char hex[] = "0123456789ABCDEF";
  std::string body;
  unsigned count = 2;
  for (const auto& [value, name] : entries) {
    for (int i = 7; i >= 0; --i) body += hex[(value >> (4 * i)) & 0xf];
    body += name;
    body += ',';
    count += 8 + static_cast<unsigned>(name.size());
  }
  std::string s = "S4";
  s += hex[(count >> 4) & 0xf];
  s += hex[count & 0xf];
  return s + body + "00";
}

}  // namespace morvel::testing
