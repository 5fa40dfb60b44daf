// The system's contract (sys.h) over the simulator: each call acts on the calling thread's
// machine; stack contexts are fibers of that machine.
#include "platform/sys/sys.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "platform/dos/kernel/kernel.h"
#include "platform/sim/machine.h"

namespace sys {

// A context: the fiber that carries it and whether a switch has named it since it last
// switched away (a fiber can be woken by others, for instance Windows waking its task; only
// a switch by name lets it go on).
struct Stack {
  sim::Fiber* fiber = nullptr;
  bool resumed = false;
  bool made = false;             // made by StackCreate: ends with its fiber
  StackEntry entry = nullptr;
  void* arg = nullptr;
};

namespace {

// The machine's contexts by fiber: those made here and the task stacks that CurrentStack
// named. Records stay as long as the machine, as its fibers do, so that a handle kept past the
// end of its context never comes to name another one.
thread_local std::unordered_map<const sim::Fiber*, std::unique_ptr<Stack>> t_stacks;
// The context this service resumed last: the caller's, unless Windows switched tasks since
// (checked against the machine's current fiber before use). It spares a switch the lookup.
thread_local Stack* t_running = nullptr;

// The zone of a machine without DOS: UTC, no daylight saving.
const TimeZone& UtcZone() {
  thread_local const TimeZone utc{};
  return utc;
}

[[noreturn]] void Misuse(const char* what) {
  std::fprintf(stderr, "sys: %s\n", what);
  std::abort();
}

sim::Machine& ThisMachineOrDie(const char* call) {
  sim::Machine* m = sim::ThisMachine();
  if (!m) Misuse(call);
  return *m;
}

Stack* RecordOf(sim::Fiber* f) {
  std::unique_ptr<Stack>& s = t_stacks[f];
  if (!s) {
    s = std::make_unique<Stack>();
    s->fiber = f;
  }
  return s.get();
}

// The first code of a made context: waits for the switch that names it, then runs its entry.
void Enter(Stack* s) {
  sim::Machine& m = ThisMachineOrDie("a stack context runs on no machine");
  while (!s->resumed) m.Block();
  t_running = s;
  s->entry(s->arg);
}   // a return ends the fiber, as LeaveStack(nullptr) would

tm FromLocal(const dos::LocalTime& lt) {
  tm t;
  t.tm_sec = lt.second;
  t.tm_min = lt.minute;
  t.tm_hour = lt.hour;
  t.tm_mday = lt.day;
  t.tm_mon = lt.month - 1;
  t.tm_year = lt.year - 1900;
  t.tm_wday = lt.wday;
  t.tm_yday = lt.yday;
  t.tm_isdst = lt.isdst;
  return t;
}

}  // namespace

// --- Interrupts ------------------------------------------------------------------------------------

void _disable() {
  if (sim::Machine* m = sim::ThisMachine()) m->Disable();
}

void _enable() {
  if (sim::Machine* m = sim::ThisMachine()) m->Enable();
}

bool InterruptsEnabled() {
  const sim::Machine* m = sim::ThisMachine();
  return m && m->InterruptsEnabled();
}

void InterruptWindow() {
  if (sim::Machine* m = sim::ThisMachine()) {
    m->DeliveryPoint();
    m->PurePoll();   // only lets pending interrupts in
  }
}

// --- Time --------------------------------------------------------------------------------------------

time_t time(time_t* out) {
  const sim::Machine* m = sim::ThisMachine();
  const time_t now = m ? static_cast<time_t>(m->CalendarSeconds()) : 0;
  if (out) *out = now;
  return now;
}

tm localtime(time_t t, const TimeZone& zone) { return FromLocal(dos::ToLocal(zone, t)); }

time_t mktime(tm* t, const TimeZone& zone) {
  dos::LocalTime lt;
  lt.year = t->tm_year + 1900;
  lt.month = t->tm_mon + 1;
  lt.day = t->tm_mday;
  lt.hour = t->tm_hour;
  lt.minute = t->tm_min;
  lt.second = t->tm_sec;
  lt.isdst = t->tm_isdst;
  int64_t unix_s = 0;
  if (!dos::FromLocal(zone, &lt, &unix_s)) return -1;
  *t = FromLocal(lt);
  return static_cast<time_t>(unix_s);
}

const TimeZone& LocalZone() {
  if (sim::ThisMachine() && dos::KernelInstalled()) return dos::LocalZone();
  return UtcZone();
}

uint32_t TickCount() {
  const sim::Machine* m = sim::ThisMachine();
  return m ? static_cast<uint32_t>(m->Ticks()) : 0;
}

// --- Stack contexts ----------------------------------------------------------------------------------

Stack* CurrentStack() {
  sim::Machine* m = sim::ThisMachine();
  if (!m || !m->Current()) return nullptr;
  if (t_running && t_running->fiber == m->Current()) return t_running;
  return t_running = RecordOf(m->Current());
}

Stack* StackCreate(StackEntry entry, void* arg, uint32_t stack_bytes) {
  sim::Machine& m = ThisMachineOrDie("StackCreate on no machine");
  if (!entry) Misuse("StackCreate without an entry");
  auto s = std::make_unique<Stack>();
  s->made = true;
  s->entry = entry;
  s->arg = arg;
  Stack* raw = s.get();
  raw->fiber = m.Spawn("stack", [raw] { Enter(raw); }, stack_bytes);
  t_stacks[raw->fiber] = std::move(s);
  return raw;
}

void SwitchStack(Stack* to) {
  sim::Machine& m = ThisMachineOrDie("SwitchStack on no machine");
  sim::Fiber* here = m.Current();
  if (!here) Misuse("SwitchStack outside any stack context");
  Stack* self = t_running && t_running->fiber == here ? t_running : RecordOf(here);
  if (!to || to == self) Misuse("SwitchStack to no context or to the caller's own");
  self->resumed = false;
  to->resumed = true;
  t_running = to;
  m.Handover(to->fiber);
  m.Transfer(to->fiber);
  while (!self->resumed) m.Block();   // woken by others: not yet our turn
  t_running = self;
}

void LeaveStack(Stack* next) {
  sim::Machine& m = ThisMachineOrDie("LeaveStack on no machine");
  Stack* self = CurrentStack();
  if (!self) Misuse("LeaveStack outside any stack context");
  if (next) {
    m.Handover(next->fiber);
    next->resumed = true;
    m.Wake(next->fiber);
  }
  if (self->made) m.Exit();
  while (true) m.Block();   // a task's own stack stays, parked for good
}

void DropStack(Stack* s) {
  if (!s) return;
  sim::Machine& m = ThisMachineOrDie("DropStack on no machine");
  m.Kill(s->fiber);
}

uint64_t StackSwitchCount() {
  const sim::Machine* m = sim::ThisMachine();
  return m ? m->SwitchCount() : 0;
}

// --- Idle --------------------------------------------------------------------------------------------

void Idle() {
  if (sim::Machine* m = sim::ThisMachine()) m->IdlePoll();
}

}  // namespace sys
