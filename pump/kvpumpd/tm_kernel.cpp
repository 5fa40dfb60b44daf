// The Thread Manager (see tm_kernel.h): tasks and their ring, the scheduler, the switch, the
// twelve hooked vectors, tick counting, event waits, timer records, and the OS_ calls.
#include "pump/kvpumpd/tm_kernel.h"

#include <map>

#include "platform/dos/pc/pc.h"

// Runs several tasks inside one DOS program, switching when a task yields or waits and, once the
// running task has gone resident, from the timer interrupt too. Tasks form a ring of ids; an id is
// the near address of a heap block, while the task's state sits in t_tasks. PickNext chooses from
// the ring, Switch saves the DOS state and changes stacks, and the resumed task restores its own
// state. Handlers on the hooked vectors set busy bits that TM_SafeToSwitch reads before a timer
// switch. OS_InitThreads must succeed before tasks can be created, and OS_KillAllThreads works
// only from the main task.
KV_PROGRAM_BEGIN
namespace {

// The order must match enum Hook, because one index serves kVectors, k.saved and k.handler: kH21
// is 6 and kVectors[6] is 0x21.
constexpr uint8_t kVectors[TM_kHooks] = {0x08, 0x09, 0x10, 0x13, 0x16, 0x1C,
                                         0x21, 0x23, 0x24, 0x25, 0x26, 0x28};
enum Hook { kH08, kH09, kH10, kH13, kH16, kH1C, kH21, kH23, kH24, kH25, kH26, kH28 };

struct Kernel {
  bool open = false;
  uint16_t current = 0;
  uint16_t main = 0;
  uint16_t ticks = 0;
  uint16_t global_busy = 0;
  // Addresses of DOS's own InDOS and critical-error bytes. 0:0 means the address is not known, and
  // TM_SafeToSwitch then counts that byte as clear.
  dos::FarPtr indos{}, crit{};
  uint16_t dos_version = 0;
  uint16_t psp = 0;
  uint16_t handler_psp = 0;            // the program whose handlers these are
  // The vectors as found at opening. Chain and Dos call through them, and OS_KillAllThreads puts
  // them back.
  dos::FarPtr saved[TM_kHooks]{};
  dos::FarPtr handler[TM_kHooks]{};
  int tick_depth = 0;
  uint16_t timers = 0;                 // first timer record (near), 0 none
  uint16_t next_timer_id = 1;
  // The main task runs on the stack the program already had, so its record holds no context and
  // ContextOf falls back on this one.
  sys::Stack* main_context = nullptr;
  uint16_t ending = 0;                 // a task that ended itself: its blocks go next
};
thread_local Kernel k;
// References to map entries stay valid while other entries are added or erased; OS_KillAllThreads
// relies on this when it holds the main task's record and erases the rest.
thread_local std::map<uint16_t, TM_tTask> t_tasks;

dos::Pc* Pc() { return dos::ThisPc(); }
dos::Memory& Mem() { return dos::ThisPc()->mem(); }

TM_tTask* Find(uint16_t id) {
  const auto it = t_tasks.find(id);
  return it == t_tasks.end() ? nullptr : &it->second;
}
TM_tTask& Cur() { return t_tasks.at(k.current); }

// DOS through the vector the kernel saved (its own calls bypass its handler).
void Dos(dos::Regs& r) {
  if (k.open && (k.saved[kH21].seg | k.saved[kH21].off) != 0) {
    Pc()->CallFar(k.saved[kH21], r);
  } else {
    Pc()->Int(0x21, r);
  }
}

void Chain(Hook h, dos::Regs& r) { Pc()->CallFar(k.saved[h], r); }

// A call of the previous handler with a busy bit of the calling task set around it.
void Busy(Hook h, uint16_t bit, dos::Regs& r) {
  // While the kernel is closed the id is 0, which no task has, so the call is chained without any
  // marking.
  const uint16_t me = k.open ? k.current : 0;
  if (TM_tTask* t = Find(me)) t->busy |= bit;
  Chain(h, r);
  // Looked up afresh by id, since the record may have been erased during the call.
  if (TM_tTask* t = Find(me)) t->busy &= static_cast<uint16_t>(~bit);
}

// --- Timer records (near heap: ticks left, ticks at start, id, link) -----------------------------
uint16_t TimerLeft(uint16_t rec) { return Mem().Read16(TM_DataSegment(), rec); }
uint16_t TimerId(uint16_t rec) { return Mem().Read16(TM_DataSegment(), static_cast<uint16_t>(rec + 4)); }
uint16_t TimerLink(uint16_t rec) { return Mem().ReadFar(TM_DataSegment(), static_cast<uint16_t>(rec + 6)).off; }
void SetTimerLink(uint16_t rec, uint16_t next) {
  Mem().WriteFar(TM_DataSegment(), static_cast<uint16_t>(rec + 6),
                 next ? dos::FarPtr{next, TM_DataSegment()} : dos::FarPtr{});
}

// Returns the near address of the new record, or 0 when the heap is full. The zeroed block already
// has an empty link, so it can go straight to the end of the list.
uint16_t NewTimer(uint16_t ticks) {
  const uint16_t rec = TM_Calloc(1, TM_kTimerBytes);
  if (rec == 0) return 0;
  const uint16_t seg = TM_DataSegment();
  Mem().Write16(seg, rec, ticks);
  Mem().Write16(seg, static_cast<uint16_t>(rec + 2), k.ticks);
  // Id 0 means "no timer" in a task's timer_id, so the counter skips it when it wraps: after FFFFh
  // comes 1.
  if (k.next_timer_id == 0) k.next_timer_id = 1;
  Mem().Write16(seg, static_cast<uint16_t>(rec + 4), k.next_timer_id++);
  // CountTick walks this list from the timer interrupt, so links change only with interrupts off.
  sys::_disable();
  if (k.timers == 0) {
    k.timers = rec;
  } else {
    uint16_t last = k.timers;
    while (TimerLink(last) != 0) last = TimerLink(last);
    SetTimerLink(last, rec);
  }
  sys::_enable();
  return rec;
}

// Unlinks and frees the record with this id; an id that is not in the list is ignored.
void EndTimer(uint16_t id) {
  sys::_disable();
  uint16_t prev = 0;
  for (uint16_t r = k.timers; r != 0; prev = r, r = TimerLink(r)) {
    if (TimerId(r) != id) continue;
    if (prev) SetTimerLink(prev, TimerLink(r)); else k.timers = TimerLink(r);
    sys::_enable();
    TM_Free(r);
    return;
  }
  sys::_enable();
}

// --- Scheduling ------------------------------------------------------------------------------------

bool StillWaiting(TM_tTask& t) {
  if (!t.waiting) return false;
  // The wait lasts while the flag byte is nonzero. A cleared flag or a counter that has reached 0
  // ends it, and the task's waiting mark is dropped here, by whichever task is scanning the ring.
  const uint8_t flag = Mem().Read8(t.wait_flag.seg, t.wait_flag.off);
  const bool counter_out = t.has_counter && Mem().Read16(t.wait_counter.seg, t.wait_counter.off) == 0;
  if (flag == 0 || counter_out) {
    t.waiting = false;
    t.has_counter = false;
    return false;
  }
  return true;
}

// Walks the ring once from the task after "from" and returns the first that is not waiting, has a
// nonzero slice and has aged at least min_age ticks. "from" itself is tested last, with its age
// just reset to 0.
uint16_t PickNext(uint16_t from) {
  TM_tTask& s = t_tasks.at(from);
  s.age = 0;
  const uint16_t first = s.next;
  uint16_t id = first;
  while (true) {
    TM_tTask& t = t_tasks.at(id);
    if (!StillWaiting(t)) {
      // Tasks that never called TM_SetTaskSchedule get the default values again at each look.
      if (t.default_schedule) {
        t.slice = TM_kDefaultSlice;
        t.min_age = TM_kDefaultMinAge;
      }
      if (t.min_age <= t.age && t.slice > 0) return id;
    }
    if (id == from) break;
    id = t.next;
    if (id == first) break;   // the starting task has left the ring
  }
  // With no task eligible the next one in the ring runs anyway, even if it is still waiting. A
  // wait can therefore return early, and its caller has to test the condition again.
  return s.next;
}

sys::Stack* ContextOf(const TM_tTask& t) { return t.context ? t.context : k.main_context; }

void SaveContext(TM_tTask& t) {
  dos::Regs r;
  r.ax = 0x2F00;
  Dos(r);
  // The transfer area, the current PSP and vectors 23h and 24h are single values for the whole
  // machine, so each task needs its own copy across a switch.
  t.saved_dta = {r.bx, r.es};
  dos::Regs p;
  p.ax = 0x6200;
  Dos(p);
  t.saved_psp = p.bx;
  t.saved_int23 = Pc()->GetVector(0x23);
  t.saved_int24 = Pc()->GetVector(0x24);
}

void RestoreContext(TM_tTask& t) {
  Pc()->SetVector(0x23, t.saved_int23);
  Pc()->SetVector(0x24, t.saved_int24);
  dos::Regs p;
  p.ax = 0x5000;
  p.bx = t.saved_psp;
  Dos(p);
  dos::Regs d;
  d.ax = 0x1A00;
  d.ds = t.saved_dta.seg;
  d.dx = t.saved_dta.off;
  Dos(d);
  // A resumed task starts a full slice; Preempt compares this count with t.slice.
  t.slice_ticks = 0;
}

// The blocks of a task that ended itself, once another task runs.
void FreeEnding() {
  if (k.ending == 0) return;
  const uint16_t id = k.ending;
  // Cleared before the frees, so the same blocks are not released twice.
  k.ending = 0;
  if (TM_tTask* t = Find(id)) {
    TM_Free(t->stack);
    t_tasks.erase(id);
  }
  TM_Free(id);
}

// Runs on the resumed task, right after the switch into it.
void Resumed() {
  RestoreContext(Cur());
  FreeEnding();
}

void Switch(uint16_t to) {
  if (to == k.current) {
    // Nothing else can run: the machine waits for its next tick or event.
    sys::Idle();
    return;
  }
  // Must come before k.current changes, because Cur() has to name the task that is leaving.
  SaveContext(Cur());
  k.current = to;
  // Interrupts stay off from here until the other side has its stack. A task resumed here turns
  // them on in the next line but one; a new task starts in TaskMain and does it there.
  sys::_disable();
  sys::SwitchStack(ContextOf(t_tasks.at(to)));
  sys::_enable();
  // Reached only when some later switch comes back to this task, so k.current names it again.
  Resumed();
}

void TaskMain(void* arg) {
  // The argument carries the task id, not the user's pointer; entry and arg are read from the
  // task's record.
  const uint16_t me = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(arg));
  sys::_enable();
  Resumed();
  TM_tTask* t = Find(me);
  if (t != nullptr && t->entry != nullptr) {
    const OS_tEntry entry = t->entry;
    void* a = t->arg;
    entry(a);
  }
  // Returning from the entry function ends the task, so a task need not call OS_ExitThread itself.
  OS_ExitThread(0);
}

