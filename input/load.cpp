// SPDX-License-Identifier: MIT
// The public loaders of morvel/srec.h: the decoder's results into an Image,
// a SymbolTable and lists of errors and entry points.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "input/image_access.h"
#include "input/open_input.h"
#include "input/srec_decoder.h"
#include "morvel/srec.h"
#include "platform/system.h"

namespace morvel {

namespace {

// Turns the decoder's callbacks into a LoadResult. Errors, entry points and symbols go straight
// into the caller's result, while data gathers in a private MemoryImage that reaches the result
// only in finish(). Both `result` and the characters behind `name` must outlive the sink.
class LoadSink final : public DecodeSink {
 public:
  LoadSink(LoadResult& result, std::string_view name)
      : result_(result), name_(name), image_(std::make_unique<MemoryImage>()) {}

  void data(uint32_t address, const uint8_t* bytes, int length) override {
    image_->addDataRec(address, bytes, length);
  }
  bool keeps_logs() const override { return true; }
  void keep_log(RecordLog&& log) override { image_->add_log(std::move(log)); }
  void error(long code) override { add_error(RecordKind::data, code); }
  void entry_error(long code) override { add_error(RecordKind::entry, code); }
  void symbol_error(long code) override { add_error(RecordKind::symbols, code); }
  void entry(uint32_t address) override {
    // `line` is the sink's running count, raised before a line is decoded, so the first line is 1.
    // The name is copied because the result outlives the view.
    result_.entry_points.push_back(EntryPoint{address, std::string(name_), line});
  }
  void symbol(uint32_t value, std::string_view name) override { result_.symbols.newsym(name, value); }

  // After the last line: the index of the symbols, the sealed image.
  void finish() {
    result_.symbols.build_index();
    // Gives image_ away, so the sink can take no data after this.
    result_.image = ImageAccess::make(std::move(image_));
  }

 private:
  void add_error(RecordKind kind, long code) {
    // The kind goes into the code as well, which lets record_error_text() choose a text from the
    // code alone.
    result_.errors.push_back(RecordError{kind, record_code(kind, code), std::string(name_), line});
  }

