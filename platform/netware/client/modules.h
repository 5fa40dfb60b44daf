// The Windows client libraries as modules: NWIPXSPX and NWNETAPI, each a table of exports
// by ordinal and by name, until the machine's Windows module registry takes them in.
//
// An export's entry is an untyped function address, as GetProcAddress gives it; the caller
// knows the signature (the declarations in nwipxspx.h and nwnetapi.h) and converts it with
// ExportAs<F>. Whether a module is there, and its version, are settings of the machine's
// client (ModuleSettings in stack.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nw {

// --- Types ----------------------------------------------------------------------------------

using ExportFn = void (*)();

struct ModuleExport {
  uint16_t ordinal;
  const char* name;
  ExportFn (*address)();   // gives the entry's address (kept constant-initialised)
};

struct ClientModule {
  const char* name;       // module name, "NWIPXSPX"
  const char* file;       // its file, "NWIPXSPX.DLL"
  std::span<const ModuleExport> exports;
};

// --- The modules --------------------------------------------------------------------------------
const ClientModule& NwipxspxModule();
const ClientModule& NwnetapiModule();

// A module by name or file name ("nwipxspx", "NWIPXSPX.DLL"; case ignored), when the current
// machine's client has it present; else nullptr.
const ClientModule* FindClientModule(std::string_view name);

// --- Exports --------------------------------------------------------------------------------------
// nullptr when there is none (or "ReturnVersion" while the setting removes it).
const ModuleExport* FindExport(const ClientModule& m, uint16_t ordinal);
const ModuleExport* FindExport(const ClientModule& m, std::string_view name);

template <class F>
F* ExportAs(const ModuleExport* e) {
  return e ? reinterpret_cast<F*>(e->address()) : nullptr;
}

// Ordinal of "ReturnVersion" in both modules (no fixed number is known for it).
constexpr uint16_t kOrdReturnVersion = 1;

}  // namespace nw
