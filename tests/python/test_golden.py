# SPDX-License-Identifier: MIT
"""The module's outputs equal the tool's on the golden cases: convert() with
the options of each case, and each output form of the Image from load()."""
import io

import pytest

import morvel
from conftest import CASES

FLAGS = {"s": "srecords", "f": "fast", "D": "dmark", "b": "binary", "n": "dump", "m": "ocm"}


def parse(words):
    """The tool's command line as convert() keywords, inputs and -o; None
    for a line convert() does not take (a bad option, a value the command
    line reads in its own way)."""
    options, inputs, out = {}, [], None
    i = 0
    while i < len(words):
        w = words[i]
        i += 1
        if not w.startswith("-") or w == "-":
            inputs.append(w)
            continue
        j = 1
        while j < len(w):
            c = w[j]
            j += 1
            if c in FLAGS:
                options[FLAGS[c]] = True
            elif c == "c":
                options["checksums"] = False
            elif c == "l":
                options["byteorder"] = "little"
            elif c in "BT":
                value = w[j:]
                j = len(w)
                try:
                    number = int(value, 10 if c == "B" else 16)
                except ValueError:
                    return None
                if c == "B" and not 1 <= number <= 250 or c == "T" and not 0 <= number < 2**32:
                    return None
                options["data_bytes" if c == "B" else "offset"] = number
            elif c in "oAC":
                if i >= len(words):
                    return None
                value = words[i]
                i += 1
                if c == "o":
                    out = value
                else:
                    options["c_name" if c == "C" else "asm_name"] = value
                j = len(w)
            else:
                return None
    return options, inputs, out


def cases():
    for args in sorted(CASES.glob("*.args")):
        name = args.stem
        words = args.read_text().split()
        words = [f"{name}.srec" if w == "IN" else ("OUT" if w == "OUT" else w) for w in words]
        status = CASES / f"{name}.status"
        parsed = parse(words)
        reason = None
        if parsed is None:
            reason = "a command-line error or a value the command line reads its own way"
        elif not parsed[1]:
            reason = "standard input"
        elif status.exists() and not (CASES / f"{name}.err").read_text().startswith("can't open"):
            reason = "a command-line error"
        yield pytest.param(name, parsed, id=name,
                           marks=[pytest.mark.skip(reason=reason)] if reason else [])


def expected(name, suffix):
    path = CASES / f"{name}.{suffix}"
    return path.read_bytes() if path.exists() else b""


@pytest.mark.parametrize("name,parsed", list(cases()))
def test_convert_equals_tool(name, parsed, monkeypatch):
    options, inputs, out = parsed
    monkeypatch.chdir(CASES)
    if out is None:
        result = morvel.convert(inputs, **options)
        assert result.output == expected(name, "out")
    else:
        # -o: the output into a file, S-records beside it to standard output.
        outfile, srec = io.BytesIO(), io.BytesIO()
        result = morvel.convert(inputs, file=outfile,
                                srecords_file=srec if options.get("srecords") else None, **options)
        assert result.output is None
        assert outfile.getvalue() == expected(name, "outfile")
        assert srec.getvalue() == expected(name, "out")
    err = expected(name, "err").decode()
    assert result.messages == err
    if err.startswith("can't open"):
        assert result.status == morvel.ConvertStatus.cannot_open_input
        assert isinstance(result.input_error, OSError) and result.input_error.errno is not None
    else:
        assert result.status == morvel.ConvertStatus.ok


def form(image, symbols, options):
    """The output of the form the tool would choose, from the Image."""
    offset = options.get("offset", 0)
    order = options.get("byteorder", "big")
    if options.get("srecords"):
        return image.as_srecords(data_bytes=options.get("data_bytes", 32), offset=offset).encode()
    if options.get("fast"):
        return image.as_fast(symbols, dmark=options.get("dmark", False),
                             checksums=options.get("checksums", True), offset=offset).encode()
    if "c_name" in options:
        return image.as_c(options["c_name"], offset=offset).encode()
    if "asm_name" in options:
        return image.as_asm(options["asm_name"], offset=offset).encode()
    if options.get("binary"):
        return image.as_binary(byteorder=order, offset=offset)
    if options.get("dump"):
        return image.as_dump(symbols, byteorder=order, offset=offset).encode()
    return image.as_listing(symbols, byteorder=order, ocm=options.get("ocm", False), offset=offset).encode()


@pytest.mark.parametrize("name,parsed", list(cases()))
def test_image_forms_equal_tool(name, parsed, monkeypatch):
    options, inputs, out = parsed
    if len(inputs) != 1 or out is not None or expected(name, "err").startswith(b"can't open"):
        pytest.skip("the forms of one loaded file to standard output")
    forms = [k for k in ("srecords", "fast", "c_name", "asm_name", "binary", "dump") if k in options]
    if len(forms) > 1:
        pytest.skip("several forms at once: the tool's choice, tested through convert()")
    monkeypatch.chdir(CASES)
    loaded = morvel.load(inputs[0])
    # Entry points and errors print as messages; the forms write neither.
    assert form(loaded.image, loaded.symbols, options) == expected(name, "out")
