# SPDX-License-Identifier: MIT
"""morvel.decode and morvel.instructions: the Instruction and Operand
objects, the tuple form, the modes by symbols, the errors, and decoding in
threads while others add symbols."""
import threading

import pytest

import morvel

PROLOGUE = bytes.fromhex("27bdffe8" "afbf0014" "0c000440" "00000000" "8fbf0014" "03e00008" "27bd0018")


def test_decode_gives_the_record_as_the_listing_shows_it():
    i = morvel.decode(bytes.fromhex("27bdffe8"), 0x80001000)
    assert (i.address, i.size, i.mode, i.isa, i.word, i.data) == (0x80001000, 4, "mips32", "classic", 0x27bdffe8,
                                                                   False)
    assert (i.mnemonic, i.op_str) == ("addiu", "sp,sp,0xffe8")
    assert repr(i) == "80001000 27bdffe8 addiu   sp,sp,0xffe8"
    assert morvel.disassemble(0x27bdffe8, 0x80001000).startswith(repr(i))
    rt, rs, imm = i.operands
    assert (rt.kind, rt.name, rt.reg) == ("gpr", "sp", 29)
    assert (imm.kind, imm.value, imm.shown) == ("imm", -24, 0xffe8)
    assert i.regs_read == ("sp",) and i.regs_write == ("sp",)
    assert i.regs_read_numbers == (("gpr", 29),)
    assert (i.flow, i.target, i.link, i.delay_slot) == ("none", None, None, False)


@pytest.mark.parametrize("word, mnemonic, flow, target, link, reads, writes", [
    ("0c000440", "jal", "call", 0x80001100, "ra", (), ("ra",)),
    ("03e00008", "jr", "return", None, None, ("ra",), ()),
    ("0040f809", "jalr", "call", None, "ra", ("v0",), ("ra",)),
    ("10850003", "beq", "branch", 0x80001010, None, ("a0", "a1"), ()),
    ("00850018", "mult", "none", None, None, ("a0", "a1"), ("hi", "lo")),
    ("0000000c", "syscall", "trap", None, None, (), ()),
    ("46241032", "c.eq.d", "none", None, None, ("$f2", "$f4"), ("$fcc0",)),
])
def test_control_flow_and_registers(word, mnemonic, flow, target, link, reads, writes):
    i = morvel.decode(bytes.fromhex(word), 0x80001000)
    assert (i.mnemonic, i.flow, i.target, i.link) == (mnemonic, flow, target, link)
    assert (i.regs_read, i.regs_write) == (reads, writes)
    w = int(word, 16)
    assert morvel.is_call(0x80001000, w) == (flow == "call")
    assert morvel.is_branch(0x80001000, w) == (flow in ("branch", "jump", "call", "return"))


@pytest.mark.parametrize("word, isa", [
    ("46241032", "classic"), ("46241032", "mips32r2"),   # c.eq.d
    ("46200839", "classic"), ("46200939", "mips32r2"),   # c.ngle.d: 8 characters, no space
    ("4620080a", "mips32r2"), ("46200808", "mips32r2"),  # ceil.l.d, round.l.d: a space
    ("00000000", "classic"), ("0000000c", "classic"),
])
def test_repr_is_the_listing_line_up_to_the_comment(word, isa):
    i = morvel.decode(bytes.fromhex(word), 0x80001000, isa=isa)
    line = morvel.disassemble(int(word, 16), 0x80001000, isa=isa)
    assert line.split("#")[0].rstrip() == repr(i)


def test_mips16_records():
    i = morvel.decode(bytes.fromhex("f0104a01"), 0x80002000, mode="mips16")
    assert (i.size, i.mode, i.halfwords) == (4, "mips16", (0xf010, 0x4a01))
    j = morvel.decode(bytes.fromhex("e820" "1234"), 0x80002002, mode="mips16")
    assert (j.size, j.halfwords, j.word, j.flow, j.delay_slot) == (2, (0xe820,), 0xe8200000, "return", True)
    assert repr(j) == "80002002 e820     jr      ra"
    s = morvel.decode(bytes.fromhex("64f4"), 0x80002000, mode="mips16", isa="mips32r2")
    frame, regs = s.operands
    assert (s.mnemonic, s.op_str, frame.value, regs.kind) == ("save", "32,ra,s0-s1", 32, "reglist")
    assert regs.registers == ("s0", "s1", "ra")
    assert s.regs_write == ("sp",)
    # A halfword that is no MIPS16 instruction, and the names of the listing
    # (register 1 is "AT" in MIPS16 moves).
    assert morvel.decode(bytes.fromhex("e81f"), 0, mode="mips16").data
    assert morvel.decode(bytes.fromhex("6721"), 0, mode="mips16").op_str == "s1,AT"


