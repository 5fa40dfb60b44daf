// NLTRANS's exports by ordinal and name, registered as the DLL "NLTRANS".
#include "netlib/nltrans/internal.h"
#include "platform/win16/kernel.h"

KV_PROGRAM_BEGIN
namespace {

// Each load of the DLL starts from the library's load-time state (interface version 2.3, the
// built-in parameters, not configured, not started), as a fresh data segment would: nothing a
// loader or client of an earlier load left behind carries over.
int LibMain(win::HINSTANCE, win::WORD, win::WORD heap_size, win::LPSTR) {
  if (heap_size == 0) return 0;
  nlw::L() = nlw::Library{};
  return 1;
}
int Wep(int) { return 1; }

template <class F>
win::FARPROC P(F* f) { return reinterpret_cast<win::FARPROC>(f); }

}  // namespace

void NLTRANS_RegisterModule() {
  win::ModuleImage m;
  m.entry = "NLTRANS";
  m.module_name = "NLTRANS";
  m.is_dll = true;
  m.lib_main = &LibMain;
  m.wep = &Wep;
  m.exports = {
      {1, "NL_INIT", P(&NL_INIT)},           {5, "NL_OPEN", P(&NL_OPEN)},
      {9, "NL_CLOSE", P(&NL_CLOSE)},         {10, "NL_ABORT", P(&NL_ABORT)},
      {14, "NL_STATUS", P(&NL_STATUS)},      {15, "NL_SELECT", P(&NL_SELECT)},
      {18, "NL_ESTR", P(&NL_ESTR)},          {20, "_NL_WIN3_GET_ERROR_", P(&_NL_WIN3_GET_ERROR_)},
      {27, "_NL_WIN3_SET_ERROR_", P(&_NL_WIN3_SET_ERROR_)},
      {28, "_NL_STUB_LIBINIT_", P(&_NL_WIN3_LIBINIT_)},
      {29, "_NL_STUB_DEINIT_", P(&_NL_WIN3_DEINIT_)},
      {30, "_NL_STUB_GLOBAL_RESET_", P(&_NL_WIN3_GLOBAL_RESET_)},
      {31, "_NL_STUB_GLOBAL_CONFIG_", P(&_NL_WIN3_GLOBAL_CONFIG_)},
      {32, "_NL_STUB_RESET_", P(&NL_RESET)}, {33, "_NL_STUB_CONFIG_", P(&NL_CONFIG)},
      {34, "NL_GETERROR", P(&NL_GETERROR)},  {35, "NL_SETERROR", P(&NL_SETERROR)},
      {36, "NL_CONFIG", P(&NL_CONFIG)},      {37, "NL_RESET", P(&NL_RESET)},
      {38, "NL_VERSION", P(&NL_VERSION)},    {100, "WEP", P(&Wep)},
      {103, "_NL_WIN3_LIBINIT_", P(&_NL_WIN3_LIBINIT_)},
      {104, "_NL_WIN3_DEINIT_", P(&_NL_WIN3_DEINIT_)},
      {105, "_NL_WIN3_GLOBAL_CONFIG_", P(&_NL_WIN3_GLOBAL_CONFIG_)},
      {106, "_NL_WIN3_GLOBAL_RESET_", P(&_NL_WIN3_GLOBAL_RESET_)},
      {19, "_NL_STUB_SET_HANDLE_", P(&_NL_WIN3_SETHANDLE_)},
      {22, "_NL_STUB_NOTIFY_", P(&_NL_WIN3_NOTIFY_)},
      {101, "_NL_WIN3_SETHANDLE_", P(&_NL_WIN3_SETHANDLE_)},
      {102, "_NL_WIN3_NOTIFY_", P(&_NL_WIN3_NOTIFY_)},
      {107, "_NL_WIN3_ENUMFUNC_", P(&_NL_WIN3_ENUMFUNC_)},
      {200, "_NL_WSPX_RECV_HANDLER_", P(&nlw::ReceiveRoutine)},
      {201, "_NL_WSPX_SERVICE_HANDLER_", P(&nlw::ServiceRoutine)},
      {202, "_NL_WSPX_CONNECT_HANDLER_", P(&nlw::ConnectRoutine)},
      // Names and advertising.
      {2, "NL_FIND", P(&NL_FIND)},           {3, "NL_REGISTER", P(&NL_REGISTER)},
      {4, "NL_GETADDR", P(&NL_GETADDR)},     {16, "NL_ADDNAME", P(&NL_ADDNAME)},
      {17, "NL_LISTEN", P(&NL_LISTEN)},
      {203, "_NL_WSPX_SAP_WAIT_HANDLER_", P(&nlw::SapRoutine)},
      // Connections and message transfer.
      {6, "NL_ACCEPT", P(&NL_ACCEPT)},       {7, "NL_CONNECT", P(&NL_CONNECT)},
      {8, "NL_ONESHOT", P(&NL_ONESHOT)},     {11, "NL_RECEIVE", P(&NL_RECEIVE)},
      {12, "NL_CALL", P(&NL_CALL)},          {13, "NL_SEND", P(&NL_SEND)},
  };
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
