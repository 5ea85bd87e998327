// SPDX-License-Identifier: MIT
// The conversion pass: hands every input file to the writers of the run.
// convert() (morvel/convert.h) is this pass; run_conversion is the same with
// the readers' test hook, which the tool passes on. The route is chosen once
// per run from the public options: which option wins, who gets the S4
// entries, when the gaps are zero-filled and when entry points are printed
// is written in choose_route and nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "input/image.h"
#include "input/srec_decoder.h"
#include "morvel/convert.h"
#include "morvel/symtab.h"
#include "morvel/writers.h"
#include "platform/piece_ring.h"
#include "text/output.h"
#include "writers/sink_stream.h"
#include "writers/writer.h"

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

// Everything one run owns: the route, the symbol table, the image and the
// writers. `out` is the conversion output, `srec_out` where S-records go
// (the same stream as `out` unless they have a sink of their own), `err` the
// messages; `result` gets them as values.
struct Session {
  Session(const ConvertOptions& options, Output& out, Output& srec_out, Output& err, ConvertResult& result);

  const Route route;
  // The threads of every part of the run, resolved once (run_conversion).
  const unsigned threads;
  Output& out;
  Output& srec_out;
  Output& err;
  ConvertResult& result;
  const bool keep_diagnostics;
  SymbolTable symtab;
  // Before the writers: the shares of its blocks that they hold name its
  // releaser.
  MemoryImage image;
  // The size of the image being written, which the writers' threads start
  // for only where it pays; before the writers, which refer to it.
  platform::WorkAhead ahead;
  std::vector<RunWriter> writers;  // in the order they are called
  BlockHook after_block;  // handed to read_file for every input
  Stop stop;              // the caller's Cancellation, asked by the readers and after each run written
};

// Converts the file open on `fd`; `name` names it in the diagnostics values.
// False when reading failed part way.
bool dofile(Session& s, int fd, std::string_view name);

// Converts S-record text held in memory.
void dotext(Session& s, std::string_view text, std::string_view name);

// convert() with `after_block` handed to the reader of every input read from
// a descriptor or file. Memory that runs out in the pass ends it with
// out_of_memory, after the outputs are flushed; a stop of `cancel` with
// cancelled.
ConvertResult run_conversion(const ConvertOptions& options, std::span<const ConvertInput> inputs,
                             const ConvertOutputs& outputs, const BlockHook& after_block = {},
                             const Cancellation* cancel = nullptr);

}  // namespace morvel
