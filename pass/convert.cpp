// SPDX-License-Identifier: MIT
#include "pass/convert.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>

#include "input/open_input.h"
#include "input/span_join.h"
#include "input/srec_decoder.h"
#include "pass/early_binary.h"
#include "platform/system.h"
#include "text/format.h"
#include "writers/piece_writer.h"
#include "writers/sink_stream.h"
#include "writers/srec_writer.h"

namespace morvel {

Form output_form(const ConvertOptions& opt) {
  if (opt.srecords) return Form::srecords;
  if (opt.fast) return Form::fast;
  if (opt.c_name || opt.asm_name) return Form::declarations;
  if (opt.binary) return Form::binary;
  if (opt.dump) return Form::dump;
  if (opt.ocm) return Form::ocm;
  return Form::listing;
}

Route choose_route(const ConvertOptions& opt) {
  Route r;
  r.form = output_form(opt);
  r.fast_stream = opt.fast;
  r.fast = FastOptions{opt.fast_dmark, opt.fast_checksums, r.form == Form::fast};
  r.declarations = opt.c_name || opt.asm_name;
  r.decl = DeclarationOptions{opt.c_name, opt.asm_name, r.form == Form::declarations};
  r.datasize = opt.srecord_data_bytes;
  r.order = WordOptions{opt.little_endian};
  r.listing = ListingOptions{opt.little_endian, r.form == Form::ocm, opt.threads};
  r.listing.isa = opt.isa;
  // S4 entries go to the fast stream under -f, else to the lines of -n, else
  // to the symbol table of the listing.
  r.symbol_lines = opt.dump && !opt.fast;
  r.entry_message = !opt.fast && !opt.asm_name;
  // The binary image and the declarations have no gaps: the one place this
  // is decided.
  r.bytefill = opt.binary || opt.c_name || opt.asm_name;
  r.offset = opt.offset;
  return r;
}

Session::Session(const ConvertOptions& options, Output& o, Output& so, Output& e, ConvertResult& r)
    : route(choose_route(options)), threads(options.threads), out(o), srec_out(so), err(e), result(r),
      keep_diagnostics(options.keep_diagnostics) {
  // Where one stream takes the output of several writers, this order is the
  // order of their output: the fast stream's marks and address records before
  // the data, the declaration header before and its trailer after it.
  if (route.fast_stream) writers.emplace_back(fast_writer(out, route.fast, threads, &ahead));
  switch (route.form) {
    case Form::srecords:
      // Beside the fast stream, which writes as the bytes come, one thread.
      writers.emplace_back(srecord_writer(srec_out, route.datasize, route.fast_stream ? 1 : threads, &ahead));
      break;
    case Form::binary:
      writers.emplace_back(binary_writer(out, route.order));
      // Into a file, with threads: its blocks go out while the next fill.
      if (out.fd() >= 0 && threads > 1) {
        const std::optional<platform::FileInfo> info = platform::file_info(out.fd());
        if (info && info->kind == platform::FileKind::regular) out.write_behind();
      }
      break;
    case Form::dump: writers.emplace_back(dump_writer(out, route.order, threads, &ahead)); break;
    case Form::ocm:
    case Form::listing: {
      // The S4 entries of the files go into the run's table, which labels
      // the files after them.
      ListingOptions listing = route.listing;
      listing.add_symbols_to = &symtab;
      writers.emplace_back(listing_writer(out, symtab, listing, &ahead));
      break;
    }
    case Form::fast:
    case Form::declarations: break;  // built with their frames
  }
  if (route.declarations) writers.emplace_back(declaration_writer(out, route.decl, threads, &ahead));
  if (route.symbol_lines) writers.emplace_back(symbol_lines_writer(out));
}

namespace {

std::string_view digits(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Where the records of a file go while it is decoded.
class PassSink final : public DecodeSink {
 public:
  PassSink(Session& s, std::string_view name) : s_(s), name_(name), early(s) {}

  void data(uint32_t address, const uint8_t* bytes, int length) override {
    early.record(address, bytes, static_cast<uint32_t>(length));
    s_.image.addDataRec(address, bytes, length);
    s_.ahead.bytes += static_cast<uint64_t>(length);
  }
  bool keeps_logs() const override { return true; }
  void keep_log(RecordLog&& log) override {
    early.take(log);
    // About the bytes of its records (their heads counted too).
    s_.ahead.bytes += log.size;
    s_.image.add_log(std::move(log));
  }
  // The writers get the image as runs of bytes in address order, joined
  // where they follow on.
  bool joins_records() const override { return true; }
  void error(long code) override {
    char number[24];
    message(s_.err, {"err ", digits(number, text::dec(number, code)), "\n"}, false);
    keep_error(RecordKind::data, code);
  }
  void entry_error(long code) override { keep_error(RecordKind::entry, code); }
  void symbol_error(long code) override { keep_error(RecordKind::symbols, code); }
  void entry(uint32_t address) override {
    if (s_.keep_diagnostics) s_.result.entry_points.push_back(EntryPoint{address, std::string(name_), line});
    if (!s_.route.entry_message) return;
    char number[8];
    message(s_.err, {"Entry point ", digits(number, text::hex8(number, address)), "\n"}, false);
  }
  void symbol(uint32_t value, std::string_view name) override {
    for (auto& w : s_.writers) w->symbol(value, name);
  }

 private:
  void keep_error(RecordKind kind, long code) {
    ++s_.result.error_count;
    if (s_.keep_diagnostics) {
      s_.result.errors.push_back(RecordError{kind, record_code(kind, code), std::string(name_), line});
    }
  }

  Session& s_;
  std::string_view name_;

 public:
  EarlyBinary early;  // -b of records in order: their bytes go out as they come
};

// Where threads pay, in a run of `threads` threads: they and the memory
// they fill side by side cost about as much as some megabytes of work on
// one thread. The decoding of an input of this many bytes of text or more
// (smaller ones are decoded in the calling thread), and the sorting and
// releasing of an image of this many bytes (the writers decide for
// themselves, from the same size: Session::ahead).
constexpr uint64_t decode_threads_from = uint64_t{8} << 20;
constexpr uint64_t image_threads_from = uint64_t{32} << 20;

// The threads that decode an input of `size` bytes of text.
unsigned decode_threads(const Session& s, uint64_t size) { return size >= decode_threads_from ? s.threads : 1; }

// One file: `read` decodes the whole file into the sink (so every symbol of
// the file is known before its first byte goes out), then the image goes to
// every writer in address order.
template <class Read>
bool convert_file(Session& s, std::string_view name, Read&& read) {
  for (auto& w : s.writers) w->start_file();

  PassSink sink(s, name);
  s.ahead.bytes = 0;
  const bool ok = read(sink);
  s.err.flush();
  sink.early.finish(!s.stop.stopped());
  if (s.stop.stopped()) {
    // Nothing of a file the caller stopped goes out.
    s.image.clear();
    return false;
  }
  s.symtab.build_index();

  // The records at consecutive addresses go to the writers as one run. A
  // long run is the image's own memory, which writers may keep views of.
  s.image.start(s.route.bytefill, s.ahead.bytes >= image_threads_from ? s.threads : 1);
  SpanJoiner<MemoryImage::Span> joined;
  write_runs<MemoryImage::Span>(
      s.writers, s.route.offset,
      [&](MemoryImage::Span& span) {
        return joined.next(
            span, [&](MemoryImage::Span& run) { return s.image.next(run); },
            [&](uint8_t* to, uint64_t room, uint64_t end, uint64_t below) {
              return s.image.follow(to, room, end, below);
            });
      },
      [&] {
        if (!s.out.failed() && !s.srec_out.failed() && !s.stop.requested()) return false;
        s.image.clear();
        return true;
      });
  return ok;
}

}  // namespace

bool dofile(Session& s, int fd, std::string_view name) {
  return convert_file(s, name, [&](DecodeSink& sink) {
    // A file of no known size (a pipe) may be long.
    const std::optional<platform::FileInfo> info = s.threads > 1 ? platform::file_info(fd) : std::nullopt;
    const uint64_t size = info && info->kind == platform::FileKind::regular ? info->size : UINT64_MAX;
    const bool ok =
        read_file(fd, sink, s.after_block, DecodeSettings{.threads = decode_threads(s, size), .stop = &s.stop});
    if (!ok && !s.stop.stopped() && !s.result.input_error) s.result.input_error = std::error_code(errno, std::generic_category());
    return ok;
  });
}

void dotext(Session& s, std::string_view text, std::string_view name) {
  convert_file(s, name, [&](DecodeSink& sink) {
    decode_text(text, sink, DecodeSettings{.threads = decode_threads(s, text.size()), .stop = &s.stop});
    return true;
  });
}

namespace {

// The inputs in order, until one can't be opened or a write fails. One that
// can't be read to its end is named, and the pass goes on.
void convert_inputs(Session& s, std::span<const ConvertInput> inputs) {
  for (const ConvertInput& input : inputs) {
    bool read = true;
    switch (input.source) {
      case ConvertInput::Source::file: {
        const int fd = open_input(input.name);
        if (fd < 0) {
          s.result.input_error = std::error_code(errno, std::generic_category());
          message(s.err, {"can't open ", input.name, "\n"});
          s.result.status = ConvertStatus::cannot_open_input;
          s.result.failed_input = s.result.inputs_done;
          break;
        }
        read = dofile(s, fd, input.name);
        platform::close(fd);
        break;
      }
      case ConvertInput::Source::descriptor:
        read = dofile(s, input.fd, input.name);
        break;
      case ConvertInput::Source::memory:
        dotext(s, input.text, input.name);
        break;
    }
    if (s.result.status != ConvertStatus::ok) break;
    if (s.stop.stopped()) {
      s.result.status = ConvertStatus::cancelled;
      break;
    }
    if (!read) {
      message(s.err, {"can't read ", input.name, "\n"});
      s.result.read_failed = true;
    }
    if (s.out.failed() || s.srec_out.failed()) {
      s.result.status = ConvertStatus::write_failed;
      break;
    }
    ++s.result.inputs_done;
  }
}

// The address space a thread of a run reserves beyond the plan of one
// thread: its stack; in the decoding, the two pieces of text it adds to the
// ring and the chunk of records it may leave part-filled; in the writers,
// the piece it adds to their ring (its bytes and their text, at most 7
// characters a byte; -A's take 6) and the block of the image that the
// piece's views keep (of a chunk's size). An aligned chunk or block takes
// as much again of address space in the C library (its alignment).
uint64_t thread_reserve() {
  const uint64_t decoding = 2 * DecodeSettings{}.piece + 2 * record_chunk_size;
  const uint64_t writing = 8 * PieceWriter::default_piece + 2 * record_chunk_size;
  return platform::thread_stack + decoding + writing;
}

// The threads of a run: as resolved, fewer where the address space left
// under a limit would not hold them beside what one thread needs, the image
// of the largest input (its records take at most 3/5 of their text, in
// aligned blocks). Inputs of no known size count as empty.
unsigned run_threads(unsigned requested, std::span<const ConvertInput> inputs) {
  const unsigned threads = platform::resolve_threads(requested, max_threads);
  if (threads <= 1 || platform::address_space_left() == UINT64_MAX) return threads;
  uint64_t largest = 0;
  for (const ConvertInput& input : inputs) {
    std::optional<platform::FileInfo> info;
    if (input.source == ConvertInput::Source::file) info = platform::file_info(input.name);
    if (input.source == ConvertInput::Source::descriptor) info = platform::file_info(input.fd);
    const uint64_t size = input.source == ConvertInput::Source::memory ? input.text.size()
                          : info && info->kind == platform::FileKind::regular ? info->size
                                                                              : 0;
    largest = std::max(largest, size);
  }
  return platform::threads_that_fit(threads, largest / 5 * 3 * 2, thread_reserve());
}

}  // namespace

ConvertResult run_conversion(const ConvertOptions& options, std::span<const ConvertInput> inputs,
                             const ConvertOutputs& outputs, const BlockHook& after_block,
                             const Cancellation* cancel) {
  ConvertResult result;
  const bool own_srecords = outputs.srecords.has_value();
  if (!outputs.out.valid() || (own_srecords && !outputs.srecords->valid()) ||
      (outputs.messages && !outputs.messages->valid()) || options.srecord_data_bytes < 1 ||
      options.srecord_data_bytes > SrecWriter::max_datasize) {
    result.status = ConvertStatus::bad_options;
    return result;
  }
  const std::unique_ptr<Output> out = stream_of(outputs.out);
  const std::unique_ptr<Output> srec_stream = own_srecords ? stream_of(*outputs.srecords) : nullptr;
  const std::unique_ptr<Output> err = outputs.messages ? stream_of(*outputs.messages) : null_stream();
  Output& srec_out = srec_stream ? *srec_stream : *out;

  // Memory that runs out ends the pass; what was converted is still written.
  try {
    ConvertOptions fitted = options;
    fitted.threads = run_threads(options.threads, inputs);
    Session session(fitted, *out, srec_out, *err, result);
    session.after_block = after_block;
    session.stop = Stop(cancel);
    convert_inputs(session, inputs);
  } catch (const std::bad_alloc&) {
    result.status = ConvertStatus::out_of_memory;
  }
  result.out_failed = !out->flush();
  result.srecords_failed = srec_stream && !srec_stream->flush();
  if (result.status == ConvertStatus::ok && (result.out_failed || result.srecords_failed)) {
    result.status = ConvertStatus::write_failed;
  }
  if (result.status == ConvertStatus::ok && result.read_failed) result.status = ConvertStatus::read_failed;
  return result;
}

ConvertResult convert(const ConvertOptions& options, std::span<const ConvertInput> inputs,
                      const ConvertOutputs& outputs) noexcept {
  try {
    return run_conversion(options, inputs, outputs);
  } catch (const std::bad_alloc&) {
    ConvertResult result;
    result.status = ConvertStatus::out_of_memory;
    return result;
  }
}

ConvertResult convert(const ConvertOptions& options, const ConvertInput* inputs, std::size_t count,
                      const ConvertOutputs& outputs) noexcept {
  return convert(options, std::span<const ConvertInput>(inputs, count), outputs);
}

ConvertResult convert(const ConvertOptions& options, const ConvertInput* inputs, std::size_t count,
                      const ConvertOutputs& outputs, const Cancellation& cancel) noexcept {
  try {
    return run_conversion(options, std::span<const ConvertInput>(inputs, count), outputs, {}, &cancel);
  } catch (const std::bad_alloc&) {
    ConvertResult result;
    result.status = ConvertStatus::out_of_memory;
    return result;
  }
}

const char* convert_status_text(ConvertStatus status) noexcept {
  switch (status) {
    case ConvertStatus::ok: return "ok";
    case ConvertStatus::bad_options: return "bad options";
    case ConvertStatus::cannot_open_input: return "cannot open an input";
    case ConvertStatus::write_failed: return "write failed";
    case ConvertStatus::out_of_memory: return "out of memory";
    case ConvertStatus::read_failed: return "an input cannot be read";
    case ConvertStatus::cancelled: return "cancelled";
  }
  return "unknown status";
}

}  // namespace morvel
