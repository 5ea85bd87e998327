// SPDX-License-Identifier: MIT
// The whole tool: command line, streams, the loop over the input files.
#pragma once

#include <string>
#include "input/srec_decoder.h"

namespace morvel {

// Runs the tool with the given arguments and standard descriptors; returns
// the exit status. `after_block` is called after every block read from an
// input (tests change the input there).
int run_main(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2,
             const BlockHook& after_block = {});

// True when the two names are the same text or name the same file (device
// and inode): an output that must not replace an input.
bool same_file(const std::string& a, const std::string& b);

}  // namespace morvel
