# SPDX-License-Identifier: MIT
"""The interface itself: loading from every source, errors as values and
exceptions for misuse, the image by address, the symbol table, disassembly,
the register hook, writers to file objects, threads."""
import errno
import io
import threading

import pytest

import morvel
from conftest import CASES, run_tool


def record(kind, address, data, bad=False):
    """An S1 (kind 1) or S9 (kind 9) record; `bad` spoils its checksum."""
    body = bytes([len(data) + 3]) + address.to_bytes(2, "big") + data
    return f"S{kind}{body.hex().upper()}{(~sum(body) + bad) & 0xFF:02X}\n"


# 16 bytes at 0x100, 16 at 0x110 (adjacent), a record with a bad checksum,
# 4 bytes at 0x130, then 2 bytes at 0x104 over the first record; an S4
# record of two symbols (the second a MIPS16 routine), an entry point.
TEXT = (
    "S0030000FC\n"
    + record(1, 0x100, bytes(range(16)))
    + record(1, 0x110, bytes(range(16, 32)))
    + record(1, 0x120, bytes(16), bad=True)
    + record(1, 0x130, bytes([0xA1, 0xA2, 0xA3, 0xA4]))
    + record(1, 0x104, bytes([0xEE, 0xFF]))
    + "S41A00000100start,00000111mid,89\n"
    + record(9, 0x100, b"")
)


@pytest.fixture
def loaded():
    return morvel.loads(TEXT, "t.srec")


def test_sources_load_alike(tmp_path, loaded):
    path = tmp_path / "t.srec"
    path.write_text(TEXT)
    results = [
        morvel.load(path, name="t.srec"),
        morvel.load(str(path), name="t.srec"),
        morvel.loads(TEXT.encode(), "t.srec"),
        morvel.loads(bytearray(TEXT.encode()), "t.srec"),
        morvel.loads(memoryview(TEXT.encode()), "t.srec"),
        morvel.load(io.StringIO(TEXT), name="t.srec"),
        morvel.load(io.BytesIO(TEXT.encode()), name="t.srec"),
    ]
    with open(path, "rb") as f:
        results.append(morvel.load(f, name="t.srec"))
    for r in results:
        assert r.image.as_dump() == loaded.image.as_dump()
        assert [str(e) for e in r.errors] == [str(e) for e in loaded.errors]
        assert list(r.symbols) == list(loaded.symbols)
    with open(path) as f:
        assert morvel.load(f).errors[0].file == str(path)


def test_record_errors_and_entry_points_are_values(loaded):
    assert loaded.status == morvel.LoadStatus.ok and loaded.error is None
    (e,) = loaded.errors
    assert (e.kind, e.code, e.text, e.file, e.line) == (
        morvel.RecordKind.data, morvel.RecordResult.bad_checksum, "bad checksum", "t.srec", 4)
    assert e.code == -4 and str(e) == "t.srec:4: bad checksum"
    bad_s4 = morvel.loads("S4xx\n", "s.s4").errors[0]
    assert bad_s4.kind == morvel.RecordKind.symbols and bad_s4.code == morvel.SymbolResult.bad_count
    (entry,) = loaded.entry_points
    assert (entry.address, entry.file, entry.line) == (0x100, "t.srec", 8)


@pytest.mark.parametrize("path,code,kind", [
    ("no-such-file.srec", errno.ENOENT, FileNotFoundError),
    (".", errno.EISDIR, IsADirectoryError),
])
def test_a_file_that_cannot_be_opened_raises_oserror(path, code, kind, monkeypatch):
    monkeypatch.chdir(CASES)
    with pytest.raises(kind) as raised:
        morvel.load(path)
    assert raised.value.errno == code and raised.value.filename == path


