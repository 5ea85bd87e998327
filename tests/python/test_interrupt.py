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

CALLS = [
    ("load", "morvel.load('/dev/zero')"),
    ("load", "morvel.load(b'/dev/zero')"),
    ("convert", "morvel.convert(['/dev/zero'])"),
    ("convert", "morvel.convert(['/dev/zero'], threads=4)"),
    ("convert", "morvel.convert(['/dev/zero'], dump=True, file=open(os.devnull, 'wb'))"),
    # One call each, of a few tenths of a second (8 MiB), or much longer (the
    # 4 GiB of zeros between two records in C text).
    ("image", "image.as_listing(file=open(os.devnull, 'w'))"),
    ("image", "image.as_listing()"),
    ("image", "image.as_dump()"),
    ("image", "gaps.as_c('x', file=open(os.devnull, 'w'))"),
    ("code", "morvel.disassemble_buffer(code, 0x80000000)"),
]


@pytest.mark.parametrize("prepare, call", CALLS)
def test_a_signal_stops_a_long_call(prepare, call):
    script = (
        "import os, signal, morvel\n"
        + PREPARE[prepare]
        + "signal.signal(signal.SIGALRM, signal.default_int_handler)\n"
        f"signal.setitimer(signal.ITIMER_REAL, {0.3 if prepare in ('load', 'convert') else 0.03})\n"
        "try:\n"
        f"    result = {call}\n"
        "    print('finished')\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted')\n"
    )
    try:
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=20,
                              env=os.environ)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} did not stop at the signal")
    assert done.stdout == "interrupted\n", done.stderr
