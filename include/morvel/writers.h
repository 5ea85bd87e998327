// SPDX-License-Identifier: MIT
// Every output form of the tool as a Writer (morvel/writer.h) that writes to
// a caller's OutputSink, and write_image(), which hands a loaded image to a
// writer as the tool's conversion pass does for one file.
//
// Each make_*_writer returns a new writer, or null when the sink is not
// valid, a setting is out of range, or memory runs out. The output of a
// writer is byte for byte the tool's output of that form for the same calls.
//
// Thread safety: a writer is used by one thread at a time. A listing writer
// reads its SymbolTable, and adds the S4 entries handed to symbol() to the
// table ListingOptions::add_symbols_to names, if any: while a listing
// writer runs, other threads may read a table it adds to only if no
// symbol() call is made; several listing writers may share a table they
// only read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "morvel/export.h"
#include "morvel/image.h"
#include "morvel/isa.h"
#include "morvel/symtab.h"
#include "morvel/writer.h"

namespace morvel {

// The order of the bytes of a word. `little_endian`: the bytes of every word
// reversed (the tool's -l).
struct WordOptions {
  bool little_endian = false;
};

// The most threads any part of the library works with (the decoding, the
// writers, a conversion): a larger `threads` (in ListingOptions,
// ConvertOptions and the other settings) counts as this many. Writing the
// text out in order is left to one thread, so more would gain nothing.
inline constexpr unsigned max_threads = 64;
// Its former name.
inline constexpr unsigned max_listing_threads = max_threads;

struct ListingOptions {
  bool little_endian = false;  // -l
  bool ocm = false;            // -m: MIPS32 lines cut to their instruction word
  // Threads that format the lines: 1 (the default) formats every line in the
  // thread that calls bytes(); 0 as many as the machine lets the process use,
  // at most 8 (the tool's choice); any other number that many, up to
  // max_threads. With more than one, a
  // long run of words is formatted in pieces by worker threads of the
  // writer's own, which read the symbol table meanwhile, and bytes() returns
  // when every piece is written; the text is the same.
  unsigned threads = 1;
  // Where the S4 entries handed to symbol() go: null (the default) drops
  // them; a table adds them to it, and its index is brought up to date at
  // the next word. They label the lines only when it is the table the
  // writer labels from, as the tool's listing does with every file's
  // symbols. It must outlive the writer.
  SymbolTable* add_symbols_to = nullptr;
  Isa isa = Isa::classic;  // the opcode tables of the lines (morvel/isa.h)
};

// The disassembly listing (the tool's default form, and -m): every word
// through disasm(), labelled from `symbols`, which the writer only reads
// and which must outlive it; S4 entries handed to symbol() go where
// `options.add_symbols_to` says. A `const LoadResult` is listed so:
//   auto w = make_listing_writer(sink, loaded.symbols);
//   write_image(loaded.image, *w);
MORVEL_API std::unique_ptr<Writer> make_listing_writer(const OutputSink& sink, const SymbolTable& symbols,
                                                       ListingOptions options = {}) noexcept;

// The listing of a table that symbol() adds to: labelled from `symbols`,
// and the S4 entries handed to symbol() are added to it (the tool's way,
// and the only one before 1.0). The same as the call above with
// options.add_symbols_to = &symbols, unless it names a table already.
inline std::unique_ptr<Writer> make_listing_writer(const OutputSink& sink, SymbolTable& symbols,
                                                   ListingOptions options = {}) noexcept {
  if (options.add_symbols_to == nullptr) options.add_symbols_to = &symbols;
  return make_listing_writer(sink, static_cast<const SymbolTable&>(symbols), options);
}

// The word dump (-n): "%08x: %08x" lines of address and word.
MORVEL_API std::unique_ptr<Writer> make_dump_writer(const OutputSink& sink, WordOptions options = {}) noexcept;

// The S4 entries as "%08x: name" lines, as -n lists them beside any form.
MORVEL_API std::unique_ptr<Writer> make_symbol_lines_writer(const OutputSink& sink) noexcept;

struct BinaryOptions {
  bool little_endian = false;  // -l
  // True (the default): the addresses a file's bytes() calls leave out
  // between them are zeros, as -b writes them, so that
  //   write_image(image, *make_binary_writer(sink));
  // writes the file -b writes, whatever WriteOptions::fill_gaps says.
  // False: only what the calls hand over, the segments run together (gap()
  // calls are still written as zeros).
  bool fill_gaps = true;
};

// The binary image (-b): every word as four raw bytes, each file from its
// first byte to its last.
MORVEL_API std::unique_ptr<Writer> make_binary_writer(const OutputSink& sink, BinaryOptions options = {}) noexcept;

// The call of 1.0, kept for its clients: the same writer with
// BinaryOptions::fill_gaps false, which writes only the bytes and gaps it
// is handed; write_image() then fills the gaps only with
// WriteOptions::fill_gaps. A call that names WordOptions gets it.
MORVEL_API std::unique_ptr<Writer> make_binary_writer(const OutputSink& sink, WordOptions options) noexcept;

// S3 records of `data_bytes` data bytes (1 to 250; the tool's -B, 32 by
// default), an S7 record at the end of every file. Null for data_bytes out
// of range.
MORVEL_API std::unique_ptr<Writer> make_srecord_writer(const OutputSink& sink, int data_bytes = 32) noexcept;

struct FastOptions {
  bool dmark = false;      // -D: "/D" at the start of every block
  bool checksums = true;   // cleared by -c: no "/K" mark, no "/C" records
  bool data = true;        // false: the marks, symbols and records only (-f beside -s)
};

// The fast download format (-f): one block per file.
MORVEL_API std::unique_ptr<Writer> make_fast_writer(const OutputSink& sink, FastOptions options = {}) noexcept;

struct DeclarationOptions {
  std::optional<std::string> c_name;    // -C name: a C array of that name
  std::optional<std::string> asm_name;  // -A name: an assembler array of that name
  bool data = true;  // false: header and trailer of an empty array (-C beside -s or -f)
};

// C and assembler data declarations (-C, -A): the bytes, their count and
// sum. The tool fills the gaps of the image for it.
MORVEL_API std::unique_ptr<Writer> make_declaration_writer(const OutputSink& sink,
                                                           DeclarationOptions options) noexcept;

struct WriteOptions {
  uint32_t offset = 0;     // added to every address (-T)
  bool fill_gaps = false;  // the gaps as gap() calls (the tool: -b, -C, -A)
};

// Hands `image` to `writer` as one file: start_file(), the runs of an
// ImageWalk as bytes() and gap() calls, end_file() with the address of the
// last byte (offset added), then flush(). Symbols are not handed over (a
// listing writer reads them from its table; call symbol() before for other
// forms). Returns what flush() returns, or false with nothing handed over
// when memory for the walk runs out. The writers of this header never
// throw; an exception of a writer of the caller's own is passed on.
MORVEL_API bool write_image(const Image& image, Writer& writer, WriteOptions options = {});

}  // namespace morvel
