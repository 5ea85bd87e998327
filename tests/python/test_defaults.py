# SPDX-License-Identifier: MIT
"""The calls as a newcomer writes them: the binary image's gaps, an input
without records, and arguments of the wrong types."""
import warnings

import pytest

import morvel
from conftest import run_tool

def s3(address, data):
    body = bytes([len(data) + 5]) + address.to_bytes(4, "big") + data
    return f"S3{body.hex().upper()}{~sum(body) & 0xFF:02X}\n"


# 6 bytes at 0x1000, 3 at 0x1026, 2 at 0x2030 past a gap that ends inside a word.
TEXT = s3(0x1000, bytes(range(1, 7))) + s3(0x1026, b"\7\x08\x09") + s3(0x2031, b"\x0a\x0b")


def test_as_binary_fills_the_gaps_unless_told_not_to(tmp_path):
    text = TEXT
    image = morvel.loads(text).image
    filled = image.as_binary()
    assert len(filled) == 0x2034 - 0x1000 and filled[-4:] == b"\0\x0a\x0b\0"
    assert filled[:6] == bytes(range(1, 7)) and filled[6:0x26] == bytes(0x20) and filled[0x26:0x29] == b"\7\x08\x09"
    assert image.as_binary(fill_gaps=True) == filled
    joined = image.as_binary(fill_gaps=False)
    assert joined == bytes(range(1, 7)) + b"\7\x08\x09" + b"\x0a\x0b" + b"\0"  # the last word completed
    (tmp_path / "t.srec").write_text(text)
    assert filled == run_tool(["-b", tmp_path / "t.srec"])


@pytest.mark.parametrize("text,lines,diagnostic", [
    ("\x7fELF\x01\x02\x01\0\n\x08\0\n\n", 3, "no S-records (all 3 lines skipped)"),
    ("S0030000FC\nS5030000FC\n", 2, "no S-records (all 2 lines skipped)"),
    ("one line of text", 1, "no S-records (its one line skipped)"),
])
def test_an_input_without_records_warns_and_says_so(tmp_path, text, lines, diagnostic):
    path = tmp_path / "prog.elf"
    path.write_bytes(text.encode("latin-1"))
    for load in (lambda: morvel.load(path), lambda: morvel.loads(text, str(path))):
        with pytest.warns(morvel.NoRecordsWarning) as warned:
            loaded = load()
        assert str(warned[0].message) == f"{path}: {diagnostic}"
        assert warned[0].filename == __file__  # the caller's line
        assert loaded.status == morvel.LoadStatus.ok and loaded.image.empty
        assert (loaded.lines, loaded.skipped_lines, loaded.diagnostic) == (lines, lines, diagnostic)


def test_inputs_with_records_or_nothing_do_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        empty = morvel.loads("")
        assert empty.diagnostic == "no S-records (an empty input)" and empty.lines == 0
        for text in (TEXT, "S1FF\n", "S9030000FC\n", "S40A000001005f,00\n"):
            loaded = morvel.loads(text)
            assert loaded.diagnostic is None and loaded.skipped_lines == 0


@pytest.mark.parametrize("call,message", [
    (lambda: morvel.disassemble("x"), "disassemble() takes (word: int, address: int = 0, *, "),
    (lambda: morvel.disassemble_buffer(b"", address="0"), "disassemble_buffer() takes (code: object, "),
    (lambda: morvel.SymbolTable(5), "SymbolTable() takes (symbols: Optional[Iterable] = None), not (int)"),
    (lambda: morvel.loads("").image.as_binary(fill_gaps="no"), "Image.as_binary() takes (*, byteorder: str"),
    (lambda: morvel.loads("").image.read(0, "4"), "Image.read() takes (address: int, size: int"),
    (lambda: morvel.SymbolTable().label("main"), "SymbolTable.label() takes (address: int) -> Optional[str], not (str)"),
])
def test_wrong_argument_types_say_what_the_call_takes(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    text = str(raised.value)
    assert text.startswith(message) and "incompatible" not in text and "morvel._morvel" not in text
    assert ", not (" in text


def test_no_docstring_shows_a_cpp_type():
    seen = []
    for name in morvel.__all__:
        obj = getattr(morvel, name)
        seen.append((name, obj.__doc__ or ""))
        seen += [(f"{name}.{m}", getattr(v, "__doc__", "") or "") for m, v in vars(obj).items()] \
            if isinstance(obj, type) else []
    assert [name for name, doc in seen if "::" in doc] == []
