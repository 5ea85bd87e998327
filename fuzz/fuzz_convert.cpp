// SPDX-License-Identifier: MIT
// Fuzz target: the whole tool on one input under every option family.
//
// The first eight bytes choose the command line, the rest is the input file:
//   h[0] bit 0 -b, 1 -n, 2 -l, 3 -m, 4 -s, 5 -f, 6 -D, 7 -c
//   h[1] bit 0 -d, 1 -C name, 2 -A name, 3 -T, 4 -B, 5 -o (bit 6 picks /dev/full
//        instead of /dev/null), bit 7 the input is named as a file operand
//        (two or three times, by h[7] bit 6) instead of read from standard input
//   h[2] the -B number (signed)
//   h[3..6] the -T offset
//   h[7] bit 0 all flag letters in one argument, bit 1 -T with "0x", bits 2-3
//        the declaration name, bit 4 a lone "-", bit 5 a bad option letter
// Output and diagnostics go to /dev/null, except for the word dump, the
// binary image (-n, -b, with -l, -m, -T, -d and several files) and the
// S-records (-s, -Bnn, -b, -T): their output is captured and compared with a
// plain model of the image (records in stable address order, zero fill under
// -b, every four bytes a word, an unfinished last word completed with zeros;
// S3 records broken where the buffer is full or the address jumps), and the
// fast format (-f, -D, -c) is decoded back and compared with it, and the C
// and assembler declarations (-C, -A) are compared text for text, as are the
// bare instruction words of -m for MIPS32 code; the decoding messages on
// standard error are compared in all these runs. Gap
// filling (-b, -C, -A) makes time
// proportional to the address span of the input, which is legitimate: inputs
// whose records may span more than 64 KiB run without those options.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "helpers/fastdecode.h"
#include "helpers/run_tool.h"
#include "morvel/disasm.h"
#include "srec_model.h"

namespace {

bool hexdigits(std::string_view t, std::size_t pos, int n, uint64_t& v) {
  uint64_t r = 0;
  for (int i = 0; i < n; ++i) {
    if (pos + static_cast<std::size_t>(i) >= t.size()) return false;
    char c = t[pos + static_cast<std::size_t>(i)];
    uint64_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint64_t>(c - 'A' + 10);
    else return false;
    r = r * 16 + d;
  }
  v = r;
  return true;
}

// Upper bound of the distance between the lowest and the highest address any
// data record of the text could cover, valid or not: every "S1", "S2" or "S3"
// followed by address digits counts, wherever it stands.
uint64_t address_span(std::string_view text) {
  uint64_t lo = UINT64_MAX, hi = 0;
  for (std::size_t pos = text.find('S'); pos != std::string_view::npos;
       pos = text.find('S', pos + 1)) {
    if (pos + 1 >= text.size() || text[pos + 1] < '1' || text[pos + 1] > '3') continue;
    int digits = 2 * (text[pos + 1] - '0' + 1);
    uint64_t a;
    if (!hexdigits(text, pos + 4, digits, a)) continue;
    lo = std::min(lo, a);
    hi = std::max(hi, a + 256);
  }
  return lo == UINT64_MAX ? 0 : hi - lo;
}

int devnull() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

std::string hex32(uint32_t v, bool prefix) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s = prefix ? "0x" : "";
  for (int shift = 28; shift >= 0; shift -= 4) s.push_back(digits[(v >> shift) & 15]);
  return s;
}

std::string hex8(uint32_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (int shift = 28; shift >= 0; shift -= 4) s.push_back(digits[(v >> shift) & 15]);
  return s;
}

struct StreamByte {
  uint32_t address;  // as reported, offset included
  uint8_t value;
  bool operator==(const StreamByte&) const = default;
};

// One file's image as the byte stream hands it out: records in stable
// address order, zero bytes between the last byte handed out and a later
// record when filling, none once the addresses ran past 0xFFFFFFFF.
std::vector<StreamByte> model_stream(const srecmodel::File& file, bool bytefill, uint32_t toffs) {
  std::vector<srecmodel::File::Record> recs = file.records;
  std::stable_sort(recs.begin(), recs.end(),
                   [](const auto& a, const auto& b) { return a.address < b.address; });
  std::vector<StreamByte> out;
  bool any = false;
  uint64_t nextaddr = 0;
  for (const auto& r : recs) {
    if (bytefill && any) {
      for (uint64_t a = nextaddr; a < r.address; ++a) out.push_back({static_cast<uint32_t>(a) + toffs, 0});
    }
    for (std::size_t j = 0; j < r.bytes.size(); ++j) {
      out.push_back({static_cast<uint32_t>(r.address + j) + toffs, static_cast<uint8_t>(r.bytes[j])});
      nextaddr = uint64_t{r.address} + j + 1;
    }
    any = true;
  }
  return out;
}

