#include "writers/decl.h"

namespace morvel {
// Placeholder bodies; the writer is written in its own change.
void DeclWriter::declStart() {}
void DeclWriter::declSend(uint8_t) {}
void DeclWriter::declSend(const uint8_t*, std::size_t) {}
void DeclWriter::declEnd() {}
}  // namespace morvel
