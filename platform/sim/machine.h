// A machine of the world: one OS thread, woken only when the scheduler gives it the turn,
// running fibers; an interrupt flag and a queue of pending hardware events delivered at
// delivery points only; idle points that give the turn back; timers and clocks.
//
// Fibers
//   Spawn() creates a fiber, ready to run. The machine's root context (the thread's own
//   stack) runs ready fibers in FIFO order; a fiber runs until it yields, blocks, transfers,
//   polls or ends. When no fiber is ready the machine waits for its next event.
//
//       Spawn ──► Ready ──(root or Transfer)──► Running ──Yield──► Ready
//                   ▲                              │ Block / Transfer away
//                   └──────────── Wake ◄──── Blocked
//       Running ──Exit──► Ended (stack freed after the switch away)
//       any ──Kill──► Ended (no unwinding: code that can be killed holds no owning locals
//                            across a yield)
//
// Interrupts
//   Hardware events (network completions, timers, ticks, keystrokes) wait in the machine's
//   queue until their time has come and a delivery point finds interrupts enabled and no
//   handler running: the entry of a platform call (DeliveryPoint), Enable(), and the idle
//   points. A handler runs to its end on the current stack with interrupts disabled; events
//   raised meanwhile wait, so handlers never nest.
//
// Idle
//   IdlePoll(): a fiber polls (an empty PeekMessage, a keyboard poll). Other ready fibers
//   run first; when none is ready the machine sleeps until its next tick or its next event.
//   IdleWait(): sleep until the next event. The root calls it when no fiber is ready.
//   A run of kDeliveryBudget delivery points with no idle between them counts as a poll, so
//   that a program spinning on platform calls still sees time move. Fibers that poll each
//   other in a fixed cycle (a program spinning beside a watcher) spend that budget as they
//   would, but a cycle that repeats exactly, whose delivery points were all declared pure
//   (PurePoll: the call found nothing and changed nothing) with no event, no queued wake-up
//   and no activity reported (NoteActivity) meanwhile, is not run again and again: the budget
//   its repeats would use is taken at once, so the machine idles at the very delivery point
//   where it would have, having skipped only repeats that change nothing. Skipping starts
//   only after kPurePollsBeforeSkipping pure polls in a row, so that a program counting a few
//   dozen yields to wait a little still finishes its count within the tick as it would.
//
// Clocks
//   Ticks(), Milliseconds() and CalendarNs() change only at the machine's tick (18.2 Hz by
//   default), as the clocks of the real machines do; Now() is the world's nanosecond time
//   for the platform's own use (link latencies, timers).
//
// Threading: every call but those marked "any thread" is made on the machine's own thread,
// or from the controller or another machine while this machine does not run (which the
// scheduler guarantees for code running under the turn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include "platform/sim/baton.h"
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sim/context.h"
#include "platform/sim/event_queue.h"
#include "platform/sim/time.h"

namespace sim {

class World;
class Machine;

using EventId = uint64_t;
constexpr EventId kNoEvent = 0;

constexpr size_t kMinFiberStack = 64 * 1024;
constexpr size_t kDefaultFiberStack = 256 * 1024;

struct MachineConfig {
  std::string name;
  Nanos tick_ns = kPcTickNs;        // the machine's clock tick
  Nanos boot_delay_ns = 0;          // power-on this long after the machine is added
  int delivery_budget = 4096;       // delivery points without idle that count as a poll
  int64_t clock_offset_s = 0;       // this machine's calendar clock against the world's
};

class Fiber {
 public:
  enum class State { kReady, kRunning, kBlocked, kEnded };

  const std::string& name() const { return name_; }
  State state() const { return state_; }
  Machine& machine() const { return *machine_; }
  uint64_t id() const { return id_; }
  // The stack size the creator asked for, kept for the system's own accounting; the real
  // stack is at least kMinFiberStack.
  size_t requested_stack() const { return requested_stack_; }

 private:
  friend class Machine;
  Fiber() = default;
  static void Trampoline(void* arg);

  Machine* machine_ = nullptr;
  uint64_t id_ = 0;
  std::string name_;
  std::function<void()> fn_;
  State state_ = State::kReady;
  size_t requested_stack_ = 0;
  Context ctx_;
};

class Machine {
 public:
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& name() const { return config_.name; }
  uint32_t id() const { return id_; }
  World& world() const { return *world_; }
  const MachineConfig& config() const { return config_; }

  // --- Fibers -----------------------------------------------------------------------
  // Creates a ready fiber. stack_bytes == 0 takes the default; the real stack is at least
  // kMinFiberStack. Callable on the machine, or from outside while it does not run.
  Fiber* Spawn(std::string name, std::function<void()> fn, size_t stack_bytes = 0);
  Fiber* Current() const { return current_; }   // nullptr on the root context
  void Yield();                                 // current fiber to the back of the ready queue
  void Block();                                 // current fiber waits for Wake
  void Wake(Fiber* f);                          // a blocked fiber becomes ready (else no-op)
  void Transfer(Fiber* to);                     // run `to` now; the current fiber is left blocked
  [[noreturn]] void Exit();                     // the current fiber ends
  void Kill(Fiber* f);                          // ends another fiber without unwinding it
  size_t FiberCount() const;                    // fibers not yet ended
  uint64_t SwitchCount() const { return switches_; }
  // A program that switches stacks of its own (the cooperative threads' switch) moves one
  // thread of control from the current fiber to `to`; it says so here before it transfers or
  // leaves, and the listener hears (from, to). The Windows layer listens: a task stays the
  // same task whichever of its stacks its code runs on.
  using HandoverListener = std::function<void(Fiber* from, Fiber* to)>;
  void SetHandoverListener(HandoverListener listener) { handover_ = std::move(listener); }
  void Handover(Fiber* to) {
    if (handover_ && current_ && to) handover_(current_, to);
  }

