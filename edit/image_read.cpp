// SPDX-License-Identifier: MIT
// Reading image files into an EditImage: S-records through the library's
// decoder, Intel HEX record by record, binary as it is.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "edit/edit_state.h"
#include "input/open_input.h"
#include "input/srec_decoder.h"
#include "morvel/image_files.h"
#include "morvel/writers.h"
#include "platform/system.h"
#include "platform/simd.h"
#include "text/hex_parse.h"

namespace morvel {

namespace {

// Records into the image, errors and entry points into the result.
class EditSink final : public DecodeSink {
 public:
  // The sink keeps a view of the name and a reference to the result, so both must outlive it.
  EditSink(ReadResult& result, std::string_view name, Overlap rule) : r_(result), name_(name), rule_(rule) {}

  void data(uint32_t address, const uint8_t* bytes, int length) override {
    ++r_.records;
    add(address, bytes, static_cast<uint64_t>(length));
  }
  // Apart from data() so that one record can be placed in two parts, or a binary file added,
  // without changing the record count.
  void add(uint32_t address, const uint8_t* bytes, uint64_t n) {
    AddResult a = r_.image.add(address, bytes, n, rule_);
    // Overlaps are collected for each rule, not only for Overlap::error; ranges that follow on
    // from each other are joined.
    for (const AddressRange& o : a.overlaps) note_overlap(o);
  }
  void error(long code) override { add_error(RecordKind::data, code); }
  void entry_error(long code) override { add_error(RecordKind::entry, code); }
  void symbol_error(long) override {}
  void entry(uint32_t address) override { r_.image.set_entry(address); }
  void symbol(uint32_t, std::string_view) override {}
  void add_error(RecordKind kind, long code) {
    // `line` is inherited from DecodeSink. IhexReader sets it before it parses a line, so that
    // errors carry the right position.
    r_.errors.push_back(RecordError{kind, record_code(kind, code), std::string(name_), line});
  }

 private:
  void note_overlap(const AddressRange& o) { note_range(r_.overlaps, o.start, uint64_t{o.start} + o.length); }
  ReadResult& r_;
  std::string_view name_;
  Overlap rule_;
};

// The S0 record's text, where the first S-record line of `text` is one.
void read_header(std::string_view text, EditImage& image) {
  std::size_t at = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  const std::size_t end = std::min(text.find('\n', at), text.size());
  std::string_view line = text.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Ten characters are the shortest S0 record: "S0", two count digits, four address digits and two
  // checksum digits.
  if (line.size() < 10 || line[0] != 'S' || line[1] != '0') return;
  const int count = text::hex_pair(line.data() + 2);
  // The count covers address, text and checksum, so it is at least 3, and a count of 3 means a
  // line of exactly 10 characters. Bad count digits give a negative value and fail the first test.
  if (count < 3 || line.size() != 4 + 2 * static_cast<std::size_t>(count)) return;
  std::string header;
  unsigned sum = static_cast<unsigned>(count);
  for (int i = 0; i < count - 1; ++i) {  // the address, then the text
    const int b = text::hex_pair(line.data() + 4 + 2 * i);
    if (b < 0) return;
    sum += static_cast<unsigned>(b);
    if (i >= 2) header.push_back(static_cast<char>(b));
  }
  const int check = text::hex_pair(line.data() + 4 + 2 * (count - 1));
  // Count, address, text and checksum must add up to 0xff in the low byte: an empty header at
  // address 0 has count 3 and checksum 0xfc. A header that fails is ignored, and no error is
  // recorded here.
  if (check < 0 || ((sum + static_cast<unsigned>(check)) & 0xff) != 0xff) return;
  image.set_header(std::move(header));
}

// The kinds of S-records of a text: the first two characters of its lines.
void srec_kinds(std::string_view text, std::vector<std::string>& kinds) {
  // One flag per digit, so each kind is listed once and in ascending order, whatever the order in
  // the file.
  bool seen[10] = {};
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\xEF' && at == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    if (at + 1 < text.size() && text[at] == 'S' && text[at + 1] >= '0' && text[at + 1] <= '9')
      seen[text[at + 1] - '0'] = true;
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  for (int k = 0; k < 10; ++k)
    if (seen[k]) kinds.push_back(std::string("S") + static_cast<char>('0' + k));
}

// Intel HEX, line by line, in pieces of whole lines (a file is read a
// block at a time); nothing after an end-of-file record (01) is read.
class IhexReader {
 public:
  // The sink has to be built on the same result as `r`: data and errors reach it through the sink,
  // while kinds, record count and entry are written directly.
  IhexReader(EditSink& sink, ReadResult& r) : sink_(sink), r_(r) {}

