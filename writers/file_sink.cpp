// SPDX-License-Identifier: MIT
// The public FileSink on the system's replacement of a file
// (platform/system.h), the mechanism of the tool's -o.
#include "morvel/file_sink.h"

#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "platform/system.h"

namespace morvel {

// At most one of replacement and fd is in use; both unset means nothing is open, as after a failed
// open or a commit.
struct FileSink::State {
  std::optional<platform::Replacement> replacement;
  int fd = -1;  // a file written directly
  std::error_code error;

  int descriptor() const { return replacement ? replacement->fd : fd; }
};

FileSink::FileSink(const std::string& path) noexcept {
  try {
    state_ = std::make_unique<State>();
    state_->replacement = platform::open_replacement(path);
    // Without a replacement the path is written directly, so what was written stays even if commit
    // is never called.
    if (!state_->replacement) {
      state_->fd = platform::open_write(path);
      if (state_->fd < 0) state_->error = std::error_code(errno, std::generic_category());
    }
  } catch (const std::bad_alloc&) {
    // The null state is itself the record of the failure: error() answers not_enough_memory for
    // it, as it does for a moved-from sink.
    state_.reset();
  }
}

FileSink::~FileSink() {
  if (!state_) return;
  if (state_->replacement) platform::discard_replacement(*state_->replacement);
  if (state_->fd >= 0) platform::close(state_->fd);
}

FileSink::FileSink(FileSink&&) noexcept = default;

FileSink& FileSink::operator=(FileSink&& other) noexcept {
  // Takes over the file held so far, whose uncommitted replacement is discarded when this local
  // goes at return.
  FileSink gone(std::move(*this));
  state_ = std::move(other.state_);
  return *this;
}

bool FileSink::is_open() const noexcept { return state_ && state_->descriptor() >= 0; }

std::error_code FileSink::error() const noexcept {
  return state_ ? state_->error : std::make_error_code(std::errc::not_enough_memory);
}

OutputSink FileSink::sink() const noexcept { return OutputSink::descriptor(is_open() ? state_->descriptor() : -1); }

bool FileSink::commit() noexcept {
  if (!is_open()) return false;
  bool done = true;
  if (state_->replacement) {
    // Cleared so that a failure that sets no errno is reported as EIO, not as some earlier call's
    // error.
    errno = 0;
    done = platform::commit_replacement(*state_->replacement);
    // Dropped even on failure, so the destructor does not discard it again and a second commit
    // returns false.
    state_->replacement.reset();
  } else {
    done = platform::close(state_->fd) == 0;
    state_->fd = -1;
  }
  if (!done) state_->error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  return done;
}

}  // namespace morvel
