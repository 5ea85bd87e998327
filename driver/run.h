// SPDX-License-Identifier: MIT
// The whole tool: the command line, the -o file, the pass, the exit status.
#pragma once

#include "input/srec_decoder.h"

namespace morvel {

// Runs the tool with the given arguments and standard descriptors; returns
// the exit status. `after_block` is called after every block read from an
// input (tests change the input there).
int run_main(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2,
             const BlockHook& after_block = {});

}  // namespace morvel
