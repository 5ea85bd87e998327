# SPDX-License-Identifier: MIT
"""The two pictures in a browser: the memory map (SVG) and the listing page
(HTML) rendered by headless Chromium, read back from its DOM and checked by
the XML and HTML5 parsers.

With MORVEL_DOCS_PICTURES set to a folder, the screenshots are also kept
there (scripts/pictures.sh makes docs/'s pictures so)."""
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import zlib

import pytest

import morvel
from conftest import PROGRAM_ENV, need


def record(kind, address, data=b""):
    body = bytes([4 + len(data) + 1]) + address.to_bytes(4, "big") + data
    return "S%d%s%02X" % (kind, body.hex().upper(), ~sum(body) & 0xFF)


def s4(entries):
    body = "".join("%08X%s," % (value, name) for value, name in entries)
    return "S4%02X%s00" % (2 + sum(8 + len(name) for _, name in entries), body)


def words(*ws):
    return b"".join(w.to_bytes(4, "big") for w in ws)


# Two ranges far apart: a MIPS32 main with a call, a loop and a jalx into a
# MIPS16 routine that loops and returns; a table at the reset vector. The
# entry point is main.
PROGRAM = "\n".join([
    s4([(0x80001000, "main"), (0x80001020, "sub"), (0x80001041, "checksum"), (0xBFC00000, "table")]),
    record(3, 0x80001000, words(0x27BDFFE8, 0x0C000408, 0, 0x1480FFFE, 0, 0x03E00008, 0, 0x74000410)),
    record(3, 0x80001020, words(0x03E00008, 0, 0x24840001, 0x1000FFFD, 0, 0, 0, 0)),
    record(3, 0x80001040, words(0x61016500, 0xE8206500, 0x17FB6500, 0x6500E820)),
    record(3, 0xBFC00000, words(1, 2, 3, 4, 5, 6, 7, 8)),
    record(7, 0x80001000),
]) + "\n"


@pytest.fixture
def program():
    return morvel.loads(PROGRAM.encode(), "program.srec")


def chromium(args, tmp):
    """Headless Chromium's standard output for these arguments."""
    browser = need("chromium", "the pictures are rendered in headless Chromium (Debian package chromium)")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={tmp / 'profile'}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    done = subprocess.run([browser, *flags, *args], env=PROGRAM_ENV, capture_output=True, timeout=120,
                          check=False)
    assert done.returncode == 0, done.stderr.decode(errors="replace")[-2000:]
    return done.stdout.decode()


