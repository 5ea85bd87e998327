#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The smallest address-space limit (RLIMIT_AS) under which each form of
the benchmark workloads succeeds, on one core and on eight: the threads of a
run on eight cores are to need no more address space than one core plus a
small bound (--allowance, 64 MiB). Not part of the test suite.

    python3 bench/limits.py --morvel build/release/morvel --data DIR
        [--cpus 0 0-7] [--step 4] [--tries 3] [--only b_asc,n_asc] [--sweep MIB]

DIR holds the files of bench/gen.cpp (morvel_bench_gen DIR 64). With
--sweep MIB every limit from the least of the first set of cores up to MIB
is tried on each set too. A limit
counts as enough when the run exits 0 --tries times in a row; the search
halves the range down to --step MiB. Prints a table of the limits found."""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

MIB = 1 << 20

# The morvel commands of bench/bench.py, by key.
WORKLOADS = {
    "b_asc": ["-b", "{data}/asc.srec", "-o", "{out}/m.bin"],
    "b_desc": ["-b", "{data}/desc.srec", "-o", "{out}/m.bin"],
    "b_rand": ["-b", "{data}/rand.srec", "-o", "{out}/m.bin"],
    "b_gap": ["-b", "{data}/gap.srec", "-o", "{out}/gap.bin"],
    "n_asc": ["-n", "{data}/asc.srec"],
    "n_rand": ["-n", "{data}/rand.srec"],
    "list": ["{data}/asc.srec"],
    "list_1000": ["{data}/syms-1000.srec"],
    "list_10000": ["{data}/syms-10000.srec"],
    "list_100000": ["{data}/syms-100000.srec"],
    "list_rand": ["{data}/syms-rand.srec"],
    "list_m16": ["{data}/mips16.srec"],
    "list_m32": ["{data}/mips32.srec"],
    "s": ["-s", "{data}/asc.srec"],
    "C": ["-C", "image", "{data}/asc.srec"],
    "A": ["-A", "image", "{data}/asc.srec"],
    "f": ["-f", "{data}/asc.srec", "-o", "{out}/m.f"],
}


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


def succeeds(cmd, cpus, limit, tries):
    def child():
        os.sched_setaffinity(0, cpus)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    for _ in range(tries):
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=child)
        if r.returncode != 0:
            return False
    return True


def smallest(cmd, cpus, step, tries, top):
    lo, hi = 0, top  # lo fails (or is 0), hi succeeds
    if not succeeds(cmd, cpus, hi * MIB, tries):
        return None
    while hi - lo > step:
        mid = (lo + hi) // 2 // step * step or step
        if mid <= lo:
            mid = lo + step
        if succeeds(cmd, cpus, mid * MIB, tries):
            hi = mid
        else:
            lo = mid
    return hi


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--morvel", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--cpus", nargs="+", default=["0", "0-7"])
    p.add_argument("--step", type=int, default=4, help="MiB")
    p.add_argument("--tries", type=int, default=3)
    p.add_argument("--top", type=int, default=4096, help="MiB")
    p.add_argument("--allowance", type=int, default=64, help="MiB")
    p.add_argument("--only", default="")
    p.add_argument("--sweep", type=int, default=0, metavar="MIB",
                   help="also run every limit from the least of the first cores to MIB, by --step, "
                        "on each set of cores (one try each), and count those that fail")
    a = p.parse_args()
    keys = [k for k in WORKLOADS if not a.only or k in a.only.split(",")]
    cpus = [(c, cpu_list(c)) for c in a.cpus]
    print("| workload | " + " | ".join(f"cores {c} (MiB)" for c, _ in cpus) + " | within |" +
          (f" runs from the least to {a.sweep} MiB |" if a.sweep else ""))
    print("|---|" + "---|" * (len(cpus) + 1 + bool(a.sweep)))
    bad = 0
    with tempfile.TemporaryDirectory() as out:
        for key in keys:
            cmd = [a.morvel] + [x.format(data=a.data, out=out) for x in WORKLOADS[key]]
            found = [smallest(cmd, s, a.step, a.tries, a.top) for _, s in cpus]
            ok = None not in found and max(found) <= min(found) + a.allowance
            failed = ""
            if a.sweep and found[0] is not None:
                limits = range(found[0], a.sweep + 1, a.step)
                n = sum(not succeeds(cmd, s, m * MIB, 1) for _, s in cpus for m in limits)
                ok = ok and n == 0
                failed = f" {n} of {len(limits) * len(cpus)} fail |"
            bad += not ok
            print(f"| {key} | " + " | ".join("fails" if f is None else str(f) for f in found) +
                  f" | {'yes' if ok else 'NO'} |" + failed, flush=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
