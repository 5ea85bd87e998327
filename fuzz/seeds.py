#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the hand-made seed inputs of the fuzz targets to fuzz/corpus/.

Run once after changing it; the files are versioned. fuzz/run.sh adds the
S-record fixtures of the tests on top of these.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# MIPS32 code: branches of every kind, jumps, coprocessor 0 and 1, loads,
# stores, traps and a few words no row fits.
MIPS32 = bytes.fromhex(
    "27bdffe0afbf001c3c048000348412341080fffb0000000014a6fff954a6fff850a6fff7"
    "1900fff61d00fff50520fff40521fff30530fff20533fff1080000000c0000000320f809"
    "03e00008740000100000000c0000000d400860004088680042000018c7a0000446020800"
    "462831024501ffe34502ffe2460200324680102000850018000010120085001a00084100"
    "014940072928fffb2d2800648088ffff94880002a4880004a888000098880003c0880000"
    "e0880000bc9400000000000f0085003404880005000018100064100b7082102070850000"
    "4200000242000020ffffffff7c000000460000004d000000")
# MIPS16 code: save/restore, EXTEND forms, every branch, jal, jalx, jr, jalr.
MIPS16 = bytes.fromhex(
    "64c46a64f3e06a0863ff9402d40322f82af760f661f517f41800000065001c000040e820"
    "ea40eb00679072035214326ce3898441ac42ea12ea78ea7ae805f1236444f7ef9c5ff7ff"
    "0a1c650000000000")


def checksum(body: bytes) -> int:
    return (~sum(body)) & 0xFF


def srec(kind: int, address: int, data: bytes = b"") -> str:
    nab = {1: 2, 2: 3, 3: 4, 7: 4, 8: 3, 9: 2}[kind]
    body = bytes([nab + len(data) + 1]) + address.to_bytes(nab, "big") + data
    return "S%d%s%02X" % (kind, body.hex().upper(), checksum(body))


def s4(entries) -> str:
    text = "".join("%08X%s," % (v, n) for v, n in entries)
    count = sum(8 + len(n) for _, n in entries) + 2
    return "S4%02X%s00" % (count & 0xFF, text)


def records(base: int, code: bytes, per: int = 16, kind: int = 3):
    return [srec(kind, base + i, code[i:i + per]) for i in range(0, len(code), per)]


def write(target: str, name: str, content: bytes):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(content)


def lines(rows) -> bytes:
    return ("\n".join(rows) + "\n").encode()


FILES = {
    "program": lines(["S00600004844521B"] + [s4([(0x80000000, "start"), (0x80000100, "f16+1")])]
                     + records(0x80000000, MIPS32) + records(0x80000100, MIPS16)
                     + [srec(7, 0x80000000)]),
    "mips16_symbols": lines([s4([(0x00400001, "tiny")]), s4([(0x00400020, "big"), (0x00400041, "again")])]
                            + records(0x00400000, MIPS16 + MIPS32[:32] + MIPS16, 32)),
    "kinds": lines([srec(1, 0x1000, bytes.fromhex("12345678")), srec(2, 0x012345, b"\xaa\xbb"),
                    srec(3, 0x80000000, bytes.fromhex("12345678")), "S1030000FC",
                    "S9030000FC", "S8040000FFFC", "S7058000020078", "S5030001FB"]),
    "errors": lines(["S107100012345678D5", "S107100012345678D4 ", "s107100012345678d4",
                     "S1071000123456", "S10Z100012345678D4", "S40E80000010main00",
                     "S40E80000010main,ZZ", "garbage", ""]),
    "crlf": b"S107100012345678D4\r\nS9030000FC\r\n\r\n",
    "wrap": lines([srec(3, 0xFFFFFFF8, bytes(range(16))), srec(3, 0xFFFFFFFC, b"\x01\x02\x03\x04"),
                   srec(3, 0x00000004, b"\x05\x06\x07\x08")]),
    "overlap_gap": lines([srec(1, 0x0200, b"\x11" * 8), srec(1, 0x0100, b"\x22" * 4),
                          srec(1, 0x0108, b"\x33" * 4), srec(1, 0x0100, b"\x44" * 6),
                          srec(1, 0x0104, b"\x55" * 2)]),
    "count_ff": lines([srec(3, 0x2000, bytes(range(250))), srec(1, 0x3000, bytes(range(252)))]),
    "long_symbols": lines([s4([(0x100 * i + (i & 1), "sym%d_%s" % (i, "x" * 40))]) for i in range(6)]
                          + records(0x100, MIPS32[:96] + MIPS16)),
}

# Command-line headers of fuzz_convert: flags h[0], h[1], -B h[2], -T h[3..6], h[7].
HEADERS = {
    "listing": bytes(8),
    "dump": bytes([0x02, 0, 0, 0, 0, 0, 0, 0]),
    "binary_little": bytes([0x05, 0, 0, 0, 0, 0, 0, 1]),
    "ocm": bytes([0x08, 0, 0, 0, 0, 0, 0, 0]),
    "srecs_b16": bytes([0x10, 0x10, 16, 0, 0, 0, 0, 0]),
    "fast_d_c": bytes([0xE0, 0, 0, 0, 0, 0, 0, 0]),
    "c_decl": bytes([0, 0x02, 0, 0, 0, 0, 0, 0]),
    "asm_decl": bytes([0, 0x04, 0, 0, 0, 0, 0, 4]),
    "offset_files": bytes([0, 0x88, 0, 0x80, 0, 0, 0x10, 0x42]),
    "bad_size": bytes([0x10, 0x10, 0xFF, 0, 0, 0, 0, 0]),
    "full": bytes([0x02, 0x60, 0, 0, 0, 0, 0, 0]),
}

