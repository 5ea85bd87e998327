#include "input/srec_decoder.h"
namespace morvel {
int gethex(uint32_t&, std::string_view, std::size_t, int) { return 0; }
int datarec(std::string_view, uint32_t&, uint8_t*, int&) { return -1; }
int entrec(std::string_view, uint32_t&) { return -1; }
int symrec(std::string_view, DecodeSink&) { return 1; }
void decode_line(std::string_view, DecodeSink&) {}
bool read_file(int, DecodeSink&) { return true; }
}  // namespace morvel
