# SPDX-License-Identifier: MIT
"""MIPS16 records against GNU objdump -d of programs built with -mips16
(classic MIPS16, and MIPS16e by the Release 2 tables): at every instruction
objdump shows, the same size, and the target of every branch, jump and
call, and the address every pc-relative load and la names, as objdump
resolves them. The registers read and written are checked on hand-checked
rows by the unit tests (tests/unit/test_instruction.cpp)."""
import re

import pytest

import morvel
from conftest import SOURCE, need, run

PEERS = SOURCE / "tests" / "peers"
# An instruction line; objdump's dump of data in .text (many groups, then
# the bytes as characters) is no instruction.
LINE = re.compile(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{4,8} ){1,2}) *\t([a-z][a-z0-9.]*)(?:\t(.*))?$")
TARGET = re.compile(r"\b([0-9a-f]+) <[^>]*>")
CONTROL = {"b", "beqz", "bnez", "bteqz", "btnez", "jal", "jalx", "j", "beq", "bne", "bal", "bgez", "bltz",
           "bgtz", "blez", "bgezal", "bltzal", "bc1f", "bc1t"}


@pytest.fixture(scope="module")
def programs(tmp_path_factory):
    for tool in ("as", "gcc", "ld", "objcopy", "objdump"):
        need(f"mips-linux-gnu-{tool}", "MIPS16 programs are built and dumped with GNU binutils and gcc for MIPS")
    d = tmp_path_factory.mktemp("mips16")
    made = []
    for e in ("EB", "EL"):
        # Classic MIPS16: the mixed program of the listing's peer tests.
        run(["mips-linux-gnu-as", f"-{e}", "-o", d / f"mixed-{e}.o", PEERS / "mips16" / "mixed.s"], check=True)
        run(["mips-linux-gnu-gcc", f"-{e}", "-march=mips2", "-mips16", "-mno-abicalls", "-fno-pic", "-O2", "-c",
             "-o", d / f"funcs-{e}.o", PEERS / "mips16" / "funcs.c"], check=True)
        run(["mips-linux-gnu-ld", f"-{e}", "-Ttext=0x80001000", "-e", "entry32", "-o", d / f"classic-{e}.elf",
             d / f"mixed-{e}.o", d / f"funcs-{e}.o"], check=True)
        made.append((d / f"classic-{e}.elf", e, "classic"))
        # MIPS16e: gcc's default Release 2 with -mips16.
        for o in ("O0", "O2"):
            run(["mips-linux-gnu-gcc", f"-{e}", f"-{o}", "-mips16", "-mno-abicalls", "-fno-pic", "-G0",
                 "-ffreestanding", "-nostdlib", "-static", "-no-pie", "-fno-math-errno", "-Wl,-e,entry",
                 "-Wl,--unresolved-symbols=ignore-all",
                 "-o", d / f"e-{e}-{o}.elf", PEERS / "mips32r2" / "prog.c"], check=True, capture_output=True)
            made.append((d / f"e-{e}-{o}.elf", e, "mips32r2"))
    out = []
    for elf, e, isa in made:
        text = elf.with_suffix(".bin")
        run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", elf, text], check=True)
        dump = run(["mips-linux-gnu-objdump", "-d", "-j", ".text", elf], check=True, capture_output=True,
                   text=True).stdout
        out.append((elf.name, text.read_bytes(), "big" if e == "EB" else "little", isa, dump))
    return out


def test_sizes_and_targets_as_objdump_resolves_them(programs):
    counts = {"instructions": 0, "mips16": 0, "targets": 0, "pc-relative": 0}
    wrong = []
    for name, code, order, isa, dump in programs:
        base = None  # the first instruction's address: where .text starts
        for line in dump.splitlines():
            m = LINE.match(line)
            if not m:
                continue
            address = int(m.group(1), 16)
            base = address if base is None else base
            groups = m.group(2).split()
            mips16 = len(groups[0]) == 4
            size = 2 * len(groups) if mips16 else 4
            off = address - base
            insn = morvel.decode(code[off:off + 4], address, mode="mips16" if mips16 else "mips32",
                                 byteorder=order, isa=isa)
            counts["instructions"] += 1
            counts["mips16"] += mips16
            where = f"{name} {line.strip()} / {insn!r}"
            if insn is None or insn.size != size:
                wrong.append(f"size: {where}")
                continue
            mnemonic, operands = m.group(3), m.group(4) or ""
            t = TARGET.search(operands)
            if t is None or insn.data:
                continue
            shown = int(t.group(1), 16)
            if mnemonic in CONTROL:
                counts["targets"] += 1
                if insn.target is None or insn.target & ~1 != shown:
                    wrong.append(f"target: {where} {insn.target}")
            elif mips16 and mnemonic in ("lw", "la", "addiu"):
                counts["pc-relative"] += 1
                if not any(o.pc_relative and o.address == shown for o in insn.operands):
                    wrong.append(f"pc-relative: {where} {[o.address for o in insn.operands]}")
    print("agreement with objdump:", counts)
    assert counts["mips16"] > 500 and counts["targets"] > 50 and counts["pc-relative"] > 0
    assert not wrong, "\n".join(wrong[:40])
