// SPDX-License-Identifier: MIT
// The command-line conventions morvel and morvel-syms share: the exit
// statuses, the option-letter loop, the -T number, the -o file (opened before
// any input, never one of them, renamed into place only by a run that
// succeeded) and the messages about them.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "text/output.h"

namespace morvel {

// Exit statuses of both programs.
enum class Exit : int {
  ok = 0,
  failure = 1,  // bad arg count, bad record size, the output can't be opened or written, an input
                // can't be read, memory ran out
  fatal = 255,  // bad option, an input can't be opened (exit(-1) as the shell sees it)
};

inline int status(Exit e) { return static_cast<int>(e); }

// What a letter of an option group is: a flag stands alone; a value letter
// takes the rest of its argument ("-B16", "-T8000"); an operand letter the
// next argument ("-o name"). Both end the group.
enum class Letter { flag, value, operand, bad };

struct ArgsResult {
  enum class Kind { ok, bad_arg_count, bad_option, bad_value };
  Kind kind = Kind::ok;
  char letter = 0;  // bad_option, bad_value: the letter
  int number = 0;   // bad_value: the value, as the program read it
};

// Reads argv[1..argc): an argument that does not start with '-' is a file
// name (into `files`); any other is a group of letters. `kind(c)` says what
// letter c is; `take(c, value)` takes it (value null for a flag) and returns
// false for a value it refuses (bad_value: the caller sets `number`).
template <class Kind, class Take>
ArgsResult read_arguments(int argc, const char* const* argv, std::vector<std::string>& files, Kind&& kind,
                          Take&& take) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      files.emplace_back(arg);
      continue;
    }
    for (const char* p = arg + 1; *p != '\0'; ++p) {
      const Letter k = kind(*p);
      if (k == Letter::bad) return {ArgsResult::Kind::bad_option, *p};
      if (k == Letter::operand && i + 1 >= argc) return {ArgsResult::Kind::bad_arg_count, 0};
      const char* value = k == Letter::flag ? nullptr : k == Letter::value ? p + 1 : argv[++i];
      if (!take(*p, value)) return {ArgsResult::Kind::bad_value, *p};
      if (k != Letter::flag) break;
    }
  }
  return {};
}

// Reads a hexadecimal number the way "%lx" does (the -T value): false, and
// `out` untouched, when no number follows.
bool scan_hex(const char* p, uint32_t& out);

// The exit status of a command line with a bad option or arg count: "bad arg
// count" on standard output, or "X: bad option" and the usage lines on `err`.
int refuse_arguments(const ArgsResult& r, int out_fd, Output& err, const char* usage);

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

// Opens `name` as the output unless it is one of `files` or, with no files,
// the file `in_fd` reads: false after "NAME is also an input" or "can't open
// NAME" on `err`.
bool open_output(OutputFile& output, const std::string& name, const std::vector<std::string>& files, int in_fd,
                 Output& err);

// The end of a run: the -o file takes its name from a run with status `code`
// ok; "can't write NAME" and failure when that fails.
Exit finish_output(OutputFile& output, Exit code, std::string_view name, Output& err);

// Runs `run` and returns its status; memory that runs out outside what `run`
// catches itself is "out of memory" on `err_fd` (written with no stream,
// which would need memory) and failure.
inline constexpr std::string_view out_of_memory = "out of memory\n";

template <class Run>
int run_guarded(int err_fd, Run&& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    platform::write_all(err_fd, out_of_memory.data(), out_of_memory.size());
    return status(Exit::failure);
  }
}

}  // namespace morvel
