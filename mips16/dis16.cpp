#include "morvel/disasm.h"

namespace morvel {
// Placeholder bodies; the formatter is written in its own change.
uint32_t dis16(DisasmContext&, std::string&, uint32_t address, uint32_t) { return address + 2; }
int instr_size(uint32_t, uint32_t) { return 4; }
int mips16_is_extended(uint32_t word) { return (word >> 27) == 0x1e; }
}  // namespace morvel
