// Starting and ending Windows, and WIN at the DOS prompt (see startup.h).
#include "platform/win16/startup.h"

#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/shell/command.h"
#include "platform/win16/dos_machine.h"
#include "platform/win16/input.h"
#include "platform/win16/internal.h"
#include "platform/win16/memory.h"
#include "platform/win16/profile.h"
#include "platform/win16/user.h"

namespace win {

namespace {

// Runs one WIN command from its command tail to the return to the prompt, and holds the exit
// protocol. RunWin announces the start, hooks the interrupts, starts the session and its programs,
// then sleeps in a loop until something asks for the end, and undoes the steps. InstallWin,
// RequestExitWindows and LastWinRun reach it through t_win. A program's own ExitWindows only marks
// the session as ending; the fiber in RunWin's loop notices that and ends it.
constexpr uint16_t kCodeParas = 0x0020;   // a block whose addresses Windows' hooks take

// WIN's state on this machine.
struct WinState {
  bool installed = false;
  WinConfig config;
  bool exit_requested = false;
  WinRun last;
};
thread_local WinState t_win;

// Splits at blanks, tabs and commas. A run of them counts as one, so "a, b" gives two words and a
// blank line none; quotes have no special meaning.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    size_t e = i;
    while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != ',') ++e;
    if (e > i) out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

void Print(std::string_view text) {
  for (char c : text) {
    dos::Regs r;
    r.ax = 0x0200;
    r.dx = static_cast<uint8_t>(c);
    dos::Int21(r);
  }
}

// The registers of the 1605h and 1606h broadcasts.
dos::Regs BroadcastRegs(const Settings& st) {
  dos::Regs r;
  r.di = static_cast<uint16_t>(st.version_major << 8 | st.version_minor);
  r.dx = st.mode == Mode::kStandard ? 0x0001 : 0x0000;
  return r;
}

// Windows' hooks of INT 2Fh and INT 24h while it runs.
struct Hooks {
  uint16_t seg = 0;
  dos::FarPtr prev2f, prev24, own2f, own24, prev09, own09;
};

Hooks InstallHooks() {
  dos::Pc* pc = dos::ThisPc();
  Hooks h;
  dos::Regs r;
  r.ax = 0x4800;
  r.bx = kCodeParas;
  dos::Int21(r);
  // With seg left at 0 no vector has been touched, and RemoveHooks does nothing.
  if (r.Carry()) return h;
  h.seg = r.ax;
  h.prev2f = pc->GetVector(0x2F);
  h.prev24 = pc->GetVector(0x24);
  const dos::FarPtr prev2f = h.prev2f;
  h.own2f = pc->RegisterHandler(h.seg, [prev2f](dos::Regs& q) {
    if (q.ax == 0x1600 && SessionRunning() && GetCurrentTask() != 0 &&
        CurrentSettings().mode == Mode::kEnhanced) {
      q.set_al(CurrentSettings().version_major);
      q.set_ah(CurrentSettings().version_minor);
      return;
    }
    dos::ThisPc()->CallFar(prev2f, q);
  }, h.seg);
  h.own24 = pc->RegisterHandler(h.seg, [](dos::Regs& q) {
    q.set_al(static_cast<uint8_t>(AnswerCriticalError(q.al(), (q.ah() & 0x01) != 0)));
  }, h.seg);
  // KEYBOARD: the keyboard's make and break codes go to Windows' input, not to the BIOS
  // buffer; keystrokes known only by their word (no scan code of their own) stay the BIOS's.
  h.prev09 = pc->GetVector(0x09);
  const dos::FarPtr prev09 = h.prev09;
  h.own09 = pc->RegisterHandler(h.seg, [prev09](dos::Regs& q) {
    dos::Pc* p = dos::ThisPc();
    const dos::KeyEvent& key = p->LatchedKey();
    if (key.scan == 0 || !SessionRunning()) {
      p->CallFar(prev09, q);
      return;
    }
    KeyboardEvent(key.scan, key.extended, !key.release);
    // The previous handler is bypassed for this key, so the end of the interrupt must be signalled
    // here.
    p->EndOfInterrupt();
  }, h.seg);
  pc->SetVector(0x2F, h.own2f);
  pc->SetVector(0x24, h.own24);
  pc->SetVector(0x09, h.own09);
  return h;
}

void RemoveHooks(const Hooks& h) {
  if (!h.seg) return;
  dos::Pc* pc = dos::ThisPc();
  // A vector that someone hooked after Windows stays as it is (its chain still reaches ours).
  const bool free2f = pc->GetVector(0x2F) == h.own2f, free24 = pc->GetVector(0x24) == h.own24,
             free09 = pc->GetVector(0x09) == h.own09;
  if (free2f) pc->SetVector(0x2F, h.prev2f);
  if (free24) pc->SetVector(0x24, h.prev24);
  if (free09) pc->SetVector(0x09, h.prev09);
  // The handlers and their block go only when all three vectors are back. If just 2Fh was hooked
  // again, 24h and 09h are restored but the block stays allocated, since the newer hook may still
  // call into it.
  if (free2f && free24 && free09) {
    pc->ReleaseHandlers(h.seg);
    dos::Regs r;
    r.ax = 0x4900;
    r.es = h.seg;
    dos::Int21(r);
  }
}

void RunWin(std::string_view tail) {
  WinState& w = t_win;
  w.last = WinRun{};
  w.exit_requested = false;
  // A copy, so /S or /3 holds for this run only; when both are given, the last one wins.
  Settings st = w.config.settings;
  std::vector<std::string> programs;
  for (const std::string& word : Words(std::string(tail))) {
    if (word == "/S" || word == "/s") st.mode = Mode::kStandard;
    else if (word == "/3") st.mode = Mode::kEnhanced;
    else programs.push_back(word);
  }
  MachineDos dos;
  if (!dos.ok()) {
    Print("Not enough memory to run Windows.\r\n");
    return;
  }
  dos::Regs start = BroadcastRegs(st);
  dos::BroadcastWindowsStart(start);
  if (start.cx != 0) {
    w.last.refused = true;
    dos::Regs exit = BroadcastRegs(st);
    dos::BroadcastWindowsExit(exit);
    return;
  }
  const Hooks hooks = InstallHooks();
  sim::Machine& machine = dos::ThisPc()->machine();
  if (w.config.screen) ConfigureScreen(*w.config.screen);
  StartSession(machine, st, &dos);
  SetLinearMemory(dos::ThisPc()->mem().LinearSpan(0, dos::kMemoryBytes).data(), dos::kMemoryBytes);
  // Stays 0 when there is no shell or it did not start; the loop below then goes by end_when_idle.
  HTASK shell = 0;
  w.last.shell = StartShell(&shell);
  w.last.started = RunWinIniPrograms();
  for (const std::string& p : programs) w.last.started.push_back(StartedProgram{p, WinExec(p.c_str(), SW_SHOWNORMAL)});
  if (w.config.on_started) w.config.on_started();
  while (SessionRunning()) {   // the operator may have ended it
    WaitFromOutside([&] {
      return !SessionRunning() || w.exit_requested || ExitWindowsAgreed() ||
             (shell != 0 && !IsTask(shell)) ||
             (shell == 0 && w.config.end_when_idle && TaskCount() == 0);
    });
    // Cleared before the windows are asked, so that after a refusal the loop waits for a new
    // request instead of asking again at once.
    w.exit_requested = false;
    if (!SessionRunning()) break;
    if (shell != 0 && !IsTask(shell) && !ExitWindowsAgreed()) {   // the shell ended: so does Windows
      EndSession();
      break;
    }
    if (ExitWindowsAgreed()) {   // a program's ExitWindows, agreed to by every window
      EndSession();
      break;
    }
    // An operator's request or an idle session gets here; false means a refusal, and the loop
    // waits again.
    if (ExitWindows()) break;
  }
  // Each way out of the loop leaves the session ended. That must come before the return, because
  // the session was given a pointer to the local dos.
  RemoveHooks(hooks);
  dos::Regs exit = BroadcastRegs(st);
  dos::BroadcastWindowsExit(exit);
  w.last.ended = true;
}

}  // namespace

