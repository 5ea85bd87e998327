// The whole tool: command line, streams, the loop over the input files.
#pragma once

#include <string>

namespace morvel {

// Runs the tool with the given arguments and standard descriptors; returns
// the exit status.
int run_main(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2);

// True when the two names are the same text or name the same file (device
// and inode): an output that must not replace an input.
bool same_file(const std::string& a, const std::string& b);

}  // namespace morvel
