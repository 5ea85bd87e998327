// SPDX-License-Identifier: MIT
/* A program of MIPS16 and MIPS32 functions: switch tables and literal pools
   inside MIPS16 functions, static and global data, a static MIPS16 helper. */
static int counter;
int table[4] = {1, 2, 3, 4};
const char message[] = "hello";

__attribute__((mips16)) int sum16(const int *p, int n) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    static int calls;
    calls++;
    s += p[i] * 3;
  }
  switch (n) {  /* five cases: a table of five halfwords, ending mid-word */
    case 1: return s + counter;
    case 2: return s * 2;
    case 3: return s - 7;
    case 4: return s ^ 5;
    case 5: return 99;
  }
  return s;
}

__attribute__((mips16, noinline)) int pick16(int n) {
  switch (n) {  /* six cases: the table ends on a word boundary */
    case 0: return table[1];
    case 1: return 0x12345678;
    case 2: return counter + 0x7654321;
    case 3: return -1;
    case 4: return 40000;
    case 5: return n * table[2];
  }
  return 0;
}

__attribute__((nomips16)) int sum32(const int *p, int n) {
  int s = 0;
  for (int i = 0; i < n; i++) s += p[i];
  return n ? s / n : 0;
}

__attribute__((mips16, noinline)) static int helper16(int x) { return x * 1000000 + 0x12345678; }

__attribute__((mips16)) int call16(int x) { return helper16(x) + sum32(table, 4) + pick16(x); }

void entry(void) {
  counter = sum16(table, 4) + call16(3) + message[1];
  for (;;) {
  }
}
