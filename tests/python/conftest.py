# SPDX-License-Identifier: MIT
"""What the tests of the Python module share: where the sources and the tool
are, the tool run as a program, and the peers (a missing one skips a test,
or fails it where MORVEL_REQUIRE_PEERS is set)."""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("MORVEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CASES = SOURCE / "tests" / "cases"
TOOL = os.environ.get("MORVEL_BINARY", "morvel")
SYMS_TOOL = os.environ.get("MORVEL_SYMS_BINARY", "")


def need(tool, why):
    """The path of a peer tool; skips (or, with MORVEL_REQUIRE_PEERS, fails)
    when it is missing."""
    path = shutil.which(tool)
    if path is None:
        message = f"{tool} not found; {why}"
        if os.environ.get("MORVEL_REQUIRE_PEERS"):
            pytest.fail(message)
        pytest.skip(message)
    return path


# The environment of the programs the tests start: without the sanitizers'
# runtimes that an interpreter of the sanitizer build is started with (a
# program not built with them may hang under them).
PROGRAM_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def run(args, **kwargs):
    """A program run to its end, as subprocess.run, without LD_PRELOAD."""
    return subprocess.run([str(a) for a in args], env=PROGRAM_ENV, **kwargs)


def run_tool(args, cwd=None, stdin=None):
    """The tool's standard output (bytes) for these arguments; skips, as a
    missing peer does, when the tool is neither MORVEL_BINARY nor on the PATH."""
    tool = need(TOOL, "the tests compare with the tool: set MORVEL_BINARY (ctest does) or put morvel on the PATH")
    return run([tool, *args], cwd=cwd, input=stdin, capture_output=True, check=False).stdout


@pytest.fixture
def example():
    """The listing example of the golden cases: MIPS16 and MIPS32 code with
    symbols, data, an entry point."""
    return CASES / "listing_example.srec"
