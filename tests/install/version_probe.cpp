// SPDX-License-Identifier: MIT
// Prints the version the headers give and the one the library returns:
// "MAJOR.MINOR.PATCH STRING LIBRARY".
#include <morvel/version.h>

#include <cstdio>

int main() {
  std::printf("%d.%d.%d %s %s\n", MORVEL_VERSION_MAJOR, MORVEL_VERSION_MINOR, MORVEL_VERSION_PATCH,
              MORVEL_VERSION_STRING, morvel::version());
  return 0;
}
