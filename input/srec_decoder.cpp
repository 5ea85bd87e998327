// SPDX-License-Identifier: MIT
#include "input/srec_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "input/line_reader.h"
#include "platform/simd.h"
#include "platform/system.h"
#include "text/hex_parse.h"

namespace morvel {

namespace {

// One byte from two hexadecimal digits at text[pos], or -1.
inline int hex_byte(std::string_view text, std::size_t pos) {
  if (pos + 2 > text.size()) return -1;
  return text::hex_pair(text.data() + pos);
}

// Address bytes of each record type, or 0 for a type without an address field.
int address_bytes(char type) {
  switch (type) {
    case '1': case '9': return 2;
    case '2': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
  }
}

// The steps a data record (types 1 to 3, `first` '1') and an entry record
// (7 to 9, `first` '7') share, in this order: the count, the length it gives
// the line, the type, the address. `sum` holds the count and the address
// bytes, `pos` the place after the address.
struct RecordHead {
  int count = 0, nadr = 0;  // the count; the address bytes
  uint32_t address = 0;
  unsigned sum = 0;
  std::size_t pos = 4;
};

inline RecordResult record_head(std::string_view line, char first, RecordHead& h) {
  h.count = hex_byte(line, 2);
  if (h.count < 0) return record_bad_digit;
  h.sum = static_cast<unsigned>(h.count);
  if (line.size() != 4 + 2 * static_cast<std::size_t>(h.count)) return record_bad_length;
  h.nadr = line.size() >= 2 && line[1] >= first && line[1] <= first + 2 ? address_bytes(line[1]) : 0;
  if (h.nadr == 0) return record_bad_type;
  for (int i = 0; i < h.nadr; ++i, h.pos += 2) {
    int b = hex_byte(line, h.pos);
    if (b < 0) return record_bad_digit;
    h.address = h.address << 8 | static_cast<uint32_t>(b);
    h.sum += static_cast<unsigned>(b);
  }
  return record_ok;
}

// What a decoded data record gives the sink: its error, and its bytes.
void hand_on(DecodeSink& sink, RecordResult r, uint32_t address, const uint8_t* bytes, int length) {
  if (r != record_ok) sink.error(r);
  if (length > 0) sink.data(address, bytes, length);
}

// Longest line kept whole when it does not start with "S4": any data or entry
// record longer than 4 + 2 * 255 characters fails its length check anyway.
constexpr std::size_t kept_line = 4096;

}  // namespace

int gethex(uint32_t& value, std::string_view text, std::size_t pos, int n) {
  if (pos > text.size() || text.size() - pos < static_cast<std::size_t>(n)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    int d = text::hex_digit(text[pos + static_cast<std::size_t>(i)]);
    if (d < 0) return 0;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  value = v;
  return 1;
}

// The table lookups of the data loop do not vectorise well: keep it scalar.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
RecordResult datarec(std::string_view line, uint32_t& address, uint8_t* databuf, int& length) {
  length = 0;
  RecordHead h;
  const RecordResult head = record_head(line, '1', h);
  if (head != record_ok) return head;
  address = h.address;
  unsigned sum = h.sum;
  std::size_t pos = h.pos;
  // The length check of record_head keeps every pair inside the line: the
  // data pairs are decoded without bounds checks, and a bad digit anywhere
  // shows as a negative value in `bad`.
  int ndata = h.count - 1 - h.nadr;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data()) + pos;
  int bad = 0;
  int i = 0;
#if MORVEL_USE_SSE2
  if (ndata >= 8) {
    const int whole = ndata & ~7;
    if (!text::decode_hex(p, databuf, static_cast<std::size_t>(whole), sum)) bad = -1;
    i = whole;
    p += 2 * whole;
  }
#endif
  for (; i < ndata; ++i, p += 2) {
    int hi = text::hex_values[p[0]];
    int lo = text::hex_values[p[1]];
    bad |= hi | lo;
    unsigned b = static_cast<unsigned>((hi << 4 | lo) & 0xff);
    databuf[i] = static_cast<uint8_t>(b);
    sum += b;
  }
  if (bad < 0) return record_bad_digit;
  if (ndata > 0) pos += 2 * static_cast<std::size_t>(ndata);
  int check = hex_byte(line, pos);
  if (check < 0) return record_bad_digit;
  if (static_cast<unsigned>(check) != (~sum & 0xff)) return record_bad_checksum;
  length = ndata > 0 ? ndata : 0;
  return record_ok;
}

RecordResult entrec(std::string_view line, uint32_t& address) {
  RecordHead h;
  const RecordResult head = record_head(line, '7', h);
  if (head != record_ok) return head;
  // The checksum is the last pair; it covers the count and every pair before it.
  std::size_t last = line.size() - 2;
  std::size_t pos = h.pos;
  for (; pos < last; pos += 2) {
    int b = hex_byte(line, pos);
    if (b < 0) return record_bad_digit;
    h.sum += static_cast<unsigned>(b);
  }
  int check = hex_byte(line, pos);
  if (check < 0 || pos != last) return record_bad_digit;
  if (static_cast<unsigned>(check) != (~h.sum & 0xff)) return record_bad_checksum;
  address = h.address;
  return record_ok;
}

SymbolResult symrec(std::string_view line, DecodeSink& sink) {
  int c = hex_byte(line, 2);
  if (c < 0) return symbols_bad_count;
  int64_t count = c;
  std::size_t pos = 4;
  while (count > 2) {
    uint32_t value;
    if (!gethex(value, line, pos, 8)) return symbols_bad_entry;
    count -= 8;
    pos += 8;
    std::size_t comma = line.find(',', pos);
    if (comma == std::string_view::npos) return symbols_bad_entry;
    std::string_view name = line.substr(pos, comma - pos);
    count -= static_cast<int64_t>(name.size());
    sink.symbol(value, name);
    pos = comma + 1;
  }
  if (hex_byte(line, pos) < 0) return symbols_bad_end;
  return symbols_ok;
}

void decode_line(std::string_view line, DecodeSink& sink) {
  if (line.size() < 2 || line[0] != 'S') return;
  switch (line[1]) {
    case '1':
    case '2':
    case '3': {
      uint8_t databuf[256];
      uint32_t address = 0;
      int length = 0;
      const RecordResult r = datarec(line, address, databuf, length);
      hand_on(sink, r, address, databuf, length);
      break;
    }
    case '7':
    case '8':
    case '9': {
      uint32_t address;
      const RecordResult r = entrec(line, address);
      if (r == record_ok) sink.entry(address);
      else sink.entry_error(r);
      break;
    }
    case '4': {
      const SymbolResult r = symrec(line, sink);
      if (r != symbols_ok) sink.symbol_error(r);
      break;
    }
    default:
      break;
  }
}

LineReader::LineReader(DecodeSink& sink, uint64_t first_line, bool at_start)
    : sink_(sink), mark_(at_start ? 0 : 3) {
  sink_.line = first_line;
}

void LineReader::feed(const char* p, std::size_t n) {
  if (mark_ < 3 && n > 0) {
    const std::size_t skip = skip_mark(p, n);
    p += skip;
    n -= skip;
  }
  const char* end = p + n;
  while (p < end) {
    if (!pending_) {
      if (const char* next = data_record(p, end)) {
        p = next;
        continue;
      }
    }
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl ? nl : end;
    if (!pending_ && nl) {
      line(std::string_view(p, static_cast<std::size_t>(nl - p)));
    } else {
      append(p, static_cast<std::size_t>(stop - p));
      if (nl) finish();
    }
    p = stop + (nl ? 1 : 0);
  }
}

// A data record at `p` whose count gives the place of its line end: the
// line end is there, and every character after the type is a digit (so the
// line holds no line end before it). Decoded as line() decodes it; returns
// where the next line starts, or null, having done nothing, where the
// record is not such a line: the search for the line end takes it.
const char* LineReader::data_record(const char* p, const char* end) {
  const auto left = static_cast<std::size_t>(end - p);
  if (left < 6 || p[0] != 'S' || p[1] < '1' || p[1] > '3') return nullptr;
  const int count = text::hex_pair(p + 2);
  if (count < 0) return nullptr;
  const std::size_t length = 4 + 2 * static_cast<std::size_t>(count);
  std::size_t next = length + 1;
  if (left <= length) return nullptr;
  if (p[length] == '\r') {
    if (left <= length + 1 || p[length + 1] != '\n') return nullptr;
    next = length + 2;
  } else if (p[length] != '\n') {
    return nullptr;
  }
  uint8_t databuf[256];
  uint32_t address = 0;
  int bytes = 0;
  const RecordResult r = datarec(std::string_view(p, length), address, databuf, bytes);
  if (r == record_bad_digit) return nullptr;
  ++sink_.line;
  hand_on(sink_, r, address, databuf, bytes);
  return p + next;
}

namespace {
constexpr char utf8_mark[] = "\xEF\xBB\xBF";
}  // namespace

void LineReader::end() {
  if (mark_ < 3) {
    // Only the start of a mark: it was text.
    const std::size_t held = mark_;
    mark_ = 3;
    feed(utf8_mark, held);
  }
  if (pending_) finish();
}

// How many bytes of p[0..n) belong to a byte order mark at the start of
// the input; the bytes of a mark cut short are handed on as text.
std::size_t LineReader::skip_mark(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (mark_ < 3 && i < n && p[i] == utf8_mark[mark_]) {
    ++mark_;
    ++i;
  }
  if (mark_ == 3 || i == n) return i;
  // No mark: the bytes that matched, those of earlier blocks first, are text.
  const std::size_t earlier = mark_ - i;
  mark_ = 3;
  feed(utf8_mark, earlier);
  return 0;
}

void LineReader::append(const char* p, std::size_t n) {
  pending_ = true;
  total_ += n;
  if (n > 0) last_ = p[n - 1];
  // The first two characters decide whether the whole line is needed.
  std::size_t head = carry_.size() < 2 ? std::min(n, 2 - carry_.size()) : 0;
  carry_.append(p, head);
  p += head;
  n -= head;
  bool symbols = carry_.size() >= 2 && carry_[0] == 'S' && carry_[1] == '4';
  // A line end of "\r\n" leaves one character more in the carry.
  const std::size_t keep = symbols ? max_line + 1 : kept_line;
  std::size_t room = std::min(n, keep - std::min(keep, carry_.size()));
  carry_.append(p, room);
}

void LineReader::finish() {
  if (total_ == carry_.size()) {
    line(carry_);
  } else {
    ++sink_.line;
    cut_short(carry_, total_ - (last_ == '\r' ? 1 : 0));
  }
  carry_.clear();
  total_ = 0;
  pending_ = false;
}

// A line not decoded whole, of `length` characters from `head` on: only a
// record's count can still be judged; its length cannot match any count.
void LineReader::cut_short(std::string_view head, std::size_t length) {
  if (length <= 2 || head[0] != 'S') return;
  const RecordResult r = hex_byte(head, 2) < 0 ? record_bad_digit : record_bad_length;
  switch (head[1]) {
    case '1': case '2': case '3': sink_.error(r); break;
    case '7': case '8': case '9': sink_.entry_error(r); break;
    case '4': sink_.symbol_error(symbols_bad_entry); break;
    default: break;
  }
}

void LineReader::line(std::string_view text) {
  ++sink_.line;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.size() > max_line) {
    // Whole in memory, or held up to the limit: dropped all the same.
    cut_short(text, text.size());
    return;
  }
  decode_line(text, sink_);
}