  // --- Interrupts -------------------------------------------------------------------
  void Disable() { if_enabled_ = false; }
  void Enable();                                // a delivery point
  bool InterruptsEnabled() const { return if_enabled_; }
  bool InInterrupt() const { return in_interrupt_; }
  void DeliveryPoint();                         // the entry of a platform call

  // Queues a hardware event: `isr` runs at the first delivery point at or after the time.
  EventId Raise(std::function<void()> isr, Nanos delay_ns = 0);
  EventId RaiseAt(Nanos at_ns, std::function<void()> isr);
  bool Cancel(EventId id);                      // false when already delivered or unknown
  // A tick handler turns tick interrupts on: it runs as a hardware event at each tick (a
  // tick held past the next one is lost, as on a PC). nullptr turns them off.
  void SetTickHandler(std::function<void()> handler);

  // --- Idle -------------------------------------------------------------------------
  void IdlePoll();
  void IdleWait();
  // The delivery point of the platform call just made found nothing and changed nothing.
  void PurePoll() { ++pure_deliveries_; }
  // The delivery points between these are pure too: calls that only read, or put back what a
  // cycle of polls finds the same each time (a task's context restored as it resumes).
  void BeginPureCalls() { ++pure_depth_; }
  void EndPureCalls() { --pure_depth_; }
  // Pure polls in a row before repeats are skipped: a program that counts its polls to wait a
  // little (a few dozen yields) finishes its count as it would.
  static constexpr uint64_t kPurePollsBeforeSkipping = 256;
  // Something happened that a poll may see (a message posted or taken): no repeat is skipped
  // across it.
  void NoteActivity() { ++activity_; }
  uint64_t IdleCount() const { return idles_; }

  // --- Clocks -----------------------------------------------------------------------
  Nanos Now() const;                            // world time, nanoseconds
  Nanos PoweredOnAt() const { return boot_at_; }
  uint64_t Ticks() const;                       // whole ticks since power-on
  Nanos NextTickAt() const;                     // world time of the next tick
  uint32_t Milliseconds() const;                // since power-on, advancing once a tick
  int64_t CalendarNs() const;                   // Unix time in ns, advancing once a tick
  int64_t CalendarSeconds() const { return CalendarNs() / kNsPerSec; }

 private:
  friend class World;
  friend class Fiber;

  enum class Mode { kParked, kRunning, kIdleWait, kIdlePoll, kStopped };

  struct Event {
    EventId id = kNoEvent;
    bool maskable = false;         // hardware events obey IF; wake-ups do not
    std::function<void()> fn;      // empty for a bare wake-up
  };
  using Key = std::pair<Nanos, uint64_t>;   // (time, world sequence number)

  Machine(World* world, uint32_t id, MachineConfig config);

  // Scheduler side.
  bool NextWake(Key* key) const;   // the earliest key that would wake this machine now
  void StartThread();
  void ThreadMain();
  void RootLoop();
  void GiveTurnAndWait(Mode mode); // back to the scheduler until woken
  void DeliverDue();
  EventId Queue(Nanos at, bool maskable, std::function<void()> fn);
  void RunFiber(Fiber* f);         // from root
  void SwitchToRoot(bool ending);
  void ReapEnded();
  void ScheduleTick();
  void WakeIfExternal();           // nudge a parked machine when work arrives from outside
  // The wake-up of a poll at the next tick: kept beside the queue (a poll comes and goes
  // with nearly every turn), but ordered exactly as a queued wake-up.
  void SetPollWake(Nanos at);

  World* world_;
  uint32_t id_;
  MachineConfig config_;
  Nanos boot_at_ = 0;

  std::thread thread_;
  Baton turn_;
  // The CPUs the host let this machine's thread run on, before the world placed it (see
  // World's placement).
  cpu_set_t home_cpus_;
  bool home_known_ = false;
  Mode mode_ = Mode::kParked;
  bool stopping_ = false;

  Context root_;
  Fiber* current_ = nullptr;
  std::vector<std::unique_ptr<Fiber>> fibers_;
  std::deque<Fiber*> ready_;
  std::vector<Fiber*> ended_;       // ended fibers whose stacks wait to be freed
  uint64_t next_fiber_id_ = 1;
  uint64_t switches_ = 0;

  bool if_enabled_ = true;
  bool in_interrupt_ = false;
  int budget_left_ = 0;
  uint64_t idles_ = 0;
  // The polls' cycle (see IdlePoll): delivery points, pure ones and activity as counted, and
  // the last polls (fiber, delivery points since the poll before) while all was pure.
  struct PollStep {
    uint64_t fiber;
    uint64_t deliveries;
    bool operator==(const PollStep&) const = default;
  };
  static constexpr int kPollSteps = 16;
  uint64_t pure_polls_ = 0;
  void SkipRepeatedPolls();
  uint64_t deliveries_ = 0, pure_deliveries_ = 0, activity_ = 0;
  uint64_t poll_deliveries_ = 0, poll_pure_ = 0, poll_activity_ = 0;
  bool poll_mark_ = false;          // the counts above were taken since the last idle
  int pure_depth_ = 0;
  PollStep poll_steps_[kPollSteps] = {};
  int poll_step_count_ = 0;

  EventQueue<Event> events_;
  Key poll_wake_{};
  bool poll_wake_set_ = false;
  std::function<void()> tick_handler_;
  HandoverListener handover_;
  EventId tick_event_ = kNoEvent;
};

// The machine whose thread this is; nullptr on any other thread.
Machine* ThisMachine();

}  // namespace sim
