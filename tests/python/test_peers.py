# SPDX-License-Identifier: MIT
"""The module against the tool on the peer programs: the MIPS32 opcode rows
and the mixed MIPS16/MIPS32 program, built with GNU binutils and gcc for
MIPS; the ELF symbols against morvel-syms."""
import os

import pytest

import morvel
from conftest import SOURCE, SYMS_TOOL, need, run, run_tool

PEERS = SOURCE / "tests" / "peers"


def cross(*args):
    run(args, check=True, capture_output=True)


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    for tool in ("as", "gcc", "ld", "objcopy"):
        need(f"mips-linux-gnu-{tool}", "the peer programs are built with GNU binutils and gcc for MIPS")
    d = tmp_path_factory.mktemp("peers")
    for name, arch in (("rows_mips1", "mips1"), ("rows_mips32", "mips32")):
        cross("mips-linux-gnu-as", "-EB", f"-march={arch}", "-o", d / f"{name}.o", PEERS / "mips32" / f"{name}.s")
        cross("mips-linux-gnu-objcopy", "-O", "srec", "-j", ".text", "--change-addresses", "0x80001000",
              d / f"{name}.o", d / f"{name}.srec")
    for e in ("EB", "EL"):
        cross("mips-linux-gnu-as", f"-{e}", "-o", d / f"mixed-{e}.o", PEERS / "mips16" / "mixed.s")
        cross("mips-linux-gnu-gcc", f"-{e}", "-march=mips2", "-mips16", "-mno-abicalls", "-fno-pic", "-O2", "-c",
              "-o", d / f"funcs-{e}.o", PEERS / "mips16" / "funcs.c")
        cross("mips-linux-gnu-ld", f"-{e}", "-Ttext=0x80001000", "-e", "entry32", "-o", d / f"image-{e}.elf",
              d / f"mixed-{e}.o", d / f"funcs-{e}.o")
        cross("mips-linux-gnu-objcopy", "-O", "srec", "-j", ".text", d / f"image-{e}.elf", d / f"text-{e}.srec")
    return d


@pytest.mark.parametrize("name", ["rows_mips1", "rows_mips32"])
def test_mips32_rows(built, name):
    srec = built / f"{name}.srec"
    loaded = morvel.load(srec)
    tool = run_tool([srec])
    assert loaded.image.as_listing().encode() == tool
    (r,) = loaded.image.address_ranges
    lines = morvel.disassemble_buffer(loaded.image.read(r.start, r.length), r.start)
    assert "\n".join(lines).encode() + b"\n" == tool
    assert loaded.image.as_listing(ocm=True).encode() == run_tool(["-m", srec])


def test_mips16_program_with_elf_symbols(built):
    if not morvel.has_elf:
        pytest.skip("the module is built without libelf")
    elf = built / "image-EB.elf"
    symbols = morvel.elf_symbols(elf)
    assert symbols.fault is None and any(s.mips16 for s in symbols)
    assert list(morvel.elf_symbols(elf.read_bytes())) == list(symbols)
    code = morvel.load(built / "text-EB.srec").image
    listing = code.as_listing(symbols.table())
    little = morvel.load(built / "text-EL.srec").image.as_listing(symbols.table(), byteorder="little")
    assert little == listing
    assert "\n.half" not in listing and "jalx" in listing
    if SYMS_TOOL and os.path.exists(SYMS_TOOL):
        s4 = run([SYMS_TOOL, elf], check=True, capture_output=True).stdout
        assert [tuple(s) for s in morvel.loads(s4).symbols] == [tuple(s) for s in symbols]
        (built / "image.s4").write_bytes(s4)
        assert listing.encode() == run_tool([built / "image.s4", built / "text-EB.srec"])
        assert little.encode() == run_tool(["-l", built / "image.s4", built / "text-EL.srec"])
    # The MIPS16 routines through the bulk call, labelled alike.
    table = symbols.table()
    lines = listing.splitlines()
    for s in symbols:
        if not s.mips16:
            continue
        end = min((t.address for t in symbols if t.address > s.address), default=s.address)
        if end == s.address or code.view(s.address, end - s.address) is None:
            continue
        bulk = morvel.disassemble_buffer(code.read(s.address, end - s.address), s.address, mode="mips16", symbols=table)
        start = next(i for i, l in enumerate(lines) if l.startswith(bulk[0][:19]))
        assert bulk == lines[start:start + len(bulk)]


@pytest.mark.parametrize("name,order", [("tiny.srec", "big"), ("tiny-le.srec", "little")])
def test_mips16_tiny(name, order):
    loaded = morvel.load(PEERS / "mips16" / name)
    assert loaded.image.as_listing(loaded.symbols, byteorder=order) == \
        (PEERS / "mips16" / "tiny.expected").read_text()


@pytest.mark.parametrize("data,fault", [(b"", "empty"), (b"not an ELF file", "not_elf")])
def test_elf_faults_are_values(data, fault):
    if not morvel.has_elf:
        pytest.skip("the module is built without libelf")
    result = morvel.elf_symbols(data)
    assert result.fault == fault and result.message and list(result) == []


def test_elf_missing_file_raises(tmp_path):
    if not morvel.has_elf:
        pytest.skip("the module is built without libelf")
    with pytest.raises(FileNotFoundError):
        morvel.elf_symbols(tmp_path / "missing.o")
