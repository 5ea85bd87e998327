# SPDX-License-Identifier: MIT
"""The module under test is the one asked for (the build tree's or the
installed one), with its stubs and py.typed beside it."""
import os
import pathlib

import morvel


def test_the_module_is_the_one_under_test():
    package = pathlib.Path(morvel.__file__).resolve().parent
    expected = os.environ.get("MORVEL_EXPECT_MODULE_DIR")
    if expected:
        assert package == (pathlib.Path(expected) / "morvel").resolve()
    assert (package / "py.typed").exists() and (package / "_morvel.pyi").exists()
    assert morvel.__version__ == morvel.library_version
    assert morvel.Image.__module__ == "morvel"
