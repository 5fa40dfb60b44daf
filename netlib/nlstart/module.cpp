// NLSTART's program image: its entry, and the library it imports.
#include "netlib/nlstart/nlstart.h"
#include "platform/win16/kernel.h"

KV_PROGRAM_BEGIN

void NLSTART_RegisterModule() {
  win::ModuleImage m;
  m.entry = "NLSTART";
  m.module_name = "NLSTART";
  m.win_main = &NLSTART_WinMain;
  m.imports = {"NLTRANS.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
