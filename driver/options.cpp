// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <cctype>
#include <climits>
#include <cstdint>

#include "text/hex_parse.h"
#include "writers/srec_writer.h"

namespace morvel {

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

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads an optionally signed decimal number the way "%d" does: leading white
// space skipped, at least one digit. Out-of-range values saturate.
bool scan_decimal(const char* p, int& out) {
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v <= INT64_C(1) << 40) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return true;
}

}  // namespace

// Reads a hexadecimal number the way "%lx" does: leading white space, an
// optional sign and an optional "0x" prefix. Only the low 32 bits are kept.
// As with strtoul, the sign negates a value that fits in 64 bits, and a value
// that does not reads as all ones whatever its sign.
bool scan_hex(const char* p, uint32_t& out) {
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && text::hex_digit(p[2]) < 0) {
    out = 0;  // "0x" without digits reads as the number 0
    return true;
  }
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (text::hex_digit(*p) < 0) return false;
  uint64_t v = 0;
  bool overflow = false;
  for (; text::hex_digit(*p) >= 0; ++p) {
    if (v >> 60 != 0) overflow = true;
    v = v << 4 | static_cast<uint64_t>(text::hex_digit(*p));
  }
  if (overflow) v = UINT64_MAX;
  else if (negative) v = 0 - v;
  out = static_cast<uint32_t>(v);
  return true;
}

ParseResult parse_command_line(int argc, const char* const* argv, Options& opt) {
  using Kind = ParseResult::Kind;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      opt.filelist.emplace_back(arg);
      continue;
    }
    // A group of option letters; a value or operand letter ends the group.
    bool group_done = false;
    for (const char* p = arg + 1; *p != '\0' && !group_done; ++p) {
      switch (*p) {
        case 'd': opt.debug = true; break;
        case 'b': opt.binary = true; opt.bytefill = true; break;
        case 'l': opt.little = true; break;
        case 'n': opt.nodisasm = true; break;
        case 'D': opt.Dflag = true; break;
        case 'f': opt.fastmode = true; break;
        case 's': opt.gensrecs = true; break;
        case 'c': opt.cflag = false; break;
        case 'm': opt.mflag = true; break;
        case 'B': {
          int n;
          if (scan_decimal(p + 1, n)) {
            if (n < 1 || n > SrecWriter::max_datasize) return {Kind::bad_record_size, 0, n};
            opt.datasize = n;
          }
          group_done = true;
          break;
        }
        case 'T': {
          uint32_t v;
          if (scan_hex(p + 1, v)) opt.Toffs = v;
          group_done = true;
          break;
        }
        case 'o':
        case 'A':
        case 'C': {
          if (i + 1 >= argc) return {Kind::bad_arg_count, 0, 0};
          std::string value = argv[++i];
          if (*p == 'o') {
            opt.oname = std::move(value);
          } else if (*p == 'A') {
            opt.aname = std::move(value);
            opt.bytefill = true;
          } else {
            opt.cname = std::move(value);
            opt.bytefill = true;
          }
          group_done = true;
          break;
        }
        default:
          return {Kind::bad_option, *p, 0};
      }
    }
  }
  return {};
}

}  // namespace morvel
