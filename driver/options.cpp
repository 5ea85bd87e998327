// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <cctype>
#include <climits>
#include <cstdint>

#include "writers/srec_writer.h"

namespace morvel {

// Holds the usage text and turns argv into a CommandLine. parse_command_line gives read_arguments
// two callbacks: the first tells which kind of argument a letter takes, the second stores its
// value. A new option therefore needs a case in both. The second callback can stop the reading by
// returning false, and the outcome is then translated into a ParseResult.
const char usage_text[] =
    "usage: morvel [-bln] file [-o name]\n"
    "Read a Motorola S-record file. By default it disassembles the file.\n"
    "\t-A name\tgenerate assembly data declarations\n"
    "\t-b\tsend binary image to stdout.\n"
    "\t-Bnn\tnumber of databytes per record (for -s option)\n"
    "\t-C name\tgenerate C data declarations\n"
    "\t-D\tmark the output as a TDD for VUMA\n"
    "\t-f\tgenerate fast-format records\n"
    "\t-l\tlittle endian, swap each word\n"
    "\t-m\tgenerate ocm info file\n"
    "\t-n\tno disassembly\n"
    "\t-o name\tsend output to file\n"
    "\t-s\tgenerate S-records\n"
    "\t-Txxxxxxxx\tadd offset to record address\n";

namespace {

// std::isspace is undefined for negative values other than EOF, which a plain char above 0x7f may
// be, hence the cast.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads an optionally signed decimal number the way "%d" does: leading white
// space skipped, at least one digit. Out-of-range values saturate.
bool scan_decimal(const char* p, int& out) {
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // out is left untouched on failure. Text after the digits is ignored, so "12abc" gives 12.
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once v exceeds 2^40, further digits are skipped. It can thus reach at most about 1.1e13,
    // which cannot overflow 64 bits yet lies far beyond int, so the clamp below still saturates.
    if (v <= INT64_C(1) << 40) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return true;
}

}  // namespace

ParseResult parse_command_line(int argc, const char* const* argv, CommandLine& cmd) {
  ConvertOptions& c = cmd.convert;
  int bad_size = 0;
  const ArgsResult r = read_arguments(
      argc, argv, cmd.files,
      [](char letter) {
        switch (letter) {
          // The kinds decide how an argument is read: these letters are plain switches, while the
          // letters of the next two cases carry a value.
          case 'd': case 'b': case 'l': case 'n': case 'D': case 'f': case 's': case 'c': case 'm':
            return Letter::flag;
          case 'B': case 'T': return Letter::value;
          case 'o': case 'A': case 'C': return Letter::operand;
          default: return Letter::bad;
        }
      },
      [&](char letter, const char* value) {
        switch (letter) {
          case 'd': cmd.debug = true; break;
          case 'b': c.binary = true; break;
          case 'l': c.little_endian = true; break;
          case 'n': c.dump = true; break;
          case 'D': c.fast_dmark = true; break;
          case 'f': c.fast = true; break;
          case 's': c.srecords = true; break;
          // The one switch that clears its field: checksum records are on unless this letter is
          // given.
          case 'c': c.fast_checksums = false; break;
          case 'm': c.ocm = true; break;
          case 'B': {
            int n;
            // Text without a number, such as "-Bx", is no error: the record size keeps its
            // previous value. A number out of range, such as 0, stops the parse.
            if (scan_decimal(value, n)) {
              if (n < 1 || n > SrecWriter::max_datasize) {
                bad_size = n;
                return false;
              }
              c.srecord_data_bytes = n;
            }
            break;
          }
          case 'T': {
            uint32_t v;
            // As with the record size, a value that is not a number leaves the offset as it was.
            if (scan_hex(value, v)) c.offset = v;
            break;
          }
          case 'o': cmd.oname = value; break;
          case 'A': c.asm_name = value; break;
          case 'C': c.c_name = value; break;
        }
        return true;
      });
  switch (r.kind) {
    case ArgsResult::Kind::ok: return {};
    case ArgsResult::Kind::bad_arg_count: return {ParseResult::Kind::bad_arg_count, 0, 0};
    case ArgsResult::Kind::bad_option: return {ParseResult::Kind::bad_option, r.letter, 0};
    // Only the record size case returns false, so stopped can mean just that failure, and bad_size
    // holds the rejected number. Another case that returns false would have to be told apart here.
    case ArgsResult::Kind::stopped: break;
  }
  return {ParseResult::Kind::bad_record_size, 0, bad_size};
}

}  // namespace morvel
