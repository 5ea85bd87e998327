// SPDX-License-Identifier: MIT
// A plain model of the S-record format, independent of the decoder, for the
// fuzz targets to compare against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace srecmodel {

inline bool hexdigits(std::string_view t, std::size_t pos, int n, uint32_t& v) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) {
    if (pos + static_cast<std::size_t>(i) >= t.size()) return false;
    char c = t[pos + static_cast<std::size_t>(i)];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    r = r * 16 + d;
  }
  v = r;
  return true;
}

inline int model_datarec(std::string_view line, uint32_t& address, std::string& data) {
  data.clear();
  uint32_t count;
  if (!hexdigits(line, 2, 2, count)) return -1;
  uint32_t sum = count;
  if (line.size() != 4 + 2 * std::size_t{count}) return -2;
  int nab = line[1] == '1' ? 2 : line[1] == '2' ? 3 : line[1] == '3' ? 4 : 0;
  if (nab == 0) return -3;
  std::size_t pos = 4;
  uint32_t a = 0;
  for (int i = 0; i < nab; ++i, pos += 2) {
    uint32_t b;
    if (!hexdigits(line, pos, 2, b)) return -1;
    a = a * 256 + b;
    sum += b;
  }
  address = a;
  int n = static_cast<int>(count) - 1 - nab;
  std::string bytes;
  for (int i = 0; i < n; ++i, pos += 2) {
    uint32_t b;
    if (!hexdigits(line, pos, 2, b)) return -1;
    bytes.push_back(static_cast<char>(b));
    sum += b;
  }
  uint32_t ck;
  if (!hexdigits(line, pos, 2, ck)) return -1;
  if (ck != (~sum & 0xFF)) return -4;
  data = bytes;
  return 0;
}

// 1 and the address for a well-formed entry record (count, length, digits and
// checksum all right); 0 when the count, the length or a digit is wrong; -1
// when only the checksum is wrong.
inline int model_entrec(std::string_view line, uint32_t& address) {
  uint32_t count;
  if (!hexdigits(line, 2, 2, count)) return 0;
  if (line.size() != 4 + 2 * std::size_t{count}) return 0;
  int nab = line[1] == '7' ? 4 : line[1] == '8' ? 3 : 2;
  uint32_t a;
  if (!hexdigits(line, 4, 2 * nab, a)) return 0;
  if (count != static_cast<uint32_t>(nab) + 1) return -1;  // extra bytes: outcome open
  uint32_t sum = count;
  for (int i = 0; i < nab; ++i) sum += (a >> (8 * i)) & 0xFF;
  uint32_t ck;
  if (!hexdigits(line, 4 + 2 * static_cast<std::size_t>(nab), 2, ck)) return 0;
  address = a;
  return ck == (~sum & 0xFF) ? 1 : -1;
}

// Decodes a symbol record: 0 or 1 (count), 2 (value or ","), 4 (closing
// field); `out` receives the entries read before any failure.
inline int model_symrec(std::string_view line, std::vector<std::pair<uint32_t, std::string>>& out) {
  uint32_t c;
  if (!hexdigits(line, 2, 2, c)) return 1;
  long count = c;
  std::size_t pos = 4;
  while (count > 2) {
    uint32_t value;
    if (!hexdigits(line, pos, 8, value)) return 2;
    count -= 8;
    std::size_t comma = line.find(',', pos + 8);
    if (comma == std::string_view::npos) return 2;
    std::string_view name = line.substr(pos + 8, comma - (pos + 8));
    count -= static_cast<long>(name.size());
    out.emplace_back(value, std::string(name));
    pos = comma + 1;
  }
  uint32_t closing;
  if (!hexdigits(line, pos, 2, closing)) return 4;
  return 0;
}

// What one file holds: its data records with bytes, and its symbol entries,
// each in file order.
struct File {
  struct Record {
    uint32_t address;
    std::string bytes;
  };
  std::vector<Record> records;
  std::vector<std::pair<uint32_t, std::string>> symbols;
};

// Reads a file the way the tool does: lines split at line feeds, one
// trailing carriage return removed.
inline File model_file(std::string_view text) {
  File f;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2 || line[0] != 'S') continue;
    if (line[1] >= '1' && line[1] <= '3') {
      uint32_t address;
      std::string bytes;
      if (model_datarec(line, address, bytes) == 0 && !bytes.empty())
        f.records.push_back({address, std::move(bytes)});
    } else if (line[1] == '4') {
      model_symrec(line, f.symbols);
    }
  }
  return f;
}

// Diagnostics of one file: "err %ld" for every data record that fails,
// "Entry point %08lx" for every good entry record unless `entries_silent`.
// False when an entry record has extra bytes or only a bad checksum, whose
// message is the tool's choice.
inline bool model_diagnostics(std::string_view text, bool entries_silent, std::string& out) {
  static constexpr char digits[] = "0123456789abcdef";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2 || line[0] != 'S') continue;
    if (line[1] >= '1' && line[1] <= '3') {
      uint32_t address;
      std::string bytes;
      int rc = model_datarec(line, address, bytes);
      if (rc != 0) out += "err " + std::to_string(rc) + "\n";
    } else if (line[1] >= '7' && line[1] <= '9') {
      uint32_t address = 0;
      int m = model_entrec(line, address);
      if (m < 0) return false;
      if (m == 1 && !entries_silent) {
        out += "Entry point ";
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(address >> shift) & 15]);
        out += "\n";
      }
    }
  }
  return true;
}

}  // namespace srecmodel
