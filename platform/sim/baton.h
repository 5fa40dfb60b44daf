// The turn handed between the threads of a world: a binary semaphore that spins for a while
// before it sleeps. Only one thread of a world runs at a time, and in a busy world the turn
// usually comes back within microseconds, so spinning saves the cost of waking a sleeping
// thread. The spin adapts: a thread that had to sleep spins longer next time (a ring of busy
// machines that started asleep would otherwise keep waking each other from sleep), and the
// spin shrinks back while turns arrive in time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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
    const auto give_up = std::chrono::steady_clock::now() + spin_;
    for (int i = 1;; ++i) {
      if (TryTake()) {
        if (spin_ > kMinSpin) spin_ -= spin_ / 16;
        return;
      }
#if defined(__x86_64__)
      _mm_pause();
#endif
      if (i % 64 == 0) {
        if (std::chrono::steady_clock::now() > give_up) break;
        std::this_thread::yield();   // on a loaded machine, let the thread with the turn run
      }
    }
    for (;;) {
      if (TryTake()) break;
      state_.wait(0, std::memory_order_acquire);
    }
    spin_ = std::min(spin_ * 2, kMaxSpin);
  }

 private:
  static constexpr std::chrono::microseconds kMinSpin{200};
  static constexpr std::chrono::microseconds kMaxSpin{4000};

  bool TryTake() {
    int expected = 1;
    return state_.load(std::memory_order_relaxed) == 1 &&
           state_.compare_exchange_strong(expected, 0, std::memory_order_acquire);
  }

  std::atomic<int> state_{0};
  std::chrono::microseconds spin_ = kMinSpin;   // touched only by the acquiring thread
};

}  // namespace sim