def test_image_by_address(loaded):
    image = loaded.image
    assert [tuple(r) for r in image.address_ranges] == [(0x100, 0x20), (0x130, 4)]
    assert image.address_ranges[0] == morvel.AddressRange(0x100, 0x20)
    assert (image.lowest_address, image.highest_address) == (0x100, 0x133)
    assert image.byte_at(0x104) == 0xEE and image[0x105] == 0xFF and image.byte_at(0x120) is None
    assert 0x131 in image and 0x12F not in image
    with pytest.raises(KeyError):
        image[0x12F]
    assert image.read(0x11E, 4, fill=0x55) == b"\x1e\x1f\x55\x55"
    assert image.word_at(0x130) == 0xA1A2A3A4
    assert image.word_at(0x130, byteorder="little") == 0xA4A3A2A1
    assert image.word_at(0x132) is None
    view = image.view(0x110, 16)
    assert isinstance(view, memoryview) and view.readonly and bytes(view) == bytes(range(0x10, 0x20))
    # Bytes of two records, or one overwritten in part, are no one memory.
    assert image.view(0x10E, 4) is None and image.view(0x100, 8) is None
    assert image.record_count == 4 and image.byte_count == 38 and bool(image)
    assert not morvel.Image() and morvel.Image().lowest_address is None


def test_view_keeps_the_image_alive():
    view = morvel.loads(record(1, 0x130, bytes([0xA1, 0xA2, 0xA3, 0xA4]))).image.view(0x130, 4)
    assert bytes(view) == b"\xa1\xa2\xa3\xa4"


def test_runs_and_gaps(loaded):
    runs = [(r.address, r.length, r.is_gap) for r in loaded.image.record_runs(gaps=True)]
    # Each record's bytes as one run, in address order, an overlapping one
    # too; a gap wherever a record starts above the end of the run before.
    assert runs == [(0x100, 16, False), (0x104, 2, False), (0x106, 10, True), (0x110, 16, False),
                    (0x120, 16, True), (0x130, 4, False)]
    first = next(iter(loaded.image.record_runs(offset=0x1000)))
    assert first.address == 0x1100 and bytes(first.data) == bytes(range(16))
    # runs(): the records merged where they overlap or touch, the bytes as
    # a target holds them after loading in order.
    merged = loaded.image.runs(gaps=True)
    assert [(r.address, r.length, r.is_gap) for r in merged] == [(0x100, 32, False), (0x120, 16, True),
                                                                (0x130, 4, False)]
    assert bytes(merged[0].data) == loaded.image.read(0x100, 32)
    assert loaded.image.runs(offset=0x1000)[0].address == 0x1100


def test_symbol_table(loaded):
    table = loaded.symbols
    assert [tuple(s) for s in table] == [("start", 0x100), ("mid", 0x111)]
    # table[name] and find() give the same Symbol; only a missing name differs.
    assert len(table) == 2 and "mid" in table and table["start"] == table.find("start") == morvel.Symbol("start", 0x100)
    assert table["mid"].value == 0x111 and table["start"] != 0x100
    with pytest.raises(KeyError):
        table["nothing"]
    assert table.find("nothing") is None
    mid = table.find("mid")
    assert mid.mips16 and mid.address == 0x110
    assert table.at_or_below(0x110).name == "start" and table.at_or_below(0xFF) is None
    # label() is the name and offset; label_column() the listing's column.
    assert table.label(0x108) == "start+0x8" and table.label(0x100) == "start" and table.label(0xFF) is None
    assert table.label(0x118) == "mid+0x7" and table.label(0x2000) == "mid+0x1eef"
    assert table.label_column(0x100) == "       start       " and table.label_column(0xFF) is None
    assert table.label_column(0x108, width=0) == "start+0x8   " and table.label_column(0x108, 3) == "sta+0x8   "
    assert table.mode_at(0x110) == "mips16" and table.mode_at(0x100) == "mips32"
    assert table.mode_at(0x104) is None
    table.add("late", 0x200)
    table.update([("later", 0x300), morvel.Symbol("last", 0x400)])
    assert [s.name for s in table] == ["start", "mid", "late", "later", "last"]
    assert table.symbol_list().splitlines()[0] == "00000400 last"
    copy = table.copy()
    copy.add("only_in_copy", 0x500)
    assert len(copy) == len(table) + 1
    # Names are bytes: what is no UTF-8 comes back unchanged.
    odd = morvel.SymbolTable([(b"caf\xe9", 0x10)])
    assert next(iter(odd)).name == "caf\udce9" and odd.find("caf\udce9").value == 0x10


