// A world: a clock, the machines, world-level events (the network's own work, such as a
// router forwarding a frame), a seed, and the deterministic scheduler.
//
// Scheduling
//   Exactly one thread runs at a time: the controller (the thread that calls Run*), or one
//   machine's thread. The holder of the turn makes the next scheduling step itself: it
//   takes the earliest of all pending events and wake-ups, ordered by (time, sequence
//   number), advances the clock to it, and either runs a world event in place or hands
//   the turn to the machine that the event wakes. Sequence numbers are given out in the
//   order events are queued, so the order depends on the seed and the inputs only, never
//   on which OS thread ran the step.
//
// Runtimes
//   kSimulated: time jumps from event to event; idle periods cost nothing.
//   kHost: the clock is the wall clock (monotonic, from the world's start); a step whose
//   event lies in the future sleeps until then or until Inject() brings work from another
//   thread (a network receiver). Nothing spins.
//
// Placement (simulated runtime)
//   Only one thread of a world runs at a time, so its machines gain nothing from running on
//   several CPUs; but a hand-over between CPUs moves every cache line the next machine touches,
//   which on many hosts costs more than the hand-over itself, while a CPU shared with other
//   work gives the world only its share. So a world that hands over often puts its machines'
//   threads together on the CPU of the thread holding the turn, and now and then tries a short
//   window with them where the host puts them (at once when a window ran much slower than the
//   last); it keeps whichever placement took less wall time per hand-over, and puts them
//   together again on the CPU where the host then runs the holder. Only wall time depends on it.
//
// Threading: everything but Inject() and InjectWorld() is called by the holder of the turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include "platform/sim/baton.h"
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/sim/rng.h"
#include "platform/sim/time.h"

namespace sim {

enum class Runtime { kSimulated, kHost };

struct WorldConfig {
  uint64_t seed = 1;
  Runtime runtime = Runtime::kSimulated;
  int64_t epoch_unix_s = 770'000'000;   // calendar time at the world's start (May 1994)
};

// Why a Run* call returned.
enum class RunResult { kTimeLimit, kDone, kQuiet, kStopped };

class World {
 public:
  explicit World(WorldConfig config = {});
  ~World();   // ends every machine; fibers still alive are ended without unwinding
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const WorldConfig& config() const { return config_; }
  uint64_t seed() const { return config_.seed; }
  Runtime runtime() const { return config_.runtime; }

  // A generator for one purpose, derived from the seed and the stream's name.
  Rng MakeRng(std::string_view stream) const { return Rng(config_.seed, StreamId(stream)); }

  // --- Machines ----------------------------------------------------------------------
  Machine* AddMachine(MachineConfig config);
  Machine* FindMachine(std::string_view name) const;
  const std::vector<std::unique_ptr<Machine>>& machines() const { return machines_; }

  // --- Time and world events ------------------------------------------------------------
  Nanos Now() const { return now_; }
  int64_t CalendarNs() const { return config_.epoch_unix_s * kNsPerSec + now_; }
  // A world event runs on whatever thread holds the turn, with no current machine: it may
  // touch world-owned objects only, and raise events on machines.
  EventId At(Nanos at_ns, std::function<void()> fn);
  EventId After(Nanos delay_ns, std::function<void()> fn) { return At(now_ + delay_ns, std::move(fn)); }
  bool Cancel(EventId id);

  // --- Running (controller thread) -----------------------------------------------------
  RunResult RunFor(Nanos duration_ns);
  // Runs until done() holds (checked between steps; it must read world- or test-owned
  // state, not a machine's thread_local state), or until the limit.
  RunResult RunUntil(const std::function<bool()>& done, Nanos limit_ns = kForever);
  // Runs until nothing is pending anywhere (every machine waits with no event), or the limit.
  RunResult RunUntilQuiet(Nanos limit_ns = kForever);
  // From machine code or world events: the current Run* returns after this step.
  void Stop() { stop_requested_ = true; }
  uint64_t StepCount() const { return steps_; }
  // Times the turn went from one thread to another (a machine's, the controller's).
  uint64_t HandOverCount() const { return hand_overs_; }

  // --- Host runtime (any thread) -------------------------------------------------------
  void Inject(Machine* m, std::function<void()> isr);   // a hardware event on m, now
  void InjectWorld(std::function<void()> fn);           // a world event, now

 private:
  friend class Machine;

  struct Target {
    Machine* machine = nullptr;   // nullptr: a world event
    Machine::Key key{};
  };

  uint64_t NextSeq() { return ++seq_; }
  // One scheduling step from the thread holding the turn. `self` is the machine giving its
  // turn back (nullptr on the controller). Returns when `self` has the turn again.
  void Schedule(Machine* self);
  bool PickNext(Target* t);
  void DrainInbox();
  void PlaceThreads();   // at the end of a placement window
  void SetTogether(bool together);
  void WaitWall(Nanos until);
  Nanos WallNow() const;
  RunResult RunLoop(const std::function<bool()>* done, Nanos limit_ns, bool until_quiet);

  WorldConfig config_;
  Nanos now_ = 0;
  uint64_t seq_ = 0;
  uint64_t steps_ = 0;
  uint64_t hand_overs_ = 0;
  std::vector<std::unique_ptr<Machine>> machines_;

  EventQueue<std::function<void()>> events_;

  // The controller's side of the turn and the limits of the current run.
  Baton controller_turn_;
  bool running_ = false;
  bool stop_requested_ = false;
  bool until_quiet_ = false;
  Nanos limit_ = kForever;
  const std::function<bool()>* done_ = nullptr;
  RunResult result_ = RunResult::kQuiet;

  // Placement of the machines' threads (see above): the wall time spent in Run* since the
  // current window began, the last windows' times, and the state of the trial.
  static constexpr uint64_t kFirstWindow = 1024;       // hand-overs before the first placement
  static constexpr uint64_t kPlacementWindow = 8192;
  static constexpr uint64_t kTrialWindow = 2048;
  static constexpr int kWindowsBetweenTrials = 8;
  static constexpr int kMostWindowsBetweenTrials = 128;
  uint64_t window_start_ = 0;    // hand-overs when the window began
  uint64_t window_end_ = kFirstWindow;
  int64_t window_ns_ = 0;        // wall time in Run* before run_mark_ns_, this window
  int64_t run_mark_ns_ = 0;
  int64_t kept_ns_ = 0;          // per hand-over, the last window with the placement kept
  bool placed_ = false;
  bool together_ = false;
  bool trial_ = false;           // this window tries the other placement
  int windows_between_trials_ = kWindowsBetweenTrials;
  int windows_to_trial_ = 1;
  int cpu_ = -1;                 // the CPU the threads are kept on while together

  // Host runtime.
  int64_t wall_start_ns_ = 0;
  std::mutex inbox_mu_;
  std::condition_variable inbox_cv_;
  std::deque<std::pair<Machine*, std::function<void()>>> inbox_;
};

}  // namespace sim
