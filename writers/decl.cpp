// SPDX-License-Identifier: MIT
#include "writers/decl.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/format.h"

namespace morvel {
namespace {

// ",0x%02x" of every byte value, padded to eight characters so that a
// whole entry can be copied in one piece.
constexpr auto hex_entry = [] {
  std::array<std::array<char, 8>, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    const char* pair = text::hex_pairs.pair[v];
    t[v] = {',', '0', 'x', pair[0], pair[1], 0, 0, 0};
  }
  return t;
}();

// Line breaks, padded to eight characters like the entries.
struct Break {
  std::array<char, 8> text;
  std::size_t size;
};
constexpr Break c_break{{',', '\n', '\t'}, 3};
constexpr Break asm_break{{'\n', '\t', '.', 'b', 'y', 't', 'e', ' '}, 8};

// Bytes formatted per piece handed to the output.
constexpr std::size_t piece_bytes = std::size_t{1} << 14;
// Room one byte may take: a line break and an entry, both copied whole.
constexpr std::size_t longest_byte_text = 16;

}  // namespace

DeclWriter::DeclWriter(Output& out, DeclSettings settings, unsigned threads, const platform::WorkAhead* ahead)
    : out_(out), cname_(std::move(settings.cname)), aname_(std::move(settings.aname)), data_(settings.data),
      pieces_(out_, data_ ? threads : 1, &DeclWriter::format, this, PieceWriter::Joins::always, ahead) {}

void DeclWriter::declStart() {
  linecount_ = 0;
  size_ = 0;
  sum_ = 0;
  if (cname_) {
    out_.write("unsigned char ");
    out_.write(*cname_);
    out_.write("[] = {\n");
  }
  if (aname_) {
    out_.write("\t.data\n\t.globl ");
    out_.write(*aname_);
    out_.put('\n');
    out_.write(*aname_);
    out_.write(":\n\t.byte ");
  }
}

void DeclWriter::declSend(uint8_t byte) { declSend(&byte, 1); }

void DeclWriter::entries(Output& out, int& count_ref, uint32_t& sum_ref, const uint8_t* bytes,
                         std::size_t k) const {
  // In C the break follows the comma after the line's last byte; an
  // assembler line is a directive of its own and needs none.
  const Break& line_break = aname_ ? asm_break : c_break;
  // Count and sum stay in locals while characters are stored (stores through
  // a char pointer could alias them).
  int count = count_ref;
  uint32_t sum = sum_ref;
  char* const start = out.room(k * longest_byte_text);
  char* p = start;
  std::size_t j = 0;
  while (j < k) {
    if (count > bytes_per_line - 1) {
      std::memcpy(p, line_break.text.data(), 8);
      p += line_break.size;
      count = 0;
    }
    if (count == 0 && k - j >= bytes_per_line) {
      // A whole line: the first entry without its comma, then eleven.
      const uint8_t* line = bytes + j;
      std::memcpy(p, hex_entry[line[0]].data() + 1, 7);
      p += 4;
      sum += line[0];
      for (int t = 1; t < bytes_per_line; ++t) {
        std::memcpy(p, hex_entry[line[t]].data(), 8);
        p += 5;
        sum += line[t];
      }
      count = bytes_per_line;
      j += bytes_per_line;
      continue;
    }
    const uint8_t b = bytes[j];
    // The first byte of a line has no comma before it.
    const std::size_t first = count == 0 ? 1 : 0;
    std::memcpy(p, hex_entry[b].data() + first, 7);
    p += 5 - first;
    sum += b;
    ++count;
    ++j;
  }
  out.commit(static_cast<std::size_t>(p - start));
  count_ref = count;
  sum_ref = sum;
}

void DeclWriter::format(const void* self, Output& text, uint32_t count, const uint8_t* bytes, uint32_t n) {
  int c = static_cast<int>(count);
  uint32_t sum = 0;
  static_cast<const DeclWriter*>(self)->entries(text, c, sum, bytes, n);
}

void DeclWriter::declSend(const uint8_t* bytes, std::size_t n, const platform::SharedChunk* owner) {
  if (!cname_ && !aname_) return;
  for (std::size_t i = 0; i < n;) {
    const std::size_t k = std::min(n - i, piece_bytes);
    if (pieces_.takes()) {
      // The workers format the entries; the count and the sum are kept here.
      pieces_->add(static_cast<uint32_t>(linecount_), bytes + i, static_cast<uint32_t>(k), owner);
      sum_ += text::byte_sum(bytes + i, k);
      int count = linecount_ == bytes_per_line ? 0 : linecount_;
      count += static_cast<int>(k);
      linecount_ = count <= bytes_per_line ? count : (count - 1) % bytes_per_line + 1;
    } else {
      entries(out_, linecount_, sum_, bytes + i, k);
    }
    size_ += static_cast<int64_t>(k);
    i += k;
  }
}

void DeclWriter::declEnd() {
  if (pieces_) pieces_->flush();
  char num[24];
  const std::string_view size(num, static_cast<std::size_t>(text::dec(num, size_) - num));
  char sum[8];
  text::hex8(sum, sum_);
  const std::string_view csum(sum, 8);
  if (cname_) {
    const std::string& name = *cname_;
    out_.write("};\nint ");
    out_.write(name);
    out_.write("_size = ");
    out_.write(size);
    out_.write(";\nunsigned long ");
    out_.write(name);
    out_.write("_csum = 0x");
    out_.write(csum);
    out_.write(";\n");
  }
  if (aname_) {
    const std::string& name = *aname_;
    out_.write("\n\t.sdata\n\t.globl ");
    out_.write(name);
    out_.write("_size\n");
    out_.write(name);
    out_.write("_size: .word ");
    out_.write(size);
    out_.write("\n\t.globl ");
    out_.write(name);
    out_.write("_csum\n");
    out_.write(name);
    out_.write("_csum: .word 0x");
    out_.write(csum);
    out_.put('\n');
  }
}

}  // namespace morvel
