// SPDX-License-Identifier: MIT
// The inputs of morvel-list as one model: each file's stretches of bytes
// (ELF sections, the address ranges of S-records, a raw binary), their byte
// order and the symbols that label them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvel/image.h"
#include "morvel/symtab.h"
#include "text/output.h"

namespace morvel::list {

// Memory for the bytes of an input, not cleared (they are read into it).
// Throws std::bad_alloc.
struct BufferFree {
  bool huge = false;  // from platform::huge_alloc
  void operator()(uint8_t* p) const;
};
using Buffer = std::unique_ptr<uint8_t[], BufferFree>;
Buffer buffer(std::size_t n);
// The same for a file of `n` bytes read whole: from a megabyte on, on huge
// pages where the system has them fast. A file of two megabytes takes one
// fault and one cleared page there, against five hundred faults of small
// pages, which cost some ten times as much.
Buffer file_buffer(std::size_t n);

// One stretch of bytes at consecutive addresses.
struct Region {
  std::string section;  // the ELF section's name; empty for other inputs
  uint32_t address = 0;
  const uint8_t* data = nullptr;  // the bytes, kept by the program
  std::size_t size = 0;
  bool code = true;  // an ELF section without SHF_EXECINSTR lists as data
  const SymbolTable* symbols = nullptr;  // its labels (never null)
};

// A symbol's extent, for --symbol: [address, end).
struct Extent {
  std::string name;
  uint32_t address = 0;
  uint64_t end = 0;
  const Region* region = nullptr;  // the region it lies in, when one is known
};

struct Program {
  std::string file;
  bool elf = false;
  Endian order = Endian::big;
  std::vector<Region> regions;
  std::vector<std::unique_ptr<SymbolTable>> tables;
  std::vector<Extent> extents;  // ELF symbols with their sizes (empty for others)
  std::vector<Buffer> storage;  // what the regions' bytes point into
};

// How non-ELF inputs are read.
struct InputSettings {
  Endian order = Endian::big;  // --endian
  bool binary = false;         // --binary=ADDRESS
  uint32_t binary_address = 0;
  bool extents = false;        // the sizes of ELF symbols are needed (--symbol)
};

// Reads every file. Messages ("prog.srec:12: bad checksum") go to `err`;
// returns false when any input had a fault (the others are still listed).
// S-record files share one symbol table, their S4 records joined in the
// order of the files (a separate .s4 file labels the images of the others).
bool read_programs(const std::vector<std::string>& files, const InputSettings& settings,
                   std::vector<Program>& programs, Output& err);

}  // namespace morvel::list
