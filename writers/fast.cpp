#include "writers/fast.h"

namespace morvel {
// Placeholder bodies; the encoder is written in its own change.
char b2a(uint32_t) { return 'A'; }
void FastEncoder::send(std::string_view) {}
void FastEncoder::send12(std::string_view, uint32_t) {}
void FastEncoder::send24(uint32_t) {}
void FastEncoder::fastSend(uint8_t) {}
void FastEncoder::fastSend(const uint8_t*, std::size_t) {}
void FastEncoder::fastFlush() {}
void FastEncoder::txaddr(uint32_t) {}
void FastEncoder::txchksum() {}
void FastEncoder::txeof(uint32_t) {}
void FastEncoder::txsym(uint32_t, std::string_view) {}
}  // namespace morvel
