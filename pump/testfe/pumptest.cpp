// PUMPTEST (see pumptest.h).
#include "pump/testfe/pumptest.h"

#include <cstring>

#include "common/threads/os_thread.h"
#include "platform/win16/kernel.h"
#include "pump/pcp_xfer.h"
#include "pump/pmp_engine.h"
#include "netlib/nlimport/nlimport.h"
#include "pump/rpcs_server.h"
#include "pump/stm_stream.h"

// Takes the pump engine, and the RPC server if asked for, through one whole run on the calling
// task. The setup is both input and result record; it is parked in t_setup because the log hook
// and WinMain have no parameter for it. PUMPTEST_Run brings up threads, hooks, engine and server
// in that order, and stops the server before it removes what the server works with.
KV_PROGRAM_BEGIN

namespace {

thread_local PUMPTEST_tSetup* t_setup = nullptr;

void LogLine(const char* text) {
  if (t_setup == nullptr || t_setup->log == nullptr) return;
  // One line each, as the front end's log list shows them.
  std::string line = text;
  while (!line.empty() && (line.front() == '\n' || line.front() == '\r')) line.erase(0, 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  *t_setup->log += line + "\n";
}

int WinMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
  return t_setup ? PUMPTEST_Run(t_setup) : 1;
}

}  // namespace

// The record starts zeroed and at most size minus one characters are copied, so a long name is cut
// and still ends in zero. The password stops at its first zero byte or at the field's size, and a
// full one has no closing zero.
pmp_tConfig PUMPTEST_Config(const char* name, const char* password_bytes) {
  pmp_tConfig c{};
  c.format = PMP_kConfigFormat;
  std::strncpy(c.name, name, sizeof c.name - 1);
  if (password_bytes != nullptr) {
    std::memcpy(c.password, password_bytes, strnlen(password_bytes, sizeof c.password));
  }
  return c;
}

int PUMPTEST_Run(PUMPTEST_tSetup* s) {
  t_setup = s;
  if (s->on_start) s->on_start();
  if (OS_InitThreads() != 0) {
    s->ended = true;
    return 1;
  }
  PMP_tHooks hooks{};
  hooks.log_line = &LogLine;
  hooks.debug_line = &LogLine;
  hooks.trace = &s->trace;
  hooks.config = &s->config;
  hooks.program_dir = s->program_dir.c_str();
  PMP_SetHooks(&hooks);
  // A failed start does not end the run: the code is kept for the caller, and the engine pointer
  // is tested before use.
  s->init_result = pmp_Init();
  if (pmp_Engine() != nullptr) pmp_Engine()->read_only = s->read_only;
  if (s->serve) {
    RPCS_SetIdleSeconds(s->idle_seconds);
    // Set before the start so that the wait below cannot see an older state. A start that returns
    // 0 is marked ended, or nothing would end that wait.
    RPCS_SetState(RPCS_kStarting);
    if (RPCS_StartServer(&s->config) == 0) RPCS_SetState(RPCS_kEnded);
    while (RPCS_GetState() < 0) OS_Yield();
    s->server_state = RPCS_GetState();
    if (s->server_state != 0) PMP_Log("Error initializing RPC Server Thread.  Aborting.\n\r");
    s->serving = s->server_state == 0;
  }
  // Without a body the run lasts until *stop is true; with stop null as well, it has no end.
  if (s->body) {
    s->body();
  } else {
    while (s->stop == nullptr || !*s->stop) OS_Sleep(100);
  }
  if (s->serve && RPCS_GetState() == RPCS_kRunning) {
    RPCS_SetState(s->stop_state);
    while (RPCS_GetState() != RPCS_kEnded) OS_Yield();
  }
  s->serving = false;
  // Streams and transfers go first: a task waiting on its stream then sees it gone.
  STM_DestroyAll();
  _PCP_FreeAllHandles();
  pmp_Shutdown();
  PMP_SetHooks(nullptr);
  OS_KillAllThreads();
  if (s->serve) NL_RESET();   // the task leaves the network library
  if (s->on_end) s->on_end();
  s->ended = true;
  return 0;
}

// Only the pointer is kept, so the setup must outlive the program's run.
void PUMPTEST_RegisterModule(PUMPTEST_tSetup* setup) {
  t_setup = setup;
  win::ModuleImage m;
  m.entry = "PUMPTEST";
  m.module_name = "PUMPTEST";
  m.win_main = &WinMain;
  if (setup->serve) m.imports = {"NLTRANS.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
