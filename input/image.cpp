#include "input/image.h"
namespace morvel {
void MemoryImage::addDataRec(uint32_t, const uint8_t*, int) {}
void MemoryImage::start(bool) {}
bool MemoryImage::next(Span&, uint64_t) { return false; }
int MemoryImage::getbyte(uint32_t&, uint32_t) { return -1; }
void MemoryImage::clear() {}
void MemoryImage::release_through(std::size_t) {}
}  // namespace morvel