void Unlink(TM_tTask& t) {
  // The task's own links are left as they were, so PickNext can still start from a task that has
  // just left the ring.
  t_tasks.at(t.prev).next = t.next;
  t_tasks.at(t.next).prev = t.prev;
}

// Ends a task other than the main one; -1 for an unknown id, a task already ended, or the main
// task. Another task's blocks go at once. The calling task is still running on its stack, so its
// blocks are left to FreeEnding on the next task.
int16_t KillTask(uint16_t id) {
  TM_tTask* t = Find(id);
  if (t == nullptr || t->magic != TM_kMagic || id == k.main) return -1;
  // From here a second kill of the same id is refused, even while the record still exists.
  t->magic = 0;
  TM_Free(t->dta);
  t->dta = 0;
  sys::_disable();
  Unlink(*t);
  sys::_enable();
  if (t->timer_id != 0) EndTimer(t->timer_id);   // ended inside a timed wait
  t->timer_id = 0;
  if (id != k.current) {
    if (t->context) sys::DropStack(t->context);
    TM_Free(t->stack);
    t_tasks.erase(id);
    TM_Free(id);
    return 0;
  }
  const uint16_t next = PickNext(id);
  k.ending = id;
  // Set before the jump, because the next task runs Resumed, which restores the state of whatever
  // Cur() names.
  k.current = next;
  sys::_disable();
  sys::LeaveStack(ContextOf(t_tasks.at(next)));
}

