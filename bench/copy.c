// SPDX-License-Identifier: MIT
/* The smallest useful program that reads a file: copies FILE to standard
 * output through one 64 KiB buffer. The benchmark times morvel's start-up on
 * a small file against it. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buf[1 << 16];
  if (argc != 2) {
    fprintf(stderr, "usage: morvel_bench_copy FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(1, buf + done, (size_t)(n - done));
      if (w < 0) {
        perror("write");
        return 1;
      }
      done += w;
    }
  }
  close(fd);
  return n < 0 ? 1 : 0;
}