StartedProgram StartShell(HTASK* task) {
  *task = 0;
  char line[260] = {};
  GetPrivateProfileString("boot", "shell", "", line, sizeof line, "SYSTEM.INI");
  std::string name = line;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  size_t lead = 0;
  while (lead < name.size() && (name[lead] == ' ' || name[lead] == '\t')) ++lead;
  name.erase(0, lead);
  if (name.empty()) return StartedProgram{};
  const UINT result = WinExec(name.c_str(), SW_SHOWNORMAL);
  // WinExec returns an instance handle above 32 on success and an error code otherwise. If the
  // instance's task has already ended, *task stays 0.
  if (result > 32) {
    for (const auto& t : internal::S().tasks)
      if (t->instance == static_cast<HINSTANCE>(result) && t->wait != internal::Wait::kEnded)
        *task = t->handle;
  }
  return StartedProgram{name, result};
}

std::vector<StartedProgram> RunWinIniPrograms() {
  std::vector<StartedProgram> started;
  char line[512];
  for (const auto& [key, show] : {std::pair<const char*, int>{"load", SW_SHOWMINNOACTIVE},
                                  std::pair<const char*, int>{"run", SW_SHOWNORMAL}}) {
    GetProfileString("windows", key, "", line, sizeof line);
    for (const std::string& name : Words(line)) {
      started.push_back(StartedProgram{name, WinExec(name.c_str(), show)});
    }
  }
  return started;
}

