# SPDX-License-Identifier: MIT
"""Every example of docs/python.md and the README's runs and prints what the
page shows; the page's installation commands install a module that Python
then imports from where the page says."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

from conftest import CASES, SOURCE

PAGE = SOURCE / "docs" / "python.md"
README = SOURCE / "README.md"
BLOCK = re.compile(r"<!-- (\w+)\.(py|out) -->\n```\w*\n(.*?)```\n", re.S)


def examples(page=PAGE):
    found = {}
    for name, kind, text in BLOCK.findall(page.read_text()):
        found.setdefault(name, {})[kind] = text
    return found


def test_the_page_has_the_tour():
    assert set(examples()) == {"ranges", "symbols", "buffer", "instructions", "branch", "carray", "editing", "pictures"}
    assert all(set(e) == {"py", "out"} for e in examples().values())


def run_example(example, tmp_path):
    lines = (CASES / "listing_example.srec").read_text().splitlines(keepends=True)
    (tmp_path / "prog.srec").write_text("".join(lines))
    (tmp_path / "prog.s4").write_text("".join(l for l in lines if l.startswith("S4")))
    (tmp_path / "code.srec").write_text("".join(l for l in lines if not l.startswith("S4")))
    (tmp_path / "example.py").write_text(example["py"])
    done = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True, text=True)
    assert done.stderr == "" and done.returncode == 0
    assert done.stdout == example["out"]


@pytest.mark.parametrize("name", sorted(examples()))
def test_example(name, tmp_path):
    run_example(examples()[name], tmp_path)


def test_the_readme_has_its_example():
    # Its C++ example (readme.cpp, readme.out) is shown from docs/examples.
    assert [name for name, e in examples(README).items() if "py" in e] == ["first"]


def test_readme_example(tmp_path):
    run_example(examples(README)["first"], tmp_path)


INSTALL = re.compile(r"<!-- run: the install test[^\n]*-->\n\n?( *)```sh\n(.*?)```", re.S)


def test_the_install_commands_put_the_module_where_the_page_says(tmp_path):
    """The page's commands from `cmake --install ... --prefix ~/opt` on, with
    HOME a scratch folder and `build` this build tree: the module imported
    is the one installed there (morvel.__file__), not one of the system's."""
    build = os.environ.get("MORVEL_BUILD_DIR")
    if not build:
        pytest.skip("MORVEL_BUILD_DIR is not set (tests/python/run.sh sets it)")
    indent, block = INSTALL.search(PAGE.read_text()).groups()
    commands = [line[len(indent):] for line in block.splitlines() if line.strip()]
    commands = commands[commands.index(next(c for c in commands if "--prefix ~/opt" in c)):]
    (tmp_path / "build").symlink_to(build)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["HOME"] = str(tmp_path)
    for command in commands:
        # The interpreter keeps the sanitizers' runtimes it runs with (a
        # sanitizer build's module needs them); cmake runs without.
        own = env if "python3" in command else {k: v for k, v in env.items() if k != "LD_PRELOAD"}
        done = subprocess.run(["bash", "-e", "-c", command], cwd=tmp_path, env=own, capture_output=True, text=True)
        assert done.returncode == 0, (command, done.stderr)
    printed = done.stdout.splitlines()[-1]
    assert pathlib.Path(printed).resolve().is_relative_to((tmp_path / "opt").resolve()), printed