  // The lines of `text`, the last one with or without its line end. False
  // once an end record was read.
  bool lines(std::string_view text) {
    std::size_t at = 0;
    while (!done_ && at < text.size()) {
      const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
      // A last line without a line end runs to the end of the text.
      const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
      line(text.substr(at, end - at));
      at = end + 1;
    }
    return !done_;
  }

  // To be called once, after the last call of lines(), since it appends to the kinds.
  void finish() {
    for (int k = 0; k < 6; ++k)
      if (seen_[k]) r_.kinds.push_back(std::string("0") + static_cast<char>('0' + k));
  }

 private:
  void line(std::string_view line) {
    ++line_no_;
    sink_.line = line_no_;
    // A byte order mark can stand only at the start of the file, and it would hide the ':' of the
    // first record.
    if (line_no_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Lines that do not start with ':' are passed over without an error, so comments between
    // records do no harm.
    if (line.empty() || line[0] != ':') return;
    // The shortest record has 11 characters: the colon, two for the count, four for the offset,
    // two for the type and two for the checksum.
    if (line.size() < 11) {
      sink_.add_error(RecordKind::data, record_bad_length);
      return;
    }
    const int count = text::hex_pair(line.data() + 1);
    const int hi = text::hex_pair(line.data() + 3), lo = text::hex_pair(line.data() + 5);
    const int type = text::hex_pair(line.data() + 7);
    // The OR of the four is negative as soon as one of them is, so a single test finds a bad digit
    // in any field.
    if ((count | hi | lo | type) < 0) {
      sink_.add_error(RecordKind::data, record_bad_digit);
      return;
    }
    // Fixed before the remaining checks, so that a damaged start address record is reported as an
    // entry error and not as lost data.
    const RecordKind kind = (type == 3 || type == 5) ? RecordKind::entry : RecordKind::data;
    if (line.size() != 11 + 2 * static_cast<std::size_t>(count)) {
      sink_.add_error(kind, record_bad_length);
      return;
    }
    unsigned sum = static_cast<unsigned>(count + hi + lo + type);
    bool digits = true;
    const char* data = line.data() + 9;
    int i = 0;
#if MORVEL_USE_SSE2
    // Whole groups of eight bytes are decoded together and the loop below does the rest: of 21
    // bytes, 16 go through decode_hex and 5 through the loop. Both work on the same `sum`, which
    // the checksum test needs complete.
    const int vector = count & ~7;
    if (vector != 0) {
      digits = text::decode_hex(reinterpret_cast<const unsigned char*>(data), bytes_, static_cast<std::size_t>(vector), sum);
      i = vector;
    }
#endif
    for (; i < count; ++i) {
      const int b = text::hex_pair(data + 2 * i);
      // The loop goes on after a bad digit. What it stores then is never used, because the record
      // is rejected before bytes_ is read.
      if (b < 0) digits = false;
      bytes_[i] = static_cast<uint8_t>(b);
      sum += static_cast<unsigned>(b);
    }
    const int check = text::hex_pair(data + 2 * count);
    if (!digits || check < 0) {
      sink_.add_error(kind, record_bad_digit);
      return;
    }
    // All bytes of a record, checksum included, add up to 0 in the low byte. The end record 00
    // 0000 01 FF gives 0x100, which passes.
    if (((sum + static_cast<unsigned>(check)) & 0xff) != 0) {
      sink_.add_error(kind, record_bad_checksum);
      return;
    }
    // Tested after the checksum, so a type changed by damage is reported as a bad checksum and not
    // as an unknown type. The test also guards the index into want and seen_.
    if (type > 5) {
      sink_.add_error(kind, record_bad_type);
      return;
    }
    // The data length each type must have. Type 0 may have any length and is left out of the test;
    // the others are read below at fixed positions in bytes_.
    static constexpr int want[6] = {0, 0, 2, 4, 2, 4};
    if (type != 0 && count != want[type]) {
      sink_.add_error(kind, record_bad_length);
      return;
    }
    seen_[type] = true;
    const uint32_t offset = static_cast<uint32_t>(hi << 8 | lo);
    switch (type) {
      case 0:
        if (count == 0) break;
        ++r_.records;
        // With offset 0xfff8 and 16 bytes, the first 8 go to base_ + 0xfff8 and the other 8 to
        // base_ itself. Under a 04 base the bytes run straight on instead.
        if (segmented_ && offset + static_cast<uint32_t>(count) > 0x10000) {
          // The offset wraps within the segment, as an 8086 addresses it.
          const uint32_t first = 0x10000 - offset;
          sink_.add(base_ + offset, bytes_, first);
          sink_.add(base_, bytes_ + first, static_cast<uint64_t>(count) - first);
        } else {
          sink_.add(base_ + offset, bytes_, static_cast<uint64_t>(count));
        }
        break;
      case 1: done_ = true; break;
      case 2:
        // The segment is a paragraph number: bytes 12 00 give 0x1200 << 4 = 0x12000. This base
        // stays in force until the next 02 or 04 record.
        base_ = static_cast<uint32_t>(bytes_[0] << 8 | bytes_[1]) << 4;
        segmented_ = true;
        break;
      case 3:
        // The entry is CS:IP turned into a linear address: 1234:0010 gives 0x12340 + 0x10 =
        // 0x12350.
        r_.image.set_entry((static_cast<uint32_t>(bytes_[0] << 8 | bytes_[1]) << 4) +
                           static_cast<uint32_t>(bytes_[2] << 8 | bytes_[3]));
        break;
      case 4:
        // These are the upper 16 bits of the address: bytes 08 00 give 0x08000000. Clearing
        // segmented_ ends the wrapping that an earlier 02 record turned on.
        base_ = static_cast<uint32_t>(bytes_[0] << 8 | bytes_[1]) << 16;
        segmented_ = false;
        break;
      case 5:
        r_.image.set_entry(static_cast<uint32_t>(bytes_[0]) << 24 | static_cast<uint32_t>(bytes_[1]) << 16 |
                           static_cast<uint32_t>(bytes_[2]) << 8 | bytes_[3]);
        break;
    }
  }

  EditSink& sink_;
  ReadResult& r_;
  bool seen_[6] = {};
  uint32_t base_ = 0;
  bool segmented_ = false;  // the base is a segment's (02): offsets wrap within it
  bool done_ = false;
  uint64_t line_no_ = 0;
  // The count is a two-digit hex number, at most 255, so a record's data always fits.
  uint8_t bytes_[256];
};

void read_ihex(std::string_view text, EditSink& sink, ReadResult& r) {
  IhexReader reader(sink, r);
  reader.lines(text);
  reader.finish();
}

// Intel HEX from a descriptor, a block at a time: false on a read error.
bool read_ihex_fd(int fd, EditSink& sink, ReadResult& r, Stop& stop) {
  IhexReader reader(sink, r);
  constexpr std::size_t block = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer(new char[2 * block]);
  std::size_t held = 0;  // the start of a line not yet ended
  bool ok = true;
  for (;;) {
    // Returns true because a cancel is not a read error. The half-read image does not matter, as
    // read_image_file replaces the result once the stop has taken effect.
    if (stop.requested()) return true;
    // A full buffer has to be emptied before the read: asking for zero bytes would return 0 and
    // look like the end of the file.
    if (held == 2 * block) {  // a line longer than the buffer: past the longest record
      reader.lines(std::string_view(buffer.get(), held));
      held = 0;
    }
    const std::ptrdiff_t got = platform::read(fd, buffer.get() + held, 2 * block - held);
    // A read error ends the loop, but the records read before it stay in the image.
    if (got < 0) ok = false;
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    std::size_t whole = held;  // up to the last line end
    while (whole > 0 && buffer[whole - 1] != '\n') --whole;
    // No line end so far, so the bytes stay and the next read adds to them.
    if (whole == 0) continue;
    if (!reader.lines(std::string_view(buffer.get(), whole - 1))) {
      held = 0;
      break;
    }
    // The start of an unfinished line moves to the front, and the next read continues it. Without
    // this, a record that spans two reads would be parsed as two broken ones.
    std::memmove(buffer.get(), buffer.get() + whole, held - whole);
    held -= whole;
  }
  // The last line of a file may have no line end and is still waiting here.
  if (held != 0) reader.lines(std::string_view(buffer.get(), held));
  reader.finish();
  return ok;
}

}  // namespace

namespace {

// The format a line says by its start, after white space: ':' Intel HEX,
// 'S' and a digit S-records, anything else none (binary).
FileFormat line_format(std::string_view head, std::size_t at) {
  while (at < head.size() && (head[at] == '\n' || head[at] == '\r' || head[at] == ' ' || head[at] == '\t')) ++at;
  // A head with nothing but white space, or nothing at all, counts as S-records, so an empty file
  // is not taken for binary.
  if (at == head.size()) return FileFormat::srec;
  if (head[at] == ':') return FileFormat::ihex;
  if (head[at] == 'S' && at + 1 < head.size() && head[at + 1] >= '0' && head[at + 1] <= '9') return FileFormat::srec;
  return FileFormat::binary;
}

}  // namespace

// Works on the start of a file only; the callers in read_text and read_path pass at most 4096
// bytes, so records that begin later than that are not found.
FileFormat file_format_of(std::string_view head) noexcept {
  const std::size_t start = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const FileFormat first = line_format(head, start);
  if (first != FileFormat::binary) return first;
  // Text whose first lines are no records (a comment a build wrote before
  // them): the first line that starts like a record says, where every byte
  // of the head is text.
  for (std::size_t i = start; i < head.size(); ++i) {
    // One control character other than tab, CR or LF, or one byte from 0x7f up, settles for binary
    // before any later line is looked at. Otherwise a stray ':' after a newline byte in binary
    // data could pass for a record.
    const auto c = static_cast<unsigned char>(head[i]);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return FileFormat::binary;
    if (c >= 0x7f) return FileFormat::binary;
  }
  for (std::size_t nl = head.find('\n', start); nl != std::string_view::npos; nl = head.find('\n', nl + 1)) {
    std::size_t next = nl + 1;
    while (next < head.size() && (head[next] == ' ' || head[next] == '\t')) ++next;
    // The test is needed before line_format is called, because that skips line ends and would call
    // a blank remainder S-records.
    if (next < head.size() && (head[next] == ':' || head[next] == 'S')) {
      const FileFormat f = line_format(head, next);
      // A line such as "Size: 12" starts with S but has no digit after it, so it gives binary and
      // the search goes on with the next line.
      if (f != FileFormat::binary) return f;
    }
  }
  return FileFormat::binary;
}

namespace {

FileFormat detect(std::string_view head) { return file_format_of(head); }

// read_path passes its Stop so that a cancel can reach the decoder; read_text passes none, so
// decoding text already in memory gets no Stop.
DecodeSettings all_cores(Stop* stop = nullptr) {
  DecodeSettings s;
  s.threads = platform::resolve_threads(0, max_threads);
  s.stop = stop;
  return s;
}

void read_text(std::string_view text, std::string_view name, const ReadOptions& options, ReadResult& r) {
  // The same 4096 bytes that read_path looks at, so a text and a file with the same content are
  // given the same format.
  r.format = options.format == FileFormat::automatic ? detect(text.substr(0, 4096)) : options.format;
  EditSink sink(r, name, options.overlap);
  switch (r.format) {
    case FileFormat::srec:
      read_header(text, r.image);
      decode_text(text, sink, all_cores());
      if (options.kinds) srec_kinds(text, r.kinds);
      break;
    case FileFormat::ihex: read_ihex(text, sink, r); break;
    default:
      if (!text.empty())
        sink.add(options.binary_address, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      break;
  }
  // Appending leaves room for growth in the blocks. Reading is over here, so the room is given
  // back.
  EditAccess::shrink(r.image);
}

// The whole of `fd` into `out`: false on a read error (errno set).
bool read_all(int fd, Bytes& out, std::size_t size_hint, Stop& stop) {
  out.resize_exact(size_hint > 0 ? size_hint : 1 << 16);
  // Only the size goes back to 0; the capacity stays, and the reads below fill it.
  out.truncate(0);
  for (;;) {
    if (stop.requested()) return true;
    // Room must be made before each read, since a read of zero bytes would look like the end of
    // the file. A file exactly as long as the hint also comes through here once, before the read
    // that returns 0.
    if (out.size() == out.capacity()) {
      const std::size_t at = out.size();
      out.resize(at + (at < (1u << 16) ? (1u << 16) : at / 2));
      out.truncate(at);
    }
    const std::size_t at = out.size();
    const std::size_t room = out.capacity() - at;
    // The size is raised to the capacity so that the read lands within the block's bytes, and then
    // cut back to what really arrived. This never allocates.
    out.resize_exact(out.capacity());
    const std::ptrdiff_t got = platform::read(fd, out.data() + at, room);
    if (got < 0) {
      out.truncate(at);
      return false;
    }
    out.truncate(at + static_cast<std::size_t>(got));
    if (got == 0) return true;
  }
}

}  // namespace

const char* file_format_name(FileFormat format) noexcept {
  switch (format) {
    case FileFormat::automatic: return "auto";
    case FileFormat::srec: return "srec";
    case FileFormat::ihex: return "ihex";
    case FileFormat::binary: return "binary";
  }
  return "unknown";
}

std::optional<FileFormat> file_format_by_name(std::string_view name) noexcept {
  // A format missing from this list cannot be chosen by name, even if file_format_name knows it.
  for (FileFormat f : {FileFormat::automatic, FileFormat::srec, FileFormat::ihex, FileFormat::binary})
    if (name == file_format_name(f)) return f;
  return std::nullopt;
}

ReadResult read_image_text(std::string_view text, std::string_view name, const ReadOptions& options) noexcept {
  ReadResult r;
  try {
    read_text(text, name, options, r);
  } catch (const std::bad_alloc&) {
    // The half-filled result is replaced, so out_of_memory never comes with part of an image.
    r = ReadResult{};
    r.status = LoadStatus::out_of_memory;
  }
  return r;
}

namespace {

ReadResult read_path(const std::string& path, const ReadOptions& options, Stop& stop) noexcept {
  ReadResult r;
  int fd = -1;
  const bool standard_input = path == "-";
  try {
    fd = standard_input ? 0 : open_input(path);
  } catch (const std::bad_alloc&) {
    // Lets the failure go through the check below, which takes its error from errno; fd is still
    // -1 here.
    errno = ENOMEM;
  }
  if (fd < 0) {
    r.status = LoadStatus::cannot_open;
    r.error = std::error_code(errno, std::generic_category());
    return r;
  }
  try {
    const auto info = platform::file_info(fd);
    const bool regular = info && info->kind == platform::FileKind::regular;
    // A regular file of S-records goes through the decoder's own reading
    // (on threads, at offsets, never whole in memory); its first bytes say
    // its format and hold its header.
    if (regular && !standard_input && options.format != FileFormat::ihex && options.format != FileFormat::binary) {
      char head[4096];
      // Read at offset 0 and not with platform::read, because the readers below still have to see
      // the file from its first byte.
      const std::ptrdiff_t got = platform::read_at(fd, head, sizeof head, 0);
      // If the read fails the head is empty, and detect then says S-records, so under automatic
      // the file goes to the decoder's own reading.
      const std::string_view h(head, got > 0 ? static_cast<std::size_t>(got) : 0);
      if (options.format == FileFormat::srec || detect(h) == FileFormat::srec) {
        r.format = FileFormat::srec;
        read_header(h, r.image);
        EditSink sink(r, path, options.overlap);
        if (!read_file(fd, sink, {}, all_cores(&stop))) {
          r.status = LoadStatus::read_error;
          r.error = std::error_code(errno, std::generic_category());
        }
        // The kinds of records, where asked: a second pass over the line
        // starts, a block at a time.
        if (options.kinds && platform::rewind(fd)) {
          bool seen[10] = {};
          bool line_start = true;  // the next byte starts a line
          // An 'S' can be the last byte of one block and its digit the first of the next. The flag
          // carries that over: a block ending in "\nS" followed by one starting with "1" still
          // records S1.
          bool after_s = false;    // the last byte was an 'S' that starts a line
          std::unique_ptr<char[]> block(new char[1 << 20]);
          auto note = [&](char digit) {
            if (digit >= '0' && digit <= '9') seen[digit - '0'] = true;
          };
          for (;;) {
            const std::ptrdiff_t got = platform::read(fd, block.get(), 1 << 20);
            if (got <= 0) break;
            const char* p = block.get();
            const char* end = p + got;
            if (after_s) note(*p);
            after_s = false;
            while (p < end) {
              if (line_start && *p == 'S') {
                if (p + 1 < end) note(p[1]);
                else after_s = true;
              }
              const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
              // Whether the next block begins a line depends on this: true only if the line end
              // found was followed by no more bytes in the block.
              line_start = nl != nullptr;
              if (nl == nullptr) break;
              p = static_cast<const char*>(nl) + 1;
            }
          }
          for (int k = 0; k < 10; ++k)
            if (seen[k]) r.kinds.push_back(std::string("S") + static_cast<char>('0' + k));
        }
        EditAccess::shrink(r.image);
        if (!standard_input) platform::close(fd);
        return r;
      }
    }
    // With Intel HEX asked for by name, any descriptor will do, standard input too. Detection
    // needs a look at the head without using it up, so it is limited to regular files.
    if (options.format == FileFormat::ihex || (regular && !standard_input && options.format == FileFormat::automatic)) {
      // Intel HEX a block at a time: never the whole text in memory.
      char head[4096];
      const std::ptrdiff_t got = options.format == FileFormat::ihex ? 0 : platform::read_at(fd, head, sizeof head, 0);
      if (options.format == FileFormat::ihex ||
          detect(std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0)) == FileFormat::ihex) {
        r.format = FileFormat::ihex;
        EditSink sink(r, path, options.overlap);
        if (!read_ihex_fd(fd, sink, r, stop)) {
          r.status = LoadStatus::read_error;
          r.error = std::error_code(errno, std::generic_category());
        }
        EditAccess::shrink(r.image);
        if (!standard_input) platform::close(fd);
        return r;
      }
    }
    Bytes text;
    // What is left is binary, or text from something like a pipe, which cannot be looked at first
    // and is read whole. For a regular file the size serves as a hint, so the block seldom has to
    // grow.
    const bool ok = read_all(fd, text, regular ? static_cast<std::size_t>(info->size) : 0, stop);
    // Kept at once, because the close below may change errno.
    const int error = errno;
    if (!standard_input) platform::close(fd);
    // The handler below closes any fd that is still set, so without this an allocation failure
    // later on would close it twice.
    fd = -1;
    const std::string_view t(reinterpret_cast<const char*>(text.data()), text.size());
    if (options.format == FileFormat::binary ||
        (options.format == FileFormat::automatic && detect(t.substr(0, 4096)) == FileFormat::binary)) {
      // The file's bytes become the segment as they are.
      r.format = FileFormat::binary;
      EditImage& image = r.image;
      if (text.size() != 0) {
        EditState& st = EditAccess::state(image);
        const uint64_t a = options.binary_address;
        if (a + text.size() <= address_space) {
          // The block goes into the map directly, without the copy that add would make, so the
          // byte count has to be set by hand. Plain assignment is enough because the image is
          // still empty.
          st.bytes = text.size();
          st.segs.emplace(options.binary_address, std::move(text));
        } else {
          // The bytes run past 0xffffffff and continue at address 0. They need two segments, so
          // add splits and copies them.
          image.add(options.binary_address, reinterpret_cast<const uint8_t*>(t.data()), t.size(), Overlap::later_wins);
        }
      }
    } else {
      read_text(t, path, options, r);
    }
    // The bytes that came before the error have been used, so the image holds what could be read
    // and the status tells that it is incomplete.
    if (!ok) {
      r.status = LoadStatus::read_error;
      r.error = std::error_code(error, std::generic_category());
    }
  } catch (const std::bad_alloc&) {
    if (fd >= 0 && !standard_input) platform::close(fd);
    r = ReadResult{};
    r.status = LoadStatus::out_of_memory;
  }
  return r;
}

}  // namespace

ReadResult read_image_file(const std::string& path, const ReadOptions& options) noexcept {
  Stop stop(options.cancel);
  ReadResult r = read_path(path, options, stop);
  // A cancel outranks whatever read_path returned, a read error as well, and the partial image is
  // dropped.
  if (stop.stopped()) {
    r = ReadResult{};
    r.status = LoadStatus::cancelled;
  }
  return r;
}

}  // namespace morvel
