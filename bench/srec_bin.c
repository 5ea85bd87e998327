// SPDX-License-Identifier: MIT
/* A plain S-record to binary converter, as one would write it in C for
 * speed: reads FILE through a 1 MiB buffer, line by line, converts the hex
 * pairs of each data record (S1, S2, S3) through a table into an image that
 * spans the whole 32-bit address space (reserved, not committed: only the
 * pages written take memory; the rest read as zeros), and writes the image
 * from the lowest to the highest address written, in whole words as -b
 * does, to OUT. No checksums, no diagnostics, no threads: the figure of -b
 * on one CPU is timed against it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static uint8_t pair[65536]; /* two hex digits, as loaded in machine order, to their byte */

static void make_table(void) {
  static const char digits[] = "0123456789ABCDEFabcdef";
  for (const char* a = digits; *a; ++a) {
    for (const char* b = digits; *b; ++b) {
      const int hi = *a <= '9' ? *a - '0' : (*a | 0x20) - 'a' + 10;
      const int lo = *b <= '9' ? *b - '0' : (*b | 0x20) - 'a' + 10;
      uint16_t key;
      const char two[2] = {*a, *b};
      memcpy(&key, two, 2);
      pair[key] = (uint8_t)(hi << 4 | lo);
    }
  }
}

static unsigned byte_at(const char* p) {
  uint16_t key;
  memcpy(&key, p, 2);
  return pair[key];
}

static uint8_t* image;
static uint64_t low = UINT64_MAX, high = 0;

static void line(const char* p, const char* end) {
  if (end - p < 4 || p[0] != 'S' || p[1] < '1' || p[1] > '3') return;
  const unsigned alen = (unsigned)(p[1] - '0') + 1;
  const unsigned count = byte_at(p + 2);
  if (count < alen + 1 || (size_t)(end - p) < 4 + 2 * (size_t)count) return;
  uint32_t a = 0;
  for (unsigned i = 0; i < alen; ++i) a = a << 8 | byte_at(p + 4 + 2 * i);
  const unsigned n = count - alen - 1;
  if (n == 0) return;
  const char* d = p + 4 + 2 * alen;
  uint8_t* to = image + a;
  for (unsigned i = 0; i < n; ++i) to[i] = (uint8_t)byte_at(d + 2 * i);
  if (a < low) low = a;
  if ((uint64_t)a + n > high) high = (uint64_t)a + n;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: morvel_bench_srec_bin FILE OUT\n");
    return 2;
  }
  make_table();
  image = mmap(NULL, (size_t)1 << 33, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (image == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  static char buf[(1 << 20) + 1024];
  size_t held = 0; /* the start of a line the last read cut */
  for (;;) {
    const ssize_t got = read(fd, buf + held, sizeof buf - held);
    if (got < 0) {
      perror(argv[1]);
      return 1;
    }
    const char* p = buf;
    const char* const end = buf + held + (size_t)got;
    for (const char* nl; (nl = memchr(p, '\n', (size_t)(end - p))) != NULL; p = nl + 1) line(p, nl);
    held = (size_t)(end - p);
    if (got == 0) {
      line(p, end);
      break;
    }
    if (held == sizeof buf) held = 0; /* a line longer than the buffer: dropped */
    memmove(buf, p, held);
  }
  close(fd);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    perror(argv[2]);
    return 1;
  }
  const size_t length = low == UINT64_MAX ? 0 : (size_t)(high - low);
  const size_t whole = (length + 3) & ~(size_t)3; /* whole words, as -b */
  for (size_t done = 0; done < whole;) {
    const ssize_t w = write(out, image + low + done, whole - done);
    if (w < 0) {
      perror("write");
      return 1;
    }
    done += (size_t)w;
  }
  return close(out) == 0 ? 0 : 1;
}
