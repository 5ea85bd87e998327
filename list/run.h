// SPDX-License-Identifier: MIT
// morvel-list: the command line (GNU long options), then the inputs and the
// listing.
#pragma once

namespace morvel::list {

// Runs the program with the given arguments and standard descriptors;
// returns the exit status: 0, 1 for an input that could not be read or
// listed whole, 2 for a bad command line.
int run_list(int argc, const char* const* argv, int out_fd = 1, int err_fd = 2);

}  // namespace morvel::list