std::vector<StartedProgram> StartWindows(sim::Machine& machine, const Settings& settings, DosSide* dos) {
  StartSession(machine, settings, dos);
  return RunWinIniPrograms();
}

bool ExitWindows() {
  bool done = false, agreed = false;
  // The windows are asked from a task while this fiber waits without a time limit. The lambda
  // writes to locals here, so the wait must last until done is set.
  StartTask("exit", [&] {
    agreed = QueryEndSession() != FALSE;
    done = true;
  });
  WaitFromOutside([&] { return done; });
  if (agreed) EndSession();
  return agreed;
}

BOOL ExitWindows(DWORD return_code, UINT reserved) {
  (void)reserved;
  internal::Session& s = internal::S();
  internal::Task* self = internal::CurrentTask();
  // Only the current task on its own fiber may go on; a call made while the session is already
  // ending gets FALSE.
  if (!self || self->fiber != s.machine->Current() || s.ending) return FALSE;
  if (!QueryEndSession()) return FALSE;
  // Windows ends here: no task runs again (Kick does nothing while ending) and this task
  // parks until the session is ended around it.
  s.ending = true;
  s.exit_return_code = return_code;
  s.current = nullptr;
  // A pending timer wake-up has no task left to serve once the session is ending.
  if (s.timer_wake != sim::kNoEvent) s.machine->Cancel(s.timer_wake);
  s.timer_wake = sim::kNoEvent;
  // Block returns if something wakes the fiber, so it is called again; the caller never gets
  // control back.
  for (;;) s.machine->Block();
}

bool ExitWindowsAgreed() {
  internal::Session* s = internal::SessionOrNull();
  return s && s->ending;
}

DWORD ExitWindowsReturnCode() {
  internal::Session* s = internal::SessionOrNull();
  return s ? s->exit_return_code : 0;
}

// The config is copied and read at each start of WIN, so whatever on_started refers to must live
// as long as WIN can be run.
void InstallWin(const WinConfig& config) {
  t_win.config = config;
  t_win.installed = true;
  dos::SetWindowsStarter([](std::string_view tail) { RunWin(tail); });
}

// RunWin's wait picks the flag up; a request made before WIN starts is dropped, because RunWin
// clears it first.
void RequestExitWindows() { t_win.exit_requested = true; }

const WinRun& LastWinRun() { return t_win.last; }

}  // namespace win
