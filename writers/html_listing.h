// SPDX-License-Identifier: MIT
// The listing page of morvel/pictures.h, and the same page made of the
// text of another listing (a companion program's), given what each of its
// lines is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/output.h"
#include "writers/picture_text.h"

namespace morvel {

// One line of a listing: the address it is at, and for a line of code the
// word as the listing shows it (MIPS16: the halfwords packed as in
// morvel/disasm.h), MIPS16 or not.
struct LineInfo {
  uint32_t address;
  uint32_t word;
  bool tiny;
  bool code = true;  // false: a line of another kind (a label, a note), at the address
};

// The page of `text`, whose lines (each ending in a newline) are `lines`,
// one for each: every line of a branch target or of one of `labels` gets
// an anchor (the first line at the address), every fixed branch, jump and
// call target of a line of code, the last word before its comment, a link
// to it; `labels` make the side list. The text is escaped. False when a
// write failed.
bool write_listing_page(Output& out, std::string_view text, const std::vector<LineInfo>& lines,
                        const std::vector<PictureSymbol>& labels, std::string_view title);

}  // namespace morvel
