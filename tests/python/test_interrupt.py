# SPDX-License-Identifier: MIT
"""Long calls look at signals between blocks: Ctrl-C (SIGINT's
KeyboardInterrupt) stops a load of an endless input, a convert, a listing
or a bulk disassembly, and the call raises with no result. Each runs in a
child interpreter that a timer interrupts, so that a call that never looks
cannot hang the tests: the child is killed after a bound."""
import os
import subprocess
import sys

import pytest

PREPARE = {
    "load": "",
    "convert": "",
    "image": (
        "rec = lambda a: (lambda b: 'S3%s%02X\\n' % (b.hex().upper(), ~sum(b) & 255))"
        "(bytes([37]) + a.to_bytes(4, 'big') + bytes(range(32)))\n"
        "image = morvel.loads(''.join(rec(0x80000000 + 32 * i) for i in range(1 << 18))).image\n"
        "gaps = morvel.loads(rec(0) + rec(0xFFFFFFC0)).image\n"
    ),
    "code": "code = bytes(range(256)) * (1 << 15)\n",
}

ENDLESS = [
    ("load", "morvel.load('/dev/zero')"),
    ("load", "morvel.load(b'/dev/zero')"),
    ("load", "morvel.load('/dev/zero', format='binary')"),
    ("load", "morvel.load('/dev/zero', format='ihex')"),
    ("load", "morvel.Image().add_file('/dev/zero')"),
    ("convert", "morvel.convert(['/dev/zero'])"),
    ("convert", "morvel.convert(['/dev/zero'], threads=4)"),
    ("convert", "morvel.convert(['/dev/zero'], dump=True, file=open(os.devnull, 'wb'))"),
]

# Calls of a few tenths of a second (8 MiB of image or code), and of many
# seconds (the 4 GiB of zeros between two records as C text): each is timed
# whole, then interrupted after at most a few hundredths of a second, and
# must end in less than half that time (a call that looks at no signal runs to its
# end, and the exception comes after it).
FINITE = [
    ("image", "image.as_listing()"),
    ("image", "image.as_listing(threads=4)"),
    ("image", "image.as_dump()"),
    ("code", "morvel.disassemble_buffer(code, 0x80000000)"),
]


def run_child(script, call):
    try:
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=30,
                              env=os.environ)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} did not stop at the signal")
    return done


INTERRUPTED = (
    "signal.signal(signal.SIGALRM, signal.default_int_handler)\n"
    "signal.setitimer(signal.ITIMER_REAL, {after})\n"
    "start = time.monotonic()\n"
    "try:\n"
    "    result = {call}\n"
    "    print('finished')\n"
    "except KeyboardInterrupt:\n"
    "    print('interrupted', time.monotonic() - start)\n"
)


@pytest.mark.parametrize("prepare, call", ENDLESS)
def test_a_signal_stops_an_endless_call(prepare, call):
    script = "import os, signal, time, morvel\n" + PREPARE[prepare] + INTERRUPTED.format(after=0.3, call=call)
    done = run_child(script, call)
    assert done.stdout.startswith("interrupted "), done.stderr


@pytest.mark.parametrize("prepare, call", FINITE + [("image", "gaps.as_c('x', file=open(os.devnull, 'wb'))")])
def test_a_signal_stops_a_long_call_early(prepare, call):
    whole = "start = time.monotonic()\n" + f"{call}\n" + "whole = time.monotonic() - start\n"
    if "gaps" in call:
        whole = "whole = 60\n"  # many seconds; not timed
    # The signal comes after an eighth of the whole call (at most 0.03 s),
    # so that a build or machine on which the call is short still leaves it
    # most of its time to stop in. Three tries, so that a busy machine that
    # holds up one does not fail it.
    script = ("import os, signal, time, morvel\n" + PREPARE[prepare] + whole + "print('whole', whole)\n" +
              INTERRUPTED.format(after="min(0.03, whole / 8)", call=call) * 3)
    done = run_child(script, call)
    lines = done.stdout.split("\n")
    assert lines[0].startswith("whole ") and all(l.startswith("interrupted ") for l in lines[1:4]), \
        done.stdout + done.stderr
    whole_time = float(lines[0].split()[1])
    assert min(float(l.split()[1]) for l in lines[1:4]) < whole_time / 2, done.stdout
