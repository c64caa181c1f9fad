// A thread's own objects (the reader's parser, the fetches' multi handle) live as long as the
// thread and are destroyed whole when it ends, however many threads come and go. On Windows,
// thread_local objects of MinGW-w64's GCC are destroyed after their storage was freed, which this
// catches.

#include "per_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace dorrin {
namespace {

struct Probe {
  static inline std::atomic<int> made{0}, whole{0}, broken{0};
  std::array<unsigned char, 256> pattern;
  Probe() {
    pattern.fill(0xa5);
    ++made;
  }
  ~Probe() {
    const bool intact =
        std::all_of(pattern.begin(), pattern.end(), [](unsigned char c) { return c == 0xa5; });
    ++(intact ? whole : broken);
  }
};

TEST(PerThread, EachThreadsObjectIsMadeOnceAndDestroyedWholeWhenTheThreadEnds) {
  constexpr int kRounds = 25, kThreads = 8;
  std::atomic<int> sameObject{0};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&sameObject] {
        Probe& first = perThread<Probe>();
        Probe& again = perThread<Probe>();
        sameObject += &first == &again;
        // Memory freed by the thread's end is handed out again at once.
        std::vector<void*> blocks;
        for (int i = 0; i < 64; ++i) blocks.push_back(std::memset(std::malloc(256), 0, 256));
        for (void* block : blocks) std::free(block);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  constexpr int kAll = kRounds * kThreads;
  EXPECT_EQ(sameObject.load(), kAll);
  EXPECT_EQ(Probe::made.load(), kAll);
  EXPECT_EQ(Probe::whole.load(), kAll);
  EXPECT_EQ(Probe::broken.load(), 0);
}

}  // namespace
}  // namespace dorrin
