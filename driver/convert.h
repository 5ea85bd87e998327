// The conversion pass: hands every input file to the writers of the run.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/route.h"
#include "input/image.h"
#include "input/srec_decoder.h"
#include "morvel/symtab.h"
#include "text/output.h"
#include "writers/writer.h"

namespace morvel {

// Everything one run owns: the route, the symbol table, the image and the
// writers. `out` is the conversion output, `srec_out` where S-records go
// (the same stream as `out` when there is no -o file), `err` the diagnostics.
struct Session {
  Session(const Options& options, Output& out, Output& srec_out, Output& err);

  const Route route;
  Output& out;
  Output& srec_out;
  Output& err;
  SymbolTable symtab;
  MemoryImage image;
  std::vector<std::unique_ptr<Writer>> writers;  // in the order they are called
  BlockHook after_block;  // handed to read_file for every input
};

// Converts the file open on `fd`. `name` is used in no output.
void dofile(Session& s, int fd, std::string_view name);

}  // namespace morvel
