// SPDX-License-Identifier: MIT
// Image files read into an EditImage and written from one: Motorola
// S-records, Intel HEX and raw binary.
//
// Reading never throws and never stops at a bad record: every record that
// fails is a RecordError (morvel/srec.h) with its file and line, and the
// rest is read. Intel HEX records are checked as S-records are: a bad
// hexadecimal digit, a length that disagrees with the count, an unknown
// type, a bad checksum; data after an end-of-file record (01) is not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "morvel/cancel.h"
#include "morvel/edit.h"
#include "morvel/export.h"
#include "morvel/srec.h"
#include "morvel/writer.h"

namespace morvel {

enum class FileFormat {
  automatic,  // by the content: ':' Intel HEX, 'S' S-records, else binary
  srec,
  ihex,
  binary,
};

// "srec", "ihex", "binary", "auto".
MORVEL_API const char* file_format_name(FileFormat format) noexcept;
MORVEL_API std::optional<FileFormat> file_format_by_name(std::string_view name) noexcept;
// The format of a file that starts with `head` (a few KiB suffice): after a
// UTF-8 byte order mark and white space, ':' is Intel HEX, 'S' and a digit
// (or nothing at all) S-records; where the head is all text, the first line
// that starts so says (lines of comment before the records); anything else
// is binary.
MORVEL_API FileFormat file_format_of(std::string_view head) noexcept;

struct ReadOptions {
  FileFormat format = FileFormat::automatic;
  uint32_t binary_address = 0;              // where a binary file's first byte goes
  Overlap overlap = Overlap::later_wins;    // records over records of the same file
  bool kinds = false;                       // list the kinds of S-records (a second pass over the lines)
  // Asked between the blocks that read_image_file reads: a stop ends the
  // read with the status cancelled and an empty image. Null: never.
  const Cancellation* cancel = nullptr;
};

struct ReadResult {
  LoadStatus status = LoadStatus::ok;
  std::error_code error;           // cannot_open, read_error: what the system said
  FileFormat format = FileFormat::binary;  // the format read
  EditImage image;
  std::vector<RecordError> errors;          // in input order
  std::vector<AddressRange> overlaps;       // addresses given by more than one record
  // The record kinds seen, in ascending order, as they are named: "S0",
  // "S3", "S7" (where asked) or Intel HEX types "00", "01", "04". Empty for binary.
  std::vector<std::string> kinds;
  uint64_t records = 0;                     // data records read
};

// Reads the file `path` ("-": standard input); `path` names the errors.
MORVEL_API ReadResult read_image_file(const std::string& path, const ReadOptions& options = {}) noexcept;
// Reads a file's content held in memory.
MORVEL_API ReadResult read_image_text(std::string_view text, std::string_view name = "",
                                      const ReadOptions& options = {}) noexcept;

enum class WriteStatus {
  ok,
  too_high,       // an address (or the entry point) does not fit the record type asked for
  write_failed,   // the sink refused the output
  out_of_memory,
};

MORVEL_API const char* write_status_text(WriteStatus status) noexcept;

struct SrecWriteOptions {
  int data_type = 0;                // 1, 2 or 3 (S1, S2, S3); 0: the smallest for the highest address
  unsigned bytes_per_record = 32;   // 1 to 250 (S3 at most 250, S2 251, S1 252)
  bool header = true;               // an S0 record of the image's header, where it has one
  bool entry = true;                // the S7/S8/S9 record: the entry point, or 0 when none
  bool count = false;               // an S5 (or S6) record of the data records' count
};

struct IhexWriteOptions {
  int address_bits = 0;             // 16 (I8HEX), 20 (I16HEX: 02, 03), 32 (I32HEX: 04, 05); 0: the smallest
  unsigned bytes_per_record = 16;   // 1 to 255
};

struct BinaryWriteOptions {
  uint8_t fill = 0xff;                    // the bytes of gaps
  std::optional<uint32_t> start;          // the first address written; default the lowest
  std::optional<uint64_t> length;         // the bytes written; default up to the highest address
};

MORVEL_API WriteStatus write_srecords(const EditImage& image, const OutputSink& sink,
                                      const SrecWriteOptions& options = {}) noexcept;
MORVEL_API WriteStatus write_ihex(const EditImage& image, const OutputSink& sink,
                                  const IhexWriteOptions& options = {}) noexcept;
MORVEL_API WriteStatus write_binary(const EditImage& image, const OutputSink& sink,
                                    const BinaryWriteOptions& options = {}) noexcept;

}  // namespace morvel
