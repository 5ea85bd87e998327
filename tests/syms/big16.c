// SPDX-License-Identifier: MIT
/* One MIPS16 function long enough that gcc places literal pools in the
   middle of it, with the code resuming after each pool. */
extern volatile int sink[64];
volatile int sink[64];

#define S sink[__COUNTER__ % 64] = x * (0x12340001 + __COUNTER__ * 7919) + (0x55550000 + __COUNTER__);
#define S4 S S S S
#define S16 S4 S4 S4 S4
#define S64 S16 S16 S16 S16
#define S256 S64 S64 S64 S64

__attribute__((mips16)) void big16(int x) { S256 S256 S256 S256 }

void entry(void) {
  big16(3);
  for (;;) {
  }
}
