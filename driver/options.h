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
  failure = 1,  // bad arg count, bad record size, the output can't be opened or written
  fatal = 255,  // bad option, an input can't be opened (exit(-1) as the shell sees it)
};

struct Options {
  int debug = 0;
  int binary = 0;
  int bytefill = 0;
  int datasize = 32;
  uint32_t Toffs = 0;
  int little = 0;
  std::optional<std::string> oname;
  std::optional<std::string> aname;
  std::optional<std::string> cname;
  int nodisasm = 0;
  int Dflag = 0;
  int fastmode = 0;
  int gensrecs = 0;
  int cflag = 1;
  int mflag = 0;
  std::vector<std::string> filelist;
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