// --- Ticks and the timer switch ---------------------------------------------------------------------

void CountTick() {
  ++k.ticks;
  if (TM_tTask* c = Find(k.current)) {
    ++c->ticks_run;
    ++c->slice_ticks;
  }
  // Every task ages, the running one included; PickNext resets the age of the task it starts from.
  for (auto& [id, t] : t_tasks) ++t.age;
  for (uint16_t r = k.timers; r != 0; r = TimerLink(r)) {
    const uint16_t left = TimerLeft(r);
    // Stops at 0 and does not wrap, so an expired timer stays expired until its owner looks.
    if (left > 0) Mem().Write16(TM_DataSegment(), r, static_cast<uint16_t>(left - 1));
  }
}

void Preempt() {
  TM_tTask& c = Cur();
  // Counts this check as one lock, so a value above 1 below means that the interrupted code was
  // inside a critical section.
  ++c.lock;
  bool go = (c.flags & TM_kResident) != 0;
  // A task that is not waiting keeps the processor until its slice is used up: with a slice of 3
  // it stays at 1 and 2 ticks and may be switched out at 3.
  if (go && !c.waiting && c.slice > c.slice_ticks) go = false;
  // Every task stack lies in the kernel's own memory here, so step 3 never stops it.
  if (go && c.lock > 1) go = false;
  uint16_t next = 0;
  if (go) {
    next = PickNext(k.current);
    if (next == k.current) go = false;
  }
  if (go && !TM_SafeToSwitch()) go = false;
  --c.lock;
  if (go) Switch(next);
}

