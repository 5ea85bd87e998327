// SPDX-License-Identifier: MIT
// Benchmark data generator.
//
//   morvel_bench_gen DIR MB
//
// Writes into DIR an image of MB MiB at address 0 and the same image as S3
// records of 32 data bytes in three orders, plus symbol files:
//   image.bin          the raw image (peers that read binaries)
//   asc.srec           records in ascending address order, S7 at the end
//   desc.srec          descending order
//   rand.srec          a fixed pseudo-random permutation
//   syms-N.srec        N symbol records (S4) spread evenly over the image,
//                      followed by the ascending records, for N in 1000,
//                      10000, 100000
//   syms-rand.srec     100,000 symbols at random word addresses, names of 8
//                      to 20 characters, S4 records of 1 to 4 entries, each
//                      record just before the data record that holds the
//                      address of its first symbol
//   mips16.srec        a symbol every 64 KiB, 15 of every 16 marking MIPS16
//                      code, so that most of the listing is MIPS16
//   mips32.srec        the same symbols with the MIPS16 mark cleared
//   small.srec         the first 384 bytes of the image: a file of about 1 KB
//   many-s4/NNNNN.srec 20,000 small files, each 256 bytes of code in 8 S3
//                      records at an address of its own and 4 symbols of
//                      its own in S4 records before them
//   many-plain/NNNNN.srec  the same files without their S4 records
//   gap.srec           two records of 32 bytes, 2 GiB apart
// The image is pseudo-random words with runs of zero words, so that every
// output form (disassembly, fast-format zero runs) has work to do.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

constexpr char hexdig[] = "0123456789ABCDEF";

class Writer {
 public:
  explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) {
      std::perror(path.c_str());
      std::exit(1);
    }
    buf_.reserve(cap + 1024);
  }
  ~Writer() {
    flush();
    std::fclose(f_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void byte_hex(unsigned b) {
    buf_.push_back(hexdig[b >> 4]);
    buf_.push_back(hexdig[b & 15]);
  }
  void text(const std::string& s) { buf_.append(s); }
  void raw(const uint8_t* p, std::size_t n) {
    buf_.append(reinterpret_cast<const char*>(p), n);
    if (buf_.size() >= cap) flush();
  }
  // One S3 record.
  void s3(uint32_t address, const uint8_t* data, unsigned n) {
    unsigned count = n + 5;
    unsigned sum = count;
    buf_.append("S3");
    byte_hex(count);
    for (int i = 3; i >= 0; --i) {
      unsigned b = (address >> (8 * i)) & 0xFF;
      byte_hex(b);
      sum += b;
    }
    for (unsigned i = 0; i < n; ++i) {
      byte_hex(data[i]);
      sum += data[i];
    }
    byte_hex(~sum & 0xFF);
    buf_.push_back('\n');
    if (buf_.size() >= cap) flush();
  }
  void s7(uint32_t address) {
    unsigned sum = 5;
    buf_.append("S705");
    for (int i = 3; i >= 0; --i) {
      unsigned b = (address >> (8 * i)) & 0xFF;
      byte_hex(b);
      sum += b;
    }
    byte_hex(~sum & 0xFF);
    buf_.push_back('\n');
  }
  // One S4 record with the given entries.
  void s4(const std::vector<std::pair<uint32_t, std::string>>& entries) {
    std::size_t count = 2;
    for (const auto& e : entries) count += 8 + e.second.size();
    buf_.append("S4");
    byte_hex(static_cast<unsigned>(count) & 0xFF);
    for (const auto& [value, name] : entries) {
      for (int i = 7; i >= 0; --i) buf_.push_back(hexdig[(value >> (4 * i)) & 15]);
      buf_.append(name);
      buf_.push_back(',');
    }
    buf_.append("00\n");
    if (buf_.size() >= cap) flush();
  }
  // One S4 record with one symbol.
  void s4(uint32_t value, const std::string& name) {
    buf_.append("S4");
    byte_hex(static_cast<unsigned>(8 + name.size() + 2) & 0xFF);
    for (int i = 7; i >= 0; --i) buf_.push_back(hexdig[(value >> (4 * i)) & 15]);
    buf_.append(name);
    buf_.append(",00\n");
    if (buf_.size() >= cap) flush();
  }
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
      std::perror("write");
      std::exit(1);
    }
    buf_.clear();
  }

 private:
  static constexpr std::size_t cap = std::size_t{1} << 22;
  std::FILE* f_;
  std::string buf_;
};

