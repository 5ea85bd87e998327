# SPDX-License-Identifier: MIT
"""Every example of docs/python.md runs and prints what the page shows."""
import re
import subprocess
import sys

import pytest

from conftest import CASES, SOURCE

PAGE = SOURCE / "docs" / "python.md"
BLOCK = re.compile(r"<!-- (\w+)\.(py|out) -->\n```\w*\n(.*?)```\n", re.S)


def examples():
    found = {}
    for name, kind, text in BLOCK.findall(PAGE.read_text()):
        found.setdefault(name, {})[kind] = text
    return found


def test_the_page_has_the_tour():
    assert set(examples()) == {"ranges", "symbols", "buffer", "branch", "carray", "pictures"}
    assert all(set(e) == {"py", "out"} for e in examples().values())


@pytest.mark.parametrize("name", sorted(examples()))
def test_example(name, tmp_path):
    lines = (CASES / "listing_example.srec").read_text().splitlines(keepends=True)
    (tmp_path / "prog.srec").write_text("".join(lines))
    (tmp_path / "prog.s4").write_text("".join(l for l in lines if l.startswith("S4")))
    (tmp_path / "code.srec").write_text("".join(l for l in lines if not l.startswith("S4")))
    example = examples()[name]
    (tmp_path / f"{name}.py").write_text(example["py"])
    done = subprocess.run([sys.executable, f"{name}.py"], cwd=tmp_path, capture_output=True, text=True)
    assert done.stderr == "" and done.returncode == 0
    assert done.stdout == example["out"]
