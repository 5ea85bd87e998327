#include "writers/decl.h"

#include <algorithm>
#include <array>

#include "writers/text.h"

namespace morvel {
namespace {

// "0x%02x" of every byte value.
constexpr auto hex4 = [] {
  constexpr char digits[] = "0123456789abcdef";
  std::array<std::array<char, 4>, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = {'0', 'x', digits[v >> 4], digits[v & 15]};
  return t;
}();

constexpr std::string_view c_break = ",\n\t";
constexpr std::string_view asm_break = "\n\t.byte ";

// Bytes formatted per piece handed to the output.
constexpr std::size_t piece_bytes = std::size_t{1} << 14;
// Longest text of one byte: a line break and ",0xNN".
constexpr std::size_t longest_byte_text = asm_break.size() + 5;

}  // namespace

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

void DeclWriter::declSend(const uint8_t* bytes, std::size_t n) {
  if (!cname_ && !aname_) return;
  const std::string_view line_break = aname_ ? asm_break : c_break;
  const std::size_t need = std::min(n, piece_bytes) * longest_byte_text;
  if (chunk_.size() < need) chunk_.resize(need);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t k = std::min(n - i, piece_bytes);
    char* const start = chunk_.data();
    char* p = start;
    for (std::size_t j = 0; j < k; ++j) {
      const uint8_t b = bytes[i + j];
      if (linecount_ > bytes_per_line - 1) {
        // In C the break follows the comma after the line's last byte; an
        // assembler line is a directive of its own and needs none.
        p = std::copy(line_break.begin(), line_break.end(), p);
        linecount_ = 0;
      }
      if (linecount_ != 0) *p++ = ',';
      p = std::copy(hex4[b].begin(), hex4[b].end(), p);
      sum_ += b;
      ++linecount_;
    }
    size_ += static_cast<int64_t>(k);
    out_.write(start, static_cast<std::size_t>(p - start));
    i += k;
  }
}

void DeclWriter::declEnd() {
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
