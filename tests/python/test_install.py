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


def test_the_stubs_declare_every_public_name():
    import ast

    stubs = ast.parse((pathlib.Path(morvel.__file__).parent / "_morvel.pyi").read_text())
    declared = {n.name for n in stubs.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    declared |= {t.id for n in stubs.body if isinstance(n, ast.AnnAssign) for t in [n.target]}
    assert set(morvel.__all__) - declared == set()


def test_every_public_call_has_a_docstring():
    for name in morvel.__all__:
        obj = getattr(morvel, name)
        if callable(obj):
            assert obj.__doc__, name