void decode_text_serial(std::string_view text, DecodeSink& sink, Stop* stop) {
  LineReader reader(sink);
  if (stop == nullptr) {
    reader.feed(text.data(), text.size());
  } else {
    for (std::size_t at = 0; at < text.size(); at += read_block_size) {
      if (stop->requested()) return;
      reader.feed(text.data() + at, std::min(read_block_size, text.size() - at));
    }
  }
  reader.end();
}

bool read_file_serial(int fd, DecodeSink& sink, const BlockHook& after_block, std::size_t block, Stop* stop) {
  LineReader reader(sink);
  // Blocks are read into one buffer that stays in the cache while it is
  // decoded. Reading, unlike a mapping, copes with a file that shrinks while
  // it is read: the reading ends where the file now ends.
  block = std::max<std::size_t>(block, 1);
  auto buf = std::make_unique_for_overwrite<char[]>(block);
  platform::advise_sequential(fd);
  uint64_t offset = 0;
  for (;;) {
    if (stop != nullptr && stop->requested()) {
      errno = ECANCELED;
      return false;
    }
    std::ptrdiff_t n = platform::read(fd, buf.get(), block);
    if (n <= 0) {
      const int error = errno;  // of the read, whatever the last line does
      reader.end();
      errno = error;
      return n == 0;
    }
    reader.feed(buf.get(), static_cast<std::size_t>(n));
    offset += static_cast<uint64_t>(n);
    if (after_block) after_block(fd, offset);
  }
}

}  // namespace morvel
