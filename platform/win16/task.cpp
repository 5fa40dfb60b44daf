// Tasks: fibers with message queues, and the switches between them (see kernel.h).
#include <cassert>

#include "platform/win16/dialog_internal.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"

namespace win {

namespace internal {

Task* CurrentTask() {
  Session* s = SessionOrNull();
  if (!s || !s->current) return nullptr;
  // Code on a fiber that is no task (an interrupt handler runs on the current stack, so it
  // still sees the current task, as on Windows).
  return s->current;
}

Task* FindTask(HTASK h) {
  Session* s = SessionOrNull();
  if (!s || h == 0) return nullptr;
  for (auto& t : s->tasks) {
    if (t->handle == h && t->wait != Wait::kEnded) return t.get();
  }
  return nullptr;
}

namespace {

bool Strong(const Task* t) {
  switch (t->wait) {
    case Wait::kNew: return true;
    case Wait::kGetMessage:
    case Wait::kReply: return HasWork(t);
    case Wait::kPoll: {
      if (!t->incoming.empty()) return true;
      MSG m;
      return FindMessage(const_cast<Task*>(t), &m, 0, 0, 0, false);
    }
    default: return false;
  }
}

bool Weak(const Task* t) { return t->wait == Wait::kPoll || t->wait == Wait::kRelinquish; }

// The next task to run other than `self`: `prefer` when it wants to, then tasks with work in
// round-robin order after `self`, then pollers that have not polled since the last idle, and
// (when `self` cannot run) any poller.
Task* PickNext(Task* self, Task* prefer, bool self_can_run) {
  Session& s = S();
  if (prefer && prefer != self && prefer->wait != Wait::kEnded && prefer->wait != Wait::kRunning &&
      HasWork(prefer)) {
    return prefer;
  }
  const size_t n = s.tasks.size();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s.tasks[i].get() == self) start = i + 1;
  }
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 2 && self_can_run) break;
    for (size_t k = 0; k < n; ++k) {
      Task* t = s.tasks[(start + k) % n].get();
      if (t == self || t->wait == Wait::kEnded || t->wait == Wait::kRunning) continue;
      if (pass == 0 && Strong(t)) return t;
      if (pass == 1 && Weak(t) && !t->polled) return t;
      if (pass == 2 && Weak(t)) return t;
    }
  }
  return nullptr;
}

// A task's DOS context kept and put back around a switch (or an idle poll): the same each time
// a cycle of polls comes round, so its DOS calls count as pure polls.
void SaveContext(Task* t) {
  Session& s = S();
  if (!s.dos) return;
  s.machine->BeginPureCalls();
  t->cwd = s.dos->CurrentDirectory();
  s.machine->EndPureCalls();
}

void RestoreContext(Task* t) {
  Session& s = S();
  if (!s.dos) return;
  s.machine->BeginPureCalls();
  if (t->dos_context) s.dos->EnterTaskContext(t->dos_context);
  if (!t->cwd.empty() && s.dos->CurrentDirectory() != t->cwd) s.dos->SetCurrentDirectory(t->cwd);
  s.machine->EndPureCalls();
}

void MakeCurrent(Task* t) {
  Session& s = S();
  s.current = t;
  s.machine->Wake(t->fiber);
}

void WaitUntilCurrent(Task* self) {
  Session& s = S();
  while (s.current != self) s.machine->Block();
  RestoreContext(self);
  self->wait = Wait::kRunning;
}

void EndTask(Task* t) {
  Session& s = S();
  const HTASK parent = t->exec_parent;
  DestroyTaskWindows(t);
  ClipboardTaskEnding(t->handle);
  KillTaskTimers(t);
  RemoveTaskHooks(t);
  // LoadLibrary references still held, newest first.
  while (!t->libraries.empty()) {
    HINSTANCE h = t->libraries.back();
    t->libraries.pop_back();
    FreeLibrary(h);
  }
  FreeTaskMemory(t);
  ReleaseInstance(t);
  if (s.dos && t->dos_context) s.dos->EndTaskContext(t->dos_context);
  t->dos_context = 0;
  for (SentMessage* m : t->incoming) {
    m->done = true;
    m->result = 0;
  }
  t->incoming.clear();
  t->wait = Wait::kEnded;
  FreeHandle(t->handle);
  for (auto it = s.tasks.begin(); it != s.tasks.end(); ++it) {
    if (it->get() == t) {
      s.tasks.erase(it);   // `t` is gone from here on
      break;
    }
  }
  s.current = nullptr;
  Kick(FindTask(parent));   // a task that ends before it yields returns to its WinExec first
  ArmTimerWake();
}

}  // namespace

bool HasWork(const Task* t) {
  switch (t->wait) {
    case Wait::kNew:
    case Wait::kPoll:
    case Wait::kRelinquish: return true;
    case Wait::kGetMessage: {
      if (!t->incoming.empty()) return true;
      MSG m;
      return FindMessage(const_cast<Task*>(t), &m, t->filter_hwnd, t->filter_first, t->filter_last,
                         false);
    }
    case Wait::kReply: return (t->awaiting && t->awaiting->done) || !t->incoming.empty();
    default: return false;
  }
}