constexpr unsigned record_bytes = 32;

void write_records(const std::string& path, const std::vector<uint8_t>& image,
                   const std::vector<uint32_t>& order, const std::vector<uint32_t>* symbols) {
  Writer w(path);
  w.text("S00600004844521B\n");  // header record "HDR"
  if (symbols) {
    char name[32];
    for (uint32_t v : *symbols) {
      std::snprintf(name, sizeof name, "fn_%08x", v);
      w.s4(v, name);
    }
  }
  for (uint32_t r : order) w.s3(r * record_bytes, image.data() + std::size_t{r} * record_bytes, record_bytes);
  w.s7(0);
}

// Symbols at random word addresses with random names, grouped into S4 records
// of 1 to 4 entries; each record goes just before the data record holding
// its first symbol's address, as a linker map turned into records would.
void write_random_symbols(const std::string& path, const std::vector<uint8_t>& image, uint32_t n, Rng& rng) {
  constexpr char namechars[] = "abcdefghijklmnopqrstuvwxyz_0123456789";
  constexpr std::size_t longest_line = 98;  // the longest record line a reader takes
  using Entry = std::pair<uint32_t, std::string>;
  const uint32_t words = static_cast<uint32_t>(image.size() / 4);
  std::vector<std::pair<uint32_t, std::vector<Entry>>> records;  // (data record index, entries)
  uint32_t made = 0;
  while (made < n) {
    std::vector<Entry> entries;
    std::size_t line = 4 + 2;  // type, count, closing field
    uint32_t want = 1 + static_cast<uint32_t>(rng.next() % 4);
    while (entries.size() < want && made < n) {
      std::string name(1, namechars[rng.next() % 26]);
      std::size_t len = 8 + rng.next() % 13;
      while (name.size() < len) name.push_back(namechars[rng.next() % (sizeof namechars - 1)]);
      if (line + 9 + len > longest_line) break;
      line += 9 + len;
      entries.emplace_back(static_cast<uint32_t>(rng.next() % words) * 4, std::move(name));
      ++made;
    }
    uint32_t at = entries.front().first / record_bytes;
    records.emplace_back(at, std::move(entries));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Writer w(path);
  w.text("S00600004844521B\n");
  std::size_t next = 0;
  const uint32_t count = static_cast<uint32_t>(image.size() / record_bytes);
  for (uint32_t r = 0; r < count; ++r) {
    for (; next < records.size() && records[next].first == r; ++next) w.s4(records[next].second);
    w.s3(r * record_bytes, image.data() + std::size_t{r} * record_bytes, record_bytes);
  }
  w.s7(0);
}

// A symbol every 64 KiB; with mips16 set, 15 of every 16 carry the MIPS16
// mark (bit 0) and the listing decodes most of the image as MIPS16.
void write_mode_symbols(const std::string& path, const std::vector<uint8_t>& image, bool mips16) {
  constexpr uint32_t spacing = 64 * 1024;
  Writer w(path);
  w.text("S00600004844521B\n");
  char name[32];
  for (uint32_t a = 0, i = 0; a < image.size(); a += spacing, ++i) {
    uint32_t value = a | ((mips16 && i % 16 != 15) ? 1u : 0u);
    std::snprintf(name, sizeof name, "f_%08x", a);
    w.s4(value, name);
  }
  const uint32_t count = static_cast<uint32_t>(image.size() / record_bytes);
  for (uint32_t r = 0; r < count; ++r) w.s3(r * record_bytes, image.data() + std::size_t{r} * record_bytes, record_bytes);
  w.s7(0);
}

// Small files, each with code at an address of its own (the image's first
// bytes again), with or without four symbols in S4 records before it: the
// symbols of every file stay for the later files of the run.
void write_many_files(const std::string& dir, const std::vector<uint8_t>& image, bool symbols) {
  constexpr uint32_t files = 20000;
  constexpr uint32_t file_bytes = 256;
  for (uint32_t f = 0; f < files; ++f) {
    char name[64];
    std::snprintf(name, sizeof name, "/%05u.srec", f);
    Writer w(dir + name);
    const uint32_t base = 0x80000000u + f * 0x400;
    if (symbols) {
      for (uint32_t k = 0; k < 4; ++k) {
        char sym[32];
        std::snprintf(sym, sizeof sym, "f%05u_%u", f, k);
        // MIPS32 and MIPS16 routines, alternately.
        w.s4(base + k * (file_bytes / 4) + (k & 1), sym);
      }
    }
    for (uint32_t r = 0; r < file_bytes / record_bytes; ++r)
      w.s3(base + r * record_bytes, image.data() + std::size_t{r} * record_bytes, record_bytes);
    w.s7(base);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: morvel_bench_gen DIR MB\n");
    return 2;
  }
  std::string dir = argv[1];
  long mb = std::strtol(argv[2], nullptr, 10);
  if (mb <= 0 || mb > 1024) {
    std::fprintf(stderr, "MB must be 1 to 1024\n");
    return 2;
  }
  std::size_t size = static_cast<std::size_t>(mb) << 20;
  std::vector<uint8_t> image(size);
  Rng rng{0x9E3779B97F4A7C15ull};
  for (std::size_t i = 0; i < size; i += 4) {
    uint64_t r = rng.next();
    // One word in eight starts a run of up to 7 zero words.
    if ((r & 7) == 0) {
      std::size_t run = 1 + ((r >> 3) & 7);
      for (std::size_t k = 0; k < run * 4 && i + k < size; ++k) image[i + k] = 0;
      i += (run - 1) * 4;
      continue;
    }
    uint32_t word = static_cast<uint32_t>(r >> 32);
    image[i] = static_cast<uint8_t>(word >> 24);
    image[i + 1] = static_cast<uint8_t>(word >> 16);
    image[i + 2] = static_cast<uint8_t>(word >> 8);
    image[i + 3] = static_cast<uint8_t>(word);
  }
  {
    Writer w(dir + "/image.bin");
    w.raw(image.data(), image.size());
  }
  uint32_t records = static_cast<uint32_t>(size / record_bytes);
  std::vector<uint32_t> order(records);
  for (uint32_t i = 0; i < records; ++i) order[i] = i;
  write_records(dir + "/asc.srec", image, order, nullptr);
  std::vector<uint32_t> desc(order.rbegin(), order.rend());
  write_records(dir + "/desc.srec", image, desc, nullptr);
  std::vector<uint32_t> shuffled = order;
  for (uint32_t i = records - 1; i > 0; --i) {
    uint32_t j = static_cast<uint32_t>(rng.next() % (i + 1));
    std::swap(shuffled[i], shuffled[j]);
  }
  write_records(dir + "/rand.srec", image, shuffled, nullptr);
  for (uint32_t n : {1000u, 10000u, 100000u}) {
    std::vector<uint32_t> values(n);
    // Evenly spread, word aligned, in ascending order of definition.
    for (uint32_t i = 0; i < n; ++i)
      values[i] = static_cast<uint32_t>((static_cast<uint64_t>(size) * i / n) & ~uint64_t{3});
    write_records(dir + "/syms-" + std::to_string(n) + ".srec", image, order, &values);
  }
  write_random_symbols(dir + "/syms-rand.srec", image, 100000, rng);
  write_mode_symbols(dir + "/mips16.srec", image, true);
  write_mode_symbols(dir + "/mips32.srec", image, false);
  std::vector<uint32_t> first(order.begin(), order.begin() + std::min<uint32_t>(records, 12));
  write_records(dir + "/small.srec", image, first, nullptr);
  for (const bool symbols : {true, false}) {
    const std::string sub = dir + (symbols ? "/many-s4" : "/many-plain");
    std::filesystem::create_directories(sub);
    write_many_files(sub, image, symbols);
  }
  {
    Writer w(dir + "/gap.srec");
    w.text("S00600004844521B\n");
    w.s3(0, image.data(), record_bytes);
    w.s3(0x80000000u, image.data() + record_bytes, record_bytes);
    w.s7(0);
  }
  return 0;
}