  LoadResult& result_;
  std::string_view name_;
  std::unique_ptr<MemoryImage> image_;
};

// The counts of a load of `lines` lines: when it gave nothing, every line
// was skipped.
LoadCounts counted(const LoadResult& r, uint64_t lines) {
  LoadCounts c;
  c.lines = lines;
  // Valid only after finish(), which sets r.image. Five "S0" lines make no callback, so they count
  // as five skipped lines; a single bad record is an error and makes this false.
  c.nothing_read = r.image.empty() && r.symbols.empty() && r.errors.empty() && r.entry_points.empty();
  if (c.nothing_read) c.skipped_lines = lines;
  return c;
}

// Runs `read` (which decodes into the sink) and seals the result; memory
// that runs out on the way leaves an empty result that says so.
template <class Read>
LoadResult load(std::string_view name, Read&& read, LoadCounts* counts = nullptr) noexcept {
  // Outside the try block, so the handler can replace it after the sink that refers to it is gone.
  LoadResult result;
  try {
    LoadSink sink(result, name);
    if (!read(sink)) {
      result.status = LoadStatus::read_error;
      // errno is taken at once, before finish() or a close can change it.
      result.error = std::error_code(errno, std::generic_category());
    }
    // Also runs after a read error: what was decoded up to then is kept and sealed, along with the
    // error status.
    sink.finish();
    if (counts != nullptr) *counts = counted(result, sink.line);
  } catch (const std::bad_alloc&) {
    // Drops whatever was gathered so far. The counts are not filled on this path and stay as the
    // caller reset them.
    result = LoadResult{};
    result.status = LoadStatus::out_of_memory;
  }
  return result;
}

}  // namespace

const char* record_error_text(RecordCode code) noexcept {
  // The two families have separate result types, so the code is asked which one it holds before it
  // is read.
  if (code.is_symbol_result()) {
    switch (code.symbol_result()) {
      case symbols_bad_count: return "bad symbol count";
      case symbols_bad_entry: return "bad symbol entry";
      case symbols_bad_end: return "bad end of symbols";
      default: return "unknown error";
    }
  }
  switch (code.record_result()) {
    case record_bad_digit: return "bad hexadecimal digit";
    case record_bad_length: return "bad record length";
    case record_bad_type: return "bad record type";
    case record_bad_checksum: return "bad checksum";
    default: return "unknown error";
  }
}

const char* record_error_text(RecordKind kind, long code) noexcept {
  return record_error_text(record_code(kind, code));
}

// The kind is not needed, as the code already carries its family.
const char* record_error_text(RecordKind /*kind*/, RecordCode code) noexcept { return record_error_text(code); }

const char* load_status_text(LoadStatus status) noexcept {
  switch (status) {
    case LoadStatus::ok: return "ok";
    case LoadStatus::cannot_open: return "cannot open the file";
    case LoadStatus::read_error: return "read error";
    case LoadStatus::out_of_memory: return "out of memory";
  }
  // Reached by a value that has no case above, so that a text is returned for it too.
  return "unknown status";
}

LoadResult load_srecords(const std::string& path) noexcept {
  LoadCounts counts;
  return load_srecords(path, counts);
}

LoadResult load_srecords(const std::string& path, LoadCounts& counts) noexcept {
  // Reset first, so that a file that can't be opened leaves zero counts rather than those of an
  // earlier load.
  counts = LoadCounts{};
  int fd;
  try {
    fd = open_input(path);
  } catch (const std::bad_alloc&) {
    fd = -1;
    // Takes the same way out as a failed open: memory that runs out here is reported as
    // cannot_open with ENOMEM, while during decoding it is out_of_memory.
    errno = ENOMEM;
  }
  if (fd < 0) {
    LoadResult result;
    result.status = LoadStatus::cannot_open;
    result.error = std::error_code(errno, std::generic_category());
    return result;
  }
  LoadResult result = load(path, [fd](DecodeSink& sink) { return read_file(fd, sink); }, &counts);
  // Reached however the load went, since load() is noexcept; it has already saved the errno of a
  // failed read.
  platform::close(fd);
  return result;
}

// The descriptor stays open: closing it is left to the caller, unlike in load_srecords(), which
// opens its own.
LoadResult load_srecords_from_fd(int fd, std::string_view name) noexcept {
  return load(name, [fd](DecodeSink& sink) { return read_file(fd, sink); });
}

LoadResult load_srecords_from_text(std::string_view text, std::string_view name) noexcept {
  LoadCounts counts;
  return load_srecords_from_text(text, name, counts);
}

LoadResult load_srecords_from_fd(int fd, std::string_view name, LoadCounts& counts) noexcept {
  counts = LoadCounts{};
  return load(name, [fd](DecodeSink& sink) { return read_file(fd, sink); }, &counts);
}

LoadResult load_srecords_from_text(std::string_view text, std::string_view name, LoadCounts& counts) noexcept {
  counts = LoadCounts{};
  return load(
      name,
      [text](DecodeSink& sink) {
        decode_text(text, sink);
        // Text in memory has no read that could fail, so read_error can't come from here.
        return true;
      },
      &counts);
}

// An empty string means there is nothing to say: the load failed and its status tells why, or at
// least one line gave a result. Blank or unknown lines among good records are not mentioned.
std::string load_diagnostic(const LoadResult& result, const LoadCounts& counts) {
  if (result.status != LoadStatus::ok || !counts.nothing_read) return {};
  if (counts.lines == 0) return "no S-records (an empty input)";
  if (counts.lines == 1) return "no S-records (its one line skipped)";
  // The fixed words take 33 characters, a 64-bit count at most 20 and the final null one: 54 of
  // the 64.
  char text[64];
  std::snprintf(text, sizeof text, "no S-records (all %llu lines skipped)",
                static_cast<unsigned long long>(counts.lines));
  return text;
}

}  // namespace morvel
