// SPDX-License-Identifier: MIT
// read_file and decode_text with worker threads: the text is cut at line
// ends into pieces, each piece is decoded by a worker into a record log and
// a list of the other events, and the calling thread hands them to the sink
// in the order of the text.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "input/line_reader.h"
#include "input/srec_decoder.h"
#include "platform/piece_ring.h"
#include "platform/system.h"

namespace morvel {

namespace {

// Bytes appended at the end, in memory that is kept from piece to piece: a
// piece in the steady state allocates nothing.
class ByteLog {
 public:
  uint8_t* extend(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    uint8_t* p = bytes_.get() + size_;
    size_ += n;
    return p;
  }
  void clear() { size_ = 0; }
  const uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  void grow(std::size_t n) {
    const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

enum class EventKind : uint8_t { error, entry, entry_error, symbol, symbol_error };

// An event other than data, as kept in a piece's list: its line within the
// piece, how much of the record log came before it, its value (code or
// address), and the length of the name that follows it (of a symbol).
struct EventHead {
  uint64_t line;
  uint64_t data_end;
  int64_t value;
  uint64_t name_size;
  EventKind kind;
};

// Where the workers of a sink that keeps logs write records: chunks of 2 MiB,
// one after another, each shared by the logs of the pieces the worker
// decodes (a log per piece and chunk), so that the image takes the records
// where they are. The workers fault their chunks in side by side, so the
// chunks take small pages (platform::huge_alloc).
struct Arena {
  static constexpr std::size_t chunk_size = record_chunk_size;
  static constexpr std::size_t room = chunk_size - SharedChunk::head;
  SharedChunk chunk;
  std::size_t used = room;
  unsigned threads = 1;  // the workers of the decoding

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  // The end of the last chunk that no record took goes back to the system
  // (where the kernel backed the chunk with a huge page, it is resident
  // whole once touched).
  ~Arena() {
    if (chunk && used < room) platform::discard(chunk.get() + used, room - used);
  }
};

struct Piece {
  std::unique_ptr<char[]> buffer;  // the text read by read_file
  std::size_t capacity = 0;
  const char* text = nullptr;
  std::size_t size = 0;
  bool first = false;  // the piece starts the text (a byte order mark may lead it)
  // Or a range of a file that the worker reads itself: the lines that start
  // in [from, to), and with `last` every line to the end of the file.
  int fd = -1;
  uint64_t from = 0;
  uint64_t to = 0;
  bool last = false;
  bool ended = false;    // the file ended within the range (or a read failed): the text ends here
  int read_error = 0;    // errno of a read that failed
  uint64_t stop = 0;     // where the text ended, when it did
  Arena* arena = nullptr;  // set while a worker of a sink that keeps logs decodes it
  bool joins = false;      // and whether that sink joins records
  // What the worker decoded: the records in logs of their own (the first
  // `logs_used`; a sink that keeps logs takes them), the other events.
  std::vector<RecordLog> logs;
  std::size_t logs_used = 0;
  ByteLog events;
  uint64_t lines = 0;

  void reserve(std::size_t n) {
    if (capacity >= n) return;
    buffer = std::make_unique_for_overwrite<char[]>(n);
    capacity = n;
  }
  // Room for `n` bytes more of records.
  uint8_t* log_room(std::size_t n) {
    if (arena != nullptr) return arena_room(n);
    if (logs_used == 0 || logs[logs_used - 1].capacity - logs[logs_used - 1].size < n) {
      if (logs_used == logs.size()) {
        // Records take at most 3/5 of their text: a piece's fit in one log,
        // and no more memory is touched than they take.
        const std::size_t want = std::min(max_log, std::max(size / 5 * 3 + 4096, n));
        RecordLog log;
        log.chunk = SharedChunk::make_small(SharedChunk::head + want);
        log.records = log.chunk.get();
        log.capacity = want;
        logs.push_back(std::move(log));
      }
      logs[logs_used].size = 0;
      logs[logs_used++].clear_notes();
    }
    RecordLog& log = logs[logs_used - 1];
    uint8_t* p = log.records + log.size;
    log.size += n;
    return p;
  }
  // The longest log: what MemoryImage keeps as one block.
  static constexpr std::size_t max_log = std::size_t{2} << 20;

 private:
  // The records go on in the worker's chunk while it has room, else in a
  // new chunk, which the log started there owns.
  uint8_t* arena_room(std::size_t n) {
    Arena& a = *arena;
    const bool fits = Arena::room - a.used >= n;
    static_assert(Arena::room >= record_log_header + 0xffff, "a chunk holds the longest record");
    if (logs_used == 0 || !fits) {
      if (!fits) {
        a.chunk = SharedChunk::make(Arena::chunk_size, Arena::chunk_size, a.threads);
        a.used = 0;
      }
      RecordLog log;
      log.chunk = a.chunk;
      log.records = a.chunk.get() + a.used;
      if (logs_used == logs.size()) logs.push_back(std::move(log));
      else logs[logs_used] = std::move(log);
      ++logs_used;
    }
    RecordLog& log = logs[logs_used - 1];
    uint8_t* p = log.records + log.size;
    log.size += n;
    log.capacity = log.size;
    a.used += n;
    return p;
  }
};

// The sink of a worker: keeps what a piece produced.
class Recorder final : public DecodeSink {
 public:
  explicit Recorder(Piece& p) : p_(p) {}

  void data(uint32_t address, const uint8_t* bytes, int length) override {
    const auto n = static_cast<uint16_t>(length);
    if (p_.joins && join(address, bytes, n)) return;
    uint8_t* at = p_.log_room(record_log_header + n);
    RecordLog& log = p_.logs[p_.logs_used - 1];
    log.note(address, n);
    data_bytes_ += record_log_header + n;
    std::memcpy(at, &address, 4);
    std::memcpy(at + 4, &n, 2);
    std::memcpy(at + record_log_header, bytes, n);
    if (p_.joins) {
      log.parts.push_back(static_cast<uint8_t>(n));
      last_entry_ = at;
      last_log_ = p_.logs_used;
      last_end_ = uint64_t{address} + n;
    }
  }
  void error(long code) override { put(EventKind::error, code); }
  void entry(uint32_t address) override { put(EventKind::entry, address); }
  void entry_error(long code) override { put(EventKind::entry_error, code); }
  void symbol_error(long code) override { put(EventKind::symbol_error, code); }
  void symbol(uint32_t value, std::string_view name) override { put(EventKind::symbol, value, name); }

 private:
  void put(EventKind kind, int64_t value, std::string_view name = {}) {
    const EventHead head{line, data_bytes_, value, name.size(), kind};
    uint8_t* at = p_.events.extend(sizeof head + name.size());
    std::memcpy(at, &head, sizeof head);
    if (!name.empty()) std::memcpy(at + sizeof head, name.data(), name.size());
  }

  // For a sink that joins records: adds the record to the last entry where
  // it follows on from it in the same log and chunk (else it is an entry of
  // its own). Records of the decoder hold at most 252 bytes: a part is a
  // byte.
  bool join(uint32_t address, const uint8_t* bytes, uint16_t n) {
    if (last_entry_ != nullptr && last_log_ == p_.logs_used && address == last_end_ &&
        Arena::room - p_.arena->used >= n && uint64_t{address} + n <= uint64_t{1} << 32) {
      uint16_t length;
      std::memcpy(&length, last_entry_ + 4, 2);
      if (length + n <= 0xffff) {
        uint8_t* at = p_.log_room(n);
        length = static_cast<uint16_t>(length + n);
        std::memcpy(last_entry_ + 4, &length, 2);
        std::memcpy(at, bytes, n);
        RecordLog& log = p_.logs[p_.logs_used - 1];
        log.parts.push_back(static_cast<uint8_t>(n));
        log.joined = true;
        // The order of the records is what the image asks of the log: the
        // next one is in order when it starts at or above this one.
        log.last_address = address;
        last_end_ += n;
        return true;
      }
    }
    return false;
  }

  Piece& p_;
  uint64_t data_bytes_ = 0;  // of the entries so far (a sink that takes records one by one joins none)
  // Of a sink that joins records: the last entry, the log it is in (by
  // logs_used) and the address after its bytes.
  uint8_t* last_entry_ = nullptr;
  std::size_t last_log_ = 0;
  uint64_t last_end_ = 0;
};

// The lines of a range of the file that start in it: from the first line
// start at or after `from` (the byte before it a line end, or the first of
// the text) to the line end at or after `to` - 1, read in blocks of the
// worker's own buffer.
void decode_range(Piece& p, Recorder& r, std::vector<char>& buffer) {
  constexpr std::size_t block = std::size_t{256} << 10;
  if (buffer.size() < block) buffer.resize(block);
  char* const buf = buffer.data();
  LineReader reader(r, 0, p.first);
  uint64_t at = p.first ? p.from : p.from - 1;  // the next byte to read
  bool started = p.first;
  for (;;) {
    // Up to the range's end (and a little past, where the range's last line
    // usually ends) while in the range, then whole blocks: a small range
    // reads little.
    std::size_t want = block;
    if (!p.last && at < p.to) want = static_cast<std::size_t>(std::min<uint64_t>(block, p.to - at + (started ? 1024 : 0)));
    const std::ptrdiff_t got = platform::read_at(p.fd, buf, want, at);
    if (got <= 0) {
      if (got < 0) p.read_error = errno != 0 ? errno : EIO;
      p.ended = true;
      p.stop = at;
      if (started) reader.end();
      return;
    }
    const auto n = static_cast<std::size_t>(got);
    std::size_t begin = 0;
    if (!started) {
      // A line starts after the first line end, if that is before `to` - 1.
      const std::size_t scan = static_cast<std::size_t>(std::min<uint64_t>(n, p.to - 1 - at));
      const void* nl = std::memchr(buf, '\n', scan);
      if (nl == nullptr) {
        at += n;
        if (at >= p.to - 1) return;  // no line starts in the range
        continue;
      }
      begin = static_cast<std::size_t>(static_cast<const char*>(nl) - buf) + 1;
      started = true;
    }
    std::size_t end = n;
    bool done = false;
    if (!p.last && at + n >= p.to) {
      // The line that holds the range's last byte ends the range.
      const std::size_t from = static_cast<std::size_t>(std::max<uint64_t>(p.to - 1, at + begin) - at);
      const void* nl = std::memchr(buf + from, '\n', n - from);
      if (nl != nullptr) {
        end = static_cast<std::size_t>(static_cast<const char*>(nl) - buf) + 1;
        done = true;
      }
    }
    reader.feed(buf + begin, end - begin);
    at += n;
    if (done) {
      reader.end();
      return;
    }
  }
}

void decode_piece(Piece& p, Arena* arena, bool joins, std::vector<char>& buffer) {
  p.logs_used = 0;
  p.events.clear();
  p.arena = arena;
  p.joins = arena != nullptr && joins;
  p.ended = false;
  p.read_error = 0;
  // The arena is the worker's only while it decodes.
  struct Leave {
    Piece& p;
    ~Leave() { p.arena = nullptr; }
  } leave{p};
  Recorder r(p);
  if (p.fd >= 0) {
    decode_range(p, r, buffer);
  } else {
    LineReader reader(r, 0, p.first);
    reader.feed(p.text, p.size);
    reader.end();
  }
  p.lines = r.line;
}

// The workers and the ring of pieces. The calling thread fills the piece at
// `queued()` and queues it; the pieces taken back up to `queued()` are
// being decoded or wait to be handed to the sink, in that order. The workers
// start with the first piece queued; where the system will not start them,
// each piece is decoded as it is queued.
class PieceDecoder {
 public:
  // Two pieces for each worker, and two to fill and hand on meanwhile: a
  // worker that is done finds the next piece queued while the oldest is
  // still being decoded (with one each, the workers waited for the slowest
  // piece; a third shortened the decoding no further). An arena and a read
  // buffer for each worker and for this thread.
  PieceDecoder(DecodeSink& sink, unsigned threads)
      : sink_(sink), keeps_(sink.keeps_logs()), joins_(keeps_ && sink.joins_records()), own_(threads + 1),
        ring_(threads, 2 * threads + 2, [this](Piece& p, uint64_t, unsigned worker) {
          Own& own = own_[worker];
          decode_piece(p, keeps_ ? &own.arena : nullptr, joins_, own.buffer);
        }) {
    for (auto& own : own_) own.arena.threads = threads;
  }
  PieceDecoder(const PieceDecoder&) = delete;
  PieceDecoder& operator=(const PieceDecoder&) = delete;

  // The piece to fill, which no worker holds; its text may be read while
  // the piece queued before it is decoded.
  Piece& filling() {
    while (ring_.full()) deliver(ring_.take());
    return ring_.filling();
  }
  // Hands the piece being filled to the workers.
  void queue(bool first) {
    ring_.filling().first = first;
    ring_.queue();
  }
  void deliver_all() {
    ring_.take_back(true, [this](Piece& p) { deliver(p); });
  }
  uint64_t queued() const { return ring_.queued(); }
  // Whether a range handed on ended the text, and the error of its read.
  bool ended() const { return ended_; }
  uint64_t end_offset() const { return stop_; }
  int read_error() const { return read_error_; }
  // Lines handed on so far, and where the next piece's count starts.
  uint64_t lines() const { return lines_; }
  void set_lines(uint64_t n) { lines_ = n; }

 private:
  // Hands a piece taken back to the sink: its events in order, each after
  // the records that came before it, with the line numbers of the whole text.
  void deliver(Piece& p) {
    if (ended_) {
      // After the end of the text: what a range read is dropped.
      p.logs.clear();
      p.logs_used = 0;
      return;
    }
    ended_ = p.ended;
    read_error_ = p.read_error;
    stop_ = p.stop;
    Records records(p);
    const uint8_t* e = p.events.data();
    const uint8_t* end = e + p.events.size();
    while (e < end) {
      EventHead h;
      std::memcpy(&h, e, sizeof h);
      e += sizeof h;
      if (!keeps_) records.to(h.data_end, sink_);
      sink_.line = lines_ + h.line;
      switch (h.kind) {
        case EventKind::error: sink_.error(static_cast<long>(h.value)); break;
        case EventKind::entry: sink_.entry(static_cast<uint32_t>(h.value)); break;
        case EventKind::entry_error: sink_.entry_error(static_cast<long>(h.value)); break;
        case EventKind::symbol_error: sink_.symbol_error(static_cast<long>(h.value)); break;
        case EventKind::symbol:
          sink_.symbol(static_cast<uint32_t>(h.value),
                       std::string_view(reinterpret_cast<const char*>(e), static_cast<std::size_t>(h.name_size)));
          break;
      }
      e += h.name_size;
    }
    sink_.line = lines_ + p.lines;
    if (keeps_) {
      for (std::size_t k = 0; k < p.logs_used; ++k) sink_.keep_log(std::move(p.logs[k]));
      p.logs.clear();
      p.logs_used = 0;
    } else {
      records.to(UINT64_MAX, sink_);
    }
    lines_ += p.lines;
  }

  // The records of a piece handed to data() one by one, up to a point.
  class Records {
   public:
    explicit Records(const Piece& p) : p_(p) {}
    void to(uint64_t data_end, DecodeSink& sink) {
      while (at_ < data_end && log_ < p_.logs_used) {
        const RecordLog& log = p_.logs[log_];
        if (off_ == log.size) {
          ++log_;
          off_ = 0;
          continue;
        }
        uint32_t address;
        uint16_t length;
        const uint8_t* at = log.begin() + off_;
        std::memcpy(&address, at, 4);
        std::memcpy(&length, at + 4, 2);
        sink.data(address, at + record_log_header, length);
        off_ += record_log_header + length;
        at_ += record_log_header + length;
      }
    }

   private:
    const Piece& p_;
    std::size_t log_ = 0;
    std::size_t off_ = 0;
    uint64_t at_ = 0;
  };

  DecodeSink& sink_;
  const bool keeps_;
  const bool joins_;
  bool ended_ = false;  // a piece handed on ended the text
  uint64_t stop_ = 0;   // and where
  int read_error_ = 0;
  uint64_t lines_ = 0;
  // What each worker writes as it decodes, a cache line apart from the
  // others' (an arena's place moves with every record).
  struct alignas(64) Own {
    Arena arena;
    std::vector<char> buffer;
  };
  std::vector<Own> own_;
  platform::PieceRing<Piece> ring_;  // last: stops before what its workers use goes
};

// A regular file read at offsets by the workers themselves, a piece's size
// to each range (the last to the end of the file, however long it has then
// grown), so that the calling thread only hands the results on: no text
// passes through it. Where a range ends short (the file shrank, or a read
// failed) the text ends there, as a reading in order would end it.
bool read_ranges(int fd, DecodeSink& sink, unsigned threads, const platform::PositionalInput& in,
                 std::size_t range, Stop* stop) {
  PieceDecoder pool(sink, threads);
  platform::advise_sequential(fd);
  for (uint64_t from = in.offset;; from += range) {
    if (stop != nullptr && stop->requested()) break;
    Piece& p = pool.filling();
    if (pool.ended()) break;
    p.fd = fd;
    p.from = from;
    p.to = from + range;
    p.last = in.size - from <= range;
    pool.queue(from == in.offset);
    if (p.last) break;
  }
  pool.deliver_all();
  if (stop != nullptr && stop->stopped()) {
    errno = ECANCELED;
    return false;
  }
  const int error = pool.read_error();
  // The offset where a reading in order would leave it.
  if (pool.ended()) platform::seek_to(fd, pool.end_offset());
  errno = error;
  return error == 0;
}

// One past the last line end of p[0..n), or 0 when there is none.
std::size_t after_last_line_end(const char* p, std::size_t n) {
  while (n > 0 && p[n - 1] != '\n') --n;
  return n;
}

}  // namespace

void decode_text(std::string_view text, DecodeSink& sink, const DecodeSettings& settings) {
  const unsigned threads = settings.threads;
  const std::size_t piece = std::max<std::size_t>(settings.piece, 1);
  if (threads <= 1 || text.size() <= piece) return decode_text_serial(text, sink, settings.stop);
  PieceDecoder pool(sink, threads);
  std::size_t at = 0;
  while (at < text.size()) {
    if (settings.stop != nullptr && settings.stop->requested()) break;
    // The piece ends after the first line end at or past its size.
    std::size_t end = text.size();
    if (text.size() - at > piece) {
      const std::size_t from = at + piece - 1;
      const void* nl = std::memchr(text.data() + from, '\n', text.size() - from);
      if (nl != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    Piece& p = pool.filling();
    p.text = text.data() + at;
    p.size = end - at;
    pool.queue(at == 0);
    at = end;
  }
  pool.deliver_all();
}

bool read_file(int fd, DecodeSink& sink, const BlockHook& after_block, const DecodeSettings& settings) {
  const unsigned threads = settings.threads;
  const std::size_t piece = std::max<std::size_t>(settings.piece, 1);
  const std::optional<platform::PositionalInput> in = platform::positional_input(fd);
  const uint64_t rest = in && in->size > in->offset ? in->size - in->offset : 0;
  if (threads <= 1 || (in && rest <= piece)) {
    // On this thread. A regular file is read into a buffer of its size (one
    // byte more, which sees its end at the first read), not one of a whole
    // block: a small file's run is mostly start-up, where a large buffer
    // costs the system a mapping of its own. A file that grows meanwhile is
    // read on in blocks of that size.
    const std::size_t block =
        in ? static_cast<std::size_t>(std::clamp<uint64_t>(rest + 1, small_read_block, read_block_size))
           : read_block_size;
    return read_file_serial(fd, sink, after_block, block, settings.stop);
  }
  // The text is read straight into the pieces, each filled to its size and
  // cut after its last line end; the rest starts the next piece. A piece
  // with no line end at all is a line longer than a piece: the pieces before
  // it are handed on, and the line goes through a reader of this thread, as
  // one thread reads it (held no further than max_line), up to its end.
  // A hook that changes the file after each block wants the blocks read in
  // order, as they are below.
  if (!after_block && in && rest > piece) return read_ranges(fd, sink, threads, *in, piece, settings.stop);
  PieceDecoder pool(sink, threads);
  platform::advise_sequential(fd);
  uint64_t offset = 0;
  bool first = true;  // the next piece starts the text
  Piece* p = &pool.filling();
  p->reserve(piece);
  std::size_t filled = 0;
  // A stop ends the reading as a read error does.
  auto read_some = [&](char* at, std::size_t n) -> std::ptrdiff_t {
    if (settings.stop != nullptr && settings.stop->requested()) {
      errno = ECANCELED;
      return -1;
    }
    const std::ptrdiff_t got = platform::read(fd, at, n);
    if (got > 0) {
      offset += static_cast<uint64_t>(got);
      if (after_block) after_block(fd, offset);
    }
    return got;
  };
  for (;;) {
    std::ptrdiff_t n = 1;
    while (filled < piece && (n = read_some(p->buffer.get() + filled, piece - filled)) > 0)
      filled += static_cast<std::size_t>(n);
    if (n <= 0) {
      // The end, or a read error, which ends the reading as the end does.
      const int error = errno;
      if (pool.queued() == 0) {
        // All in one piece: decoded in this thread.
        LineReader reader(sink, pool.lines(), first);
        reader.feed(p->buffer.get(), filled);
        reader.end();
      } else {
        if (filled > 0) {
          p->text = p->buffer.get();
          p->size = filled;
          pool.queue(first);
        }
        pool.deliver_all();
      }
      errno = error;
      return n == 0;
    }
    const std::size_t cut = after_last_line_end(p->buffer.get(), filled);
    if (cut == 0) {
      pool.deliver_all();
      LineReader reader(sink, pool.lines(), first);
      first = false;
      reader.feed(p->buffer.get(), filled);
      filled = 0;
      for (;;) {
        n = read_some(p->buffer.get(), piece);
        if (n <= 0) {
          const int error = errno;
          reader.end();
          errno = error;
          return n == 0;
        }
        const auto got = static_cast<std::size_t>(n);
        const void* nl = std::memchr(p->buffer.get(), '\n', got);
        if (nl == nullptr) {
          reader.feed(p->buffer.get(), got);
          continue;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - p->buffer.get()) + 1;
        reader.feed(p->buffer.get(), end);
        filled = got - end;
        std::memmove(p->buffer.get(), p->buffer.get() + end, filled);
        break;
      }
      pool.set_lines(sink.line);
      continue;
    }
    p->text = p->buffer.get();
    p->size = cut;
    pool.queue(first);
    first = false;
    // The queued piece's worker reads only its first `cut` bytes.
    Piece* next = &pool.filling();
    next->reserve(piece);
    filled -= cut;
    if (filled > 0) std::memcpy(next->buffer.get(), p->buffer.get() + cut, filled);
    p = next;
  }
}

}  // namespace morvel
