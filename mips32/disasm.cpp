#include "morvel/disasm.h"

namespace morvel {
// Placeholder bodies; the formatter is written in its own change.
uint32_t disasm(DisasmContext&, std::string& line, uint32_t address, uint32_t) {
  line.clear();
  return address + 4;
}
}  // namespace morvel
