// SPDX-License-Identifier: MIT
// Runs the whole tool in-process on given arguments and standard input, and
// captures standard output, standard error and the exit status. Shared by the
// unit tests and the fuzz targets.
#pragma once

#include <string>
#include <vector>

#include "input/srec_decoder.h"

namespace morvel::testing {

struct ToolResult {
  std::string out;
  std::string err;
  int status = 0;
};

// `args` excludes the program name. Standard input is `input`.
ToolResult run_tool(const std::vector<std::string>& args, const std::string& input = {});

// As run_tool, with standard input read from `in_fd`, which stays open.
// With `out_fd` (not -1) standard output goes there and `out` stays empty;
// `after_block` is handed to the reader.
ToolResult run_tool_fd(const std::vector<std::string>& args, int in_fd, int out_fd = -1,
                       const BlockHook& after_block = {});

// A descriptor of a fresh file in memory, holding `contents`, positioned at
// its start.
int memory_file(const std::string& contents = {});

// A fresh empty directory in the system's temporary directory (the caller
// removes it), named with forward slashes.
std::string temp_directory();

// A file in a fresh temporary directory, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& contents, const std::string& name = "in.srec");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  std::string read() const;

 private:
  std::string dir_;
  std::string path_;
};

// The whole contents of a file.
std::string read_file_contents(const std::string& path);

}  // namespace morvel::testing
