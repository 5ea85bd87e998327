// SPDX-License-Identifier: MIT
/* A tiny firmware image for the examples: a MIPS32 entry routine, a
 * MIPS16 checksum routine and a table of data. */
unsigned char table[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

__attribute__((mips16, noinline)) unsigned checksum_region(const unsigned char *p, int n) {
  unsigned sum = 0;
  while (n-- > 0) sum += *p++;
  return sum;
}

__attribute__((noinline)) int compare(unsigned a, unsigned b) { return a == b ? 0 : -1; }

int main(void) {
  unsigned s = checksum_region(table, sizeof table);
  return compare(s, 136);
}
