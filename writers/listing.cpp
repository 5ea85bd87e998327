#include "writers/listing.h"

#include <cctype>
#include <cstring>

#include "mips32/line.h"

namespace morvel {

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

char* col2only(char* line, char* end) {
  char* p = line;
  while (p < end && is_space(*p)) ++p;
  while (p < end && !is_space(*p)) ++p;
  while (p < end && is_space(*p)) ++p;
  char* q = p;
  while (q < end && !is_space(*q)) ++q;
  const auto n = static_cast<std::size_t>(q - p);
  std::memmove(line, p, n);
  return line + n;
}

void col2only(std::string& line) {
  line.resize(static_cast<std::size_t>(col2only(line.data(), line.data() + line.size()) - line.data()));
}

ListingWriter::ListingWriter(Output& out, ListingSettings settings, SymbolTable& symbols)
    : out_(out), settings_(settings), symbols_(symbols) {
  dis_.symbols = &symbols_;
  fill_defaults(dis_);
}

void ListingWriter::start_file() {
  words_.reset();
  tiny_ = 0;
  mode_hint_ = 0;
}

void ListingWriter::bytes(uint32_t address, const uint8_t* data, uint64_t n) {
  room_ = line_room(dis_) + 1;  // and the newline
  auto on_word = [this](uint32_t a) {
    if (word(a, words_.word()) == 2) words_.step_back_halfword();
  };
  // The bytes that complete an unfinished word, then the words read straight
  // from the bytes, then the start of the next word. The register is left
  // with no unfinished word by the first step and is not needed by the
  // second, which steps on by the length of each instruction.
  uint64_t i = words_.complete_word(address, data, n, on_word);
  while (n - i >= 4) i += word(address + static_cast<uint32_t>(i), load_be32(data + i));
  words_.feed(address + static_cast<uint32_t>(i), data + i, n - i, on_word);
}

void ListingWriter::end_file(uint32_t last) {
  room_ = line_room(dis_) + 1;
  words_.finish(last, [this](uint32_t a) {
    if (word(a, words_.word()) == 2) words_.step_back_halfword();
  });
}

// The word `w` whose first byte lies at `address`; returns how many of its
// bytes the instruction took: 2 for a one-halfword MIPS16 instruction, else 4.
uint32_t ListingWriter::word(uint32_t address, uint32_t w) {
  symbols_.setTiny(address, tiny_, &mode_hint_);
  // Straight into the output buffer; into a string of its own only for a
  // line longer than the buffer (a symbol name of about a megabyte).
  const bool fits = room_ <= Output::block;
  if (!fits) line_.resize(room_);
  char* const start = fits ? out_.room(room_) : line_.data();
  char* end;
  uint32_t taken = 4;
  if (tiny_) {
    // MIPS16 code is passed with the odd address that marks it.
    uint32_t next = 0;
    end = write_line(dis_, start, address + 1, settings_.order.halfwords(w), next);
    if (next == address + 3) taken = 2;
  } else {
    uint32_t next = 0;
    end = write_line(dis_, start, address, settings_.order.word(w), next);
    if (settings_.ocm) end = col2only(start, end);
  }
  *end++ = '\n';
  const auto length = static_cast<std::size_t>(end - start);
  if (fits) out_.commit(length);
  else out_.write(start, length);
  return taken;
}

}  // namespace morvel
