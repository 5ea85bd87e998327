// The conversion pass: routes every byte of one file's image to the selected
// output form and builds the words of the default path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/options.h"
#include "input/image.h"
#include "input/srec_decoder.h"
#include "morvel/disasm.h"
#include "morvel/symtab.h"
#include "writers/decl.h"
#include "writers/fast.h"
#include "writers/output.h"
#include "writers/srec_writer.h"

namespace morvel {

// Everything one run owns: options, symbol table, streams and writer states.
// `out` is the conversion output, `srec_out` where S-records go (the same
// stream as `out` when there is no -o file), `err` the diagnostics.
struct Session {
  Session(const Options& options, Output& out, Output& srec_out, Output& err);

  const Options& opt;
  Output& out;
  Output& srec_out;
  Output& err;
  SymbolTable symtab;
  MemoryImage image;
  FastEncoder fast;
  SrecWriter srec;
  DeclWriter decl;
  DisasmContext dis;
  std::string prnbuf;  // the listing line
  BlockHook after_block;  // handed to read_file for every input
};

// Converts the file open on `fd`. `name` is used in no output.
void dofile(Session& s, int fd, std::string_view name);

// Word routines of the word path.
void word_swap(uint32_t& word);
void byte_swap(uint16_t& half);
void putw(uint32_t word, Output& out);
// Reduces a listing line to its second white-space separated column.
void col2only(std::string& line);

}  // namespace morvel
