// SPDX-License-Identifier: MIT
// Option state of one run, read from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

// Exit statuses of the tool.
enum class Exit : int {
  ok = 0,
  failure = 1,  // bad arg count, bad record size, the output can't be opened or written, an input
                // can't be read, memory ran out
  fatal = 255,  // bad option, an input can't be opened (exit(-1) as the shell sees it)
};

// The command line, read once; names as the manual page's letters suggest.
struct Options {
  bool debug = false;                 // -d: accepted and stored; no output depends on it
  bool binary = false;                // -b: every word as four raw bytes
  bool bytefill = false;              // -b, -A, -C: the gaps of the image filled with zeros
  int datasize = 32;                  // -Bnn: data bytes per S3 record
  uint32_t Toffs = 0;                 // -Txxxxxxxx: added to the address of every byte
  bool little = false;                // -l: the bytes of every word reversed
  std::optional<std::string> oname;   // -o name: the output file
  std::optional<std::string> aname;   // -A name: assembler data declarations
  std::optional<std::string> cname;   // -C name: C data declarations
  bool nodisasm = false;              // -n: a word dump; S4 entries listed
  bool Dflag = false;                 // -D: fast-format blocks marked "/D"
  bool fastmode = false;              // -f: the fast download format
  bool gensrecs = false;              // -s: S3 records
  bool cflag = true;                  // cleared by -c: fast-format checksum records
  bool mflag = false;                 // -m: listing lines cut to the instruction word
  std::vector<std::string> filelist;  // the input files, in command-line order
  // Not from the command line: threads that decode and format a listing (0:
  // as many as the machine lets the process use, which the tool asks for).
  unsigned threads = 0;
};

// Outcome of reading the command line.
struct ParseResult {
  enum class Kind { ok, bad_arg_count, bad_option, bad_record_size };
  Kind kind = Kind::ok;
  char letter = 0;  // bad_option: the letter
  int number = 0;   // bad_record_size: the number
};

// Reads argv[1..argc) into `opt`, stopping at the first failure.
ParseResult parse_command_line(int argc, const char* const* argv, Options& opt);

// Reads a hexadecimal number the way "%lx" does (the -T value): false, and
// `out` untouched, when no number follows.
bool scan_hex(const char* p, uint32_t& out);

// The 14 usage lines, each ending in a line feed.
extern const char usage_text[];

}  // namespace morvel
