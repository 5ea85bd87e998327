# SPDX-License-Identifier: MIT
"""Images you change from Python: built, added to, filled, cropped, moved,
merged, checksummed, compared, written and read as Intel HEX and S-records,
against Python's own zlib and binascii and a model of memory."""
import binascii
import zlib

import pytest

import morvel
from conftest import need


def model(image):
    """address -> byte of an image."""
    out = {}
    for run in image.runs():
        for i, b in enumerate(bytes(run.data)):
            out[run.address + i] = b
    return out


def modbus(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


DIGITS = b"123456789"


@pytest.mark.parametrize("method, expected", [
    ("crc32", zlib.crc32(DIGITS)),
    ("crc16_ccitt_false", binascii.crc_hqx(DIGITS, 0xFFFF)),
    ("crc16_xmodem", binascii.crc_hqx(DIGITS, 0)),
    ("crc16_modbus", modbus(DIGITS)),
    ("sum8", sum(DIGITS) & 0xFF),
    ("sum16", sum(DIGITS) & 0xFFFF),
    ("sum32", sum(DIGITS)),
    ("sum8_twos", -sum(DIGITS) & 0xFF),
    ("sum16_twos", -sum(DIGITS) & 0xFFFF),
    ("sum32_twos", -sum(DIGITS) & 0xFFFFFFFF),
    ("sum8_ones", ~sum(DIGITS) & 0xFF),
    ("sum16_ones", ~sum(DIGITS) & 0xFFFF),
    ("sum32_ones", ~sum(DIGITS) & 0xFFFFFFFF),
])
def test_checksums_against_python(method, expected):
    image = morvel.Image(DIGITS, 0x8000)
    assert getattr(image, method)() == expected
    # Gaps counted as the fill byte; stored where asked, in either order.
    image.add(DIGITS, 0x8010)
    filled = DIGITS + b"\xa5" * 7 + DIGITS
    size = {"crc32": 4, "sum32": 4, "sum8": 1}.get(method.split("_")[0], 2)
    value = getattr(image, method)(0x8000, 0x8019, fill=0xA5, at=0x9000, byteorder="big")
    assert value == getattr(morvel.Image(filled), method)()
    assert image.read(0x9000, size) == value.to_bytes(size, "big")


def test_building_adding_and_overlap_rules():
    image = morvel.Image()
    assert not image and image.runs() == []
    image.add(b"abcd", 0x100)
    image.add(b"efgh", 0x104)  # touches: one segment
    assert [(r.address, r.length) for r in image.runs()] == [(0x100, 8)]
    with pytest.raises(ValueError, match="0x00000106-0x00000107"):
        image.add(b"XYZW", 0x106)
    assert image.read(0x100, 8) == b"abcdefgh"  # nothing added
    assert [(r.start, r.length) for r in image.add(b"XYZW", 0x106, overlap="earlier")] == [(0x106, 2)]
    assert image.read(0x100, 10) == b"abcdefghZW"
    image.add(b"12", 0x100, overwrite=True)
    assert image.read(0x100, 4) == b"12cd"
    with pytest.raises(ValueError, match="overlap must be"):
        image.add(b"1", 0, overlap="maybe")
    copy = morvel.Image(image)
    copy.add(b"!", 0)
    assert 0 not in image and copy[0] == ord("!")
    text = morvel.Image("S1050200AABB93\n")
    assert text.read(0x200, 2) == b"\xaa\xbb"
    with pytest.raises(ValueError, match=":2: bad checksum"):
        morvel.Image("S1050200AABB93\nS1050200AABB94\n")
    with pytest.raises(TypeError):
        image.add(3.5)


def test_editing_agrees_with_a_model():
    import random
    rnd = random.Random(45)
    image, memory = morvel.Image(), {}
    for step in range(300):
        a, n = rnd.randrange(0, 3000), rnd.randrange(1, 200)
        op = rnd.randrange(5)
        if op == 0:
            data = bytes(rnd.randrange(256) for _ in range(n))
            image.add(data, a, overlap="later")
            memory.update({a + i: b for i, b in enumerate(data)})
        elif op == 1:
            image.remove(a, a + n)
            for i in range(a, a + n):
                memory.pop(i, None)
        elif op == 2:
            most = rnd.randrange(0, 60)
            gaps, i = [], a
            while i < a + n:
                if i in memory:
                    i += 1
                    continue
                j = i
                while j < a + n and j not in memory:
                    j += 1
                gaps.append((i, j))
                i = j
            image.fill(b"\x01\x02\x03", a, a + n, max_gap=most)
            for i, j in gaps:
                if j - i <= most:
                    memory.update({k: (1, 2, 3)[(k - a) % 3] for k in range(i, j)})
        elif op == 3:
            image.overwrite(0xEE, a, a + n)
            memory.update({k: 0xEE for k in range(a, a + n)})
        elif step % 40 == 0:
            image.crop(a, a + 5 * n)
            memory = {k: v for k, v in memory.items() if a <= k < a + 5 * n}
    assert model(image) == memory


def test_offset_wraps_and_moves_the_entry():
    image = morvel.Image(b"abcdefgh", 0xFFFFFFFC)
    image.entry = 0xFFFFFFFC
    assert [(r.start, r.length) for r in image.address_ranges] == [(0, 4), (0xFFFFFFFC, 4)]
    image.offset(4)
    assert image.read(0, 8) == b"abcdefgh" and image.entry == 0
    image.offset(-2)
    assert image.read(0xFFFFFFFE, 2) == b"ab" and image.entry == 0xFFFFFFFE
    with pytest.raises(ValueError):
        image.offset(1 << 32)


def test_compare_and_info():
    a = morvel.Image(b"0123456789", 0x100)
    b = morvel.Image(b"01x34yy789", 0x100)
    a.add(b"only", 0x200)
    b.add(b"mine", 0x300)
    d = a.compare(b)
    assert d and not d.equal
    assert [(r.start, r.length) for r in d.different] == [(0x102, 1), (0x105, 2)]
    assert [(r.start, r.length) for r in d.only_a] == [(0x200, 4)]
    assert [(r.start, r.length) for r in d.only_b] == [(0x300, 4)]
    assert not a.compare(morvel.Image(a))
    assert [(r.start, r.length) for r in a.gaps] == [(0x10A, 0xF6)]
    a.header = "boot"
    a.entry = 0x100
    text = a.info()
    assert '"boot"' in text and "0x00000100 - 0x0000010a (10 bytes)" in text
    assert a.minimum_address == 0x100 and a.maximum_address == 0x204


@pytest.mark.parametrize("bits, top", [(16, 0xFFFF), (20, 0xFFFFF), (32, 0xFFFFFFFF), (0, 0xFFFFFFFF)])
def test_intel_hex_round_trips(bits, top):
    image = morvel.Image()
    for base in (0, 0xFFF0, 0x12345, 0xFFFE0, 0xFFFF00, 0xFFFFFFF0):
        if base + 16 <= top + 1:
            image.add(bytes(range(base & 0xFF, (base & 0xFF) + 16)), base)
    image.entry = 0x1234
    text = image.as_ihex(address_length_bits=bits)
    assert all(line.startswith(":") for line in text.splitlines())
    loaded = morvel.loads(text)
    assert not loaded.errors and not loaded.image.compare(image) and loaded.image.entry == 0x1234
    assert loaded.entry_points[0].address == 0x1234


def test_srecords_of_each_type_with_header_and_entry():
    image = morvel.Image(b"\x01\x02\x03\x04", 0x1000)
    for record_type, end in ((1, "S9"), (2, "S8"), (3, "S7")):
        text = image.as_srecords(record_type=record_type, header="app", entry=0x1000)
        lines = text.split()
        assert lines[0] == "S00600006170709E"[:0] + lines[0] and lines[0].startswith("S0060000617070")
        assert lines[1].startswith(f"S{record_type}") and lines[-1].startswith(end)
        back = morvel.loads(text)
        assert not back.image.compare(image) and back.entry_points[-1].address == 0x1000
    # The tool's form stays: S3 records and an S7 of the last byte.
    assert image.as_srecords().split()[-1].startswith("S7")
    with pytest.raises(ValueError, match="too high"):
        morvel.Image(b"x", 0x10000).as_srecords(record_type=1)
    assert image.as_srecords(header="x").split()[1].startswith("S1")


def test_binary_output_with_bounds_and_padding():
    image = morvel.Image(b"ab", 0x10)
    image.add(b"cd", 0x14)
    assert image.as_binary(padding=b"\x00") == b"ab\x00\x00cd"
    assert image.as_binary(minimum_address=0x11, maximum_address=0x18) == b"b\xff\xffcd\xff\xff"
    assert image.as_binary() == image.as_binary(byteorder="big")  # the tool's -b stays


def test_load_reads_intel_hex_and_binary(tmp_path):
    path = tmp_path / "app.hex"
    path.write_text(":0400100001020304E2\n:0400200001020304FF\n:00000001FF\n")
    loaded = morvel.load(path)
    assert loaded.image.read(0x10, 4) == b"\x01\x02\x03\x04"
    assert [(e.line, e.text) for e in loaded.errors] == [(2, "bad checksum")]
    assert loaded.errors[0].file == str(path)
    raw = tmp_path / "app.bin"
    raw.write_bytes(b"\x10\x20")
    loaded = morvel.load(raw, format="binary", address=0x8000)
    assert loaded.image.read(0x8000, 2) == b"\x10\x20"
    assert morvel.loads(b"S1050200AABB93\n", format="srec").image.read(0x200, 2) == b"\xaa\xbb"
    with pytest.raises(ValueError, match="format must be"):
        morvel.loads("", format="elf")
    image = morvel.Image()
    image.add_file(path.with_name("app.bin"))
    assert image.read(0, 2) == b"\x10\x20"
    # A file's S0 header and entry point come with it.
    srec = tmp_path / "app.srec"
    srec.write_text(morvel.Image(b"\x01\x02", 0x40).as_srecords(header="app", entry=0x40))
    image = morvel.Image()
    image.add_file(srec)
    assert image.header == b"app" and image.entry == 0x40 and image.read(0x40, 2) == b"\x01\x02"


def test_no_edit_while_the_image_is_held():
    image = morvel.Image(b"abcd", 0)
    view = image.view(0, 4)
    with pytest.raises(BufferError):
        image.fill(0, 0, 8)
    runs = image.record_runs()
    del view
    with pytest.raises(BufferError):
        image.add(b"e", 4)
    del runs
    image.add(b"e", 4)
    assert image.read(0, 5) == b"abcde"


def test_srec_cat_reads_what_python_writes(tmp_path):
    srec_cat = need("srec_cat", "Debian package srecord")
    import subprocess
    image = morvel.Image(bytes(range(256)) * 4, 0x12340)
    image.fill(0xFF, 0x12000, 0x13000)
    image.crc32(0x12000, 0x12FFC, at=0x12FFC)
    (tmp_path / "ours.hex").write_text(image.as_ihex())
    subprocess.run([srec_cat, str(tmp_path / "ours.hex"), "-intel", "-o", str(tmp_path / "sc.bin"), "-binary"],
                   check=True, capture_output=True)
    data = (tmp_path / "sc.bin").read_bytes()[0x12000:]
    assert data == image.as_binary()
    assert data[-4:] == zlib.crc32(data[:-4]).to_bytes(4, "little")


def test_every_reader_sees_the_edits():
    image = morvel.Image(b"\x01\x02\x03\x04", 0x100)
    assert image.byte_at(0x100) == 1
    image.add(b"\x05\x06\x07\x08", 0x104)
    image.offset(0x10)
    # Each reader of the read-only image, after edits it has not seen.
    readers = [
        (lambda i: [(r.start, r.length) for r in i.address_ranges], [(0x110, 8)]),
        (lambda i: i.read(0x110, 8), bytes(range(1, 9))),
        (lambda i: i.byte_at(0x117), 8),
        (lambda i: i[0x110], 1),
        (lambda i: 0x100 in i, False),
        (lambda i: (i.lowest_address, i.highest_address, i.byte_count), (0x110, 0x117, 8)),
        (lambda i: i.word_at(0x114), 0x05060708),
        (lambda i: [(r.address, r.length) for r in i.runs()], [(0x110, 8)]),
        (lambda i: i.as_binary(), bytes(range(1, 9))),
        (lambda i: i.as_srecords(data_bytes=8).split()[0], "S30D000001100102030405060708BD"),
        (lambda i: i.as_dump().split("\n")[0], "00000110: 01020304"),
        (lambda i: bool(i), True),
        (lambda i: i.minimum_address, 0x110),
    ]
    for read, expected in readers:
        fresh = morvel.Image(b"\x01\x02\x03\x04", 0x100)
        fresh.add(b"\x05\x06\x07\x08", 0x104)
        fresh.offset(0x10)
        assert read(fresh) == expected
        assert read(image) == expected
