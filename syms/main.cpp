#include "syms/run.h"

int main(int argc, char** argv) { return morvel::syms::run_syms(argc, argv); }
