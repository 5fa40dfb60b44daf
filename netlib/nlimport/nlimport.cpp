// The import thunks: each NL_ operation looks up its export by ordinal in the module "NLTRANS"
// once and calls it. The bound addresses belong to one module instance: when the module handle
// changes (the library was unloaded and loaded again), they are bound afresh.
#include "netlib/nlimport/nlimport.h"

#include <array>

#include "platform/win16/kernel.h"

KV_PROGRAM_BEGIN
namespace {

#ifndef KV_TARGET_DOS
constexpr size_t kOrdinals = 256;   // every NL_ export's ordinal is below this

struct Imports {
  win::HMODULE module = 0;
  std::array<win::FARPROC, kOrdinals> proc{};
};

// Per program on each machine.
thread_local Imports t_imports;

// The export `ordinal` of the loaded NLTRANS, or null when the module or the export is missing.
template <class F>
F* Bound(uint16_t ordinal, F* /*type*/) {
  const win::HMODULE m = win::GetModuleHandle("NLTRANS");
  if (m != t_imports.module) {
    t_imports = Imports{};
    t_imports.module = m;
  }
  if (!m || ordinal >= kOrdinals) return nullptr;
  win::FARPROC& p = t_imports.proc[ordinal];
  if (!p) p = win::GetProcAddress(m, static_cast<win::WORD>(ordinal));
  return reinterpret_cast<F*>(p);
}
#else
// A DOS program has no Windows module to bind: until a DOS build of the network library
// serves these operations, every one answers 543 (not loaded).
template <class F>
F* Bound(uint16_t, F*) {
  return nullptr;
}
#endif

// Calls the export `ordinal` with the signature of `self`, or returns 543.
#define NLI_FORWARD(self, ordinal, ...)                  \
  do {                                                   \
    auto* fn = Bound(ordinal, &self);                    \
    return fn ? fn(__VA_ARGS__) : NL_kNotLoaded;         \
  } while (0)

}  // namespace

NL_tResult NL_INIT(NL_tInitInfo* info) { NLI_FORWARD(NL_INIT, NL_kOrdInit, info); }
NL_tResult NL_RESET() {
  auto* fn = Bound(NL_kOrdReset, &NL_RESET);
  return fn ? fn() : NL_kNotLoaded;
}
NL_tResult NL_VERSION(uint16_t major, uint16_t minor) {
  NLI_FORWARD(NL_VERSION, NL_kOrdVersion, major, minor);
}
NL_tResult NL_CONFIG(NL_tConfigPairs pairs) { NLI_FORWARD(NL_CONFIG, NL_kOrdConfig, pairs); }

NL_tResult NL_GETERROR(int32_t* detail) { NLI_FORWARD(NL_GETERROR, NL_kOrdGetError, detail); }
NL_tResult NL_SETERROR(int32_t value) { NLI_FORWARD(NL_SETERROR, NL_kOrdSetError, value); }
NL_tResult NL_ESTR(uint16_t code, char* buffer, uint16_t size) {
  NLI_FORWARD(NL_ESTR, NL_kOrdEstr, code, buffer, size);
}

NL_tResult NL_OPEN(NL_tConnId* id) { NLI_FORWARD(NL_OPEN, NL_kOrdOpen, id); }
NL_tResult NL_CLOSE(NL_tConnId id) { NLI_FORWARD(NL_CLOSE, NL_kOrdClose, id); }
NL_tResult NL_ABORT(NL_tConnId id) { NLI_FORWARD(NL_ABORT, NL_kOrdAbort, id); }
NL_tResult NL_STATUS(NL_tConnId id, NL_tStatus* status) {
  NLI_FORWARD(NL_STATUS, NL_kOrdStatus, id, status);
}
NL_tResult NL_SELECT(const NL_tConnId* ids, uint16_t count, uint16_t kind, uint16_t* results) {
  NLI_FORWARD(NL_SELECT, NL_kOrdSelect, ids, count, kind, results);
}
NL_tResult _NL_WIN3_SETHANDLE_(NL_tConnId id, const NL_tArrivalNotify* arrival,
                               const NL_tTimeoutNotify* timeout) {
  NLI_FORWARD(_NL_WIN3_SETHANDLE_, NL_kOrdSetHandle, id, arrival, timeout);
}

NL_tResult NL_FIND(const char* name, uint8_t* address, uint16_t* length) {
  NLI_FORWARD(NL_FIND, NL_kOrdFind, name, address, length);
}
NL_tResult NL_REGISTER(const char* name, uint8_t* address, uint16_t* length, NL_tConnId id) {
  NLI_FORWARD(NL_REGISTER, NL_kOrdRegister, name, address, length, id);
}
NL_tResult NL_ADDNAME(const char* name, uint8_t* address, uint16_t* length) {
  NLI_FORWARD(NL_ADDNAME, NL_kOrdAddName, name, address, length);
}
NL_tResult NL_LISTEN(const uint8_t* address, const uint16_t* length, NL_tConnId id) {
  NLI_FORWARD(NL_LISTEN, NL_kOrdListen, address, length, id);
}
NL_tResult NL_GETADDR(uint8_t* address, uint16_t* length) {
  NLI_FORWARD(NL_GETADDR, NL_kOrdGetAddr, address, length);
}
NL_tResult NL_CONNECT(const uint8_t* address, uint16_t length, NL_tConnId id) {
  NLI_FORWARD(NL_CONNECT, NL_kOrdConnect, address, length, id);
}
NL_tResult NL_ACCEPT(NL_tConnId listener, NL_tConnId fresh, uint8_t* address, uint16_t* length) {
  NLI_FORWARD(NL_ACCEPT, NL_kOrdAccept, listener, fresh, address, length);
}
NL_tResult NL_SEND(NL_tConnId id, const void* buffer, uint16_t length) {
  NLI_FORWARD(NL_SEND, NL_kOrdSend, id, buffer, length);
}
NL_tResult NL_RECEIVE(NL_tConnId id, void* buffer, uint16_t size, uint16_t* received) {
  NLI_FORWARD(NL_RECEIVE, NL_kOrdReceive, id, buffer, size, received);
}
NL_tResult NL_CALL(NL_tConnId id, const void* request, uint16_t request_length, void* reply,
                   uint16_t reply_size, uint16_t* received) {
  NLI_FORWARD(NL_CALL, NL_kOrdCall, id, request, request_length, reply, reply_size, received);
}
NL_tResult NL_ONESHOT(const uint8_t* address, uint16_t length, const void* request,
                      uint16_t request_length, void* reply, uint16_t reply_size,
                      uint16_t* received) {
  NLI_FORWARD(NL_ONESHOT, NL_kOrdOneShot, address, length, request, request_length, reply,
              reply_size, received);
}

KV_PROGRAM_END
