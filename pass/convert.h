// SPDX-License-Identifier: MIT
// The conversion pass: hands every input file to the writers of the run.
// convert() (morvel/convert.h) is this pass; run_conversion is the same with
// the readers' test hook, which the tool passes on.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "input/image.h"
#include "input/srec_decoder.h"
#include "morvel/convert.h"
#include "morvel/symtab.h"
#include "pass/route.h"
#include "text/output.h"
#include "writers/writer.h"

namespace morvel {

// Everything one run owns: the route, the symbol table, the image and the
// writers. `out` is the conversion output, `srec_out` where S-records go
// (the same stream as `out` unless they have a sink of their own), `err` the
// messages; `result` gets them as values.
struct Session {
  Session(const ConvertOptions& options, Output& out, Output& srec_out, Output& err, ConvertResult& result);

  const Route route;
  Output& out;
  Output& srec_out;
  Output& err;
  ConvertResult& result;
  const bool keep_diagnostics;
  SymbolTable symtab;
  MemoryImage image;
  std::vector<std::unique_ptr<Writer>> writers;  // in the order they are called
  BlockHook after_block;  // handed to read_file for every input
};

// Converts the file open on `fd`; `name` names it in the diagnostics values.
// False when reading failed part way.
bool dofile(Session& s, int fd, std::string_view name);

// Converts S-record text held in memory.
void dotext(Session& s, std::string_view text, std::string_view name);

// convert() with `after_block` handed to the reader of every input read from
// a descriptor or file. Memory that runs out in the pass ends it with
// out_of_memory, after the outputs are flushed.
ConvertResult run_conversion(const ConvertOptions& options, std::span<const ConvertInput> inputs,
                             const ConvertOutputs& outputs, const BlockHook& after_block = {});

}  // namespace morvel
