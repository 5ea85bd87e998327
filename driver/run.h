// SPDX-License-Identifier: MIT
// The whole tool: command line, streams, the loop over the input files.
#pragma once

#include <optional>
#include <string>
#include "input/srec_decoder.h"
#include "platform/system.h"

namespace morvel {

// Runs the tool with the given arguments and standard descriptors; returns
// the exit status. `after_block` is called after every block read from an
// input (tests change the input there).
int run_main(int argc, const char* const* argv, int in_fd = 0, int out_fd = 1, int err_fd = 2,
             const BlockHook& after_block = {});

// True when the two names are the same text or name the same file (device
// and inode): an output that must not replace an input.
bool same_file(const std::string& a, const std::string& b);

// The -o file, opened before any input. A regular file, or a name not yet
// taken, is written as a new file beside it that takes the name only when
// the run succeeds, so that a failed run leaves the old file (or none);
// anything else (a device, a pipe, /dev/stdout) is written directly.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { finish(false); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when `name` can't be opened (or created) for writing.
  bool open(const std::string& name);
  int fd() const { return replacement_ ? replacement_->fd : fd_; }
  // Closes the output. With `success`, a new file takes the name: false when
  // that fails. Without, a new file is removed and the name left as it was.
  bool finish(bool success);

 private:
  std::optional<platform::Replacement> replacement_;
  int fd_ = -1;
};

}  // namespace morvel
