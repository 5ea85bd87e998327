#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times every benchmark figure side by side and writes the table.

Called by bench/run.sh, which builds the tool and the helper programs first:

    bench.py --morvel M --gen G --copy C --bench-dir B --readme R [--quick] [--publish]

Every figure is a pair of commands. The pairs are timed in sets: each set has
one run count, and every round of a set runs every command of the set once, in
an order shuffled afresh for the round, after one untimed warm-up round. Both
sides of a pair therefore get the same runs, in the same rounds, after the same
warm-up, writing to the same kind of destination. The figure of each side is
its median run, with the lowest and highest run beside it.

Environment: BENCH_MB (image size, default 64), BENCH_RUNS (runs of the set
of quick commands), BENCH_SLOW_RUNS (runs of the set with the slow peers).
"""
import argparse
import glob
import json
import os
import platform
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

FULL_MB = 64
GEN_VERSION = "4"  # bump when gen.cpp changes what it writes

# The run count of each set at the full size, and in quick mode. The slow set
# holds the peers that take seconds on 64 MiB (objdump -D about 25 s, srec_cat
# 5 to 13 s, xxd -i 6 s, od 3 s): every command of that set runs 5 times, so
# that a full run stays near ten minutes while every figure keeps its full
# size. Everything else takes at most about two seconds and runs 11 times.
RUNS = {"quick": 11, "slow": 5}
QUICK_MB = 4
QUICK_RUNS = {"quick": 3, "slow": 3}

# Every command, by key. {morvel}, {copy}, {data} and {out} are filled in;
# "> {out}/name" sends standard output to a file, otherwise it goes to
# /dev/null. Standard error always goes to /dev/null. Text outputs go to
# /dev/null on both sides of a figure, so that the time is the tool's and not
# the file system's; binary images go to files, since objcopy writes only to a
# file it can replace.
COMMANDS = {
    "b_asc": "{morvel} -b {data}/asc.srec -o {out}/m.bin",
    "b_desc": "{morvel} -b {data}/desc.srec -o {out}/m.bin",
    "b_rand": "{morvel} -b {data}/rand.srec -o {out}/m.bin",
    "objcopy": "mips-linux-gnu-objcopy -I srec -O binary {data}/asc.srec {out}/o.bin",
    "srec_cat_bin": "srec_cat {data}/asc.srec -o {out}/s.bin -binary",
    "n_asc": "{morvel} -n {data}/asc.srec",
    "n_rand": "{morvel} -n {data}/rand.srec",
    "od": "od -A n -t x4 {data}/image.bin",
    "list": "{morvel} {data}/asc.srec",
    "list_1000": "{morvel} {data}/syms-1000.srec",
    "list_10000": "{morvel} {data}/syms-10000.srec",
    "list_100000": "{morvel} {data}/syms-100000.srec",
    "list_rand": "{morvel} {data}/syms-rand.srec",
    "list_m16": "{morvel} {data}/mips16.srec",
    "list_m32": "{morvel} {data}/mips32.srec",
    "objdump": "mips-linux-gnu-objdump -D -b srec -m mips:isa32 -EB {data}/asc.srec",
    "s": "{morvel} -s {data}/asc.srec",
    "srec_cat_s": "srec_cat {data}/asc.srec -o /dev/null -Output_Block_Size=32",
    "C": "{morvel} -C image {data}/asc.srec",
    "A": "{morvel} -A image {data}/asc.srec",
    "xxd": "xxd -i {data}/image.bin",
    "srec_cat_c": "srec_cat {data}/asc.srec -o /dev/null -C-Array image",
    # -f against -s as they are used, each writing its file: the fast format
    # is the more compact stream, which is what it is for.
    "f": "{morvel} -f {data}/asc.srec -o {out}/m.f",
    "s_file": "{morvel} -s {data}/asc.srec > {out}/m.srec",
    # Start-up on a file of about 1 KB against the smallest program that reads
    # it: each timed run is BATCH executions, the figure the time of one.
    "small": "{morvel} {data}/small.srec",
    "copy": "{copy} {data}/small.srec",
    # The listing's figures again with both sides held to two CPUs (the first
    # two this process may use), as on the smallest machines it runs on: the
    # listing spreads over the CPUs it may use, the dump and the peers do not.
    # Many small files in one run, with and without symbols of their own:
    # an argument with "*" stands for the files it matches, in name order.
    "many_s4": "{morvel} {data}/many-s4/*.srec",
    "many_plain": "{morvel} {data}/many-plain/*.srec",
    # Two records 2 GiB apart: the gap is a hole of the output file.
    "b_gap": "{morvel} -b {data}/gap.srec -o {out}/gap.bin",
    "objcopy_gap": "mips-linux-gnu-objcopy -I srec -O binary {data}/gap.srec {out}/gap-o.bin",
    "n_asc_2cpu": "{pin2} {morvel} -n {data}/asc.srec",
    "list_2cpu": "{pin2} {morvel} {data}/asc.srec",
    "list_rand_2cpu": "{pin2} {morvel} {data}/syms-rand.srec",
    "list_m16_2cpu": "{pin2} {morvel} {data}/mips16.srec",
    "list_m32_2cpu": "{pin2} {morvel} {data}/mips32.srec",
    # Reading the file and nothing else, and the forms beside it on 8 CPUs
    # (the first eight this process may use) and on one: every form is to
    # run at about the speed of reading its input where it has the cores.
    "cat_8cpu": "{pin8} cat {data}/asc.srec",
    "b_8cpu": "{pin8} {morvel} -b {data}/asc.srec",
    "n_8cpu": "{pin8} {morvel} -n {data}/asc.srec",
    "s_8cpu": "{pin8} {morvel} -s {data}/asc.srec",
    "C_8cpu": "{pin8} {morvel} -C image {data}/asc.srec",
    "f_8cpu": "{pin8} {morvel} -f {data}/asc.srec",
    "list_8cpu": "{pin8} {morvel} {data}/asc.srec",
    "cat_1cpu": "{pin1} cat {data}/asc.srec",
    "b_1cpu": "{pin1} {morvel} -b {data}/asc.srec",
    "n_1cpu": "{pin1} {morvel} -n {data}/asc.srec",
    "list_1cpu": "{pin1} {morvel} {data}/asc.srec",
    # -b writing its image to a file as it decodes, against copying an image
    # of the same size to a file (the larger of the two bounds: reading the
    # input, cat_8cpu, takes a fraction of it); on one CPU against a plain C
    # converter (bench/srec_bin.c) writing the same image.
    "b_file_8cpu": "{pin8} {morvel} -b {data}/asc.srec -o {out}/m8.bin",
    "b_file_rand_8cpu": "{pin8} {morvel} -b {data}/rand.srec -o {out}/m8r.bin",
    "cp_8cpu": "{pin8} cp {data}/image.bin {out}/c8.bin",
    "b_file_1cpu": "{pin1} {morvel} -b {data}/asc.srec -o {out}/m1.bin",
    "convert_1cpu": "{pin1} {convert} {data}/asc.srec {out}/c1.bin",
}
PIN2 = "{pin2} "
# Prefixes that hold a command to the first N CPUs this process may use.
PINS = {"{pin1} ": 1, PIN2: 2, "{pin8} ": 8}
BATCH = {"small": 100, "copy": 100}

# Figures: (name, command, compared with, kind, target, set). Kinds:
#   faster    ratio = other / command, met when >= target
#   within    ratio = command / other, met when <= target
#   noslower  ratio = other / command, met when >= 1
#   per_line  ratio = (command / its lines) / (other / its lines), met when <= target
# A target of None marks a scaling figure. Adding a figure is one line here
# (and one in COMMANDS for a new command).
ROWS = [
    ("-b vs objcopy -O binary", "b_asc", "objcopy", "faster", 3.0, "quick"),
    ("-b vs srec_cat -binary", "b_asc", "srec_cat_bin", "faster", 1.0, "slow"),
    ("-b descending vs ascending", "b_desc", "b_asc", "within", 1.5, "quick"),
    ("-b random vs ascending", "b_rand", "b_asc", "within", 1.5, "quick"),
    ("-n vs od -A n -t x4", "n_asc", "od", "faster", 10.0, "slow"),
    ("-n random vs ascending", "n_rand", "n_asc", "within", None, "quick"),
    ("listing vs objdump -D", "list", "objdump", "faster", 10.0, "slow"),
    ("listing, 1,000 symbols vs none", "list_1000", "list", "within", None, "quick"),
    ("listing, 10,000 symbols vs none", "list_10000", "list", "within", None, "quick"),
    ("listing, 100,000 symbols vs none", "list_100000", "list", "within", 1.5, "quick"),
    ("-s vs srec_cat -Output_Block_Size=32", "s", "srec_cat_s", "faster", 10.0, "slow"),
    ("-C vs xxd -i", "C", "xxd", "faster", 10.0, "slow"),
    ("-C vs srec_cat -C-Array", "C", "srec_cat_c", "faster", 10.0, "slow"),
    ("-A vs xxd -i", "A", "xxd", "faster", 10.0, "slow"),
    ("-A vs srec_cat -C-Array", "A", "srec_cat_c", "faster", 10.0, "slow"),
    ("-f vs -s, each to a file (no slower)", "f", "s_file", "noslower", 1.0, "quick"),
    ("20,000 small files, with symbols vs without", "many_s4", "many_plain", "within", 2.0, "quick"),
    ("-b over a 2 GiB gap vs objcopy -O binary", "b_gap", "objcopy_gap", "within", 2.0, "quick"),
]
# The disk a gap may take: the -b image of gap.srec on disk (du) against its
# data bytes and a few pages.
GAP_DATA = 64
GAP_SLACK = 4 * 4096

# Targets that coming work is to meet, shown with the same method.
NEXT_ROWS = [
    ("listing vs -n", "list", "n_asc", "within", 2.5, "quick"),
    ("listing vs objdump -D", "list", "objdump", "faster", 30.0, "slow"),
    ("listing, 100,000 symbols at random addresses vs none", "list_rand", "list", "within", 1.2, "quick"),
    ("mostly MIPS16 vs MIPS32, per listed line", "list_m16", "list_m32", "per_line", 1.2, "quick"),
    ("1 KB file: listing vs a C program copying it", "small", "copy", "within", 1.3, "quick"),
    ("on 2 CPUs: listing vs -n", "list_2cpu", "n_asc_2cpu", "within", 2.5, "quick"),
    ("on 2 CPUs: listing vs objdump -D", "list_2cpu", "objdump", "faster", 30.0, "slow"),
    ("on 2 CPUs: 100,000 symbols at random addresses vs none", "list_rand_2cpu", "list_2cpu", "within", 1.2,
     "quick"),
    ("on 2 CPUs: mostly MIPS16 vs MIPS32, per listed line", "list_m16_2cpu", "list_m32_2cpu", "per_line", 1.2,
     "quick"),
    ("on 8 CPUs: -b vs cat", "b_8cpu", "cat_8cpu", "within", 3.0, "quick"),
    ("on 8 CPUs: -n vs cat", "n_8cpu", "cat_8cpu", "within", 3.0, "quick"),
    ("on 8 CPUs: -s vs cat", "s_8cpu", "cat_8cpu", "within", 3.0, "quick"),
    ("on 8 CPUs: -C vs cat", "C_8cpu", "cat_8cpu", "within", 3.0, "quick"),
    ("on 8 CPUs: -f vs cat", "f_8cpu", "cat_8cpu", "within", 3.0, "quick"),
    ("on 8 CPUs: listing vs cat", "list_8cpu", "cat_8cpu", "within", 8.0, "quick"),
    ("on 1 CPU: -b vs cat", "b_1cpu", "cat_1cpu", "within", None, "quick"),
    ("on 1 CPU: -n vs cat", "n_1cpu", "cat_1cpu", "within", None, "quick"),
    ("on 1 CPU: listing vs cat", "list_1cpu", "cat_1cpu", "within", None, "quick"),
    ("on 8 CPUs: -b to a file vs cp of its image", "b_file_8cpu", "cp_8cpu", "within", 1.2, "quick"),
    ("on 8 CPUs: -b random to a file vs cp of its image", "b_file_rand_8cpu", "cp_8cpu", "within", None, "quick"),
    ("on 1 CPU: -b to a file vs a plain C converter", "b_file_1cpu", "convert_1cpu", "within", 1.1, "quick"),
    ("-b on 8 CPUs vs on 1 (no slower)", "b_8cpu", "b_1cpu", "noslower", 1.0, "quick"),
    ("-n on 8 CPUs vs on 1 (no slower)", "n_8cpu", "n_1cpu", "noslower", 1.0, "quick"),
    ("listing on 8 CPUs vs on 1 (no slower)", "list_8cpu", "list_1cpu", "noslower", 1.0, "quick"),
]


def log(*args):
    print(*args, file=sys.stderr, flush=True)


class Bench:
    def __init__(self, args):
        self.args = args
        self.quick = args.quick
        self.mb = int(os.environ.get("BENCH_MB", QUICK_MB if self.quick else FULL_MB))
        base = QUICK_RUNS if self.quick else RUNS
        self.runs = {
            "quick": max(int(os.environ.get("BENCH_RUNS", base["quick"])), 1),
            "slow": max(int(os.environ.get("BENCH_SLOW_RUNS", base["slow"])), 1),
        }
        self.data_root = os.path.join(args.bench_dir, "data")
        self.data = os.path.join(self.data_root, str(self.mb))
        os.makedirs(self.data_root, exist_ok=True)
        self.out = tempfile.mkdtemp(prefix="morvel-bench-", dir=self.data_root)
        self.subst = {"morvel": args.morvel, "copy": args.copy, "convert": args.convert, "data": self.data,
                      "out": self.out}
        self.samples = {}  # set -> key -> [sample]
        self.rounds = {}  # set -> [[key order of the round]]
        self.missing = {}  # key -> tool not installed
        self.two_cpus = sorted(os.sched_getaffinity(0))[:2]
        self.cpus = sorted(os.sched_getaffinity(0))
        self.failed = {}  # (set, key) -> message
        self.lines = {}  # key -> output lines (per-line figures)
        self.rss_kib = {}  # (set, key) -> peak resident set of the warm-up run

    # --- commands -------------------------------------------------------

    def argv(self, key):
        """The argument vector and the standard output path of a command."""
        text = COMMANDS[key]
        text, _, target = text.partition(" > ")
        pin = []
        for prefix, n in PINS.items():
            if text.startswith(prefix):
                text = text[len(prefix):]
                pin = ["taskset", "-c", ",".join(str(c) for c in self.cpus[:n])]
        argv = pin
        for a in shlex.split(text):
            a = a.format(**self.subst)
            argv += sorted(glob.glob(a)) if "*" in a else [a]
        stdout = target.strip().format(**self.subst) if target else os.devnull
        return argv, stdout

    def is_morvel(self, key):
        text = COMMANDS[key]
        for prefix in PINS:
            text = text.replace(prefix, "", 1)
        return text.startswith("{morvel}")

    def destination(self, key):
        """Where a command's output goes: a file of its own or /dev/null."""
        return "file" if "{out}" in COMMANDS[key] else "null"

    def shown(self, key):
        text = COMMANDS[key]
        for prefix, n in PINS.items():
            text = text.replace(prefix, "taskset -c %s " % ",".join(str(c) for c in self.cpus[:n]))
        for k, v in (("morvel", "morvel"), ("copy", "morvel_bench_copy"), ("convert", "morvel_bench_srec_bin"),
                     ("data", "DATA"), ("out", "OUT")):
            text = text.replace("{%s}" % k, v)
        if " > " not in text:
            text += " > /dev/null"
        if key in BATCH:
            text += "  (%d executions per timed run)" % BATCH[key]
        return text

    def run_once(self, key):
        """One timed run: wall seconds and CPU seconds per execution. The
        command is spawned directly (no shell), so the time is the program's
        own, start-up included."""
        argv, stdout = self.argv(key)
        exe = shutil.which(argv[0]) or argv[0]
        actions = [
            (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0),
        ]
        n = BATCH.get(key, 1)
        cpu = 0.0
        t0 = time.perf_counter()
        for _ in range(n):
            pid = os.posix_spawn(exe, argv, os.environ, file_actions=actions)
            _, status, ru = os.wait4(pid, 0)
            code = os.waitstatus_to_exitcode(status)
            if code != 0:
                raise RuntimeError("%s exited with status %d" % (argv[0], code))
            cpu += ru.ru_utime + ru.ru_stime
        wall = time.perf_counter() - t0
        return {"wall": wall / n, "cpu": cpu / n}

    def warm_up(self, key):
        """The untimed run before the timed rounds; it also measures the peak
        resident set, through /usr/bin/time: a child spawned from this large
        process would report this process's peak as its own."""
        argv, stdout = self.argv(key)
        rss_file = os.path.join(self.out, key + ".rss")
        if not os.path.exists("/usr/bin/time"):
            self.run_once(key)
            return None
        with open(stdout, "wb") as fh:
            r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv,
                               stdout=fh, stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            raise RuntimeError("%s exited with status %d" % (argv[0], r.returncode))
        return int(open(rss_file).read().split()[-1])

    # --- data -----------------------------------------------------------

    def ensure_data(self):
        stamp = os.path.join(self.data, ".complete")
        if os.path.exists(stamp) and open(stamp).read().strip() == GEN_VERSION:
            return
        os.makedirs(self.data, exist_ok=True)
        log("generating %d MiB of benchmark data in %s" % (self.mb, self.data))
        t = time.time()
        subprocess.run([self.args.gen, self.data, str(self.mb)], check=True)
        with open(stamp, "w") as f:
            f.write(GEN_VERSION + "\n")
        log("  done in %.1f s" % (time.time() - t))

    # --- timing ---------------------------------------------------------

    def check_rows(self):
        """The method's own checks on the table of figures."""
        for name, a, b, kind, _, set_ in ROWS + NEXT_ROWS:
            if set_ not in self.runs:
                sys.exit("figure %r: no set %r" % (name, set_))
            if self.destination(a) != self.destination(b):
                sys.exit("figure %r: the two sides write to different destinations" % name)
            if BATCH.get(a, 1) != BATCH.get(b, 1):
                sys.exit("figure %r: the two sides run different batches" % name)

    def measure(self):
        sets = {}
        for _, a, b, _, _, set_ in ROWS + NEXT_ROWS:
            keys = sets.setdefault(set_, [])
            for key in (a, b):
                if key not in keys:
                    keys.append(key)
        for set_, keys in sets.items():
            todo = []
            for key in keys:
                tool = self.argv(key)[0][0]
                wanted = next((n for p, n in PINS.items() if COMMANDS[key].startswith(p)), 1)
                if len(self.cpus) < wanted:
                    self.missing[key] = None  # too few CPUs
                    log("  %s: fewer than %d CPUs to run on, skipped" % (key, wanted))
                elif shutil.which(tool) is None:
                    self.missing[key] = os.path.basename(tool)
                    log("  %s: %s not installed, skipped" % (key, tool))
                else:
                    todo.append(key)
            self.measure_set(set_, todo)

    def measure_set(self, set_, keys):
        runs = self.runs[set_]
        log("set %r: %d commands, one warm-up round and %d timed rounds" % (set_, len(keys), runs))
        rng = random.Random(set_)
        samples = {key: [] for key in keys}
        self.samples[set_] = samples
        self.rounds[set_] = []
        for r in range(runs + 1):
            # A run can pay for what the run before it left behind (freed
            # memory the kernel still has to reclaim and zero, a cold cache),
            # so the order changes from round to round.
            order = [k for k in keys if (set_, k) not in self.failed]
            rng.shuffle(order)
            warm = r == 0
            log("  %s round %d %s" % (set_, r, "(warm-up)" if warm else ""))
            if not warm:
                self.rounds[set_].append(order)
            for key in order:
                try:
                    if warm:
                        self.rss_kib[(set_, key)] = self.warm_up(key)
                    else:
                        samples[key].append(self.run_once(key))
                except (OSError, RuntimeError) as e:
                    log("    %s failed: %s" % (key, e))
                    self.failed[(set_, key)] = str(e)

    def count_lines(self):
        for _, a, b, kind, _, _ in ROWS + NEXT_ROWS:
            if kind != "per_line":
                continue
            for key in (a, b):
                if key in self.lines or key in self.missing:
                    continue
                argv, _ = self.argv(key)
                r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                self.lines[key] = r.stdout.count(b"\n")

    def check_outputs(self):
        """The binary image must come out byte for byte, whatever the record order."""
        notes = []
        image = os.path.join(self.data, "image.bin")
        for key in ("b_asc", "b_desc", "b_rand"):
            argv, _ = self.argv(key)
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if subprocess.run(["cmp", "-s", os.path.join(self.out, "m.bin"), image]).returncode != 0:
                notes.append("WARNING: `%s` does not reproduce image.bin" % self.shown(key))
        # The image over the gap: the same bytes as objcopy's, where objcopy is there.
        for key in ("b_gap", "objcopy_gap"):
            if shutil.which(self.argv(key)[0][0]) is not None:
                subprocess.run(self.argv(key)[0], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ours, theirs = os.path.join(self.out, "gap.bin"), os.path.join(self.out, "gap-o.bin")
        if os.path.exists(theirs) and subprocess.run(["cmp", "-s", ours, theirs]).returncode != 0:
            notes.append("WARNING: `%s` differs from objcopy's image" % self.shown("b_gap"))
        return notes

    def disk_line(self):
        """The disk the -b image over the 2 GiB gap takes, as du counts it."""
        path = os.path.join(self.out, "gap.bin")
        if not os.path.exists(path):
            return None, None
        st = os.stat(path)
        used = st.st_blocks * 512
        limit = GAP_DATA + GAP_SLACK
        met = used <= limit
        return ("| -b over a 2 GiB gap: disk used (du) | | | | %d KiB of %.0f MiB "
                "| | ≤ %d KiB (data + 4 pages) | %s | |"
                % (used // 1024, st.st_size / 2**20, limit // 1024, "yes" if met else "NO")), met

    # --- figures --------------------------------------------------------

    def figure(self, row):
        """One figure from the runs of its set, or the reason it has none."""
        name, a, b, kind, target, set_ = row
        for key in (a, b):
            if key in self.missing:
                why = self.missing[key]
                return {"name": name, "refused": "%s not installed" % why if why else "too few CPUs to run on"}
            if (set_, key) in self.failed:
                return {"name": name, "refused": "%s failed: %s" % (key, self.failed[(set_, key)])}
        sa, sb = self.samples[set_][a], self.samples[set_][b]
        if len(sa) != len(sb) or not sa:
            return {"name": name, "refused": "unequal runs (%d and %d)" % (len(sa), len(sb))}
        la, lb = self.lines.get(a, 1), self.lines.get(b, 1)

        def ratio(ta, tb):
            if kind in ("faster", "noslower"):
                return tb / ta
            if kind == "per_line":
                return (ta / la) / (tb / lb)
            return ta / tb

        wa, wb = [s["wall"] for s in sa], [s["wall"] for s in sb]
        per_round = [ratio(x, y) for x, y in zip(wa, wb)]
        value = ratio(median(wa), median(wb))
        met = None
        if target is not None:
            met = value >= target if kind in ("faster", "noslower") else value <= target
        return {
            "name": name, "a": a, "b": b, "kind": kind, "target": target, "set": set_, "runs": len(sa),
            "median": [median(wa), median(wb)], "min": [min(wa), min(wb)], "max": [max(wa), max(wb)],
            "ratio": value, "round_ratios": [min(per_round), max(per_round)],
            "fastest_ratio": ratio(min(wa), min(wb)), "met": met,
            "lines": [la, lb] if kind == "per_line" else None,
            "rss_mib": [self.rss_mib(set_, a), self.rss_mib(set_, b)],
        }

    def rss_mib(self, set_, key):
        v = self.rss_kib.get((set_, key))
        return None if v is None else v / 1024

    def table(self, rows):
        head = ("| figure | morvel: median (min–max) | compared with: median (min–max) | runs "
                "| ratio of medians (per-round range) | fastest-run ratio | target | met? "
                "| peak RSS |\n|---|---:|---:|---:|---:|---:|---|---|---:|")
        lines, figures = [head], []
        for row in rows:
            fig = self.figure(row)
            figures.append(fig)
            if "refused" in fig:
                lines.append("| %s | — | — | — | — (%s) | — | %s | — | — |"
                             % (fig["name"], fig["refused"], fmt_target(row[3], row[4])))
                continue
            met = "" if fig["met"] is None else ("yes" if fig["met"] else "NO")
            lines.append("| %s | %s | %s | %d | %s (%s–%s) | %s | %s | %s | %s / %s |" % (
                fig["name"], fmt_side(fig, 0), fmt_side(fig, 1), fig["runs"], fmt_ratio(fig["ratio"]),
                fmt_ratio(fig["round_ratios"][0]), fmt_ratio(fig["round_ratios"][1]),
                fmt_ratio(fig["fastest_ratio"]), fmt_target(fig["kind"], fig["target"]), met,
                fmt_mib(fig["rss_mib"][0]), fmt_mib(fig["rss_mib"][1])))
        return "\n".join(lines), figures

    def memory_line(self):
        best = None
        for (set_, key), kib in self.rss_kib.items():
            if self.is_morvel(key) and kib is not None:
                if best is None or kib / 1024 > best[0]:
                    best = (kib / 1024, key)
        if best is None:
            return None, None
        limit = 1.5 * self.mb + 16
        met = best[0] <= limit
        return ("| peak memory, largest morvel run (%s) | | | | %.2fx image | | ≤ %.0f MiB (1.5x image + 16 MiB) | %s | %s |"
                % (best[1], best[0] / self.mb, limit, "yes" if met else "NO", fmt_mib(best[0]))), met

    # --- report ---------------------------------------------------------

    def report(self, started, load_before, notes):
        main_table, figures = self.table(ROWS)
        next_table, next_figures = self.table(NEXT_ROWS)
        mem, mem_met = self.memory_line()
        if mem:
            main_table += "\n" + mem
        disk, disk_met = self.disk_line()
        if disk:
            main_table += "\n" + disk
        met_all = (all(f.get("met") is not False and "refused" not in f for f in figures) and mem_met is not False
                   and disk_met is not False)
        elapsed = time.time() - started
        machine = describe_machine()
        when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(started))
        asc = os.path.join(self.data, "asc.srec")
        text = [
            "# morvel benchmark: latest results", "",
            "Measured %s on %s; load average %s before the run and %s after it. The run took %.1f min."
            % (when, machine, load_before, loadavg(), elapsed / 60), "",
            "Data: a %d MiB image at address 0 as S3 records of 32 data bytes (%d records, %.0f MB of text) "
            "in ascending, descending and pseudo-random order; symbol files add S4 records to it. "
            "Method: the figures are timed in two sets, one with the slow peers (%d runs of every command) "
            "and one with the rest (%d runs of every command); each round of a set runs every command of "
            "the set once, in a freshly shuffled order, after one untimed warm-up round, so both sides of a "
            "figure have the same number of runs, taken in the same rounds. Each side shows its median run "
            "and its fastest and slowest; the ratio is the ratio of the medians, with the range of the "
            "ratios of the single rounds beside it and the ratio of the fastest runs after it. Ratios > 1 "
            "mean morvel is faster in peer comparisons; in morvel-vs-morvel rows the ratio is the slowdown. "
            "Every run's time is in latest.json."
            % (self.mb, (self.mb << 20) // 32, os.path.getsize(asc) / 1e6, self.runs["slow"], self.runs["quick"]),
            "", main_table, "",
            "All targets met." if met_all else "Some targets are not met (see the met? column).", "",
            "Targets set for coming work, measured the same way:", "", next_table, "",
        ]
        for n in notes:
            text += [n, ""]
        text += ["Commands (standard error to /dev/null):", ""]
        for key in COMMANDS:
            text.append("- `%s`: `%s`" % (key, self.shown(key)))
        md = "\n".join(text) + "\n"
        raw = {
            "mb": self.mb, "when": when, "machine": machine, "seconds_taken": elapsed,
            "method": "per set: one untimed warm-up round, then `runs` rounds; every round runs every "
                      "command of the set once in the order listed under `rounds`; `wall` is seconds per "
                      "execution (a batched command's run is divided by its batch), `cpu` user+system "
                      "seconds per execution; `rss_kib` is the peak resident set of the warm-up run",
            "runs": self.runs, "batch": BATCH,
            "commands": {k: self.shown(k) for k in COMMANDS},
            "sets": {s: {"rounds": self.rounds[s], "samples": self.samples[s]} for s in self.samples},
            "lines": self.lines,
            "rss_kib": {"%s/%s" % k: v for k, v in self.rss_kib.items()},
            "figures": figures, "next_figures": next_figures,
        }
        return md, raw, figures + next_figures

    def publishable(self, figures):
        why = []
        if self.quick or self.mb != FULL_MB:
            why.append("only a run at the full size (%d MiB) is published" % FULL_MB)
        for s, n in RUNS.items():
            if self.runs[s] < n:
                why.append("set %r has %d runs of each command, fewer than the %d of a full run" % (s, self.runs[s], n))
        for f in figures:
            if "refused" in f:
                why.append("figure %r has no figures: %s" % (f["name"], f["refused"]))
        return why


def median(xs):
    xs = sorted(xs)
    n = len(xs)
    return xs[n // 2] if n % 2 else (xs[n // 2 - 1] + xs[n // 2]) / 2


def unit(t):
    """Milliseconds below a second, seconds above."""
    return (1000.0, "ms") if t < 1 else (1.0, "s")


def num(v):
    return "%.3g" % v if v < 100 else "%.0f" % v


def fmt_side(fig, i):
    scale, name = unit(fig["median"][i])
    return "%s %s (%s–%s)" % (num(fig["median"][i] * scale), name, num(fig["min"][i] * scale),
                              num(fig["max"][i] * scale))


def fmt_ratio(r):
    return "%.2fx" % r


def fmt_mib(v):
    if v is None:
        return "—"
    return "%.0f MiB" % v if v >= 1 else "%.1f MiB" % v


def fmt_target(kind, target):
    if target is None:
        return "(scaling)"
    if kind == "noslower":
        return "≥ 1.0 (no slower)"
    return ("≥ %.1fx" if kind == "faster" else "≤ %.1fx") % target


def loadavg():
    try:
        return " ".join(open("/proc/loadavg").read().split()[:3])
    except OSError:
        return "unknown"


def describe_machine():
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = ""
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                mem = "%.0f GiB RAM" % (int(line.split()[1]) / 1024 / 1024)
    except OSError:
        pass
    distro = ""
    try:
        for line in open("/etc/os-release"):
            if line.startswith("PRETTY_NAME="):
                distro = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    versions = []
    for cmd in (["mips-linux-gnu-objdump", "--version"], ["srec_cat", "-version"], ["xxd", "-v"]):
        if shutil.which(cmd[0]):
            r = subprocess.run(cmd, capture_output=True, text=True)
            first = (r.stdout or r.stderr).splitlines()
            if first:
                versions.append(first[0].strip())
    return "%s, %d cores, %s, %s, Linux %s (tools: %s)" % (
        cpu, os.cpu_count() or 0, mem, distro, platform.release(), "; ".join(versions))


def update_readme(path, report):
    """Replaces the text between the bench markers of a README."""
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    body = report.split("\n", 2)[2]  # without the title line
    text = open(path).read()
    if begin not in text or end not in text:
        return
    new = text[:text.index(begin) + len(begin)] + "\n" + body + text[text.index(end):]
    with open(path, "w") as fh:
        fh.write(new)


def main():
    p = argparse.ArgumentParser(description="morvel benchmark")
    p.add_argument("--morvel", required=True)
    p.add_argument("--gen", required=True)
    p.add_argument("--copy", required=True)
    p.add_argument("--convert", required=True)
    p.add_argument("--bench-dir", required=True)
    p.add_argument("--readme", action="append", default=[])
    p.add_argument("--quick", action="store_true", help="a smoke test: small image, three runs")
    p.add_argument("--publish", action="store_true",
                   help="write bench/results/ and the README tables (full size only)")
    args = p.parse_args()
    bench = Bench(args)
    bench.check_rows()
    if args.publish:
        # Refuse before spending ten minutes on a run that cannot be published.
        early = [w for w in bench.publishable([]) if "figure" not in w]
        if early:
            sys.exit("not publishing: " + "; ".join(early))
    started, load_before = time.time(), loadavg()
    bench.ensure_data()
    bench.count_lines()
    bench.measure()
    notes = bench.check_outputs()
    md, raw, figures = bench.report(started, load_before, notes)
    shutil.rmtree(bench.out, ignore_errors=True)

    local = os.path.join(bench.data_root, "results")
    os.makedirs(local, exist_ok=True)
    name = "latest-%d" % bench.mb + ("-quick" if bench.quick else "")
    for ext, content in (("md", md), ("json", json.dumps(raw, indent=1) + "\n")):
        with open(os.path.join(local, "%s.%s" % (name, ext)), "w") as fh:
            fh.write(content)
    print(md)
    log("results in %s/%s.md and .json (not versioned)" % (local, name))
    if not args.publish:
        return
    why = bench.publishable(figures)
    if why:
        log("not publishing:\n  " + "\n  ".join(why))
        sys.exit(1)
    results = os.path.join(args.bench_dir, "results")
    os.makedirs(results, exist_ok=True)
    shutil.copy(os.path.join(local, name + ".md"), os.path.join(results, "latest.md"))
    shutil.copy(os.path.join(local, name + ".json"), os.path.join(results, "latest.json"))
    for readme in args.readme:
        update_readme(readme, md)
    log("published to %s and the README tables" % results)


if __name__ == "__main__":
    main()
