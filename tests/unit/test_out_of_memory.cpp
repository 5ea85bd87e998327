// SPDX-License-Identifier: MIT
// Memory that runs out part way through a load: whichever allocation
// fails, the result says out_of_memory and holds nothing of what was read
// before (no partial image, symbols, errors or entry points). The failure
// is injected by this test program's operator new, which fails the n-th
// allocation from when a test arms it (unarmed, it is the usual one).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "helpers/srec_make.h"
#include "morvel/srec.h"

namespace {

// Allocations left before one fails; negative: none fails.
std::atomic<long> allocations_left{-1};

void* allocate(std::size_t n) {
  if (allocations_left.load(std::memory_order_relaxed) >= 0 && allocations_left.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form that the unaligned delete frees (the aligned ones are the
// library's, each with its delete).
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvel {
namespace {

TEST(OutOfMemory, ALoadThatRunsOutKeepsNothing) {
  // Records, failed records, entry points and symbols, many of each, so
  // that the lists grow (and allocate) all the way through.
  std::string text;
  for (uint32_t k = 0; k < 200; ++k) {
    text += testing::srec(3, 16 * k, {1, 2, 3, 4}) + "\n";
    text += "S3zz\n";
    text += testing::srec(7, 16 * k) + "\n";
    text += testing::s4({{16 * k, "name" + std::to_string(k)}}) + "\n";
  }
  const LoadResult whole = load_srecords_from_text(text, "in");
  ASSERT_EQ(whole.status, LoadStatus::ok);
  ASSERT_EQ(whole.errors.size(), 200u);
  bool ran_out = false;
  for (long n = 0;; n += n < 64 ? 1 : 7) {
    allocations_left = n;
    const LoadResult r = load_srecords_from_text(text, "in");
    allocations_left = -1;
    if (r.status == LoadStatus::ok) break;  // n is past the load's last allocation
    ran_out = true;
    SCOPED_TRACE(n);
    ASSERT_EQ(r.status, LoadStatus::out_of_memory);
    EXPECT_TRUE(r.image.empty());
    EXPECT_EQ(r.symbols.size(), 0u);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.entry_points.empty());
    EXPECT_FALSE(r.error);
  }
  EXPECT_TRUE(ran_out);
}

}  // namespace
}  // namespace morvel