struct WordModel {
  bool binary, nodisasm, little;
  uint32_t toffs;
  bool ocm;  // -m: each word as its hex column on a line
};

// Expected word dump or binary image of one file: every four bytes of the
// stream a word, an unfinished last word completed with zeros.
std::string model_words(const srecmodel::File& file, const WordModel& m) {
  std::string one;
  if (m.nodisasm) {
    for (const auto& [value, name] : file.symbols) one += hex8(value) + ": " + name + "\n";
  }
  // Writes the word's line; returns the bytes of it the line took.
  auto emit = [&](uint32_t address, uint32_t word) -> unsigned {
    if (m.ocm && (address & 3) != 0) {
      // A word at an address that is no multiple of 4 is formatted as
      // MIPS16 code from its halfwords (each in the order of -l), whose hex
      // column holds one or both; after one, the next word starts at the
      // second halfword.
      if (m.little) word = (word >> 8 & 0x00FF00FF) | (word << 8 & 0xFF00FF00);
      const bool whole = morvel::instr_size(address | 1, word) == 4;
      one += (whole ? hex8(word) : hex8(word >> 16).substr(4)) + "\n";
      return whole ? 4 : 2;
    }
    if (m.little) word = word >> 24 | (word >> 8 & 0xFF00) | (word << 8 & 0xFF0000) | word << 24;
    if (m.binary) {
      for (int shift = 24; shift >= 0; shift -= 8) one.push_back(static_cast<char>(word >> shift));
    } else if (m.ocm) {
      one += hex8(word) + "\n";
    } else {
      one += hex8(address) + ": " + hex8(word) + "\n";
    }
    return 4;
  };
  uint64_t pos = 0;
  uint32_t reg = 0, last = 0;
  for (const StreamByte& b : model_stream(file, m.binary, m.toffs)) {
    reg = reg << 8 | b.value;
    last = b.address;
    if ((pos & 3) == 3 && emit(b.address - 3, reg) == 2) pos -= 2;
    ++pos;
  }
  // The unfinished last word, completed with zeros; a third byte left after
  // a line of one halfword gets a word of its own.
  unsigned real = pos & 3;
  while (real != 0) {
    const unsigned held = pos & 3;
    reg <<= 8 * (4 - held);
    const unsigned taken = emit(last - real + 1, reg);
    pos = 0;
    real = taken == 2 && real == 3 ? 1 : 0;
    if (real != 0) pos = 2;
  }
  return one;
}

void hex2_upper(std::string& s, unsigned b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  s.push_back(digits[(b >> 4) & 15]);
  s.push_back(digits[b & 15]);
}

// One S3 or S7 record line.
void srec_line(std::string& s, char type, uint32_t address, const std::vector<uint8_t>& data) {
  s.push_back('S');
  s.push_back(type);
  unsigned count = static_cast<unsigned>(data.size()) + 5;
  unsigned sum = count;
  hex2_upper(s, count);
  for (int shift = 24; shift >= 0; shift -= 8) {
    hex2_upper(s, (address >> shift) & 0xFF);
    sum += (address >> shift) & 0xFF;
  }
  for (uint8_t b : data) {
    hex2_upper(s, b);
    sum += b;
  }
  hex2_upper(s, ~sum & 0xFF);
  s.push_back('\n');
}

// Expected S-records of one file with at least one byte: a new record when
// the buffer holds `datasize` bytes or an address does not follow the last,
// then the S7 record with the address of the last byte.
std::string model_srecs(const std::vector<StreamByte>& stream, int datasize) {
  std::string out;
  std::vector<uint8_t> buf;
  uint32_t start = 0;
  for (const StreamByte& b : stream) {
    if (static_cast<int>(buf.size()) >= datasize ||
        (!buf.empty() && b.address != start + static_cast<uint32_t>(buf.size()))) {
      srec_line(out, '3', start, buf);
      buf.clear();
    }
    if (buf.empty()) start = b.address;
    buf.push_back(b.value);
  }
  if (!buf.empty()) srec_line(out, '3', start, buf);
  srec_line(out, '7', stream.back().address, {});
  return out;
}

