#include "driver/run.h"
namespace morvel {
int run_main(int, const char* const*, int, int, int) { return 0; }
}  // namespace morvel
