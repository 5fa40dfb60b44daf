// The turn handed between the threads of a world: a binary semaphore that spins briefly
// before it sleeps. Only one thread of a world runs at a time, and a turn usually comes back
// within microseconds, so a short spin saves the cost of waking a sleeping thread.
#pragma once

#include <atomic>
#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim {

class Baton {
 public:
  void Release() {
    state_.store(1, std::memory_order_release);
    state_.notify_one();
  }

  void Acquire() {
    const auto give_up = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1;; ++i) {
      if (TryTake()) return;
#if defined(__x86_64__)
      _mm_pause();
#endif
      if (i % 64 == 0 && std::chrono::steady_clock::now() > give_up) break;
    }
    for (;;) {
      if (TryTake()) return;
      state_.wait(0, std::memory_order_acquire);
    }
  }

 private:
  // Long enough for a turn to go round a world of ten busy machines, even when they start
  // from sleep: a shorter spin lets one slow wake-up put every thread of a ring to sleep.
  static constexpr std::chrono::microseconds kSpin{300};

  bool TryTake() {
    int expected = 1;
    return state_.load(std::memory_order_relaxed) == 1 &&
           state_.compare_exchange_strong(expected, 0, std::memory_order_acquire);
  }

  std::atomic<int> state_{0};
};

}  // namespace sim