void Switch(Task* self, Wait wait, Task* prefer) {
  Session& s = S();
  assert(s.current == self);
  if (self->exec_parent && !prefer) {
    // The first yield of a task that WinExec started gives the turn back to WinExec's caller.
    prefer = FindTask(self->exec_parent);
    self->exec_parent = 0;
  }
  self->wait = wait;
  const bool polling = wait == Wait::kPoll || wait == Wait::kRelinquish;
  if (polling) self->polled = true;
  const bool self_can_run = HasWork(self);
  Task* next = PickNext(self, prefer, self_can_run);
  if (!next) {
    if (self_can_run) {
      if (polling) {
        // Every willing task has had its turn: let the machine idle until its next tick or
        // event, so that time moves for programs that spin.
        for (auto& t : s.tasks) t->polled = false;
        SaveContext(self);
        s.machine->IdlePoll();
        RestoreContext(self);
      }
      self->wait = Wait::kRunning;
      return;
    }
    SaveContext(self);
    s.current = nullptr;
    ArmTimerWake();
    WaitUntilCurrent(self);
    return;
  }
  SaveContext(self);
  MakeCurrent(next);
  WaitUntilCurrent(self);
}

void Kick(Task* prefer) {
  Session* s = SessionOrNull();
  if (!s || s->current || s->ending) return;
  Task* next = PickNext(nullptr, prefer, false);
  if (next) MakeCurrent(next);
}

void FollowHandover(sim::Fiber* from, sim::Fiber* to) {
  Session* s = SessionOrNull();
  if (!s) return;
  for (auto& t : s->tasks) {
    if (t->fiber == from && t->wait != Wait::kEnded) t->fiber = to;
  }
}

void ArmTimerWake() {
  Session& s = S();
  if (s.timer_wake != sim::kNoEvent) s.machine->Cancel(s.timer_wake);
  s.timer_wake = sim::kNoEvent;
  if (s.current || s.ending || s.timers.empty()) return;
  bool any = false;
  DWORD due = 0;
  const DWORD now = s.machine->Milliseconds() - s.start_ms;
  for (const Timer& t : s.timers) {
    const DWORD left = t.due_ms - now;   // wraps for timers already due
    const DWORD d = static_cast<int32_t>(left) < 0 ? 0 : left;
    if (!any || d < due) due = d;
    any = true;
  }
  // The first tick at which Milliseconds() - start_ms reaches now + due.
  const sim::Nanos tick = s.machine->config().tick_ns;
  const sim::Nanos target_ms = static_cast<sim::Nanos>(s.start_ms) + now + due;
  const sim::Nanos k = (target_ms * sim::kNsPerMs + tick - 1) / tick;
  sim::Nanos at = s.machine->PoweredOnAt() + k * tick;
  if (at < s.machine->Now()) at = s.machine->Now();
  s.timer_wake = s.machine->RaiseAt(at, [] {
    Session* ss = SessionOrNull();
    if (!ss) return;
    ss->timer_wake = sim::kNoEvent;
    Kick();
    if (!ss->current) ArmTimerWake();
  });
}

}  // namespace internal

using internal::S;
using internal::Task;
using internal::Wait;

HTASK GetCurrentTask() {
  Task* t = internal::CurrentTask();
  return t ? t->handle : 0;
}

BOOL IsTask(HTASK task) { return internal::FindTask(task) != nullptr; }
int TaskCount() { return static_cast<int>(S().tasks.size()); }

BOOL Yield() {
  Task* self = internal::CurrentTask();
  if (!self || self->fiber != S().machine->Current()) {
    S().machine->Yield();
    return FALSE;
  }
  const uint64_t before = S().machine->SwitchCount();
  internal::Switch(self, Wait::kPoll);
  return S().machine->SwitchCount() != before;
}

void RelinquishToOtherTasks() {
  internal::Session* s = internal::SessionOrNull();
  Task* self = internal::CurrentTask();
  if (!s || !self || self->fiber != s->machine->Current()) {
    if (s) s->machine->IdlePoll(); else if (sim::Machine* m = sim::ThisMachine()) m->IdlePoll();
    return;
  }
  internal::Switch(self, Wait::kRelinquish);
}

HTASK StartTask(std::string name, std::function<void()> body, HINSTANCE instance) {
  internal::Session& s = S();
  auto task = std::make_unique<Task>();
  Task* t = task.get();
  t->handle = internal::NewHandle();
  t->name = name;
  t->instance = instance;
  t->queue_size = s.settings.queue_size;
  t->cwd = s.dos ? s.dos->CurrentDirectory() : std::string();
  t->dos_context = s.dos ? s.dos->NewTaskContext() : 0;
  t->wait = Wait::kNew;
  s.tasks.push_back(std::move(task));
  t->fiber = t->own_fiber = s.machine->Spawn("win:" + name, [t, body = std::move(body)] {
    internal::WaitUntilCurrent(t);
    body();
    internal::EndTask(t);
  });
  // A new fiber is ready at once; it waits for its turn inside.
  internal::Kick();
  return t->handle;
}

bool WaitFromOutside(const std::function<bool()>& done, sim::Nanos limit_ns) {
  sim::Machine& m = *S().machine;
  const sim::Nanos until = limit_ns == sim::kForever ? sim::kForever : m.Now() + limit_ns;
  while (!done()) {
    if (m.Now() >= until) return false;
    internal::Kick();
    m.IdlePoll();
  }
  return true;
}

}  // namespace win
