#!/usr/bin/env python3
"""Runs every benchmark figure side by side and writes the table.

Called by bench/run.sh, which builds the tool and the data generator first:

    bench.py MORVEL GEN DATA_DIR RESULTS_DIR README...

Environment: BENCH_MB (image size, default 64), BENCH_RUNS (timed runs of
each morvel command, default 15), BENCH_PEER_RUNS (timed runs of each peer
command, default 3).
"""
import json
import os
import platform
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

MORVEL, GEN, DATA, RESULTS = sys.argv[1:5]
READMES = sys.argv[5:]
MB = int(os.environ.get("BENCH_MB", "64"))
RUNS = int(os.environ.get("BENCH_RUNS", "15"))
PEER_RUNS = int(os.environ.get("BENCH_PEER_RUNS", "3"))
GEN_VERSION = "2"  # bump when gen.cpp changes what it writes

data = os.path.join(DATA, str(MB))
out = tempfile.mkdtemp(prefix="morvel-bench-", dir=DATA)
jsons = os.path.join(out, "json")
os.makedirs(jsons)


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def ensure_data():
    stamp = os.path.join(data, ".complete")
    if os.path.exists(stamp) and open(stamp).read().strip() == GEN_VERSION:
        return
    os.makedirs(data, exist_ok=True)
    log("generating %d MiB of benchmark data in %s" % (MB, data))
    t = time.time()
    subprocess.run([GEN, data, str(MB)], check=True)
    with open(stamp, "w") as f:
        f.write(GEN_VERSION + "\n")
    log("  done in %.1f s" % (time.time() - t))


def have(tool):
    return shutil.which(tool) is not None


def f(name):
    return shlex.quote(os.path.join(data, name))


def o(name):
    return shlex.quote(os.path.join(out, name))


M = shlex.quote(MORVEL)

# Every command, by key: (shell command, is it morvel?). Text outputs go to
# /dev/null on both sides of a figure, so that the time is the tool's and not
# the file system's; binary images go to files, since objcopy writes only to
# a file it can replace.
COMMANDS = {
    "b_asc": (f"{M} -b {f('asc.srec')} -o {o('m.bin')}", True),
    "b_desc": (f"{M} -b {f('desc.srec')} -o {o('m.bin')}", True),
    "b_rand": (f"{M} -b {f('rand.srec')} -o {o('m.bin')}", True),
    "objcopy": (f"mips-linux-gnu-objcopy -I srec -O binary {f('asc.srec')} {o('o.bin')}", False),
    "srec_cat_bin": (f"srec_cat {f('asc.srec')} -o {o('s.bin')} -binary", False),
    "n_asc": (f"{M} -n {f('asc.srec')} > /dev/null", True),
    "n_rand": (f"{M} -n {f('rand.srec')} > /dev/null", True),
    "od": (f"od -A n -t x4 {f('image.bin')} > /dev/null", False),
    "list": (f"{M} {f('asc.srec')} > /dev/null", True),
    "list_1000": (f"{M} {f('syms-1000.srec')} > /dev/null", True),
    "list_10000": (f"{M} {f('syms-10000.srec')} > /dev/null", True),
    "list_100000": (f"{M} {f('syms-100000.srec')} > /dev/null", True),
    "objdump": (f"mips-linux-gnu-objdump -D -b srec -m mips:isa32 -EB {f('asc.srec')} > /dev/null", False),
    "s": (f"{M} -s {f('asc.srec')} > /dev/null", True),
    "srec_cat_s": (f"srec_cat {f('asc.srec')} -o /dev/null -Output_Block_Size=32", False),
    "C": (f"{M} -C image {f('asc.srec')} > /dev/null", True),
    "A": (f"{M} -A image {f('asc.srec')} > /dev/null", True),
    "xxd": (f"xxd -i {f('image.bin')} > /dev/null", False),
    "srec_cat_c": (f"srec_cat {f('asc.srec')} -o /dev/null -C-Array image", False),
    # -f against -s as they are used, each writing its file: the fast format
    # is the more compact stream, which is what it is for.
    "f": (f"{M} -f {f('asc.srec')} -o {o('m.f')}", True),
    "s_file": (f"{M} -s {f('asc.srec')} > {o('m.srec')}", True),
}

PEER_TOOLS = {
    "objcopy": "mips-linux-gnu-objcopy", "srec_cat_bin": "srec_cat", "od": "od",
    "objdump": "mips-linux-gnu-objdump", "srec_cat_s": "srec_cat", "xxd": "xxd",
    "srec_cat_c": "srec_cat",
}


def runs_of(key):
    return max(RUNS if COMMANDS[key][1] else PEER_RUNS, 1)


def time_once(key):
    """One timed run of a command, in seconds."""
    cmd, _ = COMMANDS[key]
    full = cmd + " 2>/dev/null"
    if have("hyperfine"):
        path = os.path.join(jsons, key + ".json")
        args = ["hyperfine", "--style", "none", "--shell", "bash", "--runs", "1",
                "--export-json", path, full]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        return json.load(open(path))["results"][0]["times"][0]
    t = time.perf_counter()
    subprocess.run(["bash", "-c", full], check=True)
    return time.perf_counter() - t


