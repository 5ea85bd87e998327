// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "platform/ordered_workers.h"

namespace morvel::platform {
namespace {

// The caller queues items into a small ring and takes them back in order,
// sometimes at once and sometimes after a pause, while the items take
// between nothing and a few hundred microseconds: the workers find the next
// item queued, spin for it, or sleep and are woken, in every mix. Every item
// must run once, on a worker, before it is taken back; a wake-up lost on the
// way hangs the test.
TEST(OrderedWorkers, EveryItemRunsOnceBeforeItIsTakenBackHoweverTheWorkArrives) {
  struct Case {
    unsigned threads;
    std::size_t slots;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 8}, Case{8, 18}}) {
    constexpr uint64_t items = 6000;
    std::vector<uint64_t> item_of(c.slots, UINT64_MAX);  // the item each slot holds
    std::vector<std::atomic<int>> runs(items);
    std::vector<uint32_t> pause(items);
    std::mt19937 random(c.threads);
    for (uint32_t& p : pause) p = random() % 4 == 0 ? random() % 300 : 0;
    std::atomic<bool> bad_worker{false};
    OrderedWorkers workers(c.threads, c.slots, [&](uint64_t k, unsigned worker) {
      if (worker >= c.threads || item_of[k % c.slots] != k) bad_worker = true;
      std::this_thread::sleep_for(std::chrono::microseconds(pause[k] / 2));
      runs[k].fetch_add(1);
    });
    uint64_t taken = 0;
    for (uint64_t k = 0; k < items; ++k) {
      while (k - taken >= c.slots) {
        workers.wait(taken);
        EXPECT_EQ(runs[taken].load(), 1) << "item " << taken;
        ++taken;
      }
      item_of[k % c.slots] = k;
      workers.queue();
      if (pause[(k * 7) % items] > 200) std::this_thread::sleep_for(std::chrono::microseconds(120));
    }
    while (taken < items) {
      workers.wait(taken);
      EXPECT_EQ(runs[taken].load(), 1) << "item " << taken;
      ++taken;
    }
    workers.stop();
    EXPECT_FALSE(bad_worker) << c.threads << " threads";
    for (uint64_t k = 0; k < items; ++k) ASSERT_EQ(runs[k].load(), 1) << "item " << k;
  }
}

}  // namespace
}  // namespace morvel::platform
