#include "writers/srec_writer.h"

namespace morvel {
// Placeholder bodies; the writer is written in its own change.
void SrecWriter::srecSend(uint32_t, uint8_t) {}
void SrecWriter::srecSend(uint32_t, const uint8_t*, std::size_t) {}
void SrecWriter::gensrec(uint32_t, const uint8_t*, int) {}
void SrecWriter::do_erec(uint32_t) {}
}  // namespace morvel