def median(times):
    times = sorted(times)
    return times[len(times) // 2]


def peak_rss_mib(key):
    cmd, _ = COMMANDS[key]
    rss_file = os.path.join(out, key + ".rss")
    # time(1) measures the command itself; redirections are bash's.
    subprocess.run(["bash", "-c", f"/usr/bin/time -f %M -o {shlex.quote(rss_file)} {cmd} 2>/dev/null"],
                   check=True)
    text = open(rss_file).read().split()
    return int(text[-1]) / 1024.0


timings = {}
medians = {}
rss = {}


def measure_all(keys):
    """Times every command in rounds: each round runs every command once, in
    an order of its own, the peers only in their first rounds. A slow spell of
    a shared machine then falls on morvel and its peers alike instead of on
    one row's side. A first untimed round of the morvel commands warms the
    page cache."""
    todo = []
    for key in keys:
        tool = PEER_TOOLS.get(key)
        if tool and not have(tool):
            log("  %s: %s not installed, skipped" % (key, tool))
            timings[key] = None
            rss[key] = None
        else:
            todo.append(key)
    for key in todo:
        log("  %-12s %s" % (key, COMMANDS[key][0]))
        if COMMANDS[key][1]:
            subprocess.run(["bash", "-c", COMMANDS[key][0] + " 2>/dev/null"], check=False)
    samples = {key: [] for key in todo}
    failed = set()
    for r in range(max(runs_of(k) for k in todo) if todo else 0):
        log("  round %d" % (r + 1))
        # A run can pay for what the run before it left behind (freed memory
        # the kernel still has to reclaim and zero), so the order changes
        # from round to round.
        order = list(todo)
        random.Random(r).shuffle(order)
        for key in order:
            if key in failed or r >= runs_of(key):
                continue
            try:
                samples[key].append(time_once(key))
            except subprocess.CalledProcessError as e:
                log("    %s failed: %s" % (key, e))
                failed.add(key)
    for key in todo:
        ok = key not in failed and samples[key]
        # The fastest run is the figure: on a shared machine a run can only be
        # slowed down by others, never sped up. The median is kept beside it.
        timings[key] = min(samples[key]) if ok else None
        medians[key] = median(samples[key]) if ok else None
        try:
            rss[key] = peak_rss_mib(key) if os.path.exists("/usr/bin/time") and key not in failed else None
        except subprocess.CalledProcessError:
            rss[key] = None


def check_outputs():
    """The binary image must come out byte for byte, whatever the record order."""
    notes = []
    image = os.path.join(data, "image.bin")
    for key in ("b_asc", "b_desc", "b_rand"):
        subprocess.run(["bash", "-c", COMMANDS[key][0] + " 2>/dev/null"], check=False)
        same = subprocess.run(["cmp", "-s", os.path.join(out, "m.bin"), image]).returncode == 0
        if not same:
            notes.append("WARNING: `%s` does not reproduce image.bin" % COMMANDS[key][0])
    return notes


# Rows: (figure, morvel key, peer key, kind, target value). Kinds:
#   faster  ratio = peer / morvel, met when >= target
#   within  ratio = morvel / peer (both morvel), met when <= target
#   noslower ratio = peer / morvel (both morvel), met when >= target
ROWS = [
    ("-b vs objcopy -O binary", "b_asc", "objcopy", "faster", 3.0),
    ("-b vs srec_cat -binary", "b_asc", "srec_cat_bin", "faster", 1.0),
    ("-b descending vs ascending", "b_desc", "b_asc", "within", 1.5),
    ("-b random vs ascending", "b_rand", "b_asc", "within", 1.5),
    ("-n vs od -A n -t x4", "n_asc", "od", "faster", 10.0),
    ("-n random vs ascending", "n_rand", "n_asc", "within", None),
    ("listing vs objdump -D", "list", "objdump", "faster", 10.0),
    ("listing, 1,000 symbols vs none", "list_1000", "list", "within", None),
    ("listing, 10,000 symbols vs none", "list_10000", "list", "within", None),
    ("listing, 100,000 symbols vs none", "list_100000", "list", "within", 1.5),
    ("-s vs srec_cat -Output_Block_Size=32", "s", "srec_cat_s", "faster", 10.0),
    ("-C vs xxd -i", "C", "xxd", "faster", 10.0),
    ("-C vs srec_cat -C-Array", "C", "srec_cat_c", "faster", 10.0),
    ("-A vs xxd -i", "A", "xxd", "faster", 10.0),
    ("-A vs srec_cat -C-Array", "A", "srec_cat_c", "faster", 10.0),
    ("-f vs -s, each to a file (no slower)", "f", "s_file", "noslower", 1.0),
]


def fmt_time(t):
    if t is None:
        return "—"
    return "%.3f s" % t if t < 10 else "%.1f s" % t


def fmt_rss(v):
    return "—" if v is None else "%.0f MiB" % v


def main():
    ensure_data()
    log("timing (fastest of %d morvel / %d peer runs)" % (RUNS, PEER_RUNS))
    keys = []
    for _, a, b, _, _ in ROWS:
        for key in (a, b):
            if key not in keys:
                keys.append(key)
    measure_all(keys)
    notes = check_outputs()

    lines = []
    image_mib = MB
    mem_limit = 1.5 * image_mib + 16
    header = ("| figure | morvel | peer | ratio | target | met? | peak RSS morvel / peer |\n"
              "|---|---:|---:|---:|---|---|---:|")
    lines.append(header)
    all_met = True
    for name, a, b, kind, target in ROWS:
        ta, tb = timings.get(a), timings.get(b)
        ratio = None
        if ta and tb:
            ratio = tb / ta if kind in ("faster", "noslower") else ta / tb
        if target is None:
            tgt, met = "(scaling)", ""
        elif kind in ("faster", "noslower"):
            tgt = "≥ %.1fx" % target if kind == "faster" else "≥ 1.0 (no slower)"
            met = "—" if ratio is None else ("yes" if ratio >= target else "NO")
        else:
            tgt = "≤ %.1fx" % target
            met = "—" if ratio is None else ("yes" if ratio <= target else "NO")
        if met == "NO":
            all_met = False
        lines.append("| %s | %s | %s | %s | %s | %s | %s / %s |" % (
            name, fmt_time(ta), fmt_time(tb), "—" if ratio is None else "%.2fx" % ratio,
            tgt, met, fmt_rss(rss.get(a)), fmt_rss(rss.get(b))))
    morvel_rss = [(rss[k], k) for k, (_, is_m) in COMMANDS.items() if is_m and rss.get(k) is not None]
    if morvel_rss:
        peak, key = max(morvel_rss)
        met = "yes" if peak <= mem_limit else "NO"
        if met == "NO":
            all_met = False
        lines.append("| peak memory, largest morvel run (%s) | | | %.2fx image | ≤ %.0f MiB (1.5x image + 16 MiB) | %s | %s |"
                     % (key, peak / image_mib, mem_limit, met, fmt_rss(peak)))
        over = [k for r, k in morvel_rss if r > mem_limit]
        if over:
            notes.append("Runs over the memory target: " + ", ".join(over))

    machine = describe_machine()
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    text = ["# morvel benchmark: latest results", "",
            "Measured %s on %s." % (when, machine), "",
            "Data: a %d MiB image at address 0 as S3 records of 32 data bytes (%d records, %.0f MB of text) "
            "in ascending, descending and pseudo-random order; symbol files add S4 records spread evenly "
            "over the image. Times are the fastest of %d morvel runs and %d peer runs, taken in interleaved rounds (medians in latest.json); ratios > 1 mean morvel is "
            "faster in peer comparisons; in morvel-vs-morvel rows the ratio is the slowdown."
            % (MB, (MB << 20) // 32, os.path.getsize(os.path.join(data, "asc.srec")) / 1e6, RUNS, PEER_RUNS),
            "", "\n".join(lines), ""]
    text.append("All targets met." if all_met else "Some targets are not met (see the met? column).")
    for n in notes:
        text.append("")
        text.append(n)
    text.append("")
    text.append("Commands:")
    text.append("")
    for key, (cmd, _) in COMMANDS.items():
        shown = cmd.replace(out, "OUT").replace(data, "DATA").replace(M, "morvel")
        text.append("- `%s`: `%s`" % (key, shown))
    report = "\n".join(text) + "\n"
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "latest.md"), "w") as fh:
        fh.write(report)
    with open(os.path.join(RESULTS, "latest.json"), "w") as fh:
        json.dump({"mb": MB, "when": when, "machine": machine, "fastest_seconds": timings, "median_seconds": medians,
                   "peak_rss_mib": rss}, fh, indent=1)
    update_readme(report)
    print(report)
    shutil.rmtree(out, ignore_errors=True)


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
    for cmd in (["mips-linux-gnu-objdump", "--version"], ["srec_cat", "-version"], ["xxd", "-v"],
                ["hyperfine", "--version"]):
        if have(cmd[0]):
            r = subprocess.run(cmd, capture_output=True, text=True)
            first = (r.stdout or r.stderr).splitlines()
            if first:
                versions.append(first[0].strip())
    return "%s, %d cores, %s, %s, Linux %s (tools: %s)" % (
        cpu, os.cpu_count() or 0, mem, distro, platform.release(), "; ".join(versions))


def update_readme(report):
    """Replaces the text between the bench markers of each README."""
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    body = report.split("\n", 2)[2]  # without the title line
    for readme in READMES:
        if not os.path.exists(readme):
            continue
        text = open(readme).read()
        if begin not in text or end not in text:
            continue
        new = text[:text.index(begin) + len(begin)] + "\n" + body + text[text.index(end):]
        with open(readme, "w") as fh:
            fh.write(new)


if __name__ == "__main__":
    main()
