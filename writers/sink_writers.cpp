// SPDX-License-Identifier: MIT
// The public writers of morvel/writers.h: each form's writer of the tool
// with an output stream of its own on the caller's sink.
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "morvel/writers.h"
#include "platform/system.h"
#include "text/output.h"
#include "writers/sink_stream.h"
#include "writers/binary.h"
#include "writers/decl.h"
#include "writers/dump.h"
#include "writers/fast.h"
#include "writers/listing.h"
#include "writers/srec_writer.h"

namespace morvel {

namespace {

// A writer of the tool and the stream it writes to. Memory that runs out in
// a call fails the writer, as a failed write does: flush() says so.
class SinkWriter final : public Writer {
 public:
  // `inner_` stays null until `set()`, because the inner writer is built on the stream this object
  // already owns. No `Writer` call may come before `set()`.
  SinkWriter(std::unique_ptr<Output> out, SymbolTable* symbols) : out_(std::move(out)), symbols_(symbols) {}
  void set(std::unique_ptr<Writer> inner) { inner_ = std::move(inner); }
  Output& out() { return *out_; }

  void start_file() override {
    guard([&] { inner_->start_file(); });
  }
  void symbol(uint32_t value, std::string_view name) override {
    guard([&] { inner_->symbol(value, name); });
    // Raises a flag instead of indexing at once, so a run of symbols costs one rebuild: three
    // `symbol()` calls followed by `bytes()` build the index once. Without a table to refresh the
    // flag stays false.
    unindexed_ = symbols_ != nullptr;
  }
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) override {
    guard([&] {
      index();
      inner_->bytes(address, data, n);
    });
  }
  void gap(uint32_t address, uint64_t n) override {
    guard([&] {
      index();
      inner_->gap(address, n);
    });
  }
  void end_file(uint32_t last) override {
    guard([&] {
      // The end of a file can still complete a word with zero bytes, so symbols that arrived after
      // the last data must be indexed here too.
      index();
      inner_->end_file(last);
    });
  }
  bool flush() override {
    // The inner writer goes first, so that its gathered text is in the stream when the stream
    // itself is flushed.
    guard([&] { inner_->flush(); });  // what a writer gathers, into the stream
    // The stream is flushed even after a failure, since it stands left of `&&`; what reached it
    // earlier still goes out, and the result is false all the same.
    return out_->flush() && !failed_;
  }

