# SPDX-License-Identifier: MIT
"""The Python binding's figures, side by side in one run (bench/python.sh
runs it with the interpreter the module is built for):

  bulk disassembly of 1,000,000 MIPS32 words into Python strings
  (morvel.disassemble_buffer) against the C++ library's disassemble() loop over the
  same words (morvel_bench_disasm), target within 1.5x;
  the same words through the common disassembler binding's disasm_lite
  (python3-capstone, skipdata on so that every word gives an instruction),
  per instruction, target morvel at least 10x faster;
  loading the 64 MiB workload and writing its binary image from Python (a
  fresh interpreter: start-up, import, load, as_binary to a file) against
  morvel -b on the same file, target within 1.3x.

Each round runs every measurement once, in an order shuffled afresh, after
one untimed warm-up round; each side shows its median with its fastest and
slowest run, the ratio is that of the medians, with the range of the
per-round ratios beside it.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

import morvel

CONVERT_BINARY = """
import sys, morvel
with open(sys.argv[2], "wb") as f:
    morvel.convert(sys.argv[1], binary=True, file=f)
"""
WRITE_BINARY = """
import sys, morvel
loaded = morvel.load(sys.argv[1])
with open(sys.argv[2], "wb") as f:
    loaded.image.as_binary(file=f)
"""


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--morvel", required=True)
    p.add_argument("--disasm", required=True, help="morvel_bench_disasm")
    p.add_argument("--data", required=True, help="the folder of morvel_bench_gen's data")
    p.add_argument("--out", required=True, help="a scratch folder for the binary images")
    p.add_argument("--words", type=int, default=1_000_000)
    p.add_argument("--rounds", type=int, default=11)
    p.add_argument("--json", help="every run's time, written here")
    args = p.parse_args()

    with open(os.path.join(args.data, "image.bin"), "rb") as f:
        code = f.read(args.words * 4)
    assert len(code) == args.words * 4, "the image is smaller than the words asked for"
    srec = os.path.join(args.data, "asc.srec")
    try:
        import capstone
        cs = capstone.Cs(capstone.CS_ARCH_MIPS, capstone.CS_MODE_MIPS32 | capstone.CS_MODE_BIG_ENDIAN)
        cs.skipdata = True
    except ImportError:
        cs = None
        print("capstone not found (Debian package python3-capstone): its figure is left out", file=sys.stderr)

    counts = {}

    def py_bulk():
        t = time.perf_counter()
        lines = morvel.disassemble_buffer(code, 0)
        took = time.perf_counter() - t
        counts["morvel"] = len(lines)
        return took

    def cpp(*extra):
        out = subprocess.run([args.disasm, os.path.join(args.data, "image.bin"), str(args.words), "1", *extra],
                             check=True, capture_output=True, text=True).stdout
        return float(out.split()[0])

    def cpp_bulk():
        return cpp()

    def cpp_keep():
        return cpp("keep")

    def capstone_lite():
        t = time.perf_counter()
        n = sum(1 for _ in cs.disasm_lite(code, 0))
        took = time.perf_counter() - t
        counts["capstone"] = n
        return took

    def process(argv):
        t = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.perf_counter() - t

    def py_binary():
        return process([sys.executable, "-c", WRITE_BINARY, srec, os.path.join(args.out, "py.bin")])

    def py_convert():
        return process([sys.executable, "-c", CONVERT_BINARY, srec, os.path.join(args.out, "pc.bin")])

    def tool_binary():
        return process([args.morvel, "-b", srec, "-o", os.path.join(args.out, "m.bin")])

    runs = {"py_bulk": py_bulk, "cpp_bulk": cpp_bulk, "cpp_keep": cpp_keep, "py_binary": py_binary,
            "py_convert": py_convert, "tool_binary": tool_binary}
    if cs is not None:
        runs["capstone_lite"] = capstone_lite
    times = {k: [] for k in runs}
    order = list(runs)
    for r in range(args.rounds + 1):
        random.shuffle(order)
        for k in order:
            t = runs[k]()
            if r > 0:
                times[k].append(t)
    with open(os.path.join(args.out, "m.bin"), "rb") as f:
        tool = f.read()
    for name in ("py.bin", "pc.bin"):
        with open(os.path.join(args.out, name), "rb") as f:
            assert f.read() == tool, f"{name} differs from morvel -b's image"

    def side(k, per=1):
        xs = [t / per for t in times[k]]
        return statistics.median(xs), min(xs), max(xs)

    def unit(t):
        if t < 1e-6:
            return f"{t * 1e9:.0f} ns"
        if t < 1e-3:
            return f"{t * 1e6:.2f} µs"
        return f"{t * 1e3:.0f} ms" if t < 1 else f"{t:.2f} s"

    def row(name, a, b, target, per_a=1, per_b=1, slower=True):
        ma, ma_lo, ma_hi = side(a, per_a)
        mb, mb_lo, mb_hi = side(b, per_b)
        ratios = [(x / per_a) / (y / per_b) if slower else (y / per_b) / (x / per_a)
                  for x, y in zip(times[a], times[b])]
        ratio = ma / mb if slower else mb / ma
        met = ratio <= target if slower else ratio >= target
        return (f"| {name} | {unit(ma)} ({unit(ma_lo)}–{unit(ma_hi)}) | {unit(mb)} ({unit(mb_lo)}–{unit(mb_hi)}) "
                f"| {len(times[a])} | {ratio:.2f}x ({min(ratios):.2f}x–{max(ratios):.2f}x) "
                f"| {'≤' if slower else '≥'} {target}x | {'yes' if met else 'NO'} |")

    print("| figure | morvel from Python: median (min–max) | compared with: median (min–max) | runs "
          "| ratio of medians (per-round range) | target | met? |")
    print("|---|---:|---:|---:|---:|---|---|")
    print(row(f"bulk disassembly of {args.words:,} MIPS32 words into str vs the C++ library's disassemble() loop",
              "py_bulk", "cpp_bulk", 1.5))
    print(row("the same, against a C++ loop that also keeps every line (a std::string each, in a vector)",
              "py_bulk", "cpp_keep", 1.5))
    if cs is not None:
        n = counts["capstone"]
        print(row(f"the same words, per instruction, vs capstone {capstone.__version__} disasm_lite "
                  f"({n:,} instructions, skipdata)", "py_bulk", "capstone_lite", 10, per_a=counts["morvel"],
                  per_b=n, slower=False))
    print(row("load the 64 MiB workload and write its binary image from Python (load, as_binary) vs morvel -b",
              "py_binary", "tool_binary", 1.3))
    print(row("the same through the tool's pass from Python (convert(binary=True)) vs morvel -b",
              "py_convert", "tool_binary", 1.3))
    print()
    print(f"Commands: disassemble_buffer(code, 0) on the first {args.words:,} words of DATA/image.bin, in one "
          f"interpreter; morvel_bench_disasm DATA/image.bin {args.words} 1 (the time of its loop); "
          f"capstone's list of disasm_lite(code, 0) with skipdata; {sys.executable} -c 'load(DATA/asc.srec); "
          f"as_binary(file=open(OUT/py.bin, \"wb\"))' and 'convert(DATA/asc.srec, binary=True, file=...)'; "
          f"morvel -b DATA/asc.srec -o OUT/m.bin. "
          f"{args.rounds} rounds after one warm-up, each in a shuffled order.")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"times": times, "counts": counts, "words": args.words}, f, indent=1)


if __name__ == "__main__":
    main()
