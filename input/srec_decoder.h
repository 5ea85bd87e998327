// SPDX-License-Identifier: MIT
// Decoder of Motorola S-record lines: data (S1, S2, S3), entry points (S7,
// S8, S9) and this tool's symbol records (S4).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "morvel/srec.h"
#include "platform/shared_chunk.h"

namespace morvel {

// A record log: each data record as its address (4 bytes), its length (2
// bytes, both in the machine's byte order) and its bytes, one after another.
// MemoryImage keeps its records in the same form.
inline constexpr std::size_t record_log_header = 6;

using platform::SharedChunk;

// A record log, which a sink may keep as it is. Its memory is a chunk of its
// own (from the ordinary heap), or a share of a chunk that the logs of one
// decoding worker lie in one after another.
struct RecordLog {
  SharedChunk chunk;           // the memory the records lie in
  uint8_t* records = nullptr;  // where they start
  std::size_t capacity = 0;    // bytes from `records` on that the log may take
  std::size_t size = 0;
  uint8_t* begin() const { return records; }
  // Of its records, kept by whoever writes the log (0 entries: not kept): how
  // many entries, the addresses of the first and the last record, whether
  // each record's address is at or above the one before, and whether one
  // runs past 0xffffffff. A sink that keeps
  // the log may take them in place of a look at every record.
  uint64_t entries = 0;
  uint32_t first_address = 0;
  uint32_t last_address = 0;
  bool ascending = true;
  bool wraps = false;
  // Of a log whose writer joins records (DecodeSink::joins_records): the
  // length of every record in order, so that the entries can be split into
  // their records again, and whether an entry holds more than one.
  std::vector<uint8_t> parts;
  bool joined = false;

  void note(uint32_t address, uint32_t length) {
    if (entries == 0) first_address = address;
    else if (address < last_address) ascending = false;
    last_address = address;
    if (uint64_t{address} + length > uint64_t{1} << 32) wraps = true;
    ++entries;
  }
  void clear_notes() {
    entries = 0;
    ascending = true;
    wraps = false;
    parts.clear();
    joined = false;
  }
};

// Each entry of `log`, in its order, as f(address, bytes, length).
template <class F>
void each_log_entry(const RecordLog& log, F&& f) {
  const uint8_t* const first = log.begin();
  for (std::size_t off = 0; off < log.size;) {
    uint32_t address;
    uint16_t length;
    std::memcpy(&address, first + off, 4);
    std::memcpy(&length, first + off + 4, 2);
    f(address, first + off + record_log_header, length);
    off += record_log_header + length;
  }
}

// What a decoded file produces. (The record results RecordResult and
// SymbolResult are in morvel/srec.h.)
class DecodeSink {
 public:
  virtual ~DecodeSink() = default;
  virtual void data(uint32_t address, const uint8_t* bytes, int length) = 0;
  virtual void error(long code) = 0;  // a data record failed: its RecordResult
  virtual void entry(uint32_t address) = 0;
  virtual void symbol(uint32_t value, std::string_view name) = 0;
  virtual void entry_error(long /*code*/) {}   // an entry record failed: its RecordResult
  virtual void symbol_error(long /*code*/) {}  // a symbol record failed: its SymbolResult
  // Whether the sink takes the records of a piece decoded by a worker as
  // record logs (keep_log) rather than one by one (data()). A sink that
  // keeps them gets them after the other events of the piece: the order of
  // the records among themselves is kept, not their order among the events.
  virtual bool keeps_logs() const { return false; }
  virtual void keep_log(RecordLog&& /*log*/) {}
  // Whether the logs it keeps may join records: a record that starts at the
  // address after the last byte of the entry before it in the log adds its
  // bytes to that entry (up to 65535 bytes), so that the bytes of records
  // that follow on lie together in memory (RecordLog::parts keeps the
  // records' lengths). For a sink that hands the bytes on in address order
  // rather than record by record.
  virtual bool joins_records() const { return false; }

