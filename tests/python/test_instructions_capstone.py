# SPDX-License-Identifier: MIT
"""morvel.decode against capstone's Python binding on MIPS32 programs built
by the cross compiler (classic MIPS32 and Release 2, big- and little-endian),
the Release 2 rows and the classic MIPS32 rows: for every word both decode, the same operand kinds
and values, the same registers and the same control-flow class. What still
differs is named in capstone_DIFFERENCES.md beside this file, one heading a
class; each class is a rule here, and every difference must fall in one."""
import collections
import pathlib
import re

import pytest

import morvel
from conftest import SOURCE, need, run

capstone = pytest.importorskip("capstone", reason="python3-capstone is not installed")

HERE = pathlib.Path(__file__).resolve().parent
DIFFERENCES = HERE / "capstone_DIFFERENCES.md"
R2 = SOURCE / "tests" / "peers" / "mips32r2"

GPR = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
       "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"]
FLAGS = ["-mno-abicalls", "-fno-pic", "-G0", "-ffreestanding", "-nostdlib", "-static", "-no-pie",
         "-fno-math-errno", "-Wl,-e,entry", "-Wl,--unresolved-symbols=ignore-all"]


@pytest.fixture(scope="module")
def programs(tmp_path_factory):
    """(name, code, byteorder, isa) of each program's .text."""
    for tool in ("as", "gcc", "objcopy"):
        need(f"mips-linux-gnu-{tool}", "the programs are built with GNU binutils and gcc for MIPS")
    d = tmp_path_factory.mktemp("capstone")
    out = []
    builds = [(e, o, m) for e in ("EB", "EL") for o in ("O0", "O2") for m in ("mips32", "mips32r2")]
    for e, o, march in builds:
        name = f"prog-{e}-{o}-{march}"
        run(["mips-linux-gnu-gcc", f"-{e}", f"-{o}", f"-march={march}", *FLAGS, "-o", d / f"{name}.elf",
             R2 / "prog.c"], check=True, capture_output=True)
        run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", d / f"{name}.elf", d / f"{name}.bin"],
            check=True)
        isa = "classic" if march == "mips32" else "mips32r2"
        out.append((name, (d / f"{name}.bin").read_bytes(), "big" if e == "EB" else "little", isa))
    run(["mips-linux-gnu-as", "-EB", "-march=mips32r2", "-o", d / "rows.o", R2 / "rows_r2.s"], check=True)
    run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", d / "rows.o", d / "rows.bin"], check=True)
    out.append(("rows_r2", (d / "rows.bin").read_bytes(), "big", "mips32r2"))
    # The classic rows of the listing's peer test, by the classic tables.
    run(["mips-linux-gnu-as", "-EB", "-march=mips32", "-o", d / "rows32.o", SOURCE / "tests" / "peers" / "mips32"
         / "rows_mips32.s"], check=True)
    run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", d / "rows32.o", d / "rows32.bin"], check=True)
    out.append(("rows_mips32", (d / "rows32.bin").read_bytes(), "big", "classic"))
    return out


def cs_reg(insn, r):
    n = insn.reg_name(r)
    if n in GPR:
        return ("gpr", GPR.index(n))
    if n == "s8":
        return ("gpr", 30)
    if re.fullmatch(r"f\d+", n):
        return ("fpr", int(n[1:]))
    if re.fullmatch(r"fcc\d", n):
        return ("fcc", int(n[3:]))
    if n.isdigit():
        return ("creg", int(n))
    return ("other", n)


def cs_operands(insn):
    out = []
    for o in insn.operands:
        if o.type == capstone.mips.MIPS_OP_REG:
            out.append(cs_reg(insn, o.reg))
        elif o.type == capstone.mips.MIPS_OP_IMM:
            out.append(("imm", o.imm & 0xffffffff))
        elif o.type == capstone.mips.MIPS_OP_MEM:
            out.append(("mem", cs_reg(insn, o.mem.base)[1], o.mem.disp))
    return out


def mv_operands(insn):
    out = []
    for o in insn.operands:
        if o.kind in ("gpr", "fpr", "fcc"):
            out.append((o.kind, o.reg))
        elif o.kind in ("cp0", "cop"):
            out.append(("creg", o.reg))
        elif o.kind in ("imm", "code"):
            out.append(("imm", o.value & 0xffffffff))
        elif o.kind == "target":
            out.append(("imm", o.value))
        elif o.kind == "mem":
            out.append(("mem", o.base_reg, o.value))
    return out


def cs_class(insn):
    groups = {insn.group_name(g) for g in insn.groups}
    writes = {insn.reg_name(r) for r in insn.regs_write}
    if "call" in groups or "ra" in writes:
        return "call"
    if "jump" in groups or "branch_relative" in groups:
        return "jump"
    if "int" in groups:
        return "trap"
    return "none"


def mv_class(insn):
    if insn.flow == "call" or (insn.flow == "branch" and insn.link is not None):
        return "call"
    if insn.flow in ("branch", "jump", "return"):
        return "jump"
    return {"trap": "trap", "exception_return": "eret"}.get(insn.flow, "none")


