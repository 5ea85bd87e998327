// SPDX-License-Identifier: MIT
// An EditImage as a sealed Image.
#include <memory>

#include "edit/edit_state.h"
#include "input/image.h"
#include "input/image_access.h"
#include "morvel/edit.h"

namespace morvel {

Image EditImage::to_image() const {
  auto m = std::make_unique<MemoryImage>();
  for (const Segment& s : segments()) {
    constexpr uint64_t longest = 0xffff;
    for (uint64_t i = 0; i < s.length; i += longest) {
      const uint64_t n = s.length - i < longest ? s.length - i : longest;
      m->addDataRec(static_cast<uint32_t>(s.address + i), s.data + i, static_cast<int>(n));
    }
  }
  return ImageAccess::make(std::move(m));
}

}  // namespace morvel
