// SPDX-License-Identifier: MIT
// The C++ figure of instructions as data: morvel::decode_word against
// capstone's cs_disasm_iter with CS_OPT_DETAIL on, on the same MIPS32 words.
//
//   morvel_bench_decode FILE COUNT ROUNDS
//
// Reads COUNT big-endian words from FILE (repeating the file when it is
// shorter), keeps the words that both decode (capstone decodes the word,
// morvel's record is no ".word"), and times, ROUNDS times each in
// alternation after an untimed warm-up: morvel filling every field of a
// record per word (one record reused, as a client's loop), and capstone
// decoding each word with its details into one cs_insn (cs_disasm_iter, the
// fastest of its calls). Each side folds a few fields of every record into
// a sum, so that no work can be left out. Prints one line per round:
// "morvel SECONDS capstone SECONDS", then the words timed.
#include <capstone/capstone.h>
#include <morvel/instruction.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: morvel_bench_decode FILE COUNT ROUNDS\n");
    return 2;
  }
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const int rounds = std::atoi(argv[3]);
  std::vector<uint8_t> file;
  if (std::FILE* f = std::fopen(argv[1], "rb")) {
    uint8_t buf[65536];
    std::size_t n;
    while (file.size() < count * 4 && (n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
  }
  if (file.size() < 4) {
    std::fprintf(stderr, "morvel_bench_decode: cannot read %s\n", argv[1]);
    return 1;
  }
  file.resize(file.size() / 4 * 4);

  csh cs;
  if (cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS32 | CS_MODE_BIG_ENDIAN), &cs) != CS_ERR_OK) {
    std::fprintf(stderr, "morvel_bench_decode: cs_open failed\n");
    return 1;
  }
  cs_option(cs, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* ci = cs_malloc(cs);

  // The words both decode, COUNT of them, the file repeated as needed.
  morvel::DisasmContext ctx;
  morvel::Instruction insn;
  std::vector<uint8_t> code;
  code.reserve(count * 4);
  for (std::size_t i = 0; code.size() < count * 4; i = (i + 4) % file.size()) {
    const uint8_t* p = &file[i];
    const uint8_t* q = p;
    std::size_t size = 4;
    uint64_t address = 0x80000000 + i;
    const bool cs_ok = cs_disasm_iter(cs, &q, &size, &address, ci);
    morvel::decode_word(ctx, insn, 0x80000000u + static_cast<uint32_t>(i),
                        uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    if (cs_ok && !insn.data) code.insert(code.end(), p, p + 4);
    if (i + 4 == file.size() && code.empty()) {
      std::fprintf(stderr, "morvel_bench_decode: no word of %s decodes on both sides\n", argv[1]);
      return 1;
    }
  }
  const std::size_t words = code.size() / 4;

  uint64_t sum = 0;
  const auto run_morvel = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < words; ++i) {
      const uint8_t* p = &code[i * 4];
      insn = morvel::decode(ctx, p, 4, 0x80000000u + static_cast<uint32_t>(i * 4), morvel::Mode::mips32);
      sum += insn.operand_count + insn.op_str_length + insn.regs_read.gpr + static_cast<unsigned>(insn.flow);
    }
    return seconds_since(start);
  };
  const auto run_capstone = [&] {
    const auto start = std::chrono::steady_clock::now();
    const uint8_t* p = code.data();
    std::size_t size = code.size();
    uint64_t address = 0x80000000;
    while (size > 0) {
      if (!cs_disasm_iter(cs, &p, &size, &address, ci)) break;  // not reached: every word decodes
      sum += ci->detail->mips.op_count + ci->size + ci->detail->groups_count + ci->op_str[0];
    }
    return seconds_since(start);
  };
  run_morvel();
  run_capstone();
  for (int r = 0; r < rounds; ++r) {
    // Alternate which side goes first.
    double m, c;
    if (r % 2 == 0) {
      m = run_morvel();
      c = run_capstone();
    } else {
      c = run_capstone();
      m = run_morvel();
    }
    std::printf("morvel %.6f capstone %.6f\n", m, c);
  }
  std::printf("words %zu\n", words);
  std::fprintf(stderr, "checksum %llu\n", static_cast<unsigned long long>(sum));
  cs_free(ci, 1);
  cs_close(&cs);
  return 0;
}
