#include "driver/options.h"
namespace morvel {
const char usage_text[] = "";
ParseResult parse_command_line(int, const char* const*, Options&) { return {}; }
}  // namespace morvel
