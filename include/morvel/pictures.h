// SPDX-License-Identifier: MIT
// Two pictures of an image: a memory map (one standalone SVG file) and the
// disassembly listing as one HTML page whose branch, jump and call targets
// are links.
//
// The memory map draws the 32-bit address space as a column from address 0
// at the top to 0xffffffff at the bottom. Each range of the image is a
// box, drawn to one scale for all ranges (at least tall enough for its
// labels), labelled with its first and last address and its size; an empty
// stretch that would be taller than a box at that scale is folded: a break
// mark and the stretch's size. Inside the boxes the bytes are coloured by
// what they hold, each kind also with a pattern of its own so that the
// kinds stay apart in grey print:
//   MIPS32 code  (the stretch of an even symbol)   blue    #0072B2, plain
//   MIPS16 code  (the stretch of an odd symbol)    orange  #E69F00, hatched
//   data         (MemoryMapOptions::data)          green   #009E73, dotted
//   unlabelled   (no symbol at or below)           grey    #BBBBBB, plain
// (the colour-blind-safe palette of Okabe and Ito). Every symbol is a tick
// beside the column with its name and value in a tooltip (<title>); the
// symbols of the largest stretches are named on the picture. Entry points
// are triangles with their address. The file has no scripts, no external
// files and only the generic font families.
//
// The listing page holds, in one <pre>, the very text of the listing that
// make_listing_writer writes for the same image, symbols and byte order:
// the markup adds only elements, so the page's text (and a copy of all of
// it) is the listing's lines. The line of every label and of every branch,
// jump or call target in the image carries an anchor (id "L" and the
// address in 8 hex digits, the MIPS16 mark cleared), and the target in the
// operands of such a line is a link to it; jumps through a register get
// none. MIPS16 lines are shaded. A side list names every symbol, with a
// link to its line where the image has one. The lines are split into blocks
// of a few thousand, which the page's style gives `content-visibility:
// auto`: a browser lays out only the blocks in view, so a listing of half
// a million lines opens and scrolls as a short one does.
//
// Both functions write to the sink as they go, read the image and the
// table only, and may run in several threads at once. They return false
// when the sink is not valid, a write failed or memory ran out; they never
// throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvel/export.h"
#include "morvel/image.h"
#include "morvel/isa.h"
#include "morvel/symtab.h"
#include "morvel/writer.h"

namespace morvel {

struct MemoryMapOptions {
  // Entry points (plain addresses, as EntryPoint::address), each marked.
  std::vector<uint32_t> entry_points;
  // Stretches known to hold data (from sections, say): drawn as data
  // whatever symbols label them.
  std::vector<AddressRange> data;
  // The heading of the picture; empty: none.
  std::string title;
  // Symbols named on the picture (the largest stretches first).
  unsigned named_symbols = 12;
};

// The memory map of `image` as SVG; `symbols` may be null (no ticks, every
// byte unlabelled).
MORVEL_API bool write_memory_map(const Image& image, const SymbolTable* symbols, const OutputSink& sink,
                                 const MemoryMapOptions& options = {}) noexcept;

struct HtmlListingOptions {
  bool little_endian = false;  // as ListingOptions::little_endian (the tool's -l)
  Isa isa = Isa::classic;
  std::string title;           // the page's title; empty: "listing"
};

// The listing of `image`, labelled from `symbols`, as one HTML page.
MORVEL_API bool write_html_listing(const Image& image, const SymbolTable& symbols, const OutputSink& sink,
                                   const HtmlListingOptions& options = {}) noexcept;

}  // namespace morvel
