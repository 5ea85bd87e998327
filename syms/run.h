// SPDX-License-Identifier: MIT
// morvel-syms: command line, the loop over the ELF files, the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace morvel::syms {

// The most bytes read from an input that is no regular file (a pipe, a
// device): a longer one is refused. A regular file is read to the size it
// has when opened, however large.
inline constexpr uint64_t max_stream_input = uint64_t{256} << 20;

// Inputs are read into memory in blocks of this many bytes.
inline constexpr std::size_t input_block = std::size_t{1} << 20;

// How inputs are read (tests change the file or the bound).
struct Reading {
  // Called after each block read, with the descriptor and the bytes read so far.
  std::function<void(int fd, uint64_t offset)> after_block;
  uint64_t stream_limit = max_stream_input;
};

// Runs the program with the given arguments and standard descriptors;
// returns the exit status.
int run_syms(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2,
             const Reading& reading = {});

// The short usage after a bad option, and the text of --help; each line
// ends in a line feed.
extern const char syms_usage_text[];
extern const char syms_help_text[];

}  // namespace morvel::syms
