// SPDX-License-Identifier: MIT
// The MIPS32 part of the peer test's program: calls into libc and the
// MIPS16 file, a switch (a jump table in .rodata), strings, floating point.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int mix16(int a, int b);
unsigned checksum16(const unsigned char* p, int n);

static const char* const names[] = {"zero", "one", "two", "three"};
double scale = 1.5;

static int classify(int x) {
  switch (x & 7) {
    case 0: return 10;
    case 1: return x * 3;
    case 2: return x ^ 0x55;
    case 3: return x >> 2;
    case 4: return -x;
    case 5: return x + 100;
    default: return x;
  }
}

int main(int argc, char** argv) {
  int total = 0;
  for (int i = 0; i < argc; ++i) total += classify((int)strlen(argv[i])) + mix16(i, total);
  total += (int)(scale * total);
  printf("%s %d %u\n", names[argc & 3], total, checksum16((const unsigned char*)argv[0], 4));
  return total > 1000 ? EXIT_FAILURE : EXIT_SUCCESS;
}
