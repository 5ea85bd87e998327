// SPDX-License-Identifier: MIT
// Opening an input file, for the tool's pass and the library's loaders.
#pragma once

#include <string>

namespace morvel {

// Opens `name` for reading: the descriptor, or -1 (errno set) when it can't
// be opened. A directory counts as a file that can't be opened (EISDIR).
int open_input(const std::string& name);

}  // namespace morvel
