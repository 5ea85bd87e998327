// SPDX-License-Identifier: MIT
// An output file for a path, written the way the tool writes its -o file:
// the output goes to a new file beside the one named, which replaces it
// only when commit() is called, so that a failed run leaves the old file,
// or no file, where it was. A name that cannot be replaced so (a device, a
// pipe, a name under /dev, a file with other links or another owner) is
// written directly, as -o writes it.
//
//   morvel::FileSink file("prog.bin");
//   if (!file) ...                                 // file.error() says why
//   bool ok = morvel::write_image(image, *morvel::make_binary_writer(file.sink()));
//   ok = ok && file.commit();                      // else the old file stays
//
// The writer's output must be flushed (write_image() does; a writer's
// destructor does too) before commit(). A FileSink is used by one thread at
// a time.
#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "morvel/export.h"
#include "morvel/writer.h"

namespace morvel {

class MORVEL_API FileSink {
 public:
  // Opens the new file for `path` (UTF-8); see is_open() and error().
  explicit FileSink(const std::string& path) noexcept;
  // Without a commit(): the new file is removed, the file named stays as it was.
  ~FileSink();
  FileSink(FileSink&&) noexcept;
  FileSink& operator=(FileSink&&) noexcept;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // True from a successful open until commit().
  bool is_open() const noexcept;
  explicit operator bool() const noexcept { return is_open(); }
  // Why the file could not be opened or committed (errno values, the generic
  // category); empty (false) otherwise.
  std::error_code error() const noexcept;
  // The sink to write to: a descriptor sink; not valid() when not open.
  OutputSink sink() const noexcept;
  // Closes the new file and renames it over the file named (a file written
  // directly: closes it). True when done; false with error() set, the new
  // file removed and the file named as it was.
  bool commit() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvel
