/*
 * Drives the world's clock and decides which thread runs next. Each Run* call turns its duration
 * into an absolute limit and enters RunLoop, which calls Schedule on the controller. From then on
 * Schedule runs on whichever thread holds the turn, and the batons pass that turn, so the clock,
 * event queue and counters take no lock. Only the inbox is filled from other threads, under
 * inbox_mu_.
 */
#include "platform/sim/world.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>

namespace sim {

void RunWorldEventFn(const std::function<void()>& fn);   // machine.cpp

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

World::World(WorldConfig config) : config_(config) { wall_start_ns_ = SteadyNs(); }

World::~World() {
  assert(!running_);
  for (auto& m : machines_) {
    // Set before the release, so that the thread finds it when it wakes; the join comes before
    // machines_.clear() frees what the thread uses.
    m->stopping_ = true;
    m->turn_.Release();
    if (m->thread_.joinable()) m->thread_.join();
  }
  machines_.clear();
}

Machine* World::AddMachine(MachineConfig config) {
  const uint32_t id = static_cast<uint32_t>(machines_.size()) + 1;
  if (config.name.empty()) config.name = "machine" + std::to_string(id);
  auto m = std::unique_ptr<Machine>(new Machine(this, id, std::move(config)));
  m->boot_at_ = now_ + std::max<Nanos>(m->config_.boot_delay_ns, 0);
  m->Queue(m->boot_at_, false, {});   // power-on
  Machine* raw = m.get();
  machines_.push_back(std::move(m));
  raw->StartThread();
  return raw;
}

Machine* World::FindMachine(std::string_view name) const {
  for (auto& m : machines_)
    if (m->name() == name) return m.get();
  return nullptr;
}

EventId World::At(Nanos at_ns, std::function<void()> fn) {
  // A time in the past becomes now, so the clock never runs back. The sequence number orders
  // events of equal time and also serves as the id for Cancel.
  Machine::Key key{std::max(at_ns, now_), NextSeq()};
  events_.Add(key, std::move(fn));
  return key.second;
}

bool World::Cancel(EventId id) {
  return events_.Cancel(id);
}

// --- Running -------------------------------------------------------------------------------

RunResult World::RunFor(Nanos duration_ns) {
  // Compares by subtraction because now_ + kForever would overflow.
  const Nanos limit = duration_ns >= kForever - now_ ? kForever : now_ + duration_ns;
  return RunLoop(nullptr, limit, false);
}

RunResult World::RunUntil(const std::function<bool()>& done, Nanos limit_ns) {
  const Nanos limit = limit_ns >= kForever - now_ ? kForever : now_ + limit_ns;
  return RunLoop(&done, limit, false);
}

RunResult World::RunUntilQuiet(Nanos limit_ns) {
  const Nanos limit = limit_ns >= kForever - now_ ? kForever : now_ + limit_ns;
  return RunLoop(nullptr, limit, true);
}

RunResult World::RunLoop(const std::function<bool()>* done, Nanos limit_ns, bool until_quiet) {
  // running_ catches a call from a world event, which has no current machine; ThisMachine()
  // catches one from machine code.
  if (running_ || ThisMachine() != nullptr) {
    std::fprintf(stderr, "sim: fatal: World::Run* from inside the world\n");
    std::abort();
  }
  running_ = true;
  run_mark_ns_ = SteadyNs();
  stop_requested_ = false;
  done_ = done;
  limit_ = limit_ns;
  until_quiet_ = until_quiet;
  Schedule(nullptr);
  window_ns_ += SteadyNs() - run_mark_ns_;
  running_ = false;
  done_ = nullptr;
  return result_;
}

bool World::PickNext(Target* t) {
  bool found = false;
  if (!events_.empty()) {
    t->machine = nullptr;
    t->key = events_.begin()->first;
    found = true;
  }
  for (auto& m : machines_) {
    Machine::Key k;
    // Keys compare by time, then sequence number; t->key means nothing until something is found.
    if (m->NextWake(&k) && (!found || k < t->key)) {
      t->machine = m.get();
      t->key = k;
      found = true;
    }
  }
  return found;
}

void World::Schedule(Machine* self) {
  for (;;) {
    if (config_.runtime == Runtime::kHost) {
      // The clock moves first, so that drained work is queued at the current time.
      now_ = std::max(now_, WallNow());
      DrainInbox();
    }
    bool finish = false;
    if (stop_requested_) {
      result_ = RunResult::kStopped;
      finish = true;
    } else if (done_ != nullptr && (*done_)()) {
      result_ = RunResult::kDone;
      finish = true;
    }
    Target t;
    if (!finish) {
      const bool any = PickNext(&t);
      if (!any && (config_.runtime == Runtime::kSimulated || until_quiet_)) {
        // Nothing can ever happen again (simulated), or the caller asked for quiet.
        if (config_.runtime == Runtime::kSimulated && limit_ != kForever && !until_quiet_)
          now_ = std::max(now_, limit_);
        // With nothing pending in simulated time, RunFor(Ms(50)) moves the clock the full 50 ms
        // and returns kTimeLimit, while RunUntilQuiet leaves it at the last step and returns
        // kQuiet.
        result_ = until_quiet_ || limit_ == kForever ? RunResult::kQuiet : RunResult::kTimeLimit;
        finish = true;
      } else if (!any || t.key.first > limit_) {
        if (config_.runtime == Runtime::kHost && WallNow() < limit_) {
          // Injected work can end the sleep early and may come before t, so the loop picks again
          // from the start.
          WaitWall(any ? std::min(t.key.first, limit_) : limit_);
          continue;
        }
        if (config_.runtime == Runtime::kSimulated) now_ = std::max(now_, limit_);
        result_ = RunResult::kTimeLimit;
        finish = true;
      } else if (config_.runtime == Runtime::kHost && t.key.first > now_) {
        WaitWall(t.key.first);
        continue;
      }
    }
    if (finish) {
      if (self == nullptr) return;
      ++hand_overs_;
      controller_turn_.Release();
      // The machine's thread stays parked here between Run* calls, until a later step picks this
      // machine or the destructor releases it.
      self->turn_.Acquire();
      return;
    }

    ++steps_;
    now_ = std::max(now_, t.key.first);
    if (t.machine == nullptr) {
      const std::function<void()> fn = events_.Take(events_.begin());
      RunWorldEventFn(fn);
      // A world event needs no hand-over; looping back checks Stop() and done() before the next
      // step.
      continue;
    }
    if (t.machine == self) return;   // our own event: keep the turn
    // Placement must finish before the release below, while this thread still owns the world's
    // state.
    if (++hand_overs_ >= window_end_) PlaceThreads();
    t.machine->turn_.Release();
    // The controller sleeps through all machine steps. Schedule releases it only when finishing,
    // so result_ is set by the time it wakes.
    if (self == nullptr)
      controller_turn_.Acquire();
    else
      self->turn_.Acquire();
    return;
  }
}

// --- Placement -----------------------------------------------------------------------------

void World::PlaceThreads() {
  const int64_t now = SteadyNs();
  // Adds the current run's share to that of earlier runs in this window; time between Run* calls
  // is left out.
  const int64_t took = window_ns_ + (now - run_mark_ns_);
  const uint64_t hand_overs = hand_overs_ - window_start_;
  window_ns_ = 0;
  run_mark_ns_ = now;
  window_start_ = hand_overs_;
  window_end_ = hand_overs_ + kPlacementWindow;
  if (config_.runtime != Runtime::kSimulated) return;
  if (!placed_) {
    // A world that hands over this often starts together: on most hosts that is faster.
    placed_ = true;
    SetTogether(true);
    return;
  }
  const int64_t per_hand_over = took / static_cast<int64_t>(std::max<uint64_t>(hand_overs, 1));
  if (trial_) {
    // The trial placement stays only when clearly faster: windows differ a little anyway.
    // Trials that lose come less often.
    trial_ = false;
    // The trial must be over 10% faster: against 1000 ns kept, 899 wins and 900 loses. The first
    // loss doubles the wait from 8 windows to 16, up to 128.
    if (per_hand_over * 10 >= kept_ns_ * 9) {
      SetTogether(!together_);
      windows_between_trials_ = std::min(2 * windows_between_trials_, kMostWindowsBetweenTrials);
    } else {
      windows_between_trials_ = kWindowsBetweenTrials;
    }
    windows_to_trial_ = windows_between_trials_;
    return;
  }
  // A window much slower than the last measure (the host gave the CPU to other work, say)
  // tries the other placement at once.
  const bool slower = kept_ns_ > 0 && 2 * per_hand_over > 3 * kept_ns_;
  // Slower means over 1.5 times the last measure, such as 1501 ns against 1000. windows_to_trial_
  // starts at 1, so the first full window after placement, ending at hand-over 1024 + 8192 = 9216,
  // leads straight to a trial.
  if (--windows_to_trial_ > 0 && !slower) {
    if (together_) SetTogether(true);   // machines added since join the others
    return;
  }
  kept_ns_ = per_hand_over;
  trial_ = true;
  window_end_ = hand_overs_ + kTrialWindow;
  SetTogether(!together_);
}

void World::SetTogether(bool together) {
  // Picks a CPU only when going from spread to together; a repeated call keeps it, so later
  // machines join the same one.
  if (together && !together_) cpu_ = sched_getcpu();
  together_ = together;
  if (cpu_ < 0) return;
  for (auto& m : machines_) {
    if (!m->thread_.joinable()) continue;
    const pthread_t t = m->thread_.native_handle();
    // The original mask must be read before the first pinning, or spreading would restore a single
    // CPU. A failed read is tried again next time.
    if (!m->home_known_) {
      if (pthread_getaffinity_np(t, sizeof m->home_cpus_, &m->home_cpus_) != 0) continue;
      m->home_known_ = true;
    }
    // A thread the host keeps on one CPU, or not on ours, stays where it is.
    if (CPU_COUNT(&m->home_cpus_) <= 1 || !CPU_ISSET(cpu_, &m->home_cpus_)) continue;
    // On a shared CPU, a spinning waiter would take time from the thread it waits for.
    m->turn_.SetSpinning(!together);
    if (together) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu_, &one);
      pthread_setaffinity_np(t, sizeof one, &one);
    } else {
      pthread_setaffinity_np(t, sizeof m->home_cpus_, &m->home_cpus_);
    }
  }
}

