// SPDX-License-Identifier: MIT
#include "helpers/fastdecode.h"

#include <iterator>
#include <optional>

namespace morvel::test {
namespace {

// Decodes a fast download stream into events, a merged image, symbols and a list of errors.
// decode_fast cuts the stream into lines and hands each to one Reader, whose read_line takes it
// unit by unit and passes bytes through data to add_run. The checksum, the latest address and the
// block flags carry over from line to line. Errors are collected, not thrown; one that returns
// from read_line drops only the rest of that line, so decoding goes on with the next.
int digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == ',') return 62;
  if (c == '.') return 63;
  return -1;
}

struct Reader {
  FastStream r;
  uint32_t sum = 0;
  std::optional<uint32_t> last_address;  // value of the latest "/A" record
  bool after_address = false;            // the previous unit was "/A"
  std::optional<uint32_t> data_address;  // where the next data byte goes
  bool block_open = false;
  bool block_checked = false;  // the block had a "/K" mark
  bool block_has_c = false;
  int line = 0;

  void error(const std::string& what) { r.errors.push_back("line " + std::to_string(line) + ": " + what); }

  // Value of n alphabet characters, high digits first; -1 if one is not in the alphabet.
  static int64_t value(std::string_view s) {
    int64_t v = 0;
    for (char c : s) {
      const int d = digit(c);
      if (d < 0) return -1;
      // Each character adds six bits: "BA" is 1 * 64 + 0 = 64. Four characters make a 24-bit
      // group, two a 12-bit argument.
      v = v * 64 + d;
    }
    return v;
  }

  void data(const std::vector<uint8_t>& bytes) {
    if (!data_address) {
      error("data before any address record");
      return;
    }
    // Bytes join the latest event only if that is a data event, which keeps the address of its
    // first byte. After a checksum, for instance, a new event starts, though the image still
    // merges the bytes.
    if (!r.events.empty() && r.events.back().kind == FastEvent::Kind::data) {
      auto& b = r.events.back().bytes;
      b.insert(b.end(), bytes.begin(), bytes.end());
    } else {
      r.events.push_back({FastEvent::Kind::data, *data_address, bytes, {}});
    }
    add_run(r.image, *data_address, bytes);
    *data_address += static_cast<uint32_t>(bytes.size());
  }

  void open_block() { block_open = true; }