// Expected C and/or assembler declarations of one file.
std::string model_decl(const std::vector<StreamByte>& stream, const std::string* cname,
                       const std::string* aname) {
  std::string out;
  if (cname) out += "unsigned char " + *cname + "[] = {\n";
  if (aname) out += "\t.data\n\t.globl " + *aname + "\n" + *aname + ":\n\t.byte ";
  int line = 0;
  uint32_t sum = 0;
  static constexpr char digits[] = "0123456789abcdef";
  for (const StreamByte& b : stream) {
    if (line > 11) {
      out += aname ? "\n\t.byte " : ",\n\t";
      line = 0;
    }
    if (line != 0) out += ",";
    out += "0x";
    out.push_back(digits[b.value >> 4]);
    out.push_back(digits[b.value & 15]);
    sum += b.value;
    ++line;
  }
  std::string size = std::to_string(stream.size());
  if (cname) {
    out += "};\nint " + *cname + "_size = " + size + ";\n";
    out += "unsigned long " + *cname + "_csum = 0x" + hex8(sum) + ";\n";
  }
  if (aname) {
    out += "\n\t.sdata\n\t.globl " + *aname + "_size\n" + *aname + "_size: .word " + size + "\n";
    out += "\t.globl " + *aname + "_csum\n" + *aname + "_csum: .word 0x" + hex8(sum) + "\n";
  }
  return out;
}

// Standard error of a checked run: the decoding messages of each file.
void check_diagnostics(std::string_view text, bool entries_silent, int copies, const std::string& got,
                       const std::vector<std::string>& args) {
  std::string one;
  if (!srecmodel::model_diagnostics(text, entries_silent, one)) return;
  std::string want;
  for (int i = 0; i < copies; ++i) want += one;
  if (got == want) return;
  std::fprintf(stderr, "diagnostics differ from the model:\n--- got\n%s--- expected\n%s", got.c_str(),
               want.c_str());
  for (const std::string& a : args) std::fprintf(stderr, "  arg: %s\n", a.c_str());
  std::abort();
}

