// SPDX-License-Identifier: MIT
// The MIPS16 part of the peer test's program (built with -mips16).
int mix16(int a, int b) {
  int s = 0;
  for (int i = 0; i < a; ++i) s += (b << 2) - i * 7;
  return s ^ (a + 0x1234);
}

unsigned checksum16(const unsigned char* p, int n) {
  unsigned sum = 0xffff;
  while (n-- > 0) sum = (sum >> 1) ^ (*p++ * 33u);
  return sum;
}
