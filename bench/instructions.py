# SPDX-License-Identifier: MIT
"""Instructions as data from Python, side by side with capstone's binding in
one run (bench/python.sh runs it with the interpreter the module is built
for):

  morvel.instructions() making an Instruction per word and reading its
  operands, against capstone's Cs.disasm with detail on reading each
  CsInsn's operands, target morvel at least 10x faster;
  the same without reading the operands (the objects made, details held);
  the tuple form, morvel.instructions(lite=True), against Cs.disasm_lite,
  target at least 10x;
  the memory of the Instruction objects kept in a list, measured with
  tracemalloc, per object (the list's pointer included), target under 300
  bytes; capstone's kept CsInsn beside it, on a tenth of the words.

The words are those of the benchmark image (bench/gen.cpp's pseudo-random
words) that both decode: capstone decodes the word and morvel's record is
no ".word", so that both sides decode the same instructions. Each round
runs every measurement once, in an order shuffled afresh, after an untimed
warm-up round; a figure is the median of its runs, with the fastest and
slowest beside it.
"""
import argparse
import json
import random
import statistics
import time
import tracemalloc

import capstone
import morvel


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--image", required=True, help="morvel_bench_gen's image.bin")
    p.add_argument("--words", type=int, default=1_000_000)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--json", help="every run's time, written here")
    args = p.parse_args()

    lite_cs = capstone.Cs(capstone.CS_ARCH_MIPS, capstone.CS_MODE_MIPS32 | capstone.CS_MODE_BIG_ENDIAN)
    detail_cs = capstone.Cs(capstone.CS_ARCH_MIPS, capstone.CS_MODE_MIPS32 | capstone.CS_MODE_BIG_ENDIAN)
    detail_cs.detail = True

    # The words both decode, read from the image (repeated when needed).
    with open(args.image, "rb") as f:
        image = f.read(args.words * 8)
    kept = bytearray()
    for off in range(0, len(image) - 3, 4):
        w = image[off:off + 4]
        if next(lite_cs.disasm_lite(w, 0), None) is not None and not morvel.decode(w, 0).data:
            kept += w
            if len(kept) == args.words * 4:
                break
    while len(kept) < args.words * 4:
        kept += kept[: args.words * 4 - len(kept)]
    code = bytes(kept)
    n = len(code) // 4

    def morvel_operands():
        total = 0
        for i in morvel.instructions(code, 0):
            total += len(i.operands)
        return total

    def capstone_operands():
        total = 0
        for i in detail_cs.disasm(code, 0):
            total += len(i.operands)
        return total

    def morvel_objects():
        return sum(1 for _ in morvel.instructions(code, 0))

    def capstone_objects():
        return sum(1 for _ in detail_cs.disasm(code, 0))

    def morvel_lite():
        return sum(1 for _ in morvel.instructions(code, 0, lite=True))

    def capstone_lite():
        return sum(1 for _ in lite_cs.disasm_lite(code, 0))

    runs = {"morvel_operands": morvel_operands, "capstone_operands": capstone_operands,
            "morvel_objects": morvel_objects, "capstone_objects": capstone_objects,
            "morvel_lite": morvel_lite, "capstone_lite": capstone_lite}
    times = {k: [] for k in runs}
    order = list(runs)
    for r in range(args.rounds + 1):
        random.shuffle(order)
        for k in order:
            t = time.perf_counter()
            runs[k]()
            took = time.perf_counter() - t
            if r > 0:
                times[k].append(took)

    def kept_bytes(make, count):
        tracemalloc.start()
        before = tracemalloc.get_traced_memory()[0]
        objects = make(count)
        used = tracemalloc.get_traced_memory()[0] - before
        tracemalloc.stop()
        assert len(objects) == count
        del objects
        return used / count

    morvel_bytes = kept_bytes(lambda c: list(morvel.instructions(code[: c * 4], 0)), n)
    capstone_bytes = kept_bytes(lambda c: list(detail_cs.disasm(code[: c * 4], 0)), max(1, n // 10))

    def ns(k):
        return statistics.median(times[k]) / n * 1e9

    print(f"{n} MIPS32 words that both decode, {args.rounds} rounds; ns per instruction, median [fastest, slowest]")
    print("| figure | morvel | capstone | ratio |")
    print("|---|---|---|---|")
    for label, a, b in (("objects, operands read", "morvel_operands", "capstone_operands"),
                        ("objects made", "morvel_objects", "capstone_objects"),
                        ("tuples (lite)", "morvel_lite", "capstone_lite")):
        def cell(k):
            return f"{ns(k):.0f} [{min(times[k]) / n * 1e9:.0f}, {max(times[k]) / n * 1e9:.0f}]"
        print(f"| {label} | {cell(a)} | {cell(b)} | {ns(b) / ns(a):.1f}x |")
    print(f"| memory per kept object (tracemalloc) | {morvel_bytes:.0f} B | {capstone_bytes:.0f} B | |")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"words": n, "times": times, "bytes": {"morvel": morvel_bytes, "capstone": capstone_bytes}},
                      f, indent=1)


if __name__ == "__main__":
    main()
