// SPDX-License-Identifier: MIT
// The tool's command line, read once into the library's options and the few
// things only the tool has.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "morvel/convert.h"

namespace morvel {

struct CommandLine {
  // What chooses the form, by the letters' names (morvel/convert.h); the
  // tool formats a listing with as many threads as it may use, and prints
  // its diagnostics rather than keeping them.
  ConvertOptions convert = [] {
    ConvertOptions c;
    c.threads = 0;
    c.keep_diagnostics = false;
    return c;
  }();
  bool debug = false;                // -d: accepted and stored; no output depends on it
  std::optional<std::string> oname;  // -o name: the output file
  std::vector<std::string> files;    // the input files, in command-line order
};

// Outcome of reading the command line.
struct ParseResult {
  enum class Kind { ok, bad_arg_count, bad_option, bad_record_size };
  Kind kind = Kind::ok;
  char letter = 0;  // bad_option: the letter
  int number = 0;   // bad_record_size: the number
};

// Reads argv[1..argc) into `cmd`, stopping at the first failure.
ParseResult parse_command_line(int argc, const char* const* argv, CommandLine& cmd);

// The 14 usage lines, each ending in a line feed.
extern const char usage_text[];

}  // namespace morvel
