// SPDX-License-Identifier: MIT
// The line splitter behind read_file and decode_text, for the decoder's own
// files: srec_decoder.cpp and the decoding of pieces (decode_pieces.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/srec_decoder.h"

namespace morvel {

// Splits the input into lines without holding more than needed: a line that
// is neither kept whole nor an "S4" record keeps only its first characters
// and its length, and no line more than max_line characters and its line
// end. Skips a byte order mark at the start of the input. Counts the lines
// in the sink's `line`, from `first_line` on.
//
// Text fed in parts is split as if fed at once. A reader that starts where
// another stopped after a line end (`at_start` false, `first_line` the lines
// before) decodes the rest as that one would have: the decoding of pieces
// relies on it.
class LineReader {
 public:
  explicit LineReader(DecodeSink& sink, uint64_t first_line = 0, bool at_start = true);

  void feed(const char* p, std::size_t n);
  // After the last part: a last line without a line end.
  void end();

 private:
  std::size_t skip_mark(const char* p, std::size_t n);
  void append(const char* p, std::size_t n);
  void finish();
  void cut_short(std::string_view head, std::size_t length);
  void line(std::string_view text);
  const char* data_record(const char* p, const char* end);

  DecodeSink& sink_;
  std::string carry_;
  std::size_t total_ = 0;
  char last_ = 0;
  bool pending_ = false;
  std::size_t mark_ = 0;  // bytes of a byte order mark seen at the start; 3: past the start
};

}  // namespace morvel
