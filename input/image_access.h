// SPDX-License-Identifier: MIT
// How the library makes and reads the public Image (morvel/image.h): a
// sealed MemoryImage behind it.
#pragma once

#include <memory>

#include "input/image.h"
#include "morvel/image.h"

namespace morvel {

struct ImageAccess {
  // Seals `loaded` (its last record is in) and makes it an Image. May throw
  // std::bad_alloc (the sort of an out-of-order log).
  static Image make(std::unique_ptr<MemoryImage> loaded);
  // The sealed image behind `image`; null for an empty one.
  static const MemoryImage* get(const Image& image) { return image.image_.get(); }
};

}  // namespace morvel