def test_separate_symbol_file_labels_another_image(tmp_path, example):
    # The S4 records of the example in a file of their own, its data in another.
    lines = example.read_text().splitlines(keepends=True)
    (tmp_path / "prog.s4").write_text("".join(l for l in lines if l.startswith("S4")))
    (tmp_path / "prog.srec").write_text("".join(l for l in lines if not l.startswith("S4")))
    symbols = morvel.load(tmp_path / "prog.s4").symbols
    code = morvel.load(tmp_path / "prog.srec")
    assert len(code.symbols) == 0 and len(symbols) > 0
    listing = code.image.as_listing(symbols)
    assert listing.encode() == run_tool([tmp_path / "prog.s4", tmp_path / "prog.srec"])
    assert listing == morvel.load(example).image.as_listing(morvel.load(example).symbols)


@pytest.mark.parametrize("call,exception", [
    (lambda i: i.as_srecords(data_bytes=0), ValueError),
    (lambda i: i.as_srecords(data_bytes=251), ValueError),
    (lambda i: i.as_binary(byteorder="middle"), ValueError),
    (lambda i: i.word_at(0, "native"), ValueError),
    (lambda i: i.read(0, 2**33), ValueError),
    (lambda i: i.view(0, 0), ValueError),
    (lambda i: i.runs(max_fill=0), ValueError),
    (lambda i: i.read("0", 4), TypeError),
    (lambda i: i.byte_at(2**32), TypeError),
    (lambda i: i.as_listing(symbols="main"), TypeError),
    (lambda i: i.as_dump(file=42), TypeError),
    (lambda i: i.as_binary(file=io.StringIO()), TypeError),
    (lambda i: morvel.load(42), TypeError),
    (lambda i: morvel.loads(42), TypeError),
    (lambda i: morvel.convert(["x.srec"], data_bytes=300), ValueError),
    (lambda i: morvel.convert([42]), TypeError),
    (lambda i: morvel.disassemble(0, 2, mode="mips32"), ValueError),
    (lambda i: morvel.disassemble(0, 0, mode="mips64"), ValueError),
    (lambda i: morvel.disassemble(0, 0, registers="greek"), ValueError),
    (lambda i: morvel.disassemble_buffer("text"), TypeError),
    (lambda i: morvel.disassemble_buffer(b"\0" * 4, 1, mode="mips16"), ValueError),
    (lambda i: morvel.branch_target_address(0, 0, target=5), TypeError),
    (lambda i: morvel.SymbolTable().add(5, 0), TypeError),
    (lambda i: morvel.SymbolTable().label_column(0, width=-1), ValueError),
])
def test_programmer_errors_raise(loaded, call, exception):
    with pytest.raises(exception):
        call(loaded.image)


def test_writers_to_file_objects(tmp_path, loaded):
    image = loaded.image
    for method, args in [("as_listing", (loaded.symbols,)), ("as_dump", ()), ("as_srecords", ()),
                         ("as_c", ("tbl",)), ("as_asm", ("tbl",)), ("as_fast", ())]:
        text = getattr(image, method)(*args)
        s, b = io.StringIO(), io.BytesIO()
        assert getattr(image, method)(*args, file=s) is None
        assert getattr(image, method)(*args, file=b) is None
        assert s.getvalue() == text and b.getvalue() == text.encode()
    with open(tmp_path / "image.bin", "wb") as f:
        image.as_binary(file=f)
    assert (tmp_path / "image.bin").read_bytes() == image.as_binary()
    (tmp_path / "t.srec").write_text(TEXT)
    assert image.as_binary() == run_tool(["-b", tmp_path / "t.srec"])


def test_a_failing_file_write_raises_its_exception(loaded):
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(errno.ENOSPC, "No space left on device")

    with pytest.raises(OSError) as raised:
        loaded.image.as_dump(file=Full())
    assert raised.value.errno == errno.ENOSPC