  // Number of the line being decoded (1 for the first), counted by the line
  // splitter of read_file and decode_text; 0 for decode_line on its own.
  uint64_t line = 0;
};

// The RecordCode of an error code that the sink got for a record of `kind`.
inline RecordCode record_code(RecordKind kind, long code) {
  if (kind == RecordKind::symbols) return RecordCode(static_cast<SymbolResult>(code));
  return RecordCode(static_cast<RecordResult>(code));
}

// Reads n hexadecimal digits at text[pos...]; 1 and the value, or 0 (value
// untouched) when the text ends or a character is no digit.
int gethex(uint32_t& value, std::string_view text, std::size_t pos, int n);

// Decodes a data record (S1, S2, S3). `databuf` must hold 256 bytes.
RecordResult datarec(std::string_view line, uint32_t& address, uint8_t* databuf, int& length);

// Decodes an entry record (S7, S8, S9).
RecordResult entrec(std::string_view line, uint32_t& address);

// Decodes a symbol record, handing each entry to the sink as it is read.
SymbolResult symrec(std::string_view line, DecodeSink& sink);

// Decodes one line, without its line end.
void decode_line(std::string_view line, DecodeSink& sink);

// A caller's Cancellation, asked between blocks in the calling thread: once
// it said stop, stopped() stays true and it is not asked again. A reading
// that stops returns false with errno ECANCELED; what it decoded so far has
// gone to the sink (the caller drops it).
class Stop {
 public:
  Stop() = default;
  explicit Stop(const Cancellation* cancel) : cancel_(cancel) {}
  bool requested() {
    if (!stopped_ && cancel_ != nullptr &&
        ((cancel_->flag != nullptr && cancel_->flag->load(std::memory_order_relaxed)) ||
         (cancel_->check != nullptr && cancel_->check(cancel_->context))))
      stopped_ = true;
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  const Cancellation* cancel_ = nullptr;
  bool stopped_ = false;
};

// How a text is decoded. With more than one thread a text longer than a
// piece is cut at line ends into pieces of about `piece` bytes, which worker
// threads decode side by side; what they decoded is handed to the sink in
// the order of the text, in the calling thread, with the line numbers of
// the whole text: the sink gets the very calls one thread would have made
// (but for keep_log; and `line` is kept up to date for every call but
// data(), which takes no line). The workers write the records into memory that a sink
// may keep (keep_log), so the image is built without a copy.
// A text of one piece is decoded in the calling thread.
struct DecodeSettings {
  // Threads that decode, as resolved (platform::resolve_threads, at most
  // max_threads): 1 decodes in the calling thread.
  unsigned threads = 1;
  // Bytes of text in a piece (tests make it small).
  std::size_t piece = std::size_t{1} << 20;
  // Asked before each block is read or piece queued; null: never stops.
  Stop* stop = nullptr;
};

// Decodes S-record text in memory, line by line, as read_file decodes a file.
// Both skip a UTF-8 byte order mark at the very start.
void decode_text(std::string_view text, DecodeSink& sink, const DecodeSettings& settings = {});

// The longest line decoded, its line end not counted: a longer line is
// dropped as a malformed record without being held in memory (a data or
// entry record fails with record_bad_length, or record_bad_digit when its
// count is no pair of digits; a symbol record with symbols_bad_entry, none
// of its entries taken). Far above any real record: a data record has at
// most 514 characters, a symbol record as many as its names take.
inline constexpr std::size_t max_line = std::size_t{64} << 20;

// The workers of a threaded decoding write records into chunks of this
// many bytes, aligned to their size.
inline constexpr std::size_t record_chunk_size = std::size_t{2} << 20;

// read_file reads its input in blocks of this many bytes into one buffer;
// a regular file smaller than that, in blocks of its size, but no smaller
// than small_read_block.
inline constexpr std::size_t read_block_size = std::size_t{1} << 20;
inline constexpr std::size_t small_read_block = std::size_t{64} << 10;

// Called after each block that read_file has read and decoded, with the
// descriptor and the number of bytes read so far (tests change the file there).
using BlockHook = std::function<void(int fd, uint64_t offset)>;

// Reads the file on `fd` from its current offset to its end, line by line.
// Returns false on a read error, which ends the reading as the end does;
// errno then says what the error was.
bool read_file(int fd, DecodeSink& sink, const BlockHook& after_block = {},
               const DecodeSettings& settings = {});

// The same in the calling thread alone; read_file_serial reads blocks of at
// most `block` bytes (at least 1); decode_text_serial asks `stop` every
// read_block_size bytes.
void decode_text_serial(std::string_view text, DecodeSink& sink, Stop* stop = nullptr);
bool read_file_serial(int fd, DecodeSink& sink, const BlockHook& after_block,
                      std::size_t block = read_block_size, Stop* stop = nullptr);

}  // namespace morvel