def test_pc_relative_operands_resolve_to_their_address():
    lw = morvel.decode(bytes.fromhex("b201"), 0x80002002, mode="mips16")
    base = lw.operands[1]
    assert (base.kind, base.pc_relative, base.address, base.base) == ("mem", True, 0x80002004, None)


def test_register_numbers_and_labels():
    i = morvel.decode(bytes.fromhex("27bdffe8"), 0, registers="numbers")
    assert i.op_str == "$29,$29,0xffe8" and i.operands[0].name == "$29" and i.regs_read == ("$29",)
    syms = morvel.SymbolTable([("helper", 0x80001100)])
    j = morvel.decode(bytes.fromhex("0c000441"), 0x80001000, symbols=syms)
    assert j.op_str == "helper+0x4" and j.target == 0x80001104


def test_instructions_iterate_as_decode_and_as_tuples():
    items = list(morvel.instructions(PROLOGUE, 0x80001000))
    assert [repr(i) for i in items] == [repr(morvel.decode(PROLOGUE[k:k + 4], 0x80001000 + k))
                                        for k in range(0, len(PROLOGUE), 4)]
    lite = list(morvel.instructions(PROLOGUE, 0x80001000, lite=True))
    assert lite == [(i.address, i.size, i.mnemonic, i.op_str) for i in items]
    assert lite[2] == (0x80001008, 4, "jal", "80001100")
    little = bytes(b for k in range(0, len(PROLOGUE), 4) for b in reversed(PROLOGUE[k:k + 4]))
    assert list(morvel.instructions(little, 0x80001000, byteorder="little", lite=True)) == lite
    # More than one batch, and an unfinished last word left out.
    many = PROLOGUE * 2000 + b"\x01\x02"
    assert sum(1 for _ in morvel.instructions(many)) == 7 * 2000
    assert list(morvel.instructions(b"")) == []


def test_instructions_follow_the_modes_of_the_symbols():
    # addiu (MIPS32), then a MIPS16 routine at 4 (jr ra; nop), then MIPS32 at 8 (jr ra).
    code = bytes.fromhex("27bdffe8" "e820" "6500" "03e00008")
    syms = morvel.SymbolTable([("m16", 5), ("m32", 8)])
    following = [(a, s, m) for a, s, m, _ in morvel.instructions(code, 0, symbols=syms, lite=True)]
    assert following == [(0, 4, "addiu"), (4, 2, "jr"), (6, 2, "nop"), (8, 4, "jr")]
    fixed = [i.mode for i in morvel.instructions(code, 0, symbols=syms, follow_symbols=False)]
    assert fixed == ["mips32"] * 3


@pytest.mark.parametrize("call, error", [
    (lambda: morvel.decode(PROLOGUE, 2), ValueError),
    (lambda: morvel.decode(PROLOGUE, 1, mode="mips16"), ValueError),
    (lambda: morvel.decode(PROLOGUE, mode="mips64"), ValueError),
    (lambda: morvel.decode(PROLOGUE, isa="r6"), ValueError),
    (lambda: morvel.decode(PROLOGUE, byteorder="middle"), ValueError),
    (lambda: morvel.decode("27bdffe8"), TypeError),
    (lambda: morvel.instructions(PROLOGUE, 2), ValueError),
    (lambda: morvel.instructions(PROLOGUE, registers="roman"), ValueError),
    (lambda: morvel.Instruction(), TypeError),
])
def test_errors(call, error):
    with pytest.raises(error):
        call()


def test_records_and_operands_are_immutable():
    i = morvel.decode(PROLOGUE, 0)
    assert morvel.decode(PROLOGUE[:3], 0) is None
    with pytest.raises(AttributeError):
        i.mnemonic = "nop"
    with pytest.raises(AttributeError):
        i.extra = 1
    with pytest.raises(AttributeError):
        i.operands[0].reg = 3


def test_threads_decode_while_others_add_symbols():
    syms = morvel.SymbolTable([("start", 0)])
    code = PROLOGUE * 3000
    expected = list(morvel.instructions(code, 0, lite=True, symbols=syms))
    assert expected[2] == (8, 4, "jal", "start+0x1100")
    results = []

    def decoder():
        results.append(list(morvel.instructions(code, 0, lite=True, symbols=syms, follow_symbols=False)))

    def adder():
        for n in range(200):
            syms.add(f"s{n}", 0x100000 + 4 * n)

    workers = [threading.Thread(target=decoder) for _ in range(4)] + [threading.Thread(target=adder)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    # The symbols added lie above every target: the text stays that of "start".
    assert results == [expected] * 4
