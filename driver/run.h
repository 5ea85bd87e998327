// The whole tool: command line, streams, the loop over the input files.
#pragma once

namespace morvel {

// Runs the tool with the given arguments and standard descriptors; returns
// the exit status.
int run_main(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2);

}  // namespace morvel
