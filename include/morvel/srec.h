// SPDX-License-Identifier: MIT
// Reading Motorola S-record text: data records (S1, S2, S3) into an Image,
// symbol records (S4) into a SymbolTable, entry records (S7, S8, S9) as entry
// points, and every record that fails as a RecordError value.
//
// Lines are split at line feeds, a carriage return before one is dropped;
// lines that do not start with "S1" to "S9" (S0 headers, S5 counts, text)
// are skipped. Records are taken in any order; the image puts them in
// address order.
//
// Thread safety: the loaders keep no state between calls; any number may run
// at the same time (on different descriptors). A LoadResult belongs to the
// caller; once loaded its image and symbol table are only read, so they may
// be shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "morvel/export.h"
#include "morvel/image.h"
#include "morvel/symtab.h"

namespace morvel {

// Outcome of decoding a data or an entry record. The tool reports a failed
// data record as "err" and this number.
enum RecordResult : int {
  record_ok = 0,
  record_bad_digit = -1,     // a character is no hexadecimal digit, or the line is too short
  record_bad_length = -2,    // the line's length disagrees with its count
  record_bad_type = -3,      // not a record of the kind asked for
  record_bad_checksum = -4,  // the checksum disagrees
};

// Outcome of decoding a symbol record.
enum SymbolResult : int {
  symbols_ok = 0,
  symbols_bad_count = 1,  // the count is no pair of digits
  symbols_bad_entry = 2,  // a value is no eight digits, or a name has no ","
  symbols_bad_end = 4,    // the closing field is no pair of digits
};

enum class RecordKind {
  data,     // S1, S2, S3: the record's bytes are lost; the tool prints "err <code>"
  entry,    // S7, S8, S9: the entry point is lost; the tool prints nothing
  symbols,  // S4: the entries after the fault are lost; the tool prints nothing
};

// The code of a RecordError: a RecordResult for a data or an entry record,
// a SymbolResult for a symbol record. It compares equal to the value it
// holds and to no value of the other enumeration:
//   if (e.code == record_bad_checksum) ...
// value() is its number: for a data record the one the tool prints after
// "err".
class RecordCode {
 public:
  constexpr RecordCode() noexcept = default;  // record_ok
  constexpr RecordCode(RecordResult r) noexcept : value_(r) {}
  constexpr RecordCode(SymbolResult s) noexcept : value_(s), symbols_(true) {}

  // True when it holds a SymbolResult.
  constexpr bool is_symbol_result() const noexcept { return symbols_; }
  // The RecordResult it holds; record_ok when it holds a SymbolResult.
  constexpr RecordResult record_result() const noexcept {
    return symbols_ ? record_ok : static_cast<RecordResult>(value_);
  }
  // The SymbolResult it holds; symbols_ok when it holds a RecordResult.
  constexpr SymbolResult symbol_result() const noexcept {
    return symbols_ ? static_cast<SymbolResult>(value_) : symbols_ok;
  }
  constexpr int value() const noexcept { return value_; }

  friend constexpr bool operator==(RecordCode a, RecordCode b) noexcept {
    return a.value_ == b.value_ && a.symbols_ == b.symbols_;
  }
  friend constexpr bool operator!=(RecordCode a, RecordCode b) noexcept { return !(a == b); }

 private:
  int value_ = 0;
  bool symbols_ = false;
};

struct RecordError {
  RecordKind kind = RecordKind::data;
  RecordCode code;   // data, entry: a RecordResult; symbols: a SymbolResult
  std::string file;  // the name given to the loader
  uint64_t line = 0; // 1 for the first line
};

// A short English text of an error's code, e.g. "bad checksum"; "unknown
// error" for a value of neither enumeration.
MORVEL_API const char* record_error_text(RecordCode code) noexcept;
// The same, in the form of earlier versions: `code` is a RecordResult for a
// data or an entry record, a SymbolResult for a symbol record (`kind`
// says which); for a RecordCode, `kind` changes nothing.
MORVEL_API const char* record_error_text(RecordKind kind, long code) noexcept;
MORVEL_API const char* record_error_text(RecordKind kind, RecordCode code) noexcept;

struct EntryPoint {
  uint32_t address = 0;  // as the record gives it (no offset added)
  std::string file;
  uint64_t line = 0;
};

// The loaders never throw and never stop at a bad record: whatever happens
// is in the status and the lists.
enum class LoadStatus {
  ok,             // the whole input was read (record errors do not count)
  cannot_open,    // the file cannot be opened, or is a directory
  read_error,     // reading failed part way: what was read before is kept
  out_of_memory,  // memory ran out: image, symbols and lists are empty
};

// A short English text of a status, e.g. "cannot open the file".
MORVEL_API const char* load_status_text(LoadStatus status) noexcept;

struct LoadResult {
  LoadStatus status = LoadStatus::ok;
  // cannot_open, read_error: what the system said, e.g. no such file
  // (std::errc::no_such_file_or_directory) or a directory
  // (std::errc::is_a_directory), in the generic category (errno values);
  // empty (false) for every other status. error.message() is its text.
  std::error_code error;
  Image image;                            // sealed: only read from now on
  SymbolTable symbols;                    // the S4 entries, indexed
  std::vector<RecordError> errors;        // in input order
  std::vector<EntryPoint> entry_points;   // in input order
};

// Reads the file `path`; `path` is also the file name of errors and entry
// points.
MORVEL_API LoadResult load_srecords(const std::string& path) noexcept;

// Reads from `fd`, from its current offset to its end (a pipe or terminal
// to end of input). The descriptor stays open. `name` is the file name of
// errors and entry points.
MORVEL_API LoadResult load_srecords_from_fd(int fd, std::string_view name = "") noexcept;

// Reads S-record text held in memory; the text is not kept.
MORVEL_API LoadResult load_srecords_from_text(std::string_view text, std::string_view name = "") noexcept;

// What a load read, beside its LoadResult: an input that holds no
// S-record at all (an ELF file given by mistake, a text file) loads as an
// empty image with status ok, and these counts tell it from an empty file
// of records.
struct LoadCounts {
  uint64_t lines = 0;          // the lines read
  uint64_t skipped_lines = 0;  // of them, those that gave nothing: all of them when nothing_read
  bool nothing_read = false;   // no data, symbols, entry points or record errors: no S1 to S9 record
};

// The loaders above, counting the lines into `counts`.
MORVEL_API LoadResult load_srecords(const std::string& path, LoadCounts& counts) noexcept;
MORVEL_API LoadResult load_srecords_from_fd(int fd, std::string_view name, LoadCounts& counts) noexcept;
MORVEL_API LoadResult load_srecords_from_text(std::string_view text, std::string_view name,
                                              LoadCounts& counts) noexcept;

// The diagnostic of a load that read nothing, for a message after the file's
// name: "no S-records (all 3 lines skipped)", "no S-records (an empty
// input)"; empty when something was read or the load failed (its status
// says why).
MORVEL_API std::string load_diagnostic(const LoadResult& result, const LoadCounts& counts);

}  // namespace morvel
