// SPDX-License-Identifier: MIT
// One image operation through the C++ library, timed in the process: read
// the input, edit, write the output. Prints the milliseconds of the whole
// and the memory held after the edit (the image) and at most (VmRSS, VmHWM).
// The C++ side of bench/image.py's Python figures:
//   morvel_bench_image OP INPUT OUTPUT     OP: fill crop crc32 to_ihex from_ihex
#include <morvel/morvel.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

long status_kb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long v = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, std::strlen(key)) == 0) v = std::atol(line + std::strlen(key));
  std::fclose(f);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string op = argv[1];
  const auto start = std::chrono::steady_clock::now();
  morvel::ReadResult r = morvel::read_image_file(argv[2]);
  if (r.status != morvel::LoadStatus::ok || !r.errors.empty()) return 1;
  morvel::EditImage& image = r.image;
  const uint8_t ff = 0xff;
  if (op == "fill") image.fill(morvel::AddressRange{0, 0x5000000}, &ff, 1);
  if (op == "crop") image.crop({morvel::AddressRange{0x1000000, 0x2000000}});
  if (op == "crc32") image.write_checksum(morvel::Checksum::crc32, {0, 0x4000000}, 0x4000000);
  const long held = status_kb("VmRSS:");
  const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  const morvel::OutputSink sink = morvel::OutputSink::descriptor(fd);
  const morvel::WriteStatus w = op == "to_ihex" ? morvel::write_ihex(image, sink) : morvel::write_srecords(image, sink);
  ::close(fd);
  if (w != morvel::WriteStatus::ok) return 1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %ld %ld\n", ms, held, status_kb("VmHWM:"));
  return 0;
}
