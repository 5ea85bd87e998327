#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a C program of some thousands of lines to standard output, for the
linked MIPS16 peer test: many small modules, each with constant tables
(ints, shorts, bytes, strings), a dense switch (a jump table), a sparse one
(compares), loops over the tables, 64-bit and floating-point arithmetic
(calls to the MIPS32 helpers of libgcc), a trap (break 0), a MIPS32
function among the MIPS16 ones, and a main that calls them all and prints
through the C library.

usage: gen_prog.py [MODULES]   (default 80)

The text depends only on MODULES: the numbers come from a fixed linear
congruential sequence."""
import sys


class Numbers:
    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7fffffff
        return (self.state >> 8) % bound


def module(k, rnd, out):
    n = 12 + rnd.next(24)
    ints = ', '.join(str(rnd.next(1 << 31) - (1 << 30)) for _ in range(n))
    shorts = ', '.join(str(rnd.next(65536)) for _ in range(n))
    chars = ', '.join(str(rnd.next(256)) for _ in range(n))
    words = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta', 'iota', 'kappa']
    names = ', '.join(f'"{words[rnd.next(10)]}{k}_{i}"' for i in range(8))
    out.append(f'static const int ti{k}[{n}] = {{{ints}}};')
    out.append(f'static const unsigned short ts{k}[{n}] = {{{shorts}}};')
    out.append(f'static const unsigned char tc{k}[{n}] = {{{chars}}};')
    out.append(f'static const char *const tn{k}[8] = {{{names}}};')
    out.append(f'struct st{k} {{ int a; short b; unsigned char c; long long d; }};')
    out.append('')
    # A dense switch: a jump table.
    cases = 6 + rnd.next(14)
    out.append(f'int dense{k}(int x, int y)')
    out.append('{')
    out.append('  switch (x) {')
    for c in range(cases):
        op = rnd.next(6)
        if op == 0:
            body = f'return y * {rnd.next(1000) + 3} + ti{k}[{rnd.next(n)}];'
        elif op == 1:
            body = f'return (y >> {rnd.next(7) + 1}) ^ {rnd.next(1 << 30)};'
        elif op == 2:
            body = f'y += ts{k}[y & {n - 1 if (n & (n - 1)) == 0 else 7}]; return y - {rnd.next(100)};'
        elif op == 3:
            body = f'return tc{k}[(unsigned)y % {n}] + {c};'
        elif op == 4:
            body = f'return y / {rnd.next(50) + 2} - x;'
        else:
            body = f'return (int)strlen(tn{k}[y & 7]) + {rnd.next(100000)};'
        out.append(f'  case {c}:')
        out.append(f'    {body}')
    out.append('  default:')
    out.append(f'    return -{k};')
    out.append('  }')
    out.append('}')
    out.append('')
    # A sparse switch: compares.
    out.append(f'int sparse{k}(unsigned x)')
    out.append('{')
    out.append('  switch (x) {')
    used = set()
    for c in range(5 + rnd.next(6)):
        v = rnd.next(100000)
        if v in used:
            continue
        used.add(v)
        out.append(f'  case {v}u:')
        out.append(f'    return {rnd.next(1 << 20)};')
    out.append('  default:')
    out.append(f'    return (int)(x * {rnd.next(1000) + 1}u);')
    out.append('  }')
    out.append('}')
    out.append('')
    # Loops over the tables.
    out.append(f'long long fold{k}(int rounds)')
    out.append('{')
    out.append('  long long acc = 0;')
    out.append('  for (int r = 0; r < rounds; ++r) {')
    out.append(f'    for (int i = 0; i < {n}; ++i) {{')
    out.append(f'      acc += (long long)ti{k}[i] * ts{k}[(i + r) % {n}];')
    out.append(f'      acc ^= tc{k}[i] << (r & 15);')
    out.append('    }')
    out.append(f'    acc += dense{k}(r % {cases + 2}, (int)acc);')
    out.append('  }')
    out.append('  return acc;')
    out.append('}')
    out.append('')
    # Floating point and a struct.
    out.append(f'double mix{k}(double a, int b)')
    out.append('{')
    out.append(f'  struct st{k} s = {{ b, (short)(b * 3), (unsigned char)b, (long long)b << 20 }};')
    out.append(f'  double r = a * {rnd.next(1000) / 7.0:.6f} + s.a;')
    out.append(f'  if (r > {rnd.next(100)}.5)')
    out.append(f'    r -= s.d / {rnd.next(9) + 2}.0;')
    out.append('  return r + s.b + s.c;')
    out.append('}')
    out.append('')
    # Text: a string table walked by index.
    out.append(f'unsigned hash{k}(const char *p)')
    out.append('{')
    out.append('  if (!p)')
    out.append('    __builtin_trap();')
    out.append(f'  unsigned h = {rnd.next(1 << 30)}u;')
    out.append('  while (*p)')
    out.append(f'    h = h * {rnd.next(200) + 31}u + (unsigned char)*p++;')
    out.append('  return h;')
    out.append('}')
    out.append('')
    if k % 5 == 0:
        # A MIPS32 function among the MIPS16 ones.
        out.append(f'__attribute__((nomips16)) int wide{k}(int x)')
        out.append('{')
        out.append(f'  return sparse{k}((unsigned)x) + ti{k}[x & 7] * {rnd.next(99) + 1};')
        out.append('}')
        out.append('')


def main():
    modules = int(sys.argv[1]) if len(sys.argv) > 1 else 80
    rnd = Numbers(40)
    out = ['/* Written by gen_prog.py: a program to list, not to read. */',
           '#include <stdio.h>', '#include <string.h>', '']
    for k in range(modules):
        module(k, rnd, out)
    out.append('int main(int argc, char **argv)')
    out.append('{')
    out.append('  long long total = 0;')
    out.append('  double f = argc;')
    for k in range(modules):
        out.append(f'  total += dense{k}(argc + {k % 7}, (int)total) + sparse{k}((unsigned)total);')
        out.append(f'  total += fold{k}(argc) + hash{k}(argv[0]);')
        out.append(f'  f = mix{k}(f, (int)total);')
        if k % 5 == 0:
            out.append(f'  total += wide{k}((int)total);')
    out.append('  printf("%lld %g\\n", total, f);')
    out.append('  return 0;')
    out.append('}')
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