// --- The handlers ------------------------------------------------------------------------------------

void Int08(dos::Regs& r) {
  // The previous 1Ch handler gets a copy, so its register changes do not reach the 08h handler. It
  // is called from here because the kernel's own 1Ch handler is empty.
  dos::Regs user = r;
  Chain(kH1C, user);
  Chain(kH08, r);
  if (!k.open || k.tick_depth > 0) return;
  ++k.tick_depth;
  CountTick();
  Preempt();
  --k.tick_depth;
}

void Int16(dos::Regs& r) {
  if (r.ah() == 0x00) {
    // A blocking key read would hold up the other tasks, so the handler polls with function 01h
    // and yields while the zero flag reports no key. Only then is the real read passed on.
    while (true) {
      dos::Regs q = r;
      q.ax = 0x0100;
      Busy(kH16, TM_kBusyKeyboard, q);
      if (!q.Zero()) break;
      Pc()->Sti();
      OS_Yield();
    }
  }
  Busy(kH16, TM_kBusyKeyboard, r);
}

// Notes the handles the calling task opens and closes.
void TrackHandles(uint8_t ah, const dos::Regs& before, const dos::Regs& after) {
  TM_tTask* t = Find(k.current);
  if (t == nullptr || after.Carry()) return;
  auto mark = [t](uint16_t h, bool on) {
    // The mask has 32 bits, so higher handles are not tracked. Handle 5 is bit 20h.
    if (h >= 32) return;
    if (on) t->handles |= (1u << h); else t->handles &= ~(1u << h);
  };
  switch (ah) {
    // These functions return the new handle in AX. 46h is told its new handle in CX and 3Eh its
    // handle in BX, so those are read from the registers as they were before the call.
    case 0x3C: case 0x3D: case 0x5A: case 0x5B: case 0x6C: case 0x45: mark(after.ax, true); break;
    case 0x46: mark(before.cx, true); break;
    case 0x3E: mark(before.bx, false); break;
    default: break;
  }
}

void Int21(dos::Regs& r) {
  const uint8_t ah = r.ah();
  if (ah == 0x31) {
    // Function 31h, terminate and stay resident, marks the task; Preempt switches only away from
    // tasks with this flag.
    if (TM_tTask* t = Find(k.current)) t->flags |= TM_kResident;
    Chain(kH21, r);
    return;
  }
  const dos::Regs before = r;
  if (TM_IsMarkedDosFunction(ah)) {
    Busy(kH21, TM_kBusyDos, r);
  } else {
    Chain(kH21, r);
  }
  TrackHandles(ah, before, r);
}

void Int28(dos::Regs& r) {
  const uint16_t me = k.current;
  // DOS raises 28h while it idles inside a call. The two bits tell TM_BusyForbids that being in
  // DOS is no obstacle here, and the yield lets other tasks run meanwhile.
  if (TM_tTask* t = Find(me)) t->busy |= TM_kBusyIdle;
  k.global_busy |= TM_kBusyInIdle;
  Chain(kH28, r);
  OS_Yield();
  if (TM_tTask* t = Find(me)) t->busy &= static_cast<uint16_t>(~TM_kBusyIdle);
  k.global_busy &= static_cast<uint16_t>(~TM_kBusyInIdle);
}