def pixels(png):
    """The RGBA or RGB pixels of a PNG of 8 bits a channel, as rows of bytes."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, head = 8, b"", None
    while pos < len(png):
        n, kind = struct.unpack(">I4s", png[pos:pos + 8])
        body = png[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    width, height, depth, colour, _, _, interlace = head
    assert depth == 8 and colour in (2, 6) and interlace == 0
    bpp = 4 if colour == 6 else 3
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return rows, bpp


def colours(png):
    rows, bpp = pixels(png)
    return {row[i:i + 3] for row in rows for i in range(0, len(row), bpp)}


def keep(png, name):
    folder = os.environ.get("MORVEL_DOCS_PICTURES")
    if folder:
        shutil.copyfile(png, pathlib.Path(folder) / name)


def test_memory_map_renders_its_ranges_entry_and_mips16_routine(program):
    svg = program.image.as_svg(program.symbols, entry_points=program.entry_points, title="program.srec",
                               data=[(0xBFC00000, 32)])
    # Well-formed XML of SVG, standalone: no scripts, nothing fetched.
    root = ET.fromstring(svg.encode())
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    assert not re.search(r"<script|href=|@import|url\((?!#)", svg)
    assert program._repr_svg_() == program.image.as_svg(program.symbols, entry_points=program.entry_points)
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        (tmp / "map.svg").write_text(svg)
        dom = chromium(["--dump-dom", (tmp / "map.svg").as_uri()], tmp)
        # The browser's DOM of the picture: one box for each of the two ranges.
        assert len(re.findall(r'<rect class="segment"', dom)) == 2
        assert len(re.findall(r'class="entry"', dom)) == 1
        png = tmp / "map.png"
        height = int(float(root.get("height")))
        chromium([f"--screenshot={png}", f"--window-size=640,{height}", "--hide-scrollbars",
                  (tmp / "map.svg").as_uri()], tmp)
        seen = colours(png.read_bytes())
        # Not blank: the MIPS32 blue, the MIPS16 orange, the entry's
        # purple and the data's green are all on the screen.
        for rgb in (b"\x00\x72\xb2", b"\xe6\x9f\x00", b"\xcc\x79\xa7", b"\x00\x9e\x73"):
            assert rgb in seen, rgb.hex()
        keep(png, "memory-map.png")


def label_address(line, values):
    """The address a listing line is at: its label and offset, or its
    address column."""
    m = re.match(r" *(\S+?)(?:\+0x([0-9a-f]+))? {2,}", line)
    if m and m.group(1) in values:
        return (values[m.group(1)] + int(m.group(2) or "0", 16)) & ~1
    return int(line[:8], 16)


def test_listing_page_links_every_target_to_its_line(program):
    try:
        import html5lib
    except ImportError:
        message = "html5lib not found; the page is checked by it (Debian package python3-html5lib)"
        if os.environ.get("MORVEL_REQUIRE_PEERS"):
            pytest.fail(message)
        pytest.skip(message)
    page = program.image.as_html_listing(program.symbols, title="program.srec")
    html5lib.HTMLParser(strict=True).parse(page)
    assert "<script" not in page and "http" not in page.replace("http-equiv", "")
    values = {s.name: s.value for s in program.symbols}
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        (tmp / "listing.html").write_text(page)
        dom = chromium(["--dump-dom", (tmp / "listing.html").as_uri()], tmp)
        tree = html5lib.parse(dom, namespaceHTMLElements=False)
        ids = {e.get("id") for e in tree.iter() if e.get("id")}
        hrefs = [e.get("href") for e in tree.iter("a") if e.get("href")]
        # The call, the loops, the jalx and the MIPS16 branches; the side
        # list's four symbols.
        assert len(hrefs) == 6 + 4
        for h in hrefs:
            assert h.startswith("#") and h[1:] in ids, h
        # The text of the listing as the browser holds it is the listing's.
        pre = tree.find(".//pre")
        text = "".join(pre.itertext())
        assert text == program.image.as_listing(program.symbols)
        # Each link's target line is at the target's address.
        for a in pre.iter("a"):
            if a.get("href"):
                target = int(a.get("href")[2:], 16)
                anchor = re.search(r'<a id="%s"></a>([^\n]*)' % a.get("href")[1:], dom)
                line = re.sub(r"<[^>]*>", "", anchor.group(1)).replace("&amp;", "&")
                assert label_address(line, values) == target, line
        png = tmp / "listing.png"
        chromium([f"--screenshot={png}", "--window-size=900,480", "--hide-scrollbars",
                  (tmp / "listing.html").as_uri()], tmp)
        seen = colours(png.read_bytes())
        assert b"\xfd\xe6\xc4" in seen  # the MIPS16 shade
        keep(png, "listing-page.png")


def test_pictures_go_to_files_as_they_come_as_str(program, tmp_path):
    import io
    svg, page = program.image.as_svg(program.symbols), program.image.as_html_listing(program.symbols)
    text = io.StringIO()
    assert program.image.as_svg(program.symbols, file=text) is None
    assert text.getvalue() == svg
    with open(tmp_path / "page.html", "wb") as f:
        assert program.image.as_html_listing(program.symbols, file=f) is None
    assert (tmp_path / "page.html").read_bytes() == page.encode()
    # Without symbols every byte is unlabelled: no ticks, no links.
    bare = program.image._repr_svg_()
    assert 'class="segment"' in bare and "<title>main" not in bare
    assert 'href="#' not in morvel.Image().as_html_listing()
    with pytest.raises(TypeError, match="an entry point is an int or an EntryPoint"):
        program.image.as_svg(entry_points=["main"])
    with pytest.raises(TypeError, match="a data stretch"):
        program.image.as_svg(data=[1])
    assert program.image.as_svg(data=[morvel.AddressRange(0xBFC00000, 32)]) == program.image.as_svg(
        data=[(0xBFC00000, 32)])