 private:
  template <class F>
  void guard(F&& f) {
    // A failure is final: a call cut short may leave the inner writer half updated, so it is not
    // called again. Exceptions other than `bad_alloc` pass through to the caller.
    if (failed_) return;
    try {
      f();
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
  }
  // The listing's symbols: indexed before the first word after new ones.
  void index() {
    // `unindexed_` is set only with a non-null `symbols_`, so the pointer needs no check. Call
    // this inside `guard()`, as building the index may run out of memory.
    if (unindexed_) symbols_->build_index();
    unindexed_ = false;
  }

  std::unique_ptr<Output> out_;  // declared first: inner_ writes to it
  std::unique_ptr<Writer> inner_;
  SymbolTable* symbols_;
  bool unindexed_ = false;
  bool failed_ = false;
};

// Builds the writer `make(out)` returns on the stream of `sink`; null when
// the sink is not valid or memory runs out.
template <class Make>
std::unique_ptr<Writer> on_sink(const OutputSink& sink, Make&& make, SymbolTable* symbols = nullptr) noexcept {
  if (!sink.valid()) return nullptr;
  try {
    // The wrapper comes first because `make` needs a reference to its stream. The stream is held
    // by pointer, so that reference stays good when `w` is returned. If `make` throws, `w` is
    // destroyed with no inner writer set.
    auto w = std::make_unique<SinkWriter>(stream_of(sink), symbols);
    w->set(make(w->out()));
    return w;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<Writer> listing_writer(Output& out, const SymbolTable& symbols, const ListingOptions& options,
                                       const platform::WorkAhead* ahead) {
  // The first three settings are filled by position and must keep this order; the others are set
  // by name below.
  ListingSettings settings{ByteOrder{options.little_endian}, options.ocm, options.threads};
  settings.ahead = ahead;
  settings.isa = options.isa;
  return std::make_unique<ListingWriter>(out, settings, symbols, options.add_symbols_to);
}
std::unique_ptr<Writer> dump_writer(Output& out, WordOptions options, unsigned threads,
                                    const platform::WorkAhead* ahead) {
  return std::make_unique<DumpWriter>(out, ByteOrder{options.little_endian}, threads, ahead);
}
std::unique_ptr<Writer> symbol_lines_writer(Output& out) { return std::make_unique<SymbolLines>(out); }
std::unique_ptr<Writer> binary_writer(Output& out, WordOptions options) {
  return std::make_unique<BinaryWriter>(out, ByteOrder{options.little_endian});
}
std::unique_ptr<Writer> srecord_writer(Output& out, int data_bytes, unsigned threads,
                                       const platform::WorkAhead* ahead) {
  return std::make_unique<SrecWriter>(out, data_bytes, threads, ahead);
}
std::unique_ptr<Writer> fast_writer(Output& out, FastOptions options, unsigned threads,
                                    const platform::WorkAhead* ahead) {
  return std::make_unique<FastWriter>(out, FastSettings{options.dmark, options.checksums, options.data}, threads,
                                      FastWriter::default_piece, ahead);
}
std::unique_ptr<Writer> declaration_writer(Output& out, const DeclarationOptions& options, unsigned threads,
                                           const platform::WorkAhead* ahead) {
  return std::make_unique<DeclWriter>(out, DeclSettings{options.c_name, options.asm_name, options.data}, threads,
                                      ahead);
}

std::unique_ptr<Writer> make_listing_writer(const OutputSink& sink, const SymbolTable& symbols,
                                            ListingOptions options) noexcept {
  // `options` is the function's own copy, so the caller's thread count is unchanged. It must be
  // resolved before `on_sink()`, whose lambda reads it by reference.
  options.threads = platform::resolve_threads(options.threads, max_threads);
  // `add_symbols_to` goes to both layers: the listing writer receives it through `options`, and
  // the wrapper rebuilds its index. The wrapper keeps the pointer, so a non-null table must
  // outlive the returned writer.
  return on_sink(
      sink, [&](Output& out) { return listing_writer(out, symbols, options); }, options.add_symbols_to);
}

std::unique_ptr<Writer> make_dump_writer(const OutputSink& sink, WordOptions options) noexcept {
  return on_sink(sink, [&](Output& out) { return dump_writer(out, options); });
}

std::unique_ptr<Writer> make_symbol_lines_writer(const OutputSink& sink) noexcept {
  return on_sink(sink, [](Output& out) { return symbol_lines_writer(out); });
}

std::unique_ptr<Writer> make_binary_writer(const OutputSink& sink, WordOptions options) noexcept {
  return on_sink(sink, [&](Output& out) { return binary_writer(out, options); });
}

std::unique_ptr<Writer> make_binary_writer(const OutputSink& sink, BinaryOptions options) noexcept {
  return on_sink(sink, [&](Output& out) {
    // Built directly, since `binary_writer()` has no parameter for `fill_gaps`.
    return std::make_unique<BinaryWriter>(out, ByteOrder{options.little_endian}, options.fill_gaps);
  });
}

std::unique_ptr<Writer> make_srecord_writer(const OutputSink& sink, int data_bytes) noexcept {
  // `SrecWriter` would clamp a size out of range; here it is refused instead, so 251 yields null
  // and not records of 250 bytes.
  if (data_bytes < 1 || data_bytes > SrecWriter::max_datasize) return nullptr;
  return on_sink(sink, [&](Output& out) { return srecord_writer(out, data_bytes); });
}

std::unique_ptr<Writer> make_fast_writer(const OutputSink& sink, FastOptions options) noexcept {
  return on_sink(sink, [&](Output& out) { return fast_writer(out, options); });
}

std::unique_ptr<Writer> make_declaration_writer(const OutputSink& sink, DeclarationOptions options) noexcept {
  return on_sink(sink, [&](Output& out) { return declaration_writer(out, options); });
}

bool write_image(const Image& image, Writer& writer, WriteOptions options) {
  // An `optional` lets the walk be built inside the `try` and still live after it.
  std::optional<ImageWalk> made;
  try {
    // Built before `start_file()`, so a false return from here leaves the writer untouched.
    made.emplace(image, WalkOptions{options.offset, options.fill_gaps});
  } catch (const std::bad_alloc&) {
    return false;  // no memory for the walk: nothing written
  }
  ImageWalk& walk = *made;
  writer.start_file();
  Writer* const writers[] = {&writer};
  write_runs<ImageRun>(writers, 0, [&](ImageRun& run) { return walk.next(run); }, [] { return false; });
  // With a writer from the `make_` functions above, this one result also reports memory that ran
  // out in any earlier call.
  return writer.flush();
}

}  // namespace morvel