dos::Handler HandlerFor(int i) {
  switch (i) {
    case kH08: return [](dos::Regs& r) { Int08(r); };
    case kH09: return [](dos::Regs& r) { Busy(kH09, TM_kBusyKeyboardIrq, r); };
    case kH10: return [](dos::Regs& r) { Busy(kH10, TM_kBusyVideo, r); };
    case kH13: return [](dos::Regs& r) { Busy(kH13, TM_kBusyDisk, r); };
    case kH16: return [](dos::Regs& r) { Int16(r); };
    // Int08 has already called the previous 1Ch handler, so the 1Ch raised by the chained timer
    // handler must do nothing, or that handler would run twice per tick.
    case kH1C: return [](dos::Regs&) {};
    case kH21: return [](dos::Regs& r) { Int21(r); };
    case kH23: return [](dos::Regs&) {};
    // AL = 3 tells DOS to fail the call, so a critical error comes back to the task as an error
    // code without a prompt.
    case kH24: return [](dos::Regs& r) { r.set_al(3); };
    case kH25: return [](dos::Regs& r) { Busy(kH25, TM_kBusyAbsRead, r); };
    case kH26: return [](dos::Regs& r) { Busy(kH26, TM_kBusyAbsWrite, r); };
    default: return [](dos::Regs& r) { Int28(r); };
  }
}

// The heap block only provides a unique nonzero id; nothing but the zero fill is written to it.
uint16_t NewTaskBlock() {
  const uint16_t id = TM_Calloc(1, TM_kTaskBlockBytes);
  if (id == 0) return 0;
  TM_tTask t{};
  t.self = id;
  t.default_schedule = true;
  t.slice = TM_kDefaultSlice;
  t.min_age = TM_kDefaultMinAge;
  t.magic = TM_kMagic;
  t_tasks[id] = t;
  return id;
}

}  // namespace

// --- The switch rule -----------------------------------------------------------------------------------

bool TM_BusyForbids(uint16_t global, uint16_t task, bool crit_err, bool in_dos) {
  uint16_t b = static_cast<uint16_t>(global | task);
  if (crit_err) b |= TM_kBusyCritErr;
  if (in_dos) b |= TM_kBusyInDos;
  // An idle mark cancels the matching busy mark and itself. A task in 28h with Dos and Idle set,
  // InIdle set globally and InDOS on comes out as 0, so a switch is allowed; a critical error or a
  // disk call on top leaves a bit and forbids it.
  if (b & TM_kBusyIdle) b &= static_cast<uint16_t>(~(TM_kBusyIdle | TM_kBusyDos));
  if (b & TM_kBusyInIdle) b &= static_cast<uint16_t>(~(TM_kBusyInIdle | TM_kBusyInDos));
  return b != 0;
}

bool TM_SafeToSwitch() {
  dos::Pc* pc = Pc();
  // Asks the interrupt controller for its in-service register. A nonzero answer means a hardware
  // interrupt is not finished, and a switch now would leave it hanging.
  pc->Out(0x20, 0x0B);
  if (pc->In(0x20) != 0) return false;
  const TM_tTask* t = Find(k.current);
  const bool crit = (k.crit.seg | k.crit.off) != 0 && Mem().Read8(k.crit.seg, k.crit.off) != 0;
  const bool indos = (k.indos.seg | k.indos.off) != 0 && Mem().Read8(k.indos.seg, k.indos.off) != 0;
  return !TM_BusyForbids(k.global_busy, t ? t->busy : 0, crit, indos);
}

bool TM_IsMarkedDosFunction(uint8_t ah) {
  // Marked functions set the task's Dos bit while they run: 3Fh lies in 36h to 47h and is marked,
  // 4Bh is not. For the rest only the InDOS byte tells that DOS is busy.
  return (ah >= 0x0D && ah <= 0x25) || (ah >= 0x27 && ah <= 0x2E) || ah == 0x30 ||
         (ah >= 0x36 && ah <= 0x47) || ah == 0x4E || ah == 0x4F || ah == 0x54 || ah == 0x56 ||
         ah == 0x57 || (ah >= 0x59 && ah <= 0x5C);
}

// --- Opening and closing ---------------------------------------------------------------------------------

