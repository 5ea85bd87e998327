// SPDX-License-Identifier: MIT
#include "driver/convert.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "input/open_input.h"
#include "input/srec_decoder.h"
#include "platform/system.h"
#include "text/format.h"
#include "writers/binary.h"
#include "writers/dump.h"
#include "writers/sink_stream.h"
#include "writers/srec_writer.h"

namespace morvel {

// Runs the conversion from inputs to writers. run_conversion checks the options, opens the streams
// and builds a Session, whose constructor turns the route into an ordered list of writers. For
// each input, convert_file first decodes into the session's image through PassSink, then passes
// the image's spans to every writer. The image, symbol table and writers are shared by all inputs
// of a run. Failures are recorded in the ConvertResult, and the streams are flushed last, after
// the Session is gone.
Session::Session(const Options& options, Output& o, Output& so, Output& e, ConvertResult& r, bool keep)
    : route(choose_route(options)), out(o), srec_out(so), err(e), result(r), keep_diagnostics(keep) {
  // Where one stream takes the output of several writers, this order is the
  // order of their output: the fast stream's marks and address records before
  // the data, the declaration header before and its trailer after it.
  if (route.fast_stream) writers.push_back(std::make_unique<FastWriter>(out, route.fast));
  switch (route.form) {
    case Form::srecords:
      // Beside the fast stream, which writes as the bytes come, one thread.
      writers.push_back(std::make_unique<SrecWriter>(srec_out, route.datasize,
                                                     route.fast_stream ? 1 : route.listing.threads));
      break;
    case Form::binary: writers.push_back(std::make_unique<BinaryWriter>(out, route.order)); break;
    case Form::dump: writers.push_back(std::make_unique<DumpWriter>(out, route.order, route.listing.threads)); break;
    case Form::ocm:
    // Both forms use the same writer, and route.listing carries what sets them apart. The table is
    // still empty here; convert_file indexes it after decoding a file, before bytes reach the
    // writer.
    case Form::listing: writers.push_back(std::make_unique<ListingWriter>(out, route.listing, symtab)); break;
    case Form::fast:
    case Form::declarations: break;  // built with their frames
  }
  if (route.declarations) writers.push_back(std::make_unique<DeclWriter>(out, route.decl, route.listing.threads));
  if (route.symbol_lines) writers.push_back(std::make_unique<SymbolLines>(out));
}

namespace {

// Where the records of a file go while it is decoded.
class PassSink final : public DecodeSink {
 public:
  PassSink(Session& s, std::string_view name) : s_(s), name_(name) {}

  // The address is stored as the record gives it; the route's offset is added only when
  // convert_file takes spans out.
  void data(uint32_t address, const uint8_t* bytes, int length) override {
    s_.image.addDataRec(address, bytes, length);
  }
  bool keeps_logs() const override { return true; }
  void keep_log(RecordLog&& log) override { s_.image.add_log(std::move(log)); }
  void error(long code) override {
    // A 64-bit long needs at most 20 characters with its sign, so the prefix, number and line feed
    // take at most 25 of the 32 bytes.
    char buf[32] = {'e', 'r', 'r', ' '};
    char* p = text::dec(buf + 4, code);
    *p++ = '\n';
    s_.err.write(buf, static_cast<std::size_t>(p - buf));
    keep_error(RecordKind::data, code);
  }
  // Unlike error(), this and symbol_error() write nothing to the message stream; such errors
  // appear only in the count and the kept values.
  void entry_error(long code) override { keep_error(RecordKind::entry, code); }
  void symbol_error(long code) override { keep_error(RecordKind::symbols, code); }
  void entry(uint32_t address) override {
    // Keeping the entry point as a value and printing it are independent: keep_diagnostics governs
    // the first, the route's entry_message the second.
    if (s_.keep_diagnostics) s_.result.entry_points.push_back(EntryPoint{address, std::string(name_), line});
    if (!s_.route.entry_message) return;
    char buf[24] = "Entry point ";
    char* p = text::hex8(buf + 12, address);
    *p++ = '\n';
    s_.err.write(buf, static_cast<std::size_t>(p - buf));
  }
  void symbol(uint32_t value, std::string_view name) override {
    for (auto& w : s_.writers) w->symbol(value, name);
  }

