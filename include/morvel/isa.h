// SPDX-License-Identifier: MIT
// The instruction set a listing decodes by.
#pragma once

#include <cstdint>

namespace morvel {

// Which opcode tables the formatter decodes MIPS32 words and MIPS16
// halfwords by. The tool always lists with `classic`.
//
//   classic   the tool's own tables, as its manual lists them: MIPS I and
//             MIPS32 with the extra operations of its processors (selsr,
//             ffs, min, the flush forms of cache, ...) and classic MIPS16.
//   mips32r2  MIPS32 Release 2 with its floating-point unit and the COP1X
//             instructions, and MIPS16e for MIPS16 code. Where an encoding
//             means another instruction in Release 2 (ll and sc for lwc0 and
//             swc0, pref for lwc3, wait for waiti, movf and movt for selsr,
//             movz and movn for ffs and ffc, the SPECIAL2 and SPECIAL3
//             operations), the Release 2 meaning is shown; an instruction of
//             both sets has the same text in both.
//
// Later sets (a Release 6, microMIPS) take values of their own after these.
enum class Isa : uint8_t { classic = 0, mips32r2 = 1 };

}  // namespace morvel
