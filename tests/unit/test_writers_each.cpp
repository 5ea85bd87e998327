// SPDX-License-Identifier: MIT
// Each writer on its own, through the interface the conversion pass uses: a
// small image in, the output text out. And the choice of writers from the
// options.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pass/convert.h"
#include "writers/binary.h"
#include "writers/decl.h"
#include "writers/dump.h"
#include "writers/fast.h"
#include "writers/listing.h"
#include "writers/srec_writer.h"

namespace morvel {
namespace {

// One call of a file: a run of bytes, or a gap of `gap` zero bytes when
// `bytes` is empty.
struct Run {
  uint32_t address;
  std::vector<uint8_t> bytes;
  uint64_t gap = 0;
};

// One input file. convert sends the symbols before the first run and the runs in the order listed,
// so a case that needs a name for its data gives it here.
struct File {
  std::vector<std::pair<uint32_t, std::string>> symbols;
  std::vector<Run> runs;
};

// Hands the files to the writer as the conversion pass does and returns
// what it wrote.
std::string convert(const std::function<std::unique_ptr<Writer>(Output&)>& make,
                    const std::vector<File>& files) {
  Output out;
  std::unique_ptr<Writer> w = make(out);
  for (const File& f : files) {
    w->start_file();
    for (const auto& [value, name] : f.symbols) w->symbol(value, name);
    // Stays 0 for a file without runs, and starts again for each file so that no end address is
    // carried over.
    uint32_t last = 0;
    for (const Run& r : f.runs) {
      // The length comes from the bytes if there are some, and from gap otherwise; a gap given
      // beside bytes has no effect.
      const uint64_t n = r.bytes.empty() ? r.gap : r.bytes.size();
      if (r.bytes.empty()) w->gap(r.address, n);
      else w->bytes(r.address, r.bytes.data(), n);
      // Address of the run's last byte, modulo 2^32: the last run of with_gap gives 0x18 + 1 - 1 =
      // 0x18. A run of length 0 would give the address before it, so the runs in the cases hold at
      // least one byte.
      last = r.address + static_cast<uint32_t>(n - 1);
    }
    // The last address shows up in the output: S-records end with it in the S7 record (00000018
    // for with_gap), and the fast format puts it in the address record before /EAA.
    w->end_file(last);
  }
  return out.str();
}

// Makes a factory, not a writer, because the Output exists only once convert runs. The arguments
// are deduced, so settings must be passed with their type, as in ByteOrder{false}.
template <class W, class... Args>
std::function<std::unique_ptr<Writer>(Output&)> writer(Args... args) {
  // The capture is by copy: the factory is called after this function has returned, when its
  // parameters are gone.
  return [=](Output& out) { return std::make_unique<W>(out, args...); };
}

// The dump labels a word with the address of its last byte less 3. In spanning the fourth byte
// lies at 0x2000, so the first word is 00001ffd although its data starts at 0x1000. An S-record of
// two bytes counts 4 + 2 + 1 = 7, and its checksum is the complement of the sum: 07 + 10 + AA + BB
// = 0x17c, low byte 7c, giving 83.
TEST(EachWriter, WritesItsFormOfASmallImage) {
  // Three bytes, then eight at another address: the first word spans the gap.
  const File spanning{{}, {{0x1000, {1, 2, 3}}, {0x2000, {4, 5, 6, 7, 8, 9, 10, 11}}}};
  // Nine bytes from 0x10 to 0x18, six of them zeros from the gap. The binary form pads them to 12,
  // whole words, while the declarations keep a size of 9 and the sum 0xaa + 0xbb + 0xcc = 0x231.
  const File with_gap{{}, {{0x10, {0xaa, 0xbb}}, {0x12, {}, 6}, {0x18, {0xcc}}}};
  const File code{{{0x80001000, "main"}}, {{0x80001000, {0x27, 0xbd, 0xff, 0xe8, 0, 0, 0, 0}}}};
  // A MIPS16 routine: "move v1,a0" (one halfword) and "li v0,0".
  const File mips16{{{0x80001001, "m16"}}, {{0x80001000, {0x67, 0x64, 0x6a, 0x00}}}};
  // After it, a file of MIPS32 code with no symbol of its own.
  const File mips32_after{{}, {{0x80001100, {0x27, 0xbd, 0xff, 0xe8}}}};
  // The test never fills this table; the listing writers do so from the symbols convert hands
  // them. The lambdas hold it by reference, so it must outlive the loop at the end.
  SymbolTable symbols;
  // A table of its own keeps names from the earlier cases out of the two-file case. Its last label
  // is m16+0xff because MIPS32 code at 0x80001100 is measured from the odd symbol value
  // 0x80001001.
  SymbolTable symbols_of_two_files;
  struct Case {
    const char* what;
    std::function<std::unique_ptr<Writer>(Output&)> make;
    std::vector<File> files;
    // A std::string, since the binary texts contain zero bytes; they are built with an explicit
    // length of 12, which a plain C string would cut short.
    std::string expected;
  } cases[] = {
      {"dump: words over a gap, the unfinished last one padded", writer<DumpWriter>(ByteOrder{false}),
       {spanning}, "00001ffd: 01020304\n00002001: 05060708\n00002005: 090a0b00\n"},
      {"dump, -l", writer<DumpWriter>(ByteOrder{true}), {spanning},
       "00001ffd: 04030201\n00002001: 08070605\n00002005: 000b0a09\n"},
      {"dump: every file starts a fresh word", writer<DumpWriter>(ByteOrder{false}),
       {{{}, {{0x100, {1, 2, 3}}}}, {{}, {{0x200, {4, 5, 6, 7}}}}},
       "00000100: 01020300\n00000200: 04050607\n"},
      {"binary with a gap run", writer<BinaryWriter>(ByteOrder{false}), {with_gap},
       std::string("\xaa\xbb\0\0\0\0\0\0\xcc\0\0\0", 12)},
      {"binary, -l", writer<BinaryWriter>(ByteOrder{true}), {with_gap},
       std::string("\0\0\xbb\xaa\0\0\0\0\0\0\0\xcc", 12)},
      {"symbol lines only", writer<SymbolLines>(), {{{{0x80000010, "main"}, {1, ""}}, {{0, {1, 2}}}}},
       "80000010: main\n00000001: \n"},
      {"listing", [&](Output& out) { return std::make_unique<ListingWriter>(out, ListingSettings{}, symbols); },
       {code},
       "        main        27bdffe8 addiu   sp,sp,0xffe8           # -24\n"
       "        main+0x4    00000000 nop\n"},
      {"ocm info", [&](Output& out) {
         // With the second setting true the writer puts out the bare instruction words, without
         // labels or disassembly.
         return std::make_unique<ListingWriter>(out, ListingSettings{ByteOrder{}, true}, symbols);
       },
       {code}, "27bdffe8\n00000000\n"},
      {"listing of MIPS16 code: a one-halfword instruction steps back",
       [&](Output& out) { return std::make_unique<ListingWriter>(out, ListingSettings{}, symbols); },
       {mips16},
       "         m16        6764     move    v1,a0\n"
       "         m16+0x2    6a00     li      v0,0\n"},
      {"listing: every file starts in MIPS32 mode, whatever mode the one before ended in",
       [&](Output& out) { return std::make_unique<ListingWriter>(out, ListingSettings{}, symbols_of_two_files); },
       {mips16, mips32_after},
       "         m16        6764     move    v1,a0\n"
       "         m16+0x2    6a00     li      v0,0\n"
       "         m16+0xff   27bdffe8 addiu   sp,sp,0xffe8           # -24\n"},
      {"S-records", writer<SrecWriter>(2), {with_gap},
       "S30700000010AABB83\nS307000000120000E6\nS307000000140000E4\nS307000000160000E2\n"
       "S30600000018CC15\nS70500000018E2\n"},
      {"fast format", writer<FastWriter>(FastSettings{true, false, true}),
       {{{{0x100, "a"}}, {{0x100, {1, 2, 3}}, {0x200, {4}}}}},
       "/DAA/AAAAAEA/Sa,/AAAAAEAAQID/AAAAAIA/BAE/AAAAAIA/EAA\n"},
      {"fast format beside S-records: no data", writer<FastWriter>(FastSettings{false, true, false}),
       {{{}, {{0x100, {1, 2, 3}}, {0x200, {4}}}}}, "/KAA/AAAAAEA/AAAAAIA/CMA/AAAAAIA/EAA\n"},
      {"declarations", writer<DeclWriter>(DeclSettings{"t", std::nullopt, true}), {with_gap},
       "unsigned char t[] = {\n0xaa,0xbb,0x00,0x00,0x00,0x00,0x00,0x00,0xcc};\nint t_size = 9;\n"
       "unsigned long t_csum = 0x00000231;\n"},
      {"declarations beside S-records: empty", writer<DeclWriter>(DeclSettings{"t", std::nullopt, false}),
       {with_gap}, "unsigned char t[] = {\n};\nint t_size = 0;\nunsigned long t_csum = 0x00000000;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.make, c.files), c.expected) << c.what;
}

// Each case sets an option beside one that ranks below it, which together fix the order:
// S-records, fast, declarations, binary, dump, ocm, and the listing when nothing is set.
TEST(Route, TheFirstOptionOfThePrecedenceWins) {
  // Starts from default options on each call, so a case sees only the options its own lambda sets.
  auto with = [](std::function<void(ConvertOptions&)> set) {
    ConvertOptions o;
    set(o);
    return choose_route(o);
  };
  struct Case {
    const char* what;
    Route route;
    Form form;
    bool fast_stream, declarations, symbol_lines, entry_message, bytefill;
  } cases[] = {
      {"nothing", with([](ConvertOptions&) {}), Form::listing, false, false, false, true, false},
      {"-m", with([](ConvertOptions& o) { o.ocm = true; }), Form::ocm, false, false, false, true, false},
      {"-n -m", with([](ConvertOptions& o) { o.dump = o.ocm = true; }), Form::dump, false, false, true, true, false},
      {"-b -n", with([](ConvertOptions& o) { o.binary = o.dump = true; }), Form::binary, false, false, true, true, true},
      {"-C -b", with([](ConvertOptions& o) { o.c_name.emplace("t"); o.binary = true; }), Form::declarations, false, true, false, true, true},
      {"-A", with([](ConvertOptions& o) { o.asm_name.emplace("t"); }), Form::declarations, false, true, false, false, true},
      {"-f -C -n", with([](ConvertOptions& o) { o.fast = o.dump = true; o.c_name.emplace("t"); }), Form::fast, true, true, false, false, true},
      {"-s -f -A", with([](ConvertOptions& o) { o.srecords = o.fast = true; o.asm_name.emplace("t"); }), Form::srecords, true, true, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.route.form, c.form) << c.what;
    EXPECT_EQ(c.route.fast_stream, c.fast_stream) << c.what;
    // A stream can be open without carrying the data: with -s and -f the fast stream is written,
    // but its data flag is off because the S-records are the main form.
    EXPECT_EQ(c.route.fast.data, c.form == Form::fast) << c.what;
    EXPECT_EQ(c.route.declarations, c.declarations) << c.what;
    // The same holds for declarations: -f with -C still asks for them, but without data.
    EXPECT_EQ(c.route.decl.data, c.form == Form::declarations) << c.what;
    // Symbol lines go with -n, also when -b takes the main form, but not when -f does.
    EXPECT_EQ(c.route.symbol_lines, c.symbol_lines) << c.what;
    EXPECT_EQ(c.route.entry_message, c.entry_message) << c.what;
    EXPECT_EQ(c.route.bytefill, c.bytefill) << c.what;  // the one zero-fill decision
  }
}

}  // namespace
}  // namespace morvel
