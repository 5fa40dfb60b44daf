/*
 * Runs cooperative fibers on one OS thread per machine and mixes simulated hardware events into
 * them. The root loop delivers due events, frees the stacks of ended fibers and switches to the
 * front ready fiber; with none ready, it hands the turn to the world and sleeps. Events wait in
 * one queue ordered by time and then by the world's sequence number. Nothing here takes a lock on
 * the shared state, so it relies on the turn keeping other threads out.
 */
#include "platform/sim/machine.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "platform/sim/world.h"

namespace sim {
namespace {

// The machine whose thread this is (nullptr on the controller and other threads).
thread_local Machine* tl_machine = nullptr;

[[noreturn]] void Fatal(const char* what) {
  std::fprintf(stderr, "sim: fatal: %s\n", what);
  std::abort();
}

}  // namespace

Machine* ThisMachine() { return tl_machine; }

// A world event runs on the thread holding the turn with no current machine.
struct NoMachineScope {
  Machine* saved = tl_machine;
  NoMachineScope() { tl_machine = nullptr; }
  ~NoMachineScope() { tl_machine = saved; }
};

// With no current machine, a Spawn or Wake made by fn counts as external even on the machine whose
// thread runs it, so WakeIfExternal queues the wake-up that machine may need.
void RunWorldEventFn(const std::function<void()>& fn) {
  NoMachineScope scope;
  fn();
}

Machine::Machine(World* world, uint32_t id, MachineConfig config)
    : world_(world), id_(id), config_(std::move(config)) {
  // Ticks() divides by tick_ns, so zero must not survive construction.
  if (config_.tick_ns <= 0) config_.tick_ns = kPcTickNs;
  if (config_.delivery_budget <= 0) config_.delivery_budget = 1;
  budget_left_ = config_.delivery_budget;
}

Machine::~Machine() {
  // Fiber records live until here, so a pointer to an ended fiber can still be read.
  for (auto& f : fibers_) ContextFree(f->ctx_);
}

// --- Fibers ------------------------------------------------------------------------------

void Fiber::Trampoline(void* arg) {
  auto* f = static_cast<Fiber*>(arg);
  ContextStarted(f->ctx_);
  f->fn_();
  f->fn_ = nullptr;   // the entry's captures die here, on the fiber's own stack
  f->machine_->Exit();
}

Fiber* Machine::Spawn(std::string name, std::function<void()> fn, size_t stack_bytes) {
  ++activity_;
  auto f = std::unique_ptr<Fiber>(new Fiber);
  f->machine_ = this;
  f->id_ = next_fiber_id_++;
  f->name_ = std::move(name);
  f->fn_ = std::move(fn);
  f->requested_stack_ = stack_bytes;
  // A request of 0 gives 256 KB, 1000 bytes gives 64 KB, and 100 KB stays as asked.
  size_t real = std::max({stack_bytes, kMinFiberStack, stack_bytes == 0 ? kDefaultFiberStack : 0});
  if (!ContextInit(f->ctx_, real, &Fiber::Trampoline, f.get())) Fatal("no memory for a fiber stack");
  Fiber* raw = f.get();
  fibers_.push_back(std::move(f));
  raw->state_ = Fiber::State::kReady;
  ready_.push_back(raw);
  WakeIfExternal();
  return raw;
}

void Machine::WakeIfExternal() {
  // NextWake looks at events, not at ready_, so a sleeping machine needs this empty, unmaskable
  // event to notice a new ready fiber. On its own thread the root loop checks ready_ anyway.
  if (tl_machine != this) Queue(world_->Now(), false, {});
}

void Machine::RunFiber(Fiber* f) {
  assert(current_ == nullptr);
  f->state_ = Fiber::State::kRunning;
  current_ = f;
  ++switches_;
  ContextSwitch(root_, f->ctx_);
  // Control may return from a fiber other than f, since Transfer can have moved current_ on.
  current_ = nullptr;
}

void Machine::SwitchToRoot(bool ending) {
  Fiber* self = current_;
  assert(self != nullptr);
  ++switches_;
  ContextSwitch(self->ctx_, root_, ending);
  // Resumed by the root or by a Transfer: current_ was set by whoever resumed us.
}

void Machine::Yield() {
  Fiber* self = current_;
  if (self == nullptr) return;
  if (in_interrupt_) Fatal("Yield inside an interrupt handler");
  if (ready_.empty()) return;   // nobody else to run
  self->state_ = Fiber::State::kReady;
  ready_.push_back(self);
  SwitchToRoot(false);
}

void Machine::Block() {
  Fiber* self = current_;
  if (self == nullptr) Fatal("Block on the root context");
  if (in_interrupt_) Fatal("Block inside an interrupt handler");
  self->state_ = Fiber::State::kBlocked;
  SwitchToRoot(false);
}

void Machine::Wake(Fiber* f) {
  // The state check keeps a fiber from entering ready_ twice. A Wake that comes before the Block
  // is not remembered.
  if (f == nullptr || f->state_ != Fiber::State::kBlocked) return;
  f->state_ = Fiber::State::kReady;
  ready_.push_back(f);
  WakeIfExternal();
}

void Machine::Transfer(Fiber* to) {
  if (to == nullptr || to->state_ == Fiber::State::kEnded) Fatal("Transfer to an ended fiber");
  Fiber* self = current_;
  if (to == self) return;
  // A ready target must leave the queue, or the root would later run it a second time.
  auto it = std::find(ready_.begin(), ready_.end(), to);
  if (it != ready_.end()) ready_.erase(it);
  if (self == nullptr) {
    RunFiber(to);
    return;
  }
  // The caller is in no queue now: it needs a Wake or a Transfer back. current_ is set before the
  // switch because the resumed side does not set it.
  self->state_ = Fiber::State::kBlocked;
  to->state_ = Fiber::State::kRunning;
  current_ = to;
  ++switches_;
  ContextSwitch(self->ctx_, to->ctx_);
}

void Machine::Exit() {
  Fiber* self = current_;
  if (self == nullptr) Fatal("Exit on the root context");
  if (in_interrupt_) Fatal("a fiber ended inside an interrupt handler");
  ++activity_;
  self->state_ = Fiber::State::kEnded;
  // The fiber still runs on its stack here, so freeing it is left to ReapEnded on the root.
  ended_.push_back(self);
  SwitchToRoot(true);
  Fatal("an ended fiber was resumed");
}

void Machine::Kill(Fiber* f) {
  if (f == nullptr || f->state_ == Fiber::State::kEnded) return;
  ++activity_;
  if (f == current_) Exit();
  auto it = std::find(ready_.begin(), ready_.end(), f);
  if (it != ready_.end()) ready_.erase(it);
  f->state_ = Fiber::State::kEnded;
  // Trampoline will not get to clear the entry, so its captures are released here.
  f->fn_ = nullptr;
  ended_.push_back(f);
}

void Machine::ReapEnded() {
  for (Fiber* f : ended_) ContextFree(f->ctx_);
  ended_.clear();
}

size_t Machine::FiberCount() const {
  size_t n = 0;
  for (auto& f : fibers_) n += f->state_ != Fiber::State::kEnded;
  return n;
}

// --- Events and interrupts -----------------------------------------------------------------

EventId Machine::Queue(Nanos at, bool maskable, std::function<void()> fn) {
  ++activity_;
  // A time in the past is moved up to now: at 50 with the clock at 80, the key is (80, next
  // number). The number keeps events of equal time in queueing order and doubles as the id.
  Key key{std::max(at, world_->Now()), world_->NextSeq()};
  EventId id = key.second;
  events_.Add(key, Event{id, maskable, std::move(fn)});
  return id;
}

EventId Machine::Raise(std::function<void()> isr, Nanos delay_ns) {
  return Queue(world_->Now() + std::max<Nanos>(delay_ns, 0), true, std::move(isr));
}

EventId Machine::RaiseAt(Nanos at_ns, std::function<void()> isr) {
  return Queue(at_ns, true, std::move(isr));
}

bool Machine::Cancel(EventId id) {
  ++activity_;
  return events_.Cancel(id);
}

void Machine::DeliverDue() {
  if (in_interrupt_) return;
  const Nanos now = world_->Now();
  auto it = events_.begin();
  while (it != events_.end() && it->first.first <= now) {
    // Masked events are stepped over, not waited for, so a wake-up behind them still gets through.
    if (it->second.maskable && !if_enabled_) {
      ++it;   // held until interrupts are enabled again
      continue;
    }
    // Taken out before it runs, so the handler can change the queue freely.
    Event ev = events_.Take(it);
    if (ev.fn) {
      ++activity_;
      in_interrupt_ = true;
      if_enabled_ = false;
      ev.fn();
      if_enabled_ = true;
      in_interrupt_ = false;
    }
    it = events_.begin();   // the handler may have queued or cancelled events
  }
}

void Machine::DeliveryPoint() {
  if (tl_machine != this) Fatal("a machine's platform call on another thread");
  if (in_interrupt_) return;
  DeliverDue();
  ++deliveries_;
  if (pure_depth_ > 0) ++pure_deliveries_;
  // With a budget of 4096, the 4096th delivery point since the last idle gives up the turn;
  // GiveTurnAndWait refills the budget.
  if (--budget_left_ <= 0) {
    // A program spinning on platform calls: let time move to the next tick, without
    // switching to another fiber of this machine.
    SetPollWake(NextTickAt());
    GiveTurnAndWait(Mode::kIdlePoll);
    poll_wake_set_ = false;
  }
}

void Machine::Enable() {
  if_enabled_ = true;
  if (!in_interrupt_ && tl_machine == this) DeliverDue();
}

void Machine::SetTickHandler(std::function<void()> handler) {
  tick_handler_ = std::move(handler);
  if (!tick_handler_) {
    Cancel(tick_event_);
    tick_event_ = kNoEvent;
  } else if (tick_event_ == kNoEvent) {
    ScheduleTick();
  }
}

void Machine::ScheduleTick() {
  // The next tick is computed from the current time, so missed ticks do not pile up. With boot at
  // 0 and a tick of 10, a tick due at 30 but held until 57 is followed by one at 60.
  tick_event_ = Queue(NextTickAt(), true, [this] {
    tick_event_ = kNoEvent;
    ScheduleTick();
    if (tick_handler_) tick_handler_();
  });
}

// --- Idle and the turn ---------------------------------------------------------------------

bool Machine::NextWake(Key* key) const {
  if (mode_ == Mode::kStopped || mode_ == Mode::kRunning) return false;
  // Keys are in order, so the first deliverable event is the earliest. Waking for a masked one
  // would deliver nothing.
  for (const auto& [k, ev] : events_) {
    if (ev.maskable && !if_enabled_) continue;
    *key = poll_wake_set_ && poll_wake_ < k ? poll_wake_ : k;
    return true;
  }
  if (!poll_wake_set_) return false;
  *key = poll_wake_;
  return true;
}

void Machine::SetPollWake(Nanos at) {
  // Ordered as a queued wake-up would be: the same time and the next sequence number.
  poll_wake_ = Key{std::max(at, world_->Now()), world_->NextSeq()};
  poll_wake_set_ = true;
}

void Machine::GiveTurnAndWait(Mode mode) {
  if (in_interrupt_) Fatal("an idle point inside an interrupt handler");
  // Must precede Schedule, as NextWake rejects a machine still marked running.
  mode_ = mode;
  ++idles_;
  poll_mark_ = false;
  poll_step_count_ = 0;
  pure_polls_ = 0;
  world_->Schedule(this);
  mode_ = Mode::kRunning;
  budget_left_ = config_.delivery_budget;
  if (stopping_) {
    if (current_ != nullptr) SwitchToRoot(true);   // the root ends the thread
    return;
  }
  DeliverDue();
}

void Machine::SkipRepeatedPolls() {
  const uint64_t used = deliveries_ - poll_deliveries_;
  // Pure means that an earlier poll was recorded since the last idle, each delivery point after it
  // was pure, and activity_ has not moved.
  const bool pure = poll_mark_ && used == pure_deliveries_ - poll_pure_ && activity_ == poll_activity_;
  poll_deliveries_ = deliveries_;
  poll_pure_ = pure_deliveries_;
  poll_activity_ = activity_;
  poll_mark_ = true;
  if (!pure) {
    poll_step_count_ = 0;
    pure_polls_ = 0;
    return;
  }
  ++pure_polls_;
  // Full history: drop the oldest step to keep the last 16, enough to recognise cycles of up to 8
  // polls.
  if (poll_step_count_ == kPollSteps) {
    std::copy(poll_steps_ + 1, poll_steps_ + kPollSteps, poll_steps_);
    --poll_step_count_;
  }
  poll_steps_[poll_step_count_++] = PollStep{current_->id_, used};
  // The shortest cycle the last polls repeat, twice over.
  for (int period = 1; 2 * period <= poll_step_count_; ++period) {
    // For steps A3 B1 A3 B1, period 1 compares B1 with A3 and fails; period 2 matches.
    const PollStep* last = poll_steps_ + poll_step_count_ - period;
    if (!std::equal(last, last + period, last - period)) continue;
    if (pure_polls_ < kPurePollsBeforeSkipping) return;
    uint64_t per_cycle = 0;
    for (int i = 0; i < period; ++i) per_cycle += last[i].deliveries;
    if (per_cycle == 0 || static_cast<uint64_t>(budget_left_) <= per_cycle) return;
    // Whole cycles only, so the position within the cycle is kept, and at least 1 is left for
    // DeliveryPoint to use up. With 1000 left and 4 per cycle, 249 cycles take 996 and leave 4.
    const uint64_t cycles = (static_cast<uint64_t>(budget_left_) - 1) / per_cycle;
    budget_left_ -= static_cast<int>(cycles * per_cycle);
    return;
  }
}

void Machine::IdlePoll() {
  if (current_ != nullptr && !ready_.empty()) {
    SkipRepeatedPolls();
    Yield();
    return;
  }
  SetPollWake(NextTickAt());
  GiveTurnAndWait(Mode::kIdlePoll);
  // Cleared so that a later IdleWait is not woken by this poll's tick.
  poll_wake_set_ = false;
}

// Returns after a single yield or wake-up, whatever caused it, so callers must check their
// condition again.
void Machine::IdleWait() {
  if (current_ != nullptr && !ready_.empty()) {
    Yield();
    return;
  }
  GiveTurnAndWait(Mode::kIdleWait);
}

void Machine::StartThread() {
  thread_ = std::thread([this] { ThreadMain(); });
}

void Machine::ThreadMain() {
  tl_machine = this;
  turn_.Acquire();   // the first turn: power-on
  // A machine stopped before power-on runs no fiber.
  if (!stopping_) {
    mode_ = Mode::kRunning;
    RootLoop();
  }
  mode_ = Mode::kStopped;
  ReapEnded();
}

void Machine::RootLoop() {
  while (!stopping_) {
    DeliverDue();
    ReapEnded();
    if (!ready_.empty()) {
      Fiber* f = ready_.front();
      ready_.pop_front();
      RunFiber(f);
      continue;
    }
    GiveTurnAndWait(Mode::kIdleWait);
  }
}

// --- Clocks --------------------------------------------------------------------------------

Nanos Machine::Now() const { return world_->Now(); }

uint64_t Machine::Ticks() const {
  const Nanos now = world_->Now();
  if (now < boot_at_) return 0;
  return static_cast<uint64_t>((now - boot_at_) / config_.tick_ns);
}

Nanos Machine::NextTickAt() const {
  // Strictly later than now: with boot at 100 and a tick of 10, both 120 and 125 give 130, and 130
  // gives 140.
  return boot_at_ + static_cast<Nanos>(Ticks() + 1) * config_.tick_ns;
}

uint32_t Machine::Milliseconds() const {
  // Multiplies before dividing, so rounding does not add up: three ticks of 2.5 ms give 7, not 6.
  // The 32-bit result wraps after about 49.7 days.
  return static_cast<uint32_t>(static_cast<Nanos>(Ticks()) * config_.tick_ns / kNsPerMs);
}

int64_t Machine::CalendarNs() const {
  // Ticks count from power-on but the epoch belongs to world time zero, hence boot_at_.
  return (world_->config().epoch_unix_s + config_.clock_offset_s) * kNsPerSec + boot_at_ +
         static_cast<Nanos>(Ticks()) * config_.tick_ns;
}

}  // namespace sim
