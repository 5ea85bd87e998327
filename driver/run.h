// SPDX-License-Identifier: MIT
// The whole tool: the command line, read once into the library's options and
// the few things only the tool has; the -o file, the pass, the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "input/srec_decoder.h"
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

// Reads argv[1..argc) into `cmd`, stopping at the first failure (bad_value:
// a record size out of range, in `number`).
ArgsResult parse_command_line(int argc, const char* const* argv, CommandLine& cmd);

// The 14 usage lines, each ending in a line feed.
extern const char usage_text[];

// Runs the tool with the given arguments and standard descriptors; returns
// the exit status. `after_block` is called after every block read from an
// input (tests change the input there).
int run_main(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2,
             const BlockHook& after_block = {});

}  // namespace morvel
