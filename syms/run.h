// SPDX-License-Identifier: MIT
// morvel-syms: command line, the loop over the ELF files, the output.
#pragma once

namespace morvel::syms {

// Runs the program with the given arguments and standard descriptors;
// returns the exit status.
int run_syms(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2);

// The usage lines, each ending in a line feed.
extern const char syms_usage_text[];

}  // namespace morvel::syms