 private:
  // The count rises even when errors are not kept, so error_count can be larger than
  // errors.size().
  void keep_error(RecordKind kind, long code) {
    ++s_.result.error_count;
    if (s_.keep_diagnostics) {
      s_.result.errors.push_back(RecordError{kind, record_code(kind, code), std::string(name_), line});
    }
  }

  Session& s_;
  // A view of the caller's name, so kept diagnostics, which outlive the pass, take their own
  // string copy.
  std::string_view name_;
};

// One file: `read` decodes the whole file into the sink (so every symbol of
// the file is known before its first byte goes out), then the image goes to
// every writer in address order.
template <class Read>
bool convert_file(Session& s, std::string_view name, Read&& read) {
  // This has to come before decoding, because symbol() already calls the writers while the file is
  // being read.
  for (auto& w : s.writers) w->start_file();

  PassSink sink(s, name);
  // A read that fails part way does not stop here: what was decoded before the failure is still
  // written, and the caller gets false at the end.
  const bool ok = read(sink);
  s.err.flush();
  // Needed after decoding, once the file's symbols are in, and repeated for each input. The table
  // belongs to the session and is not emptied here between files.
  s.symtab.build_index();

  s.image.start(s.route.bytefill);
  MemoryImage::Span span;
  uint32_t last = 0;  // address of the last byte, offset included
  while (s.image.next(span)) {
    // Unsigned addition wraps at 32 bits, so an offset can also move code down: 0x80001000 plus
    // 0x80000000 gives 0x00001000.
    const uint32_t address = span.address + s.route.offset;
    for (auto& w : s.writers) {
      // A null data pointer marks a gap, which has an address and a length but no bytes to read.
      if (span.data != nullptr) w->bytes(address, span.data, span.length);
      else w->gap(address, span.length);
    }
    // The address is inclusive: a span of 16 bytes at 0x1000 leaves 0x100f. With no spans at all,
    // last stays 0.
    last = address + static_cast<uint32_t>(span.length - 1);
    if (s.out.failed() || s.srec_out.failed()) {
      // The remaining spans are dropped so they do not stay in the image the session shares. The
      // end_file calls below still run, and convert_inputs then finds the failed stream and sets
      // the status.
      s.image.clear();
      break;
    }
  }
  for (auto& w : s.writers) w->end_file(last);
  return ok;
}

}  // namespace

bool dofile(Session& s, int fd, std::string_view name) {
  return convert_file(s, name, [&](DecodeSink& sink) {
    const bool ok = read_file(fd, sink, s.after_block, DecodeSettings{s.route.listing.threads});
    // errno is read right after read_file, before the flushes and writes that follow can change
    // it. An error already stored by an earlier input is kept.
    if (!ok && !s.result.input_error) s.result.input_error = std::error_code(errno, std::generic_category());
    return ok;
  });
}

void dotext(Session& s, std::string_view text, std::string_view name) {
  convert_file(s, name, [&](DecodeSink& sink) {
    decode_text(text, sink, DecodeSettings{s.route.listing.threads});
    return true;
  });
}

Options options_of(const ConvertOptions& c) {
  Options o;
  o.gensrecs = c.srecords;
  o.datasize = c.srecord_data_bytes;
  o.fastmode = c.fast;
  o.Dflag = c.fast_dmark;
  o.cflag = c.fast_checksums;
  o.cname = c.c_name;
  o.aname = c.asm_name;
  o.binary = c.binary;
  o.nodisasm = c.dump;
  o.mflag = c.ocm;
  o.little = c.little_endian;
  o.Toffs = c.offset;
  // Derived, as ConvertOptions has no field copied for it here. For the two names, being given is
  // what counts, not their text.
  o.bytefill = c.binary || c.c_name || c.asm_name;
  o.threads = c.threads;
  return o;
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
          // Saved before the message is written, since output calls may change errno.
          s.result.input_error = std::error_code(errno, std::generic_category());
          s.err.write("can't open ");
          s.err.write(input.name);
          s.err.write("\n");
          s.err.flush();
          s.result.status = ConvertStatus::cannot_open_input;
          // Every earlier input was counted, even one with a read error, so the count equals this
          // input's zero-based index.
          s.result.failed_input = s.result.inputs_done;
          break;
        }
        read = dofile(s, fd, input.name);
        platform::close(fd);
        break;
      }
      case ConvertInput::Source::descriptor:
        // The descriptor stays open: it belongs to the caller, unlike the one opened for a file
        // input above.
        read = dofile(s, input.fd, input.name);
        break;
      case ConvertInput::Source::memory:
        dotext(s, input.text, input.name);
        break;
    }
    // The break in the switch leaves only the switch; this one ends the loop.
    if (s.result.status != ConvertStatus::ok) break;
    // A read failure sets a flag but leaves the status ok, and the input still counts as done. If
    // the second of three inputs fails this way and the others succeed, inputs_done is 3.
    if (!read) {
      s.err.write("can't read ");
      s.err.write(input.name);
      s.err.write("\n");
      s.err.flush();
      s.result.read_failed = true;
    }
    if (s.out.failed() || s.srec_out.failed()) {
      s.result.status = ConvertStatus::write_failed;
      break;
    }
    ++s.result.inputs_done;
  }
}

}  // namespace

