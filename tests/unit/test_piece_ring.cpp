// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/piece_ring.h"

namespace morvel::platform {
namespace {

struct Piece {
  uint64_t number = 0;  // set by the filler
  uint64_t square = 0;  // set by the work
  int works = 0;        // how often it was worked on since it was filled
  unsigned pause = 0;   // microseconds the work takes
};

// Pieces filled, queued and taken back while the work takes between nothing
// and a few hundred microseconds, with one thread and many, taken back as
// they are done and then drained: every piece comes back once, in the order
// it was queued, worked on once, by a worker of the ring.
TEST(PieceRing, TakesEveryPieceBackInOrderOnceWorkedOnWithOneThreadAndMany) {
  struct Case {
    unsigned threads;
    std::size_t slots;
  };
  for (const Case c : {Case{1, 1}, Case{1, 3}, Case{2, 4}, Case{4, 6}, Case{8, 18}}) {
    std::atomic<bool> bad_worker{false};
    PieceRing<Piece> ring(c.threads, c.slots, [&](Piece& p, uint64_t k, unsigned worker) {
      if (worker > c.threads || p.number != k) bad_worker = true;
      std::this_thread::sleep_for(std::chrono::microseconds(p.pause));
      p.square = k * k;
      ++p.works;
    });
    constexpr uint64_t pieces = 3000;
    std::mt19937 random(c.threads * 31 + static_cast<unsigned>(c.slots));
    uint64_t next = 0;  // the number of the next piece taken back
    auto use = [&](Piece& p) {
      EXPECT_EQ(p.number, next) << c.threads << " threads";
      EXPECT_EQ(p.square, next * next);
      EXPECT_EQ(p.works, 1) << "piece " << next;
      ++next;
    };
    for (uint64_t k = 0; k < pieces; ++k) {
      while (ring.full()) use(ring.take());
      Piece& p = ring.filling();
      p.number = k;
      p.works = 0;
      p.pause = random() % 4 == 0 ? random() % 200 : 0;
      ring.queue();
      if (k % 3 == 0) ring.take_back(false, use);
    }
    ring.take_back(true, use);
    EXPECT_EQ(next, pieces) << c.threads << " threads";
    EXPECT_EQ(ring.taken(), ring.queued());
    EXPECT_FALSE(bad_worker) << c.threads << " threads";
  }
}

// What a piece's work throws comes back when that piece is taken back, after
// the pieces before it and after its settling; the pieces after it come
// back as they would have, and the error is not held against the next piece
// of its slot. One thread and many; a piece that throws while the others are
// being worked on.
TEST(PieceRing, RethrowsAPiecesErrorWhenItIsTakenBack) {
  for (const unsigned threads : {1u, 2u, 6u}) {
    const std::string what = std::to_string(threads) + " threads";
    constexpr uint64_t failing = 5;
    constexpr uint64_t pieces = 40;
    // With threads, the failing piece throws only once the pieces beside it
    // are being worked on, and they go on past its throw.
    std::atomic<int> running{0};
    std::atomic<bool> thrown{false};
    PieceRing<Piece> ring(threads, threads + 2, [&](Piece& p, uint64_t k, unsigned) {
      ++running;
      if (k == failing) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (threads > 1 && running.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        thrown = true;
        --running;
        throw std::runtime_error("piece " + std::to_string(k));
      }
      if (k > failing && k < failing + threads) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!thrown.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      }
      p.square = k * k;
      --running;
    });
    std::vector<uint64_t> settled;
    auto settle = [&](Piece& p) { settled.push_back(p.number); };
    uint64_t next = 0;
    bool caught = false;
    auto use = [&](Piece& p) {
      EXPECT_NE(p.number, failing) << what;
      EXPECT_EQ(p.number, next) << what;
      EXPECT_EQ(p.square, p.number * p.number) << what;
      ++next;
    };
    auto take_one = [&] {
      try {
        use(ring.take(settle));
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "piece 5") << what;
        EXPECT_EQ(next, failing) << what;
        EXPECT_FALSE(caught) << what;
        caught = true;
        ++next;
      }
    };
    for (uint64_t k = 0; k < pieces; ++k) {
      while (ring.full()) take_one();
      ring.filling().number = k;
      ring.queue();
    }
    while (ring.taken() < ring.queued()) take_one();
    EXPECT_TRUE(caught) << what;
    EXPECT_EQ(next, pieces) << what;
    ASSERT_EQ(settled.size(), pieces) << what;
    for (uint64_t k = 0; k < pieces; ++k) EXPECT_EQ(settled[k], k) << what;
  }
}

// A ring whose owner goes while pieces are queued and being worked on (an
// error ended its output) stops without hanging, and the pieces go after
// the workers.
TEST(PieceRing, StopsWithPiecesQueuedAndNotTakenBack) {
  for (const unsigned threads : {1u, 4u}) {
    std::atomic<unsigned> worked{0};
    {
      PieceRing<Piece> ring(threads, threads + 2, [&](Piece& p, uint64_t, unsigned) {
        std::this_thread::sleep_for(std::chrono::microseconds(p.pause));
        ++worked;
      });
      for (uint64_t k = 0; k < ring.slots(); ++k) {
        ring.filling().pause = 300;
        ring.queue();
      }
      ring.take();
    }
    EXPECT_GE(worked.load(), 1u) << threads << " threads";
  }
}

}  // namespace
}  // namespace morvel::platform
