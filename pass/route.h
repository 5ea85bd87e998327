// SPDX-License-Identifier: MIT
// The output form and the settings of each writer, chosen once per run from
// the public options. Which option wins, who gets the S4 entries, when the
// gaps are zero-filled and when entry points are printed is written here and
// nowhere else.
#pragma once

#include <cstdint>

#include "morvel/convert.h"
#include "morvel/writers.h"

namespace morvel {

// The writer that gets the image bytes.
enum class Form { srecords, fast, declarations, binary, dump, ocm, listing };

struct Route {
  Form form = Form::listing;
  // The fast stream (-f): its marks, symbols, address and end records, also
  // when -s takes the bytes (fast.data false).
  bool fast_stream = false;
  FastOptions fast;
  // The declarations (-C, -A): their header and trailer, also when -s or -f
  // takes the bytes (decl.data false).
  bool declarations = false;
  DeclarationOptions decl;
  int datasize = 32;         // -s: data bytes per record
  WordOptions order;         // -l, for the binary image and the dump
  ListingOptions listing;    // -l, -m, the threads
  bool symbol_lines = false;   // -n without -f: S4 entries listed as they are read
  bool entry_message = true;   // "Entry point": not under -f or -A
  bool bytefill = false;       // -b, -C, -A: gaps zero-filled
  uint32_t offset = 0;         // -T
};

// Which option wins: -s, then -f, then -C/-A, then -b, then -n, then -m.
Form output_form(const ConvertOptions& opt);

Route choose_route(const ConvertOptions& opt);

}  // namespace morvel
