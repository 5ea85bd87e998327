// SPDX-License-Identifier: MIT
// S4 symbol records: "S4", the count as two hexadecimal digits, entries of
// eight hexadecimal value digits, the name and ",", then a closing pair.
// The count is 8 per entry plus the lengths of the names plus 2.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "syms/elf_symbols.h"

namespace morvel::syms {

// The count is one byte: 255 = 8 value digits + 245 name characters + 2.
inline constexpr std::size_t max_count = 255;
inline constexpr std::size_t max_name = max_count - 8 - 2;

// A name that could not be written as it is.
struct NameCut {
  enum class Why { comma, line_feed, too_long };
  Why why;
  std::string name;     // as in the file
  std::size_t kept;     // the characters written, from the start
};

// The part of `name` a record can hold: up to the first "," or line feed
// (which would end the entry or the line), at most max_name characters.
std::string_view fitted_name(std::string_view name, NameCut::Why* why);

// Appends the records of `symbols`, in order, as many entries to a record as
// the count can hold, each record a line. Every cut name is added to `cuts`.
void write_records(const std::vector<Symbol>& symbols, std::string& out, std::vector<NameCut>& cuts);

}  // namespace morvel::syms
