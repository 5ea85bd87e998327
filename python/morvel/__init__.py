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
import re

from . import _morvel

__version__ = _morvel.__version__


def _argument_error(name, error, args, kwargs):
    """pybind11's "incompatible function arguments" in the module's words:
    what the call takes and what it was given, as its other TypeErrors say it."""
    text = str(error)
    if "incompatible function arguments" not in text and "incompatible constructor arguments" not in text:
        return None
    forms = [line.split(". ", 1)[1] for line in text.splitlines() if line.startswith("    ") and ". " in line]
    forms = [f[f.index("("):] if "(" in f else f for f in forms]
    given = [type(a).__name__ for a in args] + [f"{k}={type(v).__name__}" for k, v in kwargs.items()]
    takes = " or ".join(forms).replace("morvel._morvel.", "morvel.")
    takes = re.sub(r"\(self: [\w.]+(, |\))", lambda m: "(" if m.group(1) == ", " else "()", takes)
    return TypeError(f"{name}() takes {takes}, not ({', '.join(given)})")


def _clear_arguments(function, name, method=False):
    def call(*args, **kwargs):
        try:
            return function(*args, **kwargs)
        except TypeError as error:
            clear = _argument_error(name, error, args[1:] if method else args, kwargs)
            if clear is None:
                raise
            raise clear from None

    call.__name__ = getattr(function, "__name__", name)
    call.__qualname__ = name
    call.__doc__ = function.__doc__
    call.__wrapped__ = function
    return call


# Every function and method: a call with arguments of the wrong types says
# what it takes and what it got, in one form everywhere.
for _name in [n for n in dir(_morvel) if not n.startswith("_")]:
    _obj = getattr(_morvel, _name)
    if type(_obj).__name__ == "builtin_function_or_method":
        setattr(_morvel, _name, _clear_arguments(_obj, _name))
    elif isinstance(_obj, type) and not issubclass(_obj, BaseException):
        for _method, _value in list(vars(_obj).items()):
            if type(_value).__name__ == "instancemethod" and (not _method.startswith("__") or _method in (
                    "__init__", "__getitem__", "__contains__")):
                _label = _name if _method == "__init__" else f"{_name}.{_method}"
                setattr(_obj, _method, _clear_arguments(_value, _label, method=True))
del _method, _value, _label

from ._morvel import *  # noqa: F401,F403,E402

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


def _load_result_svg(self):
    """The memory map of the loaded image with its symbols and entry points, for notebooks."""
    return self.image.as_svg(self.symbols, entry_points=self.entry_points)


LoadResult._repr_svg_ = _load_result_svg
