// SPDX-License-Identifier: MIT
// Whether the vector paths are compiled: MORVEL_USE_SSE2 is 1 on x86-64
// (SSE2 is part of that architecture) unless the build asks for the scalar
// paths everywhere (-DMORVEL_SCALAR=ON, which defines MORVEL_SCALAR), so
// that the fallbacks other processors run are tested on the build host too.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__) && !defined(MORVEL_SCALAR)
#define MORVEL_USE_SSE2 1
#else
#define MORVEL_USE_SSE2 0
#endif