for name, content in FILES.items():
    write("fuzz_srec_line", name, content)
for hname, header in HEADERS.items():
    for name in ("program", "mips16_symbols", "wrap", "overlap_gap", "errors"):
        write("fuzz_convert", "%s-%s" % (hname, name), header + FILES[name])

# fuzz_image: base, flags, [offset], max_fill, then (offset16, length, bytes) records.
def image_seed(base, flags, recs, offset=None, max_fill=7):
    out = struct.pack(">I", base) + bytes([flags])
    if offset is not None:
        out += struct.pack(">I", offset)
    out += struct.pack("<H", max_fill)
    for off, data in recs:
        out += struct.pack("<H", off) + bytes([len(data)]) + data
    return out


write("fuzz_image", "gap", image_seed(0x100, 1, [(0x100, b"abcd"), (0, b"wxyz"), (8, b"1234")]))
write("fuzz_image", "wrap", image_seed(0xFFFFFFF0, 0x13, [(0, b"\x01" * 40), (4, b"\x02" * 4), (0x30, b"\x03")],
                                       offset=0x1000))
write("fuzz_image", "two_files", image_seed(0x8000, 0x39, [(1, b"odd"), (2, b"even"), (0x101, b""), (3, b"x" * 20)]))

# Formatters: config, hook seed, base address, symbols, then words.
def dis_seed(config, base, code, symbols=()):
    out = bytes([config]) + b"\x12\x34\x56\x78" + struct.pack(">I", base)
    if config & 16:
        out += bytes([len(symbols)])
        for off, name in symbols:
            out += struct.pack(">H", (off + 0x8000) & 0xFFFF) + b"\x00" + bytes([len(name)])
            out += bytes((c - 0x21) % 94 for c in name.encode())
    for i in range(0, len(code) - 3, 4):
        out += code[i:i + 4] + b"\x01"
    return out


write("fuzz_mips32", "code", dis_seed(0, 0x80000000, MIPS32))
write("fuzz_mips32", "code_symbols_hook", dis_seed(0x55, 0x8FFFFFF0, MIPS32, [(0, "start"), (0x40, "mid")]))
write("fuzz_mips32", "hw_names", dis_seed(0x66, 0x00400000, MIPS32))
write("fuzz_mips16", "code", dis_seed(0, 0x00400001, MIPS16))
write("fuzz_mips16", "code_symbols_hook", dis_seed(0x55, 0x00400001, MIPS16, [(0, "f16"), (0x11, "mid")]))
write("fuzz_mips16", "region_end", dis_seed(0x40, 0x0FFFFFF9, MIPS16))


# Listing with threads: run and symbol bytes (see fuzz_listing.cpp), then
# the image's bytes.
def listing_seed(flags, piece, base, runs, symbols, code):
    out = bytes([flags, piece]) + struct.pack(">I", base) + bytes([runs, len(symbols)])
    for off, how in symbols:
        out += struct.pack(">H", off + 64) + bytes([how])
    return out + code


write("fuzz_listing", "mips32_runs", listing_seed(0x04, 4, 0x80000000, 31, [(0, 8), (0x40, 10)], MIPS32 * 3))
write("fuzz_listing", "mips16_routines", listing_seed(0x09, 12, 0x00400000, 0xdf,
                                                      [(0, 9), (0x40, 2), (0x50, 0x47), (0x90, 5)],
                                                      MIPS16 + MIPS32[:64] + MIPS16 * 2))
write("fuzz_listing", "wrap", listing_seed(0x02, 0, 0xFFFFFF80, 0x4f, [(0, 3), (0x70, 0x44)], MIPS32 * 2))


# Fast format in pieces: run bytes (see fuzz_fast.cpp), then the calls.
def fast_seed(flags, piece, base, calls):
    return bytes([flags, piece]) + struct.pack(">I", base) + calls


def fast_run(kind, arg, zeros, data=b""):
    return bytes([(arg << 3) | kind, 1 if zeros else 0]) + data


DATA = bytes(range(1, 256))
write("fuzz_fast", "zero_runs", fast_seed(0x04, 40, 0x80000000,
                                         fast_run(4, 31, True) + fast_run(2, 5, False, DATA[:16]) + b"\x05"
                                         + fast_run(0, 0, False, b"\x41") + b"\x0d" + fast_run(4, 12, True)
                                         + b"\x07" + fast_run(3, 9, False, DATA * 2)))
write("fuzz_fast", "lines", fast_seed(0x0b, 97, 0xFFFFFF00,
                                     fast_run(3, 9, False, DATA * 2) + fast_run(1, 2, False, b"\x00\x00\x07")
                                     + b"\x0e" + fast_run(3, 9, True) + fast_run(0, 1, False, b"\x00\x00")
                                     + b"\x05" + fast_run(2, 30, False, DATA)))