// Runs a fast-format conversion and decodes its output: a well-formed
// stream whose data bytes and symbols are those of the model, file by file.
void check_fast(const std::vector<std::string>& args, int in, std::string_view text, bool bytefill,
                const uint8_t* h) {
  const morvel::testing::ToolResult run = morvel::testing::run_tool_fd({args.begin() + 1, args.end()}, in);
  ::close(in);
  const int status = run.status;
  const std::string& got = run.out;
  const std::string& got_err = run.err;
  uint32_t toffs = 0;
  if (h[1] & 8) toffs = uint32_t{h[3]} << 24 | uint32_t{h[4]} << 16 | uint32_t{h[5]} << 8 | h[6];
  int copies = (h[1] & 128) ? ((h[7] & 64) ? 3 : 2) : 1;
  check_diagnostics(text, true, copies, got_err, args);
  srecmodel::File file = srecmodel::model_file(text);
  std::vector<StreamByte> stream = model_stream(file, bytefill, toffs);
  morvel::test::FastStream fs = morvel::test::decode_fast(got);
  std::vector<StreamByte> decoded;
  for (const auto& e : fs.events) {
    if (e.kind != morvel::test::FastEvent::Kind::data) continue;
    for (std::size_t i = 0; i < e.bytes.size(); ++i)
      decoded.push_back({e.address + static_cast<uint32_t>(i), e.bytes[i]});
  }
  std::vector<StreamByte> want;
  std::vector<std::pair<uint32_t, std::string>> want_symbols;
  for (int i = 0; i < copies; ++i) {
    want.insert(want.end(), stream.begin(), stream.end());
    want_symbols.insert(want_symbols.end(), file.symbols.begin(), file.symbols.end());
  }
  const char* what = nullptr;
  if (status != 0) what = "exit status";
  else if (!fs.errors.empty()) what = "malformed stream";
  else if (decoded != want) what = "data bytes";
  else if (fs.symbols != want_symbols) what = "symbols";
  if (what == nullptr) return;
  std::fprintf(stderr, "fast format differs from the model: %s (%zu bytes decoded, %zu expected)\n", what,
               decoded.size(), want.size());
  for (const std::string& e : fs.errors) std::fprintf(stderr, "  %s\n", e.c_str());
  for (const std::string& a : args) std::fprintf(stderr, "  arg: %s\n", a.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const uint8_t* h = data;
  std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);

  bool fill_ok = address_span(text) <= (uint64_t{1} << 16);

  static constexpr char flag_letters[] = "bnlmsfDc";
  std::string flags;
  for (int bit = 0; bit < 8; ++bit) {
    if (bit == 0 && !fill_ok) continue;
    if (h[0] & (1 << bit)) flags.push_back(flag_letters[bit]);
  }
  if (h[1] & 1) flags.push_back('d');

  std::vector<std::string> args{"morvel"};
  if (h[7] & 1) {
    if (!flags.empty()) args.push_back("-" + flags);
  } else {
    for (char c : flags) args.push_back(std::string("-") + c);
  }
  static const char* const decl_names[] = {"image", "", "a b", "x\"y%s\\"};
  std::string decl_name = decl_names[(h[7] >> 2) & 3];
  const bool decl_c = (h[1] & 2) && fill_ok;
  const bool decl_a = (h[1] & 4) && fill_ok;
  if (decl_c) {
    args.push_back("-C");
    args.push_back(decl_name);
  }
  if (decl_a) {
    args.push_back("-A");
    args.push_back(decl_name);
  }
  if (h[1] & 8) {
    uint32_t t = uint32_t{h[3]} << 24 | uint32_t{h[4]} << 16 | uint32_t{h[5]} << 8 | h[6];
    args.push_back("-T" + hex32(t, h[7] & 2));
  }
  if (h[1] & 16) args.push_back("-B" + std::to_string(static_cast<int8_t>(h[2])));
  if (h[1] & 32) {
    args.push_back("-o");
    args.push_back((h[1] & 64) ? "/dev/full" : "/dev/null");
  }
  if (h[7] & 16) args.push_back("-");
  if (h[7] & 32) args.push_back("-x");

  // Descriptors run out only when a run leaves files open.
  int in = morvel::testing::memory_file(std::string(text));
  if (h[1] & 128) {
    // The same file named several times: symbols carry over between files.
    std::string path = "/proc/self/fd/" + std::to_string(in);
    int copies = (h[7] & 64) ? 3 : 2;
    for (int i = 0; i < copies; ++i) args.push_back(path);
  }

  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  // The word dump, the binary image and the S-records are checked against
  // the model.
  auto has = [&](char letter) { return flags.find(letter) != std::string::npos; };
  bool plain = !has('f') && !(h[1] & (2 | 4 | 32)) && !(h[7] & 32);
  int datasize = (h[1] & 16) ? static_cast<int8_t>(h[2]) : 32;
  bool words = plain && (has('b') || has('n')) && !has('s') && !(h[1] & 16);
  bool srecs = plain && has('s') && !has('n') && datasize >= 1 && datasize <= 250;
  bool fast = has('f') && !has('s') && !(h[1] & (2 | 4 | 16 | 32)) && !(h[7] & 32);
  if (fast) {
    check_fast(args, in, text, has('b'), h);
    return 0;
  }
  bool decl = (decl_c || decl_a) && !has('s') && !has('f') && !has('n') && !(h[1] & (16 | 32)) &&
              !(h[7] & 32);
  // -m alone: MIPS32 lines reduced to their instruction words, when no
  // symbol switches to MIPS16 or puts white space into the label column.
  srecmodel::File parsed = srecmodel::model_file(text);
  bool ocm = has('m') && !has('b') && !has('n') && !has('s') && !has('f') && !decl_c && !decl_a &&
             !(h[1] & (16 | 32)) && !(h[7] & 32);
  for (const auto& [value, name] : parsed.symbols) {
    if ((value & 1) || name.empty() ||
        name.find_first_of(" \t\n\v\f\r") != std::string::npos)
      ocm = false;
  }
  if (!words && !srecs && !decl && !ocm) {
    morvel::run_main(static_cast<int>(args.size()), argv.data(), in, devnull(), devnull());
    ::close(in);
    return 0;
  }
  const morvel::testing::ToolResult run = morvel::testing::run_tool_fd({args.begin() + 1, args.end()}, in);
  ::close(in);
  const int status = run.status;
  const std::string& got = run.out;
  const std::string& got_err = run.err;
  uint32_t toffs = 0;
  if (h[1] & 8) toffs = uint32_t{h[3]} << 24 | uint32_t{h[4]} << 16 | uint32_t{h[5]} << 8 | h[6];
  int copies = (h[1] & 128) ? ((h[7] & 64) ? 3 : 2) : 1;
  check_diagnostics(text, decl_a, copies, got_err, args);
  srecmodel::File file = srecmodel::model_file(text);
  std::string one;
  if (decl) {
    one = model_decl(model_stream(file, true, toffs), decl_c ? &decl_name : nullptr,
                     decl_a ? &decl_name : nullptr);
  } else if (words || ocm) {
    one = model_words(file, WordModel{has('b'), has('n'), has('l'), toffs, ocm});
  } else {
    std::vector<StreamByte> stream = model_stream(file, has('b'), toffs);
    // Without any byte the S7 address is the tool's choice: only its shape is known.
    if (stream.empty()) return 0;
    one = model_srecs(stream, datasize);
  }
  std::string want;
  for (int i = 0; i < copies; ++i) want += one;
  if (status != 0 || got != want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    std::fprintf(stderr, "%s output differs from the model (status %d): %zu bytes, expected %zu;"
                 " first difference at byte %zu\n", decl ? "declaration" : ocm ? "-m" : words ? "word path" : "S-record", status,
                 got.size(), want.size(), at);
    for (const std::string& a : args) std::fprintf(stderr, "  arg: %s\n", a.c_str());
    std::abort();
  }
  return 0;
}
