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


def _reading(name, read, own_keywords=()):
    """`read` (a method of Image that reads its read-only image) after the
    image's edits, if any, made it afresh; not where the call names keywords
    of the overload that reads the edited bytes themselves."""
    def call(self, *args, **kwargs):
        if self._dirty and not (kwargs and own_keywords & kwargs.keys()):
            self._sync()
        return read(self, *args, **kwargs)
    call.__name__ = call.__qualname__ = name
    call.__doc__ = read.__doc__
    return call


def _reading_property(prop):
    def get(self):
        if self._dirty:
            self._sync()
        return prop.fget(self)
    return property(get, prop.fset, prop.fdel, prop.__doc__)


# The methods of Image that read the edited bytes themselves, or change them.
_EDITS = {"add", "add_binary", "add_srec", "add_ihex", "add_file", "merge", "fill", "overwrite", "crop",
          "remove", "exclude", "offset", "compare", "info", "as_ihex", "gaps", "entry", "header",
          "execution_start_address", "crc32", "crc16_ccitt_false", "crc16_xmodem", "crc16_modbus", "sum8", "sum16",
          "sum32", "sum8_twos", "sum16_twos", "sum32_twos", "sum8_ones", "sum16_ones", "sum32_ones", "_sync"}
_OWN_KEYWORDS = {"as_srecords": {"record_type", "header", "entry", "number_of_data_bytes", "count"},
                 "as_binary": {"minimum_address", "maximum_address", "padding"}}
_morvel.Image._dirty = False  # an instance's own value says that its edits are not yet read
for _name, _attr in list(vars(_morvel.Image).items()):
    if _name in _EDITS or (_name.startswith("__") and _name not in ("__getitem__", "__contains__", "__bool__",
                                                                    "__repr__")):
        continue
    if isinstance(_attr, property):
        setattr(_morvel.Image, _name, _reading_property(_attr))
    elif callable(_attr):
        setattr(_morvel.Image, _name, _reading(_name, _attr, _OWN_KEYWORDS.get(_name, set())))
del _name, _attr

# Classes and functions say they belong to morvel, where users find them.
for _name in __all__:
    _obj = getattr(_morvel, _name)
    if getattr(_obj, "__module__", None) == "morvel._morvel":
        try:
            _obj.__module__ = __name__
        except (AttributeError, TypeError):
            pass
del _name, _obj