// --- Host runtime --------------------------------------------------------------------------

Nanos World::WallNow() const { return SteadyNs() - wall_start_ns_; }

void World::WaitWall(Nanos until) {
  std::unique_lock lock(inbox_mu_);
  // Handled apart because adding kForever to the start time would overflow. The predicate also
  // covers work injected before the wait began.
  if (until == kForever) {
    inbox_cv_.wait(lock, [&] { return !inbox_.empty(); });
    return;
  }
  const auto deadline = std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(wall_start_ns_ + until));
  inbox_cv_.wait_until(lock, deadline, [&] { return !inbox_.empty(); });
}

// Only queues the work; it gets its time and sequence number when the holder of the turn drains
// the inbox, which Schedule does in the host runtime only.
void World::Inject(Machine* m, std::function<void()> isr) {
  {
    std::lock_guard lock(inbox_mu_);
    inbox_.emplace_back(m, std::move(isr));
  }
  inbox_cv_.notify_all();
}

void World::InjectWorld(std::function<void()> fn) { Inject(nullptr, std::move(fn)); }

void World::DrainInbox() {
  std::deque<std::pair<Machine*, std::function<void()>>> items;
  {
    std::lock_guard lock(inbox_mu_);
    // Swapping keeps the lock short, and the items are then queued in arrival order without it.
    items.swap(inbox_);
  }
  for (auto& [m, fn] : items) {
    if (m != nullptr)
      m->Queue(now_, true, std::move(fn));
    else
      At(now_, std::move(fn));
  }
}

}  // namespace sim