int16_t OS_InitThreads() {
  if (k.open) return 0;
  dos::Pc* pc = Pc();
  if (pc == nullptr || sys::CurrentStack() == nullptr) return -1;
  dos::Regs v;
  v.ax = 0x3000;
  pc->Int(0x21, v);
  // DOS returns the major version in AL and the minor in AH. Swapping them lets versions compare
  // as numbers: 3.30 becomes 031Eh.
  const uint16_t version = static_cast<uint16_t>((v.al() << 8) | v.ah());
  if (version < TM_kMinDosVersion) return -1;
  const uint16_t main = NewTaskBlock();
  if (main == 0) return -1;
  k.dos_version = version;
  dos::Regs p;
  p.ax = 0x6200;
  pc->Int(0x21, p);
  k.psp = p.bx;
  dos::Regs in;
  in.ax = 0x3400;
  pc->Int(0x21, in);
  k.indos = {in.bx, in.es};
  dos::Regs sda;
  sda.ax = 0x5D06;
  pc->Int(0x21, sda);
  // The critical-error flag is the first byte of the area that 5D06h returns. If the call fails,
  // the address stays 0:0.
  k.crit = sda.Carry() ? dos::FarPtr{} : dos::FarPtr{sda.si, sda.ds};
  // One set of handlers per run of the program (they go with it when it ends).
  const bool reuse = k.handler_psp == k.psp && pc->IsLiveHandler(k.handler[0]);
  for (int i = 0; i < TM_kHooks; ++i) {
    if (!reuse) k.handler[i] = pc->RegisterHandler(k.psp, HandlerFor(i), k.psp);
  }
  k.handler_psp = k.psp;
  sys::_disable();
  for (int i = 0; i < TM_kHooks; ++i) {
    // The old vector is saved before it is replaced, all with interrupts off, so no interrupt
    // meets a half-installed set.
    k.saved[i] = pc->GetVector(kVectors[i]);
    pc->SetVector(kVectors[i], k.handler[i]);
  }
  TM_tTask& m = t_tasks.at(main);
  // A ring of one: the main task is its own neighbour.
  m.next = m.prev = main;
  k.main = k.current = main;
  k.main_context = sys::CurrentStack();
  k.ticks = 0;
  k.global_busy = 0;
  k.timers = 0;
  k.open = true;
  sys::_enable();
  return 0;
}

int16_t OS_KillAllThreads() {
  if (!k.open || k.current != k.main) return -1;
  dos::Pc* pc = Pc();
  for (int i = 0; i < TM_kHooks; ++i) {
    // If another program has hooked a vector since, restoring the old value would cut it off, so
    // closing is refused before anything has changed.
    if (!(pc->GetVector(kVectors[i]) == k.handler[i])) return -1;
  }
  TM_tTask& m = Cur();
  ++m.lock;
  sys::_disable();
  for (int i = 0; i < TM_kHooks; ++i) pc->SetVector(kVectors[i], k.saved[i]);
  sys::_enable();
  // Each other task's own handles, under its own PSP and transfer area.
  SaveContext(m);
  // DOS finds handles through the current PSP, so each task's state is loaded before its handles
  // are closed. The vectors are already restored, so these calls miss TrackHandles and t.handles
  // does not change inside the loop.
  for (uint16_t id = m.next; id != k.main; id = t_tasks.at(id).next) {
    TM_tTask& t = t_tasks.at(id);
    if (t.handles == 0) continue;
    RestoreContext(t);
    for (uint16_t h = 0; h < 32; ++h) {
      if (!(t.handles & (1u << h))) continue;
      dos::Regs c;
      c.ax = 0x3E00;
      c.bx = h;
      pc->Int(0x21, c);
    }
    t.handles = 0;
  }
  // Undoes the last task's PSP, transfer area and vectors before the tasks are freed.
  RestoreContext(m);
  while (m.next != k.main) {
    const uint16_t id = m.next;
    TM_tTask& t = t_tasks.at(id);
    Unlink(t);
    if (t.context) sys::DropStack(t.context);
    TM_Free(t.dta);
    TM_Free(t.stack);
    t_tasks.erase(id);
    TM_Free(id);
  }
  while (k.timers != 0) EndTimer(TimerId(k.timers));
  const uint16_t main = k.main;
  t_tasks.erase(main);
  TM_Free(main);
  k.open = false;
  k.current = k.main = 0;
  k.main_context = nullptr;
  return 0;
}

// --- Tasks -----------------------------------------------------------------------------------------------

