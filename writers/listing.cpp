// SPDX-License-Identifier: MIT
#include "writers/listing.h"

#include <cctype>
#include <cstring>

#include "mips32/line.h"
#include "text/format.h"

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
  fill_defaults(dis_);
  fixed_room_ = line_room(dis_) + 1;  // and the newline
  dis_.symbols = &symbols_;
}

// The room of a line grows with the longest symbol name.
void ListingWriter::update_room() { room_ = fixed_room_ + symbols_.longest_name(); }

void ListingWriter::start_file() {
  words_.reset();
  tiny_ = 0;
  dis_.label_hint = 0;
  span_ = SymbolTable::LabelSpan{};
}

void ListingWriter::bytes(uint32_t address, const uint8_t* data, uint64_t n) {
  update_room();
  auto on_word = [this](uint32_t a) {
    if (word(a, words_.word()) == 2) words_.step_back_halfword();
  };
  // The bytes that complete an unfinished word, then the words read straight
  // from the bytes, then the start of the next word. The register is left
  // with no unfinished word by the first step and is not needed by the
  // second, which steps on by the length of each instruction.
  uint64_t i = words_.complete_word(address, data, n, on_word);
  if (n - i >= 4) i = whole_words(address, data, i, n);
  words_.feed(address + static_cast<uint32_t>(i), data + i, n - i, on_word);
}

// The words that lie whole in data[i, n), written into one stretch of the
// output buffer with room for many lines; returns where the first word not
// written starts.
uint64_t ListingWriter::whole_words(uint32_t address, const uint8_t* data, uint64_t i, uint64_t n) {
  constexpr std::size_t stretch = std::size_t{64} << 10;
  if (room_ > stretch) {
    while (n - i >= 4) i += word(address + static_cast<uint32_t>(i), load_be32(data + i));
    return i;
  }
  // One loop for each kind of line, so that each inlines its own.
  auto run = [&](auto&& one_line) {
    while (n - i >= 4) {
      char* const start = out_.room(stretch);
      char* p = start;
      char* const last = start + stretch - room_;  // the last place a line may start
      for (; p <= last && n - i >= 4;) {
        uint32_t taken;
        p = one_line(p, address + static_cast<uint32_t>(i), load_be32(data + i), taken);
        i += taken;
      }
      out_.commit(static_cast<std::size_t>(p - start));
    }
  };
  if (symbols_.empty()) {
    run([this](char* p, uint32_t a, uint32_t w, uint32_t& taken) { return line(p, a, w, taken); });
  } else {
    run([this](char* p, uint32_t a, uint32_t w, uint32_t& taken) { return labelled_line(p, a, w, taken); });
  }
  return i;
}

// A line with symbols: the mode, then the line. With the index up to date
// the label comes from the stretch of addresses that share it (label_span),
// looked up only when the address leaves the stretch: one lookup per symbol
// rather than two per word. The mode lookup is at the word's address + 1
// (a MIPS16 symbol there wins), and so is the stretch kept.
char* ListingWriter::labelled_line(char* p, uint32_t address, uint32_t w, uint32_t& taken) {
  if (!symbols_.index_current()) {
    symbols_.setTiny(address, tiny_, &dis_.label_hint);
    return line(p, address, w, taken);
  }
  const uint64_t probe = uint64_t{address} + 1;
  if (probe < span_.value || probe >= span_.end)
    span_ = symbols_.label_span(static_cast<uint32_t>(probe), &dis_.label_hint);
  if ((address & 1) == 0 && span_.column != nullptr) {
    if (span_.value == probe) tiny_ = 1;
    else if (span_.value == address) tiny_ = 0;
  }
  // The label is that of the address the formatter is given: with the
  // MIPS16 mark in MIPS16 mode.
  const uint32_t at = tiny_ ? address + 1 : address;
  SymbolTable::LabelSpan label = span_;
  if (at < label.value || at >= label.end) label = symbols_.label_span(at, &dis_.label_hint);
  char* q = p;
  if (label.column != nullptr) {
    std::memcpy(q, label.column, SymbolTable::label_width);
    q = text::label_offset(q + SymbolTable::label_width, at - label.value);
  } else {
    q = text::hex8(q, at & ~uint32_t{1});
  }
  uint32_t next = 0;
  char* end;
  taken = 4;
  if (tiny_) {
    end = write_after_label(dis_, p, q, at, settings_.order.halfwords(w), next);
    if (next == address + 3) taken = 2;
  } else {
    end = write_after_label(dis_, p, q, at, settings_.order.word(w), next);
    if (settings_.ocm) end = col2only(p, end);
  }
  *end++ = '\n';
  return end;
}

void ListingWriter::end_file(uint32_t last) {
  update_room();
  words_.finish(last, [this](uint32_t a) {
    if (word(a, words_.word()) == 2) words_.step_back_halfword();
  });
}

// The line of the word `w` whose first byte lies at `address`, in the mode
// set before, written at `p` with room_ bytes of room; returns its end and
// sets `taken` to how many of the word's bytes the instruction took: 2 for a
// one-halfword MIPS16 instruction, else 4.
// Inline in the loop of whole_words, the hot path without symbols.
[[gnu::always_inline]] inline char* ListingWriter::line(char* p, uint32_t address, uint32_t w,
                                                       uint32_t& taken) {
  char* end;
  taken = 4;
  uint32_t next = 0;
  if (tiny_) {
    // MIPS16 code is passed with the odd address that marks it.
    end = write_line(dis_, p, address + 1, settings_.order.halfwords(w), next);
    if (next == address + 3) taken = 2;
  } else {
    end = write_line(dis_, p, address, settings_.order.word(w), next);
    if (settings_.ocm) end = col2only(p, end);
  }
  *end++ = '\n';
  return end;
}

// One word on its own: the mode, then the line. Returns the bytes taken.
uint32_t ListingWriter::word(uint32_t address, uint32_t w) {
  // Straight into the output buffer; into a string of its own only for a
  // line longer than the buffer (a symbol name of about a megabyte).
  const bool fits = room_ <= Output::block;
  if (!fits) line_.resize(room_);
  char* const start = fits ? out_.room(room_) : line_.data();
  uint32_t taken;
  char* const end = symbols_.empty() ? line(start, address, w, taken) : labelled_line(start, address, w, taken);
  const auto length = static_cast<std::size_t>(end - start);
  if (fits) out_.commit(length);
  else out_.write(start, length);
  return taken;
}

}  // namespace morvel
