// SPDX-License-Identifier: MIT
#include "pass/early_binary.h"

#include <optional>
#include <system_error>
#include <utility>

#include "pass/convert.h"
#include "platform/system.h"

namespace morvel {

EarlyBinary::EarlyBinary(Session& s) : out_(s.out), offset_(s.route.offset) {
  // The binary image alone on its stream (not beside the lines of S4
  // entries), with threads, into a file; not one that the messages also go
  // to, whose order against them would change.
  if (s.route.form != Form::binary || s.writers.size() != 1 || out_.fd() < 0) return;
  if (s.threads <= 1) return;
  auto* writer = dynamic_cast<BinaryWriter*>(s.writers.front().writer.get());
  if (writer == nullptr) return;
  if (s.err.fd() >= 0) {
    const std::optional<platform::FileInfo> err = platform::file_info(s.err.fd());
    const std::optional<platform::FileInfo> out = platform::file_info(out_.fd());
    if (!err || !out || err->same_file(*out)) return;
  }
  writer_ = writer;
}

EarlyBinary::~EarlyBinary() {
  stop_thread();
  cut();
}

void EarlyBinary::take(const RecordLog& log) {
  if (writer_ == nullptr) return;
  const SharedChunk* chunk = log.chunk ? &log.chunk : nullptr;
  each_log_entry(log, [&](uint32_t address, const uint8_t* data, uint32_t n) { add(address, data, n, chunk); });
}

void EarlyBinary::add(uint32_t address, const uint8_t* data, uint32_t n, const SharedChunk* chunk) {
  if (writer_ == nullptr || n == 0) return;
  const uint64_t end = uint64_t{address} + n;
  // Only bytes that can wait for the thread go out early: those of the
  // decoding threads' chunks (a file of a few pieces or more).
  if (following_ && chunk != nullptr && (!any_ || address == end_) && end <= uint64_t{1} << 32 &&
      (any_ || begin())) {
    any_ = true;
    end_ = end;
    written_ += n;
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Stretch{address + offset_, data, n});
        if (held_.empty() || held_.back().get() != chunk->get()) held_.push_back(*chunk);
      }
      queued_.notify_one();
    } else {
      writer_->bytes(address + offset_, data, n);
    }
    return;
  }
  following_ = false;
  // Bytes that go out later at or above the end leave the early ones as
  // they are; one below it (or a record that wraps) changes them.
  if (any_ && (address < end_ || end > uint64_t{1} << 32)) {
    stop_thread();
    cut();
  }
}

// Before the first byte that goes out early: where the file's image starts
// in the output file (what the stream holds is written first), and the
// thread. False, with nothing to go out early, where the bytes could not
// be taken back.
bool EarlyBinary::begin() {
  const std::optional<uint64_t> at = out_.offset_in_file();
  if (!at) {
    writer_ = nullptr;
    return false;
  }
  start_ = *at;
  try {
    thread_ = std::thread([this] { write_queued(); });
  } catch (const std::system_error&) {
    // No thread: the bytes go out on this one.
  }
  return true;
}

void EarlyBinary::write_queued() {
  std::vector<Stretch> stretches;
  std::vector<SharedChunk> chunks;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    stretches.swap(queue_);
    chunks.swap(held_);
    const bool failed = error_ != nullptr;
    lock.unlock();
    std::exception_ptr error;
    if (!failed) {
      try {
        for (const Stretch& s : stretches) writer_->bytes(s.address, s.data, s.n);
      } catch (...) {
        error = std::current_exception();
      }
    }
    stretches.clear();
    chunks.clear();
    lock.lock();
    if (error) error_ = error;
  }
}

void EarlyBinary::stop_thread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void EarlyBinary::cut() {
  if (writer_ != nullptr && written_ > 0) {
    out_.cut_back(start_);
    writer_->start_file();
  }
  writer_ = nullptr;
}

void EarlyBinary::finish(bool keep) {
  stop_thread();
  if (writer_ == nullptr) return;
  if (!keep || error_) {
    cut();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return;
  }
  writer_->skip(written_);
  writer_ = nullptr;
}

}  // namespace morvel