def test_convert_inputs_and_diagnostics(tmp_path, example):
    (tmp_path / "t.srec").write_text(TEXT)
    result = morvel.convert([tmp_path / "t.srec", TEXT.encode(), io.BytesIO(TEXT.encode())], dump=True)
    assert result.status == morvel.ConvertStatus.ok and result.inputs_done == 3
    assert result.error_count == 3 and len(result.entry_points) == 3
    assert result.messages == "err -4\nEntry point 00000100\n" * 3
    assert result.output == run_tool(["-n", tmp_path / "t.srec"]) * 3
    missing = morvel.convert([example, tmp_path / "missing.srec", example], dump=True)
    assert missing.status == morvel.ConvertStatus.cannot_open_input
    assert (missing.failed_input, missing.inputs_done) == (1, 1)
    assert missing.input_error.errno == errno.ENOENT
    assert missing.output == run_tool(["-n", example])


def test_disasm_one_instruction(example):
    symbols = morvel.load(example).symbols
    assert morvel.disassemble(0x27BDFFE8, 0x80001000) == \
        "80001000 27bdffe8 addiu   sp,sp,0xffe8                      # -24"
    assert morvel.disassemble(0x27BDFFE8, 0x80001000, registers="numbers").startswith("80001000 27bdffe8 addiu   $29,$29")
    assert morvel.disassemble(0, 0x80001000) == "80001000 00000000 nop"
    assert morvel.disassemble(0x55016109, 0x80001000, mode="mips16", symbols=symbols) == \
        "checksum_reg        5501     slti    a1,1"
    assert morvel.disassemble(0x55016109, 0x80001001) == morvel.disassemble(0x55016109, 0x80001000, mode="mips16")
    assert morvel.instruction_size(0x80001000, 0) == 4 and morvel.instruction_size(0x80001001, 0x55010000) == 2


def test_disasm_buffer_equals_listing(example):
    loaded = morvel.load(example)
    listing = loaded.image.as_listing(loaded.symbols).splitlines()
    image = loaded.image
    # MIPS16 routine at 0x80001000 (28 bytes), then MIPS32 code to 0x80001060.
    m16 = morvel.disassemble_buffer(image.read(0x80001000, 0x1C), 0x80001000, mode="mips16", symbols=loaded.symbols)
    m32 = morvel.disassemble_buffer(image.read(0x8000101C, 0x44), 0x8000101C, symbols=loaded.symbols)
    assert m16 + m32 == listing[:len(m16) + len(m32)]
    words = image.read(0x8000101C, 0x44)
    little = b"".join(words[i:i + 4][::-1] for i in range(0, len(words), 4))
    assert morvel.disassemble_buffer(little, 0x8000101C, byteorder="little") == morvel.disassemble_buffer(words, 0x8000101C)
    ocm = morvel.disassemble_buffer(words, 0x8000101C, symbols=loaded.symbols, ocm=True)
    assert ocm == loaded.image.as_listing(loaded.symbols, ocm=True).splitlines()[len(m16):len(m16) + len(ocm)]
    assert ocm[0] == "00852026"
    # Whole instructions only, as the C++ call: the bytes too few for the
    # last one give no line.
    for code, mode, lines in [(b"\x27\xbd\xff", "mips32", 0), (b"\x27\xbd\xff\xe8\x27", "mips32", 1),
                              (b"\x65", "mips16", 0), (b"\x65\x00\xf0", "mips16", 1),
                              (b"\xf0\x00", "mips16", 0),  # an extend without the instruction it extends
                              (b"\xf0\x00\x6a\x01", "mips16", 1), (b"", "mips32", 0)]:
        got = morvel.disassemble_buffer(code, 0x80001000, mode=mode)
        assert len(got) == lines, (code, mode)
        assert got == [morvel.disassemble(int.from_bytes(code[:4].ljust(4, b"\0"), "big"), 0x80001000, mode=mode)][:lines]
    assert morvel.disassemble_buffer(b"\x27\xbd\xff\xe8\x27") == [morvel.disassemble(0x27BDFFE8, 0)]


