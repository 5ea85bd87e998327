#include "driver/convert.h"

#include "input/srec_decoder.h"
#include "text/format.h"
#include "writers/binary.h"
#include "writers/dump.h"
#include "writers/srec_writer.h"

namespace morvel {

Session::Session(const Options& options, Output& o, Output& so, Output& e)
    : route(choose_route(options)), out(o), srec_out(so), err(e) {
  // Where one stream takes the output of several writers, this order is the
  // order of their output: the fast stream's marks and address records before
  // the data, the declaration header before and its trailer after it.
  if (route.fast_stream) writers.push_back(std::make_unique<FastWriter>(out, route.fast));
  switch (route.form) {
    case Form::srecords: writers.push_back(std::make_unique<SrecWriter>(srec_out, route.datasize)); break;
    case Form::binary: writers.push_back(std::make_unique<BinaryWriter>(out, route.order)); break;
    case Form::dump: writers.push_back(std::make_unique<DumpWriter>(out, route.order)); break;
    case Form::ocm:
    case Form::listing: writers.push_back(std::make_unique<ListingWriter>(out, route.listing, symtab)); break;
    case Form::fast:
    case Form::declarations: break;  // built with their frames
  }
  if (route.declarations) writers.push_back(std::make_unique<DeclWriter>(out, route.decl));
  if (route.symbol_lines) writers.push_back(std::make_unique<SymbolLines>(out));
}

namespace {

// Where the records of a file go while it is decoded.
class PassSink final : public DecodeSink {
 public:
  explicit PassSink(Session& s) : s_(s) {}

  void data(uint32_t address, const uint8_t* bytes, int length) override {
    s_.image.addDataRec(address, bytes, length);
  }
  void error(long code) override {
    char buf[32] = {'e', 'r', 'r', ' '};
    char* p = text::dec(buf + 4, code);
    *p++ = '\n';
    s_.err.write(buf, static_cast<std::size_t>(p - buf));
  }
  void entry(uint32_t address) override {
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
  Session& s_;
};

}  // namespace

void dofile(Session& s, int fd, std::string_view /*name*/) {
  for (auto& w : s.writers) w->start_file();

  PassSink sink(s);
  read_file(fd, sink, s.after_block);
  s.err.flush();
  s.symtab.build_index();

  s.image.start(s.route.bytefill);
  MemoryImage::Span span;
  uint32_t last = 0;  // address of the last byte, offset included
  while (s.image.next(span)) {
    const uint32_t address = span.address + s.route.offset;
    for (auto& w : s.writers) {
      if (span.data != nullptr) w->bytes(address, span.data, span.length);
      else w->gap(address, span.length);
    }
    last = address + static_cast<uint32_t>(span.length - 1);
    if (s.out.failed() || s.srec_out.failed()) {
      s.image.clear();
      break;
    }
  }
  for (auto& w : s.writers) w->end_file(last);
}

}  // namespace morvel
