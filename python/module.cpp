// SPDX-License-Identifier: MIT
// The module _morvel (the package morvel re-exports it): the parts that the
// other files bind, put together.
#include <pybind11/stl.h>

#include <string>

#include "binding.h"

PYBIND11_MODULE(_morvel, m) {
  m.doc() = "S-record images, MIPS32 and MIPS16 disassembly and every output form of the morvel tool.";
  m.attr("__version__") = MORVEL_PYTHON_VERSION;
  m.attr("library_version") = std::string(morvel::version());
  morvel::python::bind_load(m);
  // The symbol table first: the signatures of the calls that take one name
  // its Python class only when it is bound before them.
  morvel::python::bind_symbols(m);
  morvel::python::bind_image(m);
  morvel::python::bind_disasm(m);
  morvel::python::bind_instructions(m);
  morvel::python::bind_output(m);
  morvel::python::bind_elf(m);
}
