#include "writers/listing.h"

#include <cctype>

namespace morvel {

void col2only(std::string& line) {
  auto space = [&](std::size_t i) {
    return i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0;
  };
  std::size_t i = 0;
  while (space(i)) ++i;
  while (i < line.size() && !space(i)) ++i;
  while (space(i)) ++i;
  line.erase(0, i);
  std::size_t end = 0;
  while (end < line.size() && !space(end)) ++end;
  line.resize(end);
}

ListingWriter::ListingWriter(Output& out, ListingSettings settings, SymbolTable& symbols)
    : out_(out), settings_(settings), symbols_(symbols) {
  dis_.symbols = &symbols_;
  line_.reserve(256);
}

void ListingWriter::start_file() {
  words_.reset();
  tiny_ = 0;
  mode_hint_ = 0;
}

void ListingWriter::bytes(uint32_t address, const uint8_t* data, uint64_t n) {
  words_.feed(address, data, n, [this](uint32_t a) { word(a); });
}

void ListingWriter::end_file(uint32_t last) {
  words_.finish(last, [this](uint32_t a) { word(a); });
}

// The word in the register, whose first byte lies at `address`.
void ListingWriter::word(uint32_t address) {
  symbols_.setTiny(address, tiny_, &mode_hint_);
  const uint32_t w = words_.word();
  if (tiny_) {
    // MIPS16 code is passed with the odd address that marks it.
    const uint32_t next = disasm(dis_, line_, address + 1, settings_.order.halfwords(w));
    if (next == address + 3) words_.step_back_halfword();
  } else {
    disasm(dis_, line_, address, settings_.order.word(w));
    if (settings_.ocm) col2only(line_);
  }
  line_.push_back('\n');
  out_.write(line_);
}

}  // namespace morvel
