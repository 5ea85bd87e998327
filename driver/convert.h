// SPDX-License-Identifier: MIT
// The conversion pass: hands every input file to the writers of the run.
// convert() (morvel/convert.h) is this pass for the library's callers;
// run_conversion is the same for the command line's Options, with the
// readers' test hook.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/route.h"
#include "input/image.h"
#include "input/srec_decoder.h"
#include "morvel/convert.h"
#include "morvel/symtab.h"
#include "text/output.h"
#include "writers/writer.h"

namespace morvel {

// Everything one run owns: the route, the symbol table, the image and the
// writers. `out` is the conversion output, `srec_out` where S-records go
// (the same stream as `out` unless they have a sink of their own), `err` the
// diagnostics in the tool's words; `result` gets them as values.
struct Session {
  Session(const Options& options, Output& out, Output& srec_out, Output& err, ConvertResult& result,
          bool keep_diagnostics);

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

// The options of the command line that choose the form (all but -d, -o and
// the file names) from ConvertOptions.
Options options_of(const ConvertOptions& c);

// convert() for options as the command line gives them (memory that runs out
// in the pass ends it with out_of_memory, after the outputs are flushed); `keep_diagnostics` as in ConvertOptions; `after_block`
// goes to the reader of every input read from a descriptor or file.
ConvertResult run_conversion(const Options& options, bool keep_diagnostics,
                             std::span<const ConvertInput> inputs, const ConvertOutputs& outputs,
                             const BlockHook& after_block = {});

}  // namespace morvel
