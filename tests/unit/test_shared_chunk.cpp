// SPDX-License-Identifier: MIT
// Counted chunks of memory: the last share frees them, on the releaser's
// thread where that one takes them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/shared_chunk.h"

namespace morvel::platform {
namespace {

TEST(SharedChunk, TheLastShareGoesToTheReleaserWhileItTakesChunksOfHugePages) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  struct Case {
    const char* what;
    bool huge;
    bool takes;
    bool named;  // the chunk names the releaser
    uint64_t taken;
  } cases[] = {
      {"a huge chunk, the releaser taking chunks", true, true, true, 1},
      {"the releaser not taking chunks: the last share frees it", true, false, true, 0},
      {"a chunk that names no releaser", true, true, false, 0},
      {"a small chunk: freed by the last share", false, true, true, 0},
  };
  for (const Case& c : cases) {
    ChunkReleaser releaser;
    releaser.take_chunks(c.takes);
    SharedChunk chunk = c.huge ? SharedChunk::make(huge, huge, 1) : SharedChunk::make_small(4096);
    ASSERT_EQ(chunk.size(), (c.huge ? huge : 4096) - SharedChunk::head) << c.what;
    if (c.named) chunk.release_on(&releaser);
    chunk.get()[0] = 1;
    SharedChunk share = chunk;
    EXPECT_EQ(chunk.use_count(), 2u) << c.what;
    chunk.reset();
    // Not the last share: it keeps the bytes, and nothing is freed.
    EXPECT_EQ(share.use_count(), 1u) << c.what;
    EXPECT_EQ(share.get()[0], 1) << c.what;
    EXPECT_EQ(releaser.taken(), 0u) << c.what;
    share.reset();
    releaser.finish();
    EXPECT_EQ(releaser.taken(), c.taken) << c.what;
  }
}

}  // namespace
}  // namespace morvel::platform
