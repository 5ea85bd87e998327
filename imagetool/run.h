// SPDX-License-Identifier: MIT
// morvel-image's command line without main: the tests run it in process.
#pragma once

namespace morvel::imagetool {

// Runs the program on argv[0..argc) with standard output and error on
// the descriptors given; returns the exit status.
int run_image(int argc, const char* const* argv, int out_fd = 1, int err_fd = 2);

}  // namespace morvel::imagetool