  // The units of one line.
  void read_line(std::string_view s, bool last_line) {
    std::size_t i = 0;
    while (i < s.size()) {
      const std::string_view rest = s.substr(i);
      if (rest[0] != '/') {
        if (rest.size() < 4) return error("data group split by a line end");
        const int64_t v = value(rest.substr(0, 4));
        if (v < 0) return error("character outside the alphabet: " + std::string(rest.substr(0, 4)));
        // A group counts as two 12-bit fields: 0x123456 adds 0x123 + 0x456 = 0x579.
        sum += static_cast<uint32_t>(v >> 12) + static_cast<uint32_t>(v & 0xfff);
        // The group after "/A" is no data but the low 24 bits of the address: "/A" with 0x80 and
        // then the group 0x001000 give 0x80001000.
        if (after_address) {
          after_address = false;
          if (!last_address) return error("group after address record lost");
          *last_address |= static_cast<uint32_t>(v);
          r.events.push_back({FastEvent::Kind::address, *last_address, {}, {}});
          data_address = *last_address;
        } else {
          open_block();
          data({static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
        i += 4;
        continue;
      }
      if (after_address) return error("address record without its group on the same line");
      if (rest.size() < 2) return error("record split by a line end");
      const char letter = rest[1];
      if (letter == 'S') {
        const std::size_t comma = rest.find(',', 2);
        if (comma == std::string_view::npos) return error("symbol record without ','");
        // The unit is padded to a multiple of four: in "/Smain," the comma is at index 6, so len
        // goes from 7 to 8 and one "X" must follow.
        std::size_t len = comma + 1;
        while (len % 4 != 0) ++len;
        if (len > rest.size()) return error("symbol record split by a line end");
        for (std::size_t k = comma + 1; k < len; ++k)
          if (rest[k] != 'X') return error("symbol padding is not 'X'");
        if (!last_address || r.events.empty() || r.events.back().kind != FastEvent::Kind::address)
          return error("symbol record not after an address record");
        const std::string name(rest.substr(2, comma - 2));
        // The symbol takes the place of the address event that carried its value, so the pair
        // shows up as one event.
        r.events.back() = {FastEvent::Kind::symbol, *last_address, {}, name};
        r.symbols.emplace_back(*last_address, name);
        // An address used up by a symbol does not place data; the next data needs an address
        // record of its own.
        data_address.reset();
        i += len;
        continue;
      }
      if (rest.size() < 4) return error("record split by a line end");
      const int64_t arg = value(rest.substr(2, 2));
      if (arg < 0) return error("record argument outside the alphabet");
      const auto a = static_cast<uint32_t>(arg);
      i += 4;
      switch (letter) {
        case 'A':
          open_block();
          sum += a;
          if (a > 0xff) error("address record with more than 8 bits");
          // Only the top byte is known here. The event and data_address wait for the group that
          // brings the other 24 bits.
          last_address = a << 24;
          after_address = true;
          if (i >= s.size()) return error("address record without its group on the same line");
          break;
        case 'Z':
          open_block();
          sum += a;
          if (a == 0) error("zero run of no groups");
          // The argument counts groups of three bytes, so 4 stands for 12 zero bytes.
          data(std::vector<uint8_t>(3 * std::size_t{a}, 0));
          break;
        case 'B':
          open_block();
          sum += a;
          if (a > 0xff) error("byte record with more than 8 bits");
          data({static_cast<uint8_t>(a)});
          break;
        case 'C':
          open_block();
          // The sum is compared modulo 4096: fields that add up to 0x1234 need the argument 0x234.
          // The argument of "/C" itself is not added, and the sum restarts at zero whether or not
          // it matched.
          if (a != (sum & 0xfff))
            error("checksum " + std::to_string(a) + " where the fields sum to " + std::to_string(sum & 0xfff));
          else
            ++r.checksums;
          sum = 0;
          block_has_c = true;
          r.events.push_back({FastEvent::Kind::checksum, a, {}, {}});
          break;
        case 'D':
        case 'K':
          // Marks stand between blocks. "/K" is only remembered here, as its "/C" can't be looked
          // for until the block ends.
          if (block_open) error(std::string("mark /") + letter + " inside a block");
          if (a != 0) error("mark with an argument");
          if (letter == 'K') block_checked = true;
          r.events.push_back({FastEvent::Kind::mark, 0, {}, std::string(1, letter)});
          break;
        case 'E':
          sum += a;
          if (a != 0) error("end record with an argument");
          // Like a symbol, the end record replaces the address event just before it. An address
          // already taken by a symbol or followed by data does not serve.
          if (!last_address || r.events.empty() || r.events.back().kind != FastEvent::Kind::address)
            error("end record not after an address record");
          else
            r.events.back() = {FastEvent::Kind::end, *last_address, {}, {}};
          if (last_address) r.ends.push_back(*last_address);
          // Both flags must agree: a "/K" mark calls for a "/C" record in the block, and a "/C"
          // needs the mark.
          if (block_checked != block_has_c)
            error(block_checked ? "block marked /K without a /C record" : "/C record in a block without /K");
          if (i != s.size()) error("end record not last on its line");
          if (last_line) error("end record without a line feed");
          block_open = false;
          block_checked = false;
          block_has_c = false;
          data_address.reset();
          break;
        default:
          return error(std::string("unknown record /") + letter);
      }
    }
  }
};

}  // namespace

// Keeps runs that touch as one entry under the lowest start address. With 4 bytes at 0x100, new
// bytes at 0x104 extend that run; if another starts where the new bytes end, it is taken in as
// well and its entry erased.
void add_run(std::map<uint32_t, std::vector<uint8_t>>& image, uint32_t address,
             const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  auto next = image.upper_bound(address);
  if (next != image.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second.size() == address) {
      prev->second.insert(prev->second.end(), bytes.begin(), bytes.end());
      next = image.upper_bound(address);
      // Absorb a run that now follows on directly.
      if (next != image.end() && prev->first + prev->second.size() == next->first) {
        prev->second.insert(prev->second.end(), next->second.begin(), next->second.end());
        image.erase(next);
      }
      return;
    }
  }
  // No run ends at this address, so the bytes get their own entry, which may still take in the run
  // right after it.
  auto& run = image[address];
  run.insert(run.end(), bytes.begin(), bytes.end());
  next = image.upper_bound(address);
  if (next != image.end() && address + run.size() == next->first) {
    run.insert(run.end(), next->second.begin(), next->second.end());
    image.erase(next);
  }
}

// Whether the line is one "/S" unit: the name up to the first ",", padded
// to a multiple of four characters.
bool lone_symbol_unit(std::string_view line) {
  if (line.substr(0, 2) != "/S") return false;
  const std::size_t comma = line.find(',');
  // Rounds the length up to a multiple of four: a comma at index 8 makes 9 characters, and (8 + 1
  // + 3) / 4 * 4 = 12. Anything after the padding makes the line longer and fails the test.
  return comma != std::string_view::npos && (comma + 1 + 3) / 4 * 4 == line.size();
}

FastStream decode_fast(std::string_view stream) {
  Reader rd;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    ++rd.line;
    const std::size_t nl = stream.find('\n', pos);
    // A line feed at the very end starts no further line, so last is true only for text that lacks
    // its line feed.
    const bool last = nl == std::string_view::npos;
    const std::string_view line = stream.substr(pos, last ? std::string_view::npos : nl - pos);
    rd.r.line_lengths.push_back(line.size());
    // A unit is never split, so a symbol whose unit is longer than a line
    // stands alone on a line of its own; any other line is at most 499.
    if (line.size() > 499 && !lone_symbol_unit(line))
      rd.error("line of " + std::to_string(line.size()) + " characters");
    if (line.size() % 4 != 0) rd.error("line length not a multiple of four");
    rd.read_line(line, last);
    if (rd.after_address) {
      rd.error("address record without its group on the same line");
      // Cleared so that the first group of the next line isn't taken for the rest of this address.
      rd.after_address = false;
    }
    pos = last ? stream.size() : nl + 1;
  }
  // Only an end record closes a block, so a stream cut short shows up here.
  if (rd.block_open) rd.error("stream ends inside a block");
  return std::move(rd.r);
}

}  // namespace morvel::test
