// SPDX-License-Identifier: MIT
// Stopping a long call: the loaders of morvel/srec.h and convert() of
// morvel/convert.h take a Cancellation in an overload of their own, and
// ask it between blocks of their work, in the calling thread: after each
// block of input read (about 1 MiB, and each piece of the threads'
// decoding) and, in convert(), after each run of bytes handed to the
// writers. A call that stops returns the status `cancelled`: a loader with
// an empty result (no image, symbols, errors or entry points), convert()
// in the input it was at (stopped while reading it, nothing of it is
// written; while writing it, its output ends after a run; what went out
// before stays, as after any failure).
//
//   std::atomic<bool> stop{false};       // set by another thread, or a
//   morvel::Cancellation c;              // signal handler (lock-free)
//   c.flag = &stop;
//   morvel::LoadResult r = morvel::load_srecords("/dev/zero", c);
#pragma once

#include <atomic>

namespace morvel {

struct Cancellation {
  // Set (by any thread): the call stops at its next question.
  const std::atomic<bool>* flag = nullptr;
  // Or called with `context`, in the calling thread, at each question:
  // true stops the call (it is not asked again).
  bool (*check)(void* context) = nullptr;
  void* context = nullptr;
};

}  // namespace morvel