def implicit_agree(m, c):
    """capstone's implicit registers written, as morvel has them."""
    for r in c.regs_write:
        n = c.reg_name(r)
        if n == "ra" and "ra" not in m.regs_write:
            return False
        if n == "ac0" and not {"hi", "lo"} & set(m.regs_write):
            return False
    return True


def without_zero(ops):
    return [o for o in ops if o != ("gpr", 0)]


# The classes of differences: name -> test on (morvel, capstone, morvel's
# operands, capstone's operands). Their reasons are in capstone_DIFFERENCES.md.
def coprocessor_numbers(m, c, a, b):
    # capstone names "$n" of a coprocessor (and rdhwr's hardware register)
    # as the general register n, and adds mfc0/mtc0's select as an operand.
    a2 = [("gpr", o[1]) if o[0] == "creg" else o for o in a]
    sel = [("imm", op.sel) for op in m.operands if op.kind == "cp0"]
    return a2 == b or a2 + sel == b


def index_operands(m, c, a, b):
    # capstone gives COP1X index(base) as two registers.
    out = []
    for o, op in zip(a, m.operands):
        if op.kind == "mem" and op.index is not None:
            out += [("gpr", GPR.index(op.index) if op.index != "s8" else 30), ("gpr", op.base_reg)]
        else:
            out.append(o)
    return out == b


RULES = {
    "alias drops the zero register": lambda m, c, a, b: m.mnemonic != c.mnemonic and without_zero(a) == without_zero(b),
    "coprocessor register numbers": coprocessor_numbers,
    "COP1X index registers": index_operands,
    "trap code field": lambda m, c, a, b: m.mnemonic == c.mnemonic and a == b[: len(a)] and len(b) == len(a) + 1,
    "unsigned trap immediates": lambda m, c, a, b: m.mnemonic in ("tgeiu", "tltiu", "tgei", "tlti", "teqi", "tnei")
    and a[:-1] == b[:-1] and (a[-1][1] & 0xffff) == b[-1][1],
    "empty code fields": lambda m, c, a, b: m.mnemonic == c.mnemonic and b == [] and all(o == ("imm", 0) for o in a),
}
CLASS_RULES = {
    "traps capstone does not group": lambda m, c: m.flow == "trap" and cs_class(c) == "none",
    "eret and deret": lambda m, c: m.flow == "exception_return" and cs_class(c) == "none",
}


def listed_classes():
    return set(re.findall(r"^## (.+)$", DIFFERENCES.read_text(), re.M))


def test_every_class_of_difference_is_listed_with_its_reason():
    assert listed_classes() == set(RULES) | set(CLASS_RULES) | {"implicit $at of branches and jumps"}


def test_operands_registers_and_control_flow_agree(programs):
    md = {
        order: capstone.Cs(capstone.CS_ARCH_MIPS, capstone.CS_MODE_MIPS32
                           + (capstone.CS_MODE_BIG_ENDIAN if order == "big" else capstone.CS_MODE_LITTLE_ENDIAN))
        for order in ("big", "little")
    }
    for d in md.values():
        d.detail = True
    counts = collections.Counter()
    unexplained = []
    for name, code, order, isa in programs:
        for off in range(0, len(code) - 3, 4):
            address = 0x80001000 + off
            word = code[off:off + 4]
            m = morvel.decode(word, address, byteorder=order, isa=isa)
            c = next(iter(md[order].disasm(word, address)), None)
            if c is None or m.data:
                counts["not both"] += 1
                continue
            counts["compared"] += 1
            a, b = mv_operands(m), cs_operands(c)
            if a == b:
                counts["operands agree"] += 1
            else:
                rule = next((r for r, test in RULES.items() if test(m, c, a, b)), None)
                if rule is None and m.mnemonic != c.mnemonic:
                    # The classic tables give some encodings another meaning.
                    r2 = morvel.decode(word, address, byteorder=order, isa="mips32r2")
                    if isa == "classic" and mv_operands(r2) == b:
                        rule = "classic meaning"
                counts[rule or "unexplained"] += 1
                if rule is None:
                    unexplained.append(f"{name} {address:08x}: {m!r} {a} / {c.mnemonic} {c.op_str} {b}")
            if mv_class(m) == cs_class(c):
                counts["class agrees"] += 1
            else:
                rule = next((r for r, test in CLASS_RULES.items() if test(m, c)), None)
                counts[rule or "unexplained class"] += 1
                if rule is None:
                    unexplained.append(f"{name} {address:08x}: {m!r} {m.flow} / {c.mnemonic} {cs_class(c)}")
            if implicit_agree(m, c):
                counts["implicit registers agree"] += 1
            else:
                unexplained.append(f"{name} {address:08x}: {m!r} {m.regs_write} / {c.mnemonic} implicit")
            if any(c.reg_name(r) == "at" for r in c.regs_write) and "at" not in m.regs_write:
                counts["implicit $at of branches and jumps"] += 1
    print("agreement with capstone:", dict(counts))
    assert counts["compared"] > 1000
    assert not unexplained, "\n".join(unexplained[:40])