int16_t OS_CreateThread(OS_tEntry entry, uint16_t stack_words, void* arg) {
  if (!k.open || entry == nullptr) return 0;
  const uint32_t bytes = 2u * stack_words;
  // Also protects the 16-bit cast below: 8000h words are 10000h bytes, which would be cut to 0.
  if (bytes > TM_kHeapBytes) return 0;
  const uint16_t id = NewTaskBlock();
  if (id == 0) return 0;
  const uint16_t dta = TM_Calloc(1, TM_kDtaBytes);
  const uint16_t stack = dta ? TM_Calloc(1, static_cast<uint16_t>(bytes)) : 0;
  sys::Stack* ctx = stack ? sys::StackCreate(&TaskMain, reinterpret_cast<void*>(uintptr_t{id}), bytes) : nullptr;
  if (ctx == nullptr) {
    // Blocks that were never obtained are 0, which TM_Free ignores, so one path cleans up after
    // any failed step.
    TM_Free(stack);
    TM_Free(dta);
    t_tasks.erase(id);
    TM_Free(id);
    return 0;
  }
  TM_tTask& t = t_tasks.at(id);
  t.stack = stack;
  t.dta = dta;
  t.context = ctx;
  t.entry = entry;
  t.arg = arg;
  // The first switch into the task runs RestoreContext before its entry function, so these fields
  // must already hold usable values.
  t.saved_dta = {dta, TM_DataSegment()};
  t.saved_psp = k.psp;
  t.saved_int23 = k.handler[kH23];
  t.saved_int24 = k.handler[kH24];
  sys::_disable();
  TM_tTask& c = Cur();
  // The new task goes in right after the caller. With the main task alone, c.next is the main task
  // itself, so both of its links end up pointing at the new one.
  t.prev = k.current;
  t.next = c.next;
  t_tasks.at(c.next).prev = id;
  c.next = id;
  sys::_enable();
  return static_cast<int16_t>(id);
}

int16_t OS_KillThread(int16_t id) { return KillTask(static_cast<uint16_t>(id)); }

int16_t OS_ExitThread(int16_t id) {
  if (!k.open) return -1;
  return KillTask(id == 0 ? k.current : static_cast<uint16_t>(id));
}

// Sections nest, counted per task. They hold off only the timer switch; a yield or a wait inside
// one still lets other tasks run.
void OS_BeginCritical() {
  if (TM_tTask* t = k.open ? Find(k.current) : nullptr) ++t->lock;
}

void OS_EndCritical() {
  if (TM_tTask* t = k.open ? Find(k.current) : nullptr) {
    // A surplus end is ignored, so the count does not wrap.
    if (t->lock > 0) --t->lock;
  }
}

int16_t OS_GetThreadId() { return k.open ? static_cast<int16_t>(k.current) : 0; }

void OS_Yield() {
  if (!k.open) {
    sys::Idle();
    return;
  }
  sys::_enable();
  // A point where the machine's events are taken: a ring of tasks that only yield still lets
  // the clock move on (the processor's spinning takes time).
  sys::InterruptWindow();
  Switch(PickNext(k.current));
}

uint32_t OS_Sleep(uint16_t ms) {
  const uint16_t ticks = TM_MsToTicks(ms);
  if (ticks == 0) return 0;
  if (!k.open) {
    const uint32_t start = sys::TickCount();
    while (sys::TickCount() - start < ticks) sys::Idle();
    return static_cast<uint32_t>(ticks) * 55u;
  }
  // The 16-bit difference survives a wrap of the tick count: from FFFEh to 0003h is 5 ticks,
  // returned as 275 ms.
  const uint16_t start = k.ticks;
  while (static_cast<uint16_t>(k.ticks - start) < ticks) OS_Yield();
  return static_cast<uint32_t>(static_cast<uint16_t>(k.ticks - start)) * 55u;
}

// Sets the caller's own schedule. A slice of 0 means that PickNext takes the task only as its
// fallback.
void TM_SetTaskSchedule(uint16_t slice, uint16_t min_age) {
  TM_tTask* t = k.open ? Find(k.current) : nullptr;
  if (t == nullptr) return;
  t->slice = slice;
  t->min_age = min_age;
  t->default_schedule = false;
}

// Gives up the processor until the byte at flag is 0 or the optional counter word is 0. It may
// return sooner, so callers loop around it.
void TM_WaitEvent(dos::FarPtr flag, const dos::FarPtr* counter) {
  if (!k.open) {
    sys::Idle();
    return;
  }
  TM_tTask& t = Cur();
  sys::_disable();
  t.waiting = true;
  t.wait_flag = flag;
  t.has_counter = counter != nullptr;
  if (counter) t.wait_counter = *counter;
  sys::_enable();
  Switch(PickNext(k.current));
  // Cleared here as well, because a task resumed as the fallback still has its waiting mark set.
  if (TM_tTask* me = Find(k.current)) {
    me->waiting = false;
    me->has_counter = false;
  }
}

// --- Versions ---------------------------------------------------------------------------------------------

uint16_t OS_GetDosVersion() { return k.dos_version; }
int16_t OS_GetWinVersion(uint16_t*) { return -1; }   // no Windows under this kernel

// --- Semaphores -------------------------------------------------------------------------------------------

