# SPDX-License-Identifier: MIT
"""The image figures of morvel-image, the library and the Python module,
side by side in one run (bench/image.sh builds what they need and runs it):

  each operation over the 64 MiB workload (2 Mi S3 records of 32 bytes) by
  morvel-image against srec_cat doing the same, whole runs, text to
  /dev/null: fill, crop, CRC-32, conversion to Intel HEX and back; target
  morvel-image at least 20x faster;
  each operation from Python (load, edit, write, timed in the interpreter)
  against the same through the C++ library (morvel_bench_image, timed in
  its process); target within 1.3x;
  the memory held by the edited image (the process's resident set after
  the edit, the C++ library) against the image's own bytes; target 1.5x.

Each round runs every command once, in an order shuffled afresh, after one
untimed warm-up round; each side shows its median with its fastest and
slowest run; the ratio is that of the medians.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

OPS = {
    # name: (morvel-image convert arguments, srec_cat arguments, Python edit)
    "fill": (["{srec}", "--fill=0xff,0x0-0x4ffffff"], ["{srec}", "-fill", "0xff", "0", "0x5000000"],
             "i.fill(0xff, 0, 0x5000000)"),
    "crop": (["{srec}", "--crop=0x1000000-0x2ffffff"], ["{srec}", "-crop", "0x1000000", "0x3000000"],
             "i.crop(0x1000000, 0x3000000)"),
    "crc32": (["{srec}", "--crc32=0x4000000,0x0-0x3ffffff"], ["{srec}", "-crc32-l-e", "0x4000000"],
              "i.crc32(0, 0x4000000, at=0x4000000)"),
    "to_ihex": (["{srec}", "--output-format=ihex"], ["{srec}", "-o", "/dev/null", "-intel"], ""),
    "from_ihex": (["{hex}"], ["{hex}", "-intel"], ""),
}

PY = """
import sys, time
import morvel
t = time.perf_counter()
op, src = sys.argv[1], sys.argv[2]
i = morvel.Image()
i.add_file(src)
{edit}
with open("/dev/null", "wb") as f:
    if op == "to_ihex":
        i.as_ihex(file=f)
    else:
        i.as_srecords(number_of_data_bytes=32, file=f)
import resource
print("%.3f 0 %d" % ((time.perf_counter() - t) * 1000, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
"""


def run(cmd, env=None):
    """Wall milliseconds of a whole run, and what it printed."""
    t = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    ms = (time.perf_counter() - t) * 1000
    status, out = p.returncode, p.stdout
    if status != 0:
        raise SystemExit(f"failed ({status}): {' '.join(cmd)}")
    return ms, out.decode()


def fmt(ms):
    return f"{ms / 1000:.2f} s" if ms >= 1000 else f"{ms:.0f} ms"


def side(times):
    return f"{fmt(statistics.median(times))} ({fmt(min(times))}–{fmt(max(times))})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="morvel-image")
    ap.add_argument("--ops", required=True, help="morvel_bench_image")
    ap.add_argument("--python", default="/usr/bin/python3")
    ap.add_argument("--pythonpath", required=True, help="the build tree's python/ folder")
    ap.add_argument("--mb", type=int, default=int(os.environ.get("BENCH_MB", 64)))
    ap.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 5)))
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="morvel-image-bench-")
    raw, srec, hexf = (os.path.join(tmp, n) for n in ("in.bin", "in.srec", "in.hex"))
    with open(raw, "wb") as f:
        f.write(random.Random(45).randbytes(args.mb << 20))
    subprocess.run([args.tool, "convert", "--input-format=binary", raw, "--record-type=3", "--no-header",
                    "-o", srec], check=True)
    subprocess.run(["srec_cat", srec, "-o", hexf, "-intel", "-obs=32"], check=True, stderr=subprocess.DEVNULL)
    os.remove(raw)
    env = dict(os.environ, PYTHONPATH=args.pythonpath)

    commands = {}
    for name, (ours, theirs, edit) in OPS.items():
        sub = lambda a: [x.format(srec=srec, hex=hexf) for x in a]
        commands[(name, "cli")] = [args.tool, "convert"] + sub(ours) + ["-o", "/dev/null"]
        theirs = sub(theirs)
        if "-o" not in theirs:
            theirs += ["-o", "/dev/null"]
        commands[(name, "srec_cat")] = ["srec_cat"] + theirs
        src = hexf if name == "from_ihex" else srec
        commands[(name, "cpp")] = [args.ops, name, src, "/dev/null"]
        commands[(name, "python")] = [args.python, "-c", PY.format(edit=edit), name, src]

    times = {k: [] for k in commands}
    inner = {k: [] for k in commands}
    memory = {}
    for rnd in range(args.runs + 1):
        order = list(commands)
        random.shuffle(order)
        for key in order:
            wall, out = run(commands[key], env if key[1] == "python" else None)
            if rnd == 0:
                if key[1] in ("cpp", "python"):
                    memory[key] = [int(x) for x in out.split()[1:]]
                continue
            times[key].append(wall)
            if key[1] in ("cpp", "python"):
                inner[key].append(float(out.split()[0]))

    print(f"64 MiB workload: {args.mb} MiB at 0 as S3 records of 32 bytes ({os.path.getsize(srec) // 1000000} MB of"
          f" text; Intel HEX {os.path.getsize(hexf) // 1000000} MB); {args.runs} runs of each, one warm-up round.\n")
    print("| figure | morvel: median (min–max) | compared with: median (min–max) | ratio | target | met? |")
    print("|---|---:|---:|---:|---|---|")
    ok = True
    for name in OPS:
        a, b = times[(name, "cli")], times[(name, "srec_cat")]
        ratio = statistics.median(b) / statistics.median(a)
        met = ratio >= 20
        ok &= met
        print(f"| {name}: morvel-image vs srec_cat | {side(a)} | {side(b)} | {ratio:.1f}x | ≥ 20x | {'yes' if met else 'NO'} |")
    for name in OPS:
        a, b = inner[(name, "python")], inner[(name, "cpp")]
        ratio = statistics.median(a) / statistics.median(b)
        met = ratio <= 1.3
        ok &= met
        print(f"| {name}: Python vs C++ library (in process) | {side(a)} | {side(b)} | {ratio:.2f}x | ≤ 1.3x |"
              f" {'yes' if met else 'NO'} |")
    image = {"fill": 0x5000000, "crop": 0x2000000, "crc32": 0x4000004, "to_ihex": 0x4000000, "from_ihex": 0x4000000}
    for name in ("fill", "crc32", "from_ihex"):
        held, peak = memory[(name, "cpp")]
        ratio = held * 1024 / image[name]
        met = ratio <= 1.5
        ok &= met
        print(f"| memory after {name}, C++ library: resident set / image bytes | {held // 1024} MiB (peak"
              f" {peak // 1024} MiB) | {image[name] >> 20} MiB | {ratio:.2f}x | ≤ 1.5x | {'yes' if met else 'NO'} |")
    for name in ("fill", "crc32"):
        py_peak = memory[(name, "python")][1]
        print(f"| peak memory of {name} from Python (load, edit, write) | {py_peak // 1024} MiB |"
              f" {image[name] >> 20} MiB | {py_peak * 1024 / image[name]:.2f}x | (reported) | |")
    print("\nAll targets met." if ok else "\nSome targets are not met.")


if __name__ == "__main__":
    main()
