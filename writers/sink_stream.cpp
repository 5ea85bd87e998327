// SPDX-License-Identifier: MIT
#include "writers/sink_stream.h"

#include <new>
#include <string>

namespace morvel {

namespace {

// Turns a sink into a stream, reaching a string or the caller's function through a callback with a
// user pointer.
bool append_to_string(void* user, const char* p, std::size_t n) {
  try {
    static_cast<std::string*>(user)->append(p, n);
    return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a false return; the string keeps its earlier contents.
    return false;
  }
}

bool discard(void*, const char*, std::size_t) { return true; }

}  // namespace

std::unique_ptr<Output> stream_of(const OutputSink& sink) {
  // The first match wins: fd (0 included), then buffer, then function.
  if (sink.fd >= 0) return std::make_unique<Output>(sink.fd);
  if (sink.buffer != nullptr) return std::make_unique<Output>(&append_to_string, sink.buffer);
  return std::make_unique<Output>(sink.function, sink.user);
}

std::unique_ptr<Output> null_stream() { return std::make_unique<Output>(&discard, nullptr); }

}  // namespace morvel
