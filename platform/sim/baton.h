// The turn handed between the threads of a world: one baton per thread, a binary semaphore
// on a futex word of its own. The holder of the turn gives it straight to the thread that
// runs next (Release on that thread's baton) and waits on its own (Acquire).
//
// Waiting spins only briefly, and only while spinning pays: in a world whose machines hand
// the turn back and forth within microseconds a spinning thread on a spare CPU takes the turn
// without the cost of a wake-up, but on a host with no spare CPU the spinner would only keep
// the thread that holds the turn from running. So each baton learns from its waits:
//   - a host (affinity) with one usable CPU never spins;
//   - a wait that ended while spinning keeps the spin as it is;
//   - a wait that slept although the turn came back within kMaxSpinNs, from a thread on
//     another CPU, doubles the spin (a longer spin would have caught it);
//   - a wait that slept for longer halves it, down to none;
//   - a wait for a thread that ran on the waiter's own CPU (which the spin only delayed)
//     turns spinning off; a later wait that would have paid turns it on again.
// A world that keeps its threads on one CPU turns spinning off altogether. Where the threads
// share one CPU (kept together, or a host with one usable CPU) a wait first yields the CPU a
// few times: the holder of the turn, ready on the same CPU, runs at once, and handing back
// costs one yield instead of a wake-up and a sleep. A yield that let other work run for long
// (the CPU is busy with more than the world) turns yielding off for a while, longer each time.
// Only wall time depends on any of this: which thread runs next is the scheduler's choice.
//
#pragma once

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim {

class Baton {
 public:
  Baton() : spin_ns_(SpareCpus() ? kMaxSpinNs : 0), spare_(spin_ns_ > 0) {}

  // Gives the turn to the thread that waits (or will wait) on this baton.
  void Release() {
    if (Learning()) releaser_cpu_.store(sched_getcpu(), std::memory_order_relaxed);
    if (state_.exchange(kGiven, std::memory_order_release) == kSleeping) Futex(FUTEX_WAKE_PRIVATE, 1);
  }

  // Waits for the turn.
  void Acquire() {
    if (TryTake()) {
      ++spun_;
      return;
    }
    if (!Learning()) {
      if (YieldFor()) return;
      Sleep();
      return;
    }
    const int64_t start = NowNs();
    const int my_cpu = sched_getcpu();
    if (spin_ns_ > 0) {
      for (;;) {
        for (int i = 0; i < 16; ++i) {
          Pause();
          if (TryTake()) {
            ++spun_;
            return;
          }
        }
        if (NowNs() - start >= spin_ns_) break;
      }
    }
    Sleep();
    const int64_t waited = NowNs() - start;
    if (releaser_cpu_.load(std::memory_order_relaxed) == my_cpu) {
      spin_ns_ = 0;
    } else if (waited < kMaxSpinNs) {
      spin_ns_ = spin_ns_ == 0 ? kMinSpinNs : spin_ns_ * 2 > kMaxSpinNs ? kMaxSpinNs : spin_ns_ * 2;
    } else {
      spin_ns_ /= 2;
      if (spin_ns_ < kMinSpinNs) spin_ns_ = 0;
    }
  }

  // Any thread: false while the threads that release this baton share the waiter's CPU.
  void SetSpinning(bool on) { spinning_.store(on, std::memory_order_relaxed); }

  uint64_t spun() const { return spun_; }     // waits that ended without sleeping
  uint64_t slept() const { return slept_; }   // waits that slept

 private:
  static constexpr uint32_t kEmpty = 0, kGiven = 1, kSleeping = 2;
  static constexpr int64_t kMinSpinNs = 2'000;
  static constexpr int64_t kMaxSpinNs = 40'000;
  static constexpr int kYields = 8;
  static constexpr int64_t kLongYieldNs = 50'000;

  static bool SpareCpus() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
  }
  static int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }
  static void Pause() {
#if defined(__x86_64__)
    _mm_pause();
#endif
  }
  // Spinning may pay, so waits are timed and learnt from.
  bool Learning() const { return spare_ && spinning_.load(std::memory_order_relaxed); }
  // Threads kept on one CPU: a few yields let the holder of the turn run at once, which costs
  // less than sleeping and being woken. Once yielding let something else run for long (the CPU
  // is not the world's alone), waits sleep, for longer each time.
  bool YieldFor() {
    if (no_yield_waits_ > 0) {
      --no_yield_waits_;
      return false;
    }
    const int64_t start = NowNs();
    for (int i = 0; i < kYields; ++i) {
      sched_yield();
      if (TryTake()) {
        if (NowNs() - start > kLongYieldNs) {
          no_yield_penalty_ = no_yield_penalty_ == 0 ? 1024 : std::min<int64_t>(4 * no_yield_penalty_, 1 << 22);
          no_yield_waits_ = no_yield_penalty_;
        }
        ++spun_;
        return true;
      }
    }
    return false;
  }
  // Sleeps until the turn is given.
  void Sleep() {
    for (;;) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if (s == kGiven) {
        if (state_.compare_exchange_strong(s, kEmpty, std::memory_order_acquire)) break;
        continue;
      }
      if (s == kEmpty && !state_.compare_exchange_strong(s, kSleeping, std::memory_order_relaxed)) continue;
      Futex(FUTEX_WAIT_PRIVATE, kSleeping);
    }
    ++slept_;
  }
  bool TryTake() {
    uint32_t expected = kGiven;
    return state_.load(std::memory_order_relaxed) == kGiven &&
           state_.compare_exchange_strong(expected, kEmpty, std::memory_order_acquire);
  }
  void Futex(int op, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), op, value, nullptr, nullptr, 0);
  }

  std::atomic<uint32_t> state_{kEmpty};
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  std::atomic<int> releaser_cpu_{-1};   // where the last Release ran
  std::atomic<bool> spinning_{true};
  // Touched only by the acquiring thread.
  int64_t spin_ns_;
  const bool spare_;
  uint64_t spun_ = 0, slept_ = 0;
  int64_t no_yield_waits_ = 0, no_yield_penalty_ = 0;
};

}  // namespace sim