def test_isa_chooses_the_tables(example):
    """The classic tables by default; 'mips32r2' decodes Release 2 and
    MIPS16e, alike in every call that lists, classic rows unchanged."""
    loaded = morvel.load(example)
    classic = loaded.image.as_listing(loaded.symbols)
    r2 = loaded.image.as_listing(loaded.symbols, isa="mips32r2")
    assert ".half   e8a0" in classic and "jrc     ra" not in classic
    assert "jrc     ra" in r2 and ".half   e8a0" not in r2
    assert loaded.image.as_listing(loaded.symbols, isa="classic") == classic
    assert morvel.convert(example, isa="mips32r2").output.decode() == r2
    assert morvel.convert(example).output.decode() == classic
    assert morvel.disassemble(0x7C0410A0, 0x80001000) == "80001000 7c0410a0 .word   7c0410a0      # ...."
    assert morvel.disassemble(0x7C0410A0, 0x80001000, isa="mips32r2") == "80001000 7c0410a0 wsbh    v0,a0"
    assert morvel.disassemble_buffer(b"\x7c\x04\x10\xa0\x27\xbd\xff\xe8", 0x80001000, isa="mips32r2") == [
        "80001000 7c0410a0 wsbh    v0,a0", morvel.disassemble(0x27BDFFE8, 0x80001004)]
    for call in (lambda: morvel.disassemble(0, isa="mips64"), lambda: morvel.disassemble_buffer(b"", isa="r6"),
                 lambda: loaded.image.as_listing(isa=""), lambda: morvel.convert(example, isa="MIPS32R2")):
        with pytest.raises(ValueError):
            call()


def test_register_hook_is_a_callable():
    regs = {2: 0}
    calls = []

    def target(kind, where, size):
        calls.append((kind, where, size))
        return regs.get(where, 0) if kind == morvel.TargetKind.register else 0

    pc, bne = 0x80001008, 0x1440FFFD  # bne v0,zero,pc-8
    assert morvel.is_branch(pc, bne) and morvel.is_conditional_branch(pc, bne) and not morvel.is_call(pc, bne)
    assert morvel.branch_target_address(pc, bne) == 0x80001000
    assert morvel.next_address(pc, bne, target) == 0x80001010
    regs[2] = 7
    assert morvel.next_address(pc, bne, target=target) == 0x80001000
    assert (morvel.TargetKind.register, 2, 0) in calls
    regs[31] = 0x80002001  # jr ra to MIPS16 code
    assert morvel.next_address(pc + 4, 0x03E00008, target) == 0x80002001
    assert morvel.is_jump_register(pc, 0x03E00008) and morvel.is_branch_likely(0x5440FFFD)
    regs[31] = -1  # any int: its low 32 bits
    assert morvel.branch_target_address(pc, 0x03E00008, target) == 0xFFFFFFFF

    def broken(kind, where, size):
        raise KeyError(where)

    with pytest.raises(KeyError):
        morvel.next_address(pc, bne, broken)
    with pytest.raises(TypeError):
        morvel.next_address(pc, bne, lambda k, w, s: "seven")


def test_threads_list_one_shared_image(example):
    loaded = morvel.load(example)
    image, symbols = loaded.image, loaded.symbols
    code = image.read(0x8000101C, 0x44)
    single = image.as_listing(symbols)
    results, errors = [], []

    def work(threads):
        try:
            for _ in range(20):
                results.append(image.as_listing(symbols, threads=threads) == single)
                results.append(len(morvel.disassemble_buffer(code * 256, symbols=symbols)) == 17 * 256)
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    workers = [threading.Thread(target=work, args=(1 + i % 3,)) for i in range(8)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert not errors and len(results) == 8 * 40 and all(results)


def test_threads_add_symbols_while_others_list(example):
    # Adding waits for the listings that read the table; none sees it half made.
    loaded = morvel.load(example)
    image, symbols = loaded.image, loaded.symbols.copy()
    errors = []

    def lister():
        try:
            for _ in range(50):
                assert image.as_listing(symbols).startswith("checksum_reg")
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    workers = [threading.Thread(target=lister) for _ in range(4)]
    for w in workers:
        w.start()
    for n in range(200):
        symbols.add(f"extra{n}", 0x90000000 + 4 * n)
    for w in workers:
        w.join()
    assert not errors and len(symbols) == len(loaded.symbols) + 200
