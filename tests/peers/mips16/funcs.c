// SPDX-License-Identifier: MIT
/* MIPS16 functions with MIPS32 neighbours: loops, calls in both directions,
   constants from literal pools, byte and halfword accesses, division. */
struct rec {
  unsigned char tag;
  signed char delta;
  unsigned short len;
  int value;
};

extern struct rec recs[32];
struct rec recs[32];
static int scratch[64];

__attribute__((nomips16)) int add32(int a, int b) { return a + b; }

// Each pass rotates sum left by 3 bits and XORs in one byte, so the order of the bytes counts.
// With n of 0 or less the seed 0x12345678 comes back unchanged.
int checksum(const unsigned char *p, int n) {
  unsigned sum = 0x12345678u;
  for (int i = 0; i < n; i++) sum = (sum << 3) ^ (sum >> 29) ^ p[i];
  return (int)sum;
}

int scan(int n) {
  int total = 0;
  // The bound of 32 keeps r inside recs whatever n is, and i + 1 keeps the divisor below from
  // being 0.
  for (int i = 0; i < n && i < 32; i++) {
    struct rec *r = &recs[i];
    if (r->tag == 0x7f) break;
    total += r->delta * r->len + r->value / (i + 1) - r->value % 7;
    scratch[i & 63] = total >> 2;
  }
  return add32(total, -100000);
}

short widen(short a, unsigned short b, signed char c) {
  return (short)(a * 3 - (b >> 1) + c);
}

unsigned mix(unsigned a, unsigned b) {
  // The mask limits scan to 15 records.
  return (a ^ 0xdeadbeefu) + (b << 13) - (a >> 7) + (unsigned)scan((int)(b & 15)) +
         (unsigned)checksum((const unsigned char *)recs, 40);
}

__attribute__((nomips16)) int finish32(int x) { return (int)mix((unsigned)x, 77u) + widen(1, 2, -3); }
