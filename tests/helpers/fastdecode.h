// SPDX-License-Identifier: MIT
// Reader of the fast download format, for the tests only: it turns a stream
// back into its records and the image and symbols they carry, and reports
// every way the stream departs from the format (line length, split units,
// unknown records, wrong "/C" checksums, padding of symbol records, ...).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvel::test {

struct FastEvent {
  enum class Kind { mark, address, data, symbol, checksum, end };
  Kind kind;
  uint32_t address = 0;        // address, symbol value, end address, first data byte
  std::vector<uint8_t> bytes;  // data: the bytes (consecutive units merged)
  std::string name;            // symbol: its name; mark: "D" or "K"
  bool operator==(const FastEvent&) const = default;
};

struct FastStream {
  std::vector<FastEvent> events;
  std::vector<std::string> errors;  // empty: the stream is well formed
  // The image: runs of consecutive bytes by start address (adjacent runs merged).
  std::map<uint32_t, std::vector<uint8_t>> image;
  std::vector<std::pair<uint32_t, std::string>> symbols;
  std::vector<uint32_t> ends;  // one per block
  int checksums = 0;           // "/C" records that matched
  std::vector<std::size_t> line_lengths;
};

FastStream decode_fast(std::string_view stream);

// Merges `bytes` at `address` into runs as the decoder stores them.
void add_run(std::map<uint32_t, std::vector<uint8_t>>& image, uint32_t address,
             const std::vector<uint8_t>& bytes);

}  // namespace morvel::test