ConvertResult run_conversion(const Options& options, bool keep_diagnostics,
                             std::span<const ConvertInput> inputs, const ConvertOutputs& outputs,
                             const BlockHook& after_block) {
  ConvertResult result;
  const bool own_srecords = outputs.srecords.has_value();
  // Checked before any stream is made, so bad options write nothing. The record size must be in
  // range even when no S-records are asked for.
  if (!outputs.out.valid() || (own_srecords && !outputs.srecords->valid()) ||
      (outputs.messages && !outputs.messages->valid()) || options.datasize < 1 ||
      options.datasize > SrecWriter::max_datasize) {
    result.status = ConvertStatus::bad_options;
    return result;
  }
  const std::unique_ptr<Output> out = stream_of(outputs.out);
  const std::unique_ptr<Output> srec_stream = own_srecords ? stream_of(*outputs.srecords) : nullptr;
  const std::unique_ptr<Output> err = outputs.messages ? stream_of(*outputs.messages) : null_stream();
  // Without a sink of its own, S-record output shares the very stream object of the main output,
  // so the writers' call order is kept across both.
  Output& srec_out = srec_stream ? *srec_stream : *out;

  // Memory that runs out ends the pass; what was converted is still written.
  try {
    // The streams are declared outside the try block because the Session holds references to them.
    // Its writers are destroyed before the flushes below.
    Session session(options, *out, srec_out, *err, result, keep_diagnostics);
    session.after_block = after_block;
    convert_inputs(session, inputs);
  } catch (const std::bad_alloc&) {
    result.status = ConvertStatus::out_of_memory;
  }
  result.out_failed = !out->flush();
  // Flushed even if the first flush failed. When the stream is shared, this flag stays false and
  // out_failed alone reports the failure.
  result.srecords_failed = srec_stream && !srec_stream->flush();
  // An earlier status such as cannot_open_input is not overwritten; the two flags still tell of
  // the failed flush.
  if (result.status == ConvertStatus::ok && (result.out_failed || result.srecords_failed)) {
    result.status = ConvertStatus::write_failed;
  }
  return result;
}

ConvertResult convert(const ConvertOptions& options, std::span<const ConvertInput> inputs,
                      const ConvertOutputs& outputs) noexcept {
  try {
    // run_conversion handles memory running out during the pass itself; the catch here covers what
    // lies outside its try block, such as copying the options and making the streams.
    return run_conversion(options_of(options), options.keep_diagnostics, inputs, outputs);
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

const char* convert_status_text(ConvertStatus status) noexcept {
  switch (status) {
    case ConvertStatus::ok: return "ok";
    case ConvertStatus::bad_options: return "bad options";
    case ConvertStatus::cannot_open_input: return "cannot open an input";
    case ConvertStatus::write_failed: return "write failed";
    case ConvertStatus::out_of_memory: return "out of memory";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new status lacks a text.
  return "unknown status";
}

}  // namespace morvel
