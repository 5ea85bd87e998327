// SPDX-License-Identifier: MIT
// What the public writers (morvel/writers.h) and the conversion pass share:
// each form's writer built from its public options on a stream, the stream
// of a public OutputSink, and the one loop that hands a file's image to
// writers.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "morvel/symtab.h"
#include "morvel/writer.h"
#include "morvel/writers.h"
#include "text/output.h"
#include "writers/writer.h"

namespace morvel {

namespace platform {
struct WorkAhead;
}

// A stream on `sink`, which must be valid(). May throw std::bad_alloc.
std::unique_ptr<Output> stream_of(const OutputSink& sink);

// A stream that drops all it is given (a sink that is not wanted).
std::unique_ptr<Output> null_stream();

// Each form's writer on `out`, from the options of morvel/writers.h (the
// public make_*_writer wrap these on a sink of their own; the pass builds its
// writers with them on its streams, with `threads` as ListingOptions::threads
// for the forms whose lines workers format (as resolved), and the size of
// each file's image (`ahead`: threads only where they pay). May throw
// std::bad_alloc.
std::unique_ptr<Writer> listing_writer(Output& out, const SymbolTable& symbols, const ListingOptions& options,
                                       const platform::WorkAhead* ahead = nullptr);
std::unique_ptr<Writer> dump_writer(Output& out, WordOptions options, unsigned threads = 1,
                                    const platform::WorkAhead* ahead = nullptr);
std::unique_ptr<Writer> symbol_lines_writer(Output& out);
std::unique_ptr<Writer> binary_writer(Output& out, WordOptions options);
std::unique_ptr<Writer> srecord_writer(Output& out, int data_bytes, unsigned threads = 1,  // data_bytes in range
                                       const platform::WorkAhead* ahead = nullptr);
std::unique_ptr<Writer> fast_writer(Output& out, FastOptions options, unsigned threads = 1,
                                    const platform::WorkAhead* ahead = nullptr);
std::unique_ptr<Writer> declaration_writer(Output& out, const DeclarationOptions& options, unsigned threads = 1,
                                           const platform::WorkAhead* ahead = nullptr);

// A writer of the pass, and its SharingWriter where it is one (found once):
// the runs whose bytes have an owner go to that.
struct RunWriter {
  explicit RunWriter(std::unique_ptr<Writer> w)
      : writer(std::move(w)), sharing(dynamic_cast<SharingWriter*>(writer.get())) {}
  Writer* operator->() const { return writer.get(); }
  std::unique_ptr<Writer> writer;
  SharingWriter* sharing;
};

// Hands one file's image to `writers` (a range of pointers to Writer, called
// in its order): every run `next(run)` gives, in address order, `offset`
// added to its address, as bytes() or, for a fill run (data null), gap();
// then end_file() with the address of the last byte. `stop()` true after a
// run ends the walk early (a failed write). A run's `owner`, where Run has
// one, goes to the RunWriters that share. start_file() and the symbols are
// the caller's. Used by write_image and by the conversion pass.
template <class Run, class Writers, class Next, class Stop>
void write_runs(const Writers& writers, uint32_t offset, Next&& next, Stop&& stop) {
  Run run;
  uint32_t last = 0;
  while (next(run)) {
    const uint32_t address = run.address + offset;
    for (auto& w : writers) {
      if (run.data == nullptr) {
        w->gap(address, run.length);
        continue;
      }
      if constexpr (requires { run.owner; w.sharing; }) {
        if (w.sharing != nullptr) {
          w.sharing->owned_bytes(address, run.data, run.length, run.owner);
          continue;
        }
      }
      w->bytes(address, run.data, run.length);
    }
    last = address + static_cast<uint32_t>(run.length - 1);
    if (stop()) break;
  }
  for (auto& w : writers) w->end_file(last);
}

}  // namespace morvel
