# SPDX-License-Identifier: MIT
"""S-record images, MIPS32 and MIPS16 disassembly and every output form of morvel.

    import morvel
    loaded = morvel.load("prog.srec")
    for r in loaded.image.address_ranges:
        print(hex(r.start), r.length)
    print(loaded.image.as_listing(loaded.symbols), end="")

The extension module morvel._morvel holds everything; this package shows it
under the name morvel.
"""
from . import _morvel
from ._morvel import *  # noqa: F401,F403

__version__ = _morvel.__version__
__all__ = [name for name in dir(_morvel) if not name.startswith("_")]

# Classes and functions say they belong to morvel, where users find them.
for _name in __all__:
    _obj = getattr(_morvel, _name)
    if getattr(_obj, "__module__", None) == "morvel._morvel":
        try:
            _obj.__module__ = __name__
        except (AttributeError, TypeError):
            pass
del _name, _obj


def _load_result_svg(self):
    """The memory map of the loaded image with its symbols and entry points, for notebooks."""
    return self.image.as_svg(self.symbols, entry_points=self.entry_points)


LoadResult._repr_svg_ = _load_result_svg
