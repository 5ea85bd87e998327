// SPDX-License-Identifier: MIT
// MORVEL_API marks the declarations of the library's programming interface.
//
// The library is compiled with hidden symbol visibility, so a shared
// libmorvel.so exports exactly the functions, classes and objects declared
// with MORVEL_API; everything else stays internal to it. In a static library
// the mark changes nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define MORVEL_API __attribute__((visibility("default")))
#else
#define MORVEL_API
#endif
