// SPDX-License-Identifier: MIT
// Code that gcc writes with the instructions of MIPS32 Release 2 (and, built
// with -mips16, of MIPS16e): floating point (COP1 and COP1X, condition
// codes), atomics (ll, sc, sync), bit fields (ext, ins), byte swaps (wsbh,
// ror), a thread-local variable (rdhwr), sign extension, conditional moves,
// count leading zeros, multiply-accumulate, a switch table.
struct bf { unsigned a:3, b:7, c:5; int d:9; };
_Thread_local int tlv;
int counter;
double fd(double x, double y, int i) { return x*y + y/(double)i + (x < y ? x : y); }
float ff(float x, float y) { return x*y - y; }
int fi(double x) { return (int)x; }
unsigned bs(unsigned x) { return __builtin_bswap32(x); }
unsigned short bs16(unsigned short x) { return __builtin_bswap16(x); }
int at(int v) { return __atomic_add_fetch(&counter, v, __ATOMIC_SEQ_CST); }
int cas(int *p, int o, int n) { return __atomic_compare_exchange_n(p, &o, n, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); }
unsigned getb(struct bf *s) { return s->b + s->c; }
void setb(struct bf *s, unsigned v) { s->b = v; s->d = v; }
int tl(void) { return ++tlv; }
int cl(unsigned x) { return __builtin_clz(x); }
signed char sb(int x) { return (signed char)x; }
short sh(int x) { return (short)x; }
int mv(int a, int b, int c) { return a ? b : c; }
int mu(int a, int b) { return a*b; }
long long mm(long long a, int b, int c) { return a + (long long)b*c; }
int dv(int a, int b) { return a / b; }
double sq(double x) { return __builtin_sqrt(x); }
int cmpd(double a, double b, double c, double d) { return (a < b) + (c <= d); }
unsigned rot(unsigned x, int n) { return (x >> n) | (x << (32-n)); }
unsigned rot7(unsigned x) { return (x >> 7) | (x << 25); }
int sw(int x) { switch (x) { case 0: return 5; case 1: return 7; case 2: return 11; case 3: return 13; case 4: return 17; default: return 0; } }
int main(void) { struct bf s = {1,2,3,4}; setb(&s, 9); return getb(&s) + at(1) + tl() + fi(fd(1,2,3)); }
void entry(void) { main(); for (;;) ; }
