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
// The image is pseudo-random words with runs of zero words, so that every
// output form (disassembly, fast-format zero runs) has work to do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
  return 0;
}