int16_t OS_AllocSem() { return static_cast<int16_t>(TM_Calloc(1, 1)); }

int16_t OS_FreeSem(int16_t id) {
  if (id > 0) TM_Free(static_cast<uint16_t>(id));
  return 0;
}

// A semaphore is one heap byte, 0 for free and 1 for set, and its id is the byte's near address.
// OS_AllocSem's zero fill makes a new one free.
int16_t OS_SetSem(int16_t id) {
  if (id <= 0 || TM_DataSegment() == 0) return -1;
  Mem().Write8(TM_DataSegment(), static_cast<uint16_t>(id), 1);
  return 0;
}

int16_t OS_ClearSem(int16_t id) {
  if (id <= 0 || TM_DataSegment() == 0) return -1;
  Mem().Write8(TM_DataSegment(), static_cast<uint16_t>(id), 0);
  return 0;
}

int16_t OS_GetSem(int16_t id, uint8_t* value) {
  if (id <= 0 || TM_DataSegment() == 0) return -1;
  *value = Mem().Read8(TM_DataSegment(), static_cast<uint16_t>(id));
  return 0;
}

namespace {

// The one wait of request (take 1) and wait (take 0).
int16_t SemWait(int16_t id, int16_t timeout_ms, uint8_t take) {
  // Results: 0 when the semaphore was free in time, 1 on time-out, 2 for a negative time-out or no
  // room for a timer, -1 for a bad id. A time-out of 0 waits without limit.
  if (id <= 0 || TM_DataSegment() == 0) return -1;
  if (timeout_ms < 0) return 2;
  const uint16_t seg = TM_DataSegment();
  const uint16_t at = static_cast<uint16_t>(id);
  auto try_take = [&]() {
    // Test and write happen with interrupts off, so a timer switch cannot let two tasks take the
    // same semaphore. With take 0 the write leaves a free byte as it was.
    sys::_disable();
    const bool free = Mem().Read8(seg, at) == 0;
    if (free) Mem().Write8(seg, at, take);
    sys::_enable();
    return free;
  };
  if (try_take()) return 0;
  const dos::FarPtr flag{at, seg};
  if (timeout_ms == 0) {
    do TM_WaitEvent(flag, nullptr); while (!try_take());
    return 0;
  }
  const uint16_t rec = NewTimer(TM_MsToTicks(static_cast<uint16_t>(timeout_ms)));
  if (rec == 0) return 2;
  const uint16_t timer_id = TimerId(rec);
  const uint16_t me = k.current;
  // Lets KillTask remove the timer if this task is ended during the wait.
  if (TM_tTask* t = Find(me)) t->timer_id = timer_id;
  // The record's first word is its ticks left, so the timer itself serves as the wait's counter.
  const dos::FarPtr counter{rec, seg};
  int16_t result;
  while (true) {
    TM_WaitEvent(flag, &counter);
    // Tried before the time-out test, so a semaphore released on the last tick still counts as
    // obtained.
    if (try_take()) {
      result = 0;
      break;
    }
    if (TimerLeft(rec) == 0) {
      result = 1;
      break;
    }
  }
  if (TM_tTask* t = Find(me)) t->timer_id = 0;
  EndTimer(timer_id);
  return result;
}

}  // namespace

int16_t OS_RequestSem(int16_t id, int16_t timeout_ms) { return SemWait(id, timeout_ms, 1); }
int16_t OS_WaitSem(int16_t id, int16_t timeout_ms) { return SemWait(id, timeout_ms, 0); }

// --- Inspection ---------------------------------------------------------------------------------------------

bool TM_IsOpen() { return k.open; }
uint16_t TM_CurrentTask() { return k.open ? k.current : 0; }
uint16_t TM_MainTask() { return k.open ? k.main : 0; }
const TM_tTask* TM_Task(uint16_t task) { return Find(task); }
int TM_TaskCount() { return k.open ? static_cast<int>(t_tasks.size()) : 0; }
uint16_t TM_Ticks() { return k.ticks; }
uint16_t TM_GlobalBusy() { return k.global_busy; }
// The index is not checked here or in TM_HookHandler; it must lie from 0 to TM_kHooks - 1.
uint8_t TM_HookVector(int i) { return kVectors[i]; }
dos::FarPtr TM_HookHandler(int i) { return k.handler[i]; }

int TM_TimerCount() {
  int n = 0;
  for (uint16_t r = k.timers; r != 0; r = TimerLink(r)) ++n;
  return n;
}

KV_PROGRAM_END
