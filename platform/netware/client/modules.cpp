// The Windows client libraries' export tables.
#include "platform/netware/client/modules.h"

#include <cctype>
#include <cstring>

#include "platform/netware/client/diag.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/nwnetapi.h"
#include "platform/netware/client/shell.h"
#include "platform/netware/client/stack.h"

namespace nw {

namespace {

// Two constant tables tie each client library call to an ordinal, a name and a small function that
// yields its address, and two module records wrap the tables. A caller finds a module by name,
// then an export in it by ordinal or name, and calls the export's address function to get an
// untyped pointer. The tables stay fixed at run time; what varies is the current client's
// settings, read afresh at each lookup, so the same question can have different answers on
// different machines.
template <auto F>
ExportFn AddressOf() {
  // A reinterpret_cast is not allowed in a constant expression, so it is put off until the entry
  // is asked for. The table stores the address of this instantiation instead, which is a constant,
  // and so needs no start-up code. The result must be cast back to the function's real type before
  // it is called.
  return reinterpret_cast<ExportFn>(F);
}

// Each row stands alone, so the order of rows carries no meaning, but ordinals must stay unique
// within the table: lookups stop at the first match, and a name lookup also ends in an ordinal
// lookup. A repeated ordinal would make the later row unreachable by either way.
const ModuleExport kNwipxspxExports[] = {
    {kOrdReturnVersion, "ReturnVersion", AddressOf<&nwipxspx::ReturnVersion>},
    {nwipxspx::kOrdIPXOpenSocket, "IPXOpenSocket", AddressOf<&nwipxspx::IPXOpenSocket>},
    {nwipxspx::kOrdIPXSPXDeinit, "IPXSPXDeinit", AddressOf<&nwipxspx::IPXSPXDeinit>},
    {nwipxspx::kOrdIPXCloseSocket, "IPXCloseSocket", AddressOf<&nwipxspx::IPXCloseSocket>},
    {nwipxspx::kOrdIPXGetIntervalMarker, "IPXGetIntervalMarker", AddressOf<&nwipxspx::IPXGetIntervalMarker>},
    {nwipxspx::kOrdIPXGetLocalTarget, "IPXGetLocalTarget", AddressOf<&nwipxspx::IPXGetLocalTarget>},
    {nwipxspx::kOrdIPXSendPacket, "IPXSendPacket", AddressOf<&nwipxspx::IPXSendPacket>},
    {nwipxspx::kOrdIPXListenForPacket, "IPXListenForPacket", AddressOf<&nwipxspx::IPXListenForPacket>},
    {nwipxspx::kOrdIPXCancelEvent, "IPXCancelEvent", AddressOf<&nwipxspx::IPXCancelEvent>},
    {nwipxspx::kOrdIPXScheduleIPXEvent, "IPXScheduleIPXEvent", AddressOf<&nwipxspx::IPXScheduleIPXEvent>},
    {nwipxspx::kOrdIPXGetInternetworkAddress, "IPXGetInternetworkAddress",
     AddressOf<&nwipxspx::IPXGetInternetworkAddress>},
    {nwipxspx::kOrdIPXRelinquishControl, "IPXRelinquishControl", AddressOf<&nwipxspx::IPXRelinquishControl>},
    {nwipxspx::kOrdSPXAbortConnection, "SPXAbortConnection", AddressOf<&nwipxspx::SPXAbortConnection>},
    {nwipxspx::kOrdSPXEstablishConnection, "SPXEstablishConnection",
     AddressOf<&nwipxspx::SPXEstablishConnection>},
    {nwipxspx::kOrdSPXGetConnectionStatus, "SPXGetConnectionStatus",
     AddressOf<&nwipxspx::SPXGetConnectionStatus>},
    {nwipxspx::kOrdSPXInitialize, "SPXInitialize", AddressOf<&nwipxspx::SPXInitialize>},
    {nwipxspx::kOrdSPXListenForConnection, "SPXListenForConnection",
     AddressOf<&nwipxspx::SPXListenForConnection>},
    {nwipxspx::kOrdSPXListenForSequencedPacket, "SPXListenForSequencedPacket",
     AddressOf<&nwipxspx::SPXListenForSequencedPacket>},
    {nwipxspx::kOrdSPXSendSequencedPacket, "SPXSendSequencedPacket",
     AddressOf<&nwipxspx::SPXSendSequencedPacket>},
    {nwipxspx::kOrdSPXTerminateConnection, "SPXTerminateConnection",
     AddressOf<&nwipxspx::SPXTerminateConnection>},
    {nwipxspx::kOrdBeginDiagnostics, "BeginDiagnostics", AddressOf<&nwipxspx::BeginDiagnostics>},
    {nwipxspx::kOrdFindComponentOffset, "FindComponentOffset",
     AddressOf<&nwipxspx::FindComponentOffset>},
    {nwipxspx::kOrdGetSpecificComponent, "GetSpecificComponent",
     AddressOf<&nwipxspx::GetSpecificComponent>},
    {nwipxspx::kOrdEndDiagnostics, "EndDiagnostics", AddressOf<&nwipxspx::EndDiagnostics>},
};

// The same rules hold as for the table above. Ordinals are separate for each module, which is why
// both tables can use kOrdReturnVersion; a new ordinal here must differ from that one too.
const ModuleExport kNwnetapiExports[] = {
    {kOrdReturnVersion, "ReturnVersion", AddressOf<&nwnetapi::ReturnVersion>},
    {nwnetapi::kOrdReadPropertyValue, "ReadPropertyValue", AddressOf<&nwnetapi::ReadPropertyValue>},
    {nwnetapi::kOrdScanBinderyObject, "ScanBinderyObject", AddressOf<&nwnetapi::ScanBinderyObject>},
    {nwnetapi::kOrdIntSwap, "IntSwap", AddressOf<&nwnetapi::IntSwap>},
    {nwnetapi::kOrdAttachToFileServer, "AttachToFileServer", AddressOf<&nwnetapi::AttachToFileServer>},
    {nwnetapi::kOrdDetachFromFileServer, "DetachFromFileServer", AddressOf<&nwnetapi::DetachFromFileServer>},
    {nwnetapi::kOrdLoginToFileServer, "LoginToFileServer", AddressOf<&nwnetapi::LoginToFileServer>},
    {nwnetapi::kOrdLogoutFromFileServer, "LogoutFromFileServer", AddressOf<&nwnetapi::LogoutFromFileServer>},
    {nwnetapi::kOrdLogout, "Logout", AddressOf<&nwnetapi::Logout>},
    {nwnetapi::kOrdGetConnectionNumber, "GetConnectionNumber", AddressOf<&nwnetapi::GetConnectionNumber>},
    {nwnetapi::kOrdGetConnectionInformation, "GetConnectionInformation", AddressOf<&nwnetapi::GetConnectionInformation>},
    {nwnetapi::kOrdGetInternetAddress, "GetInternetAddress", AddressOf<&nwnetapi::GetInternetAddress>},
    {nwnetapi::kOrdGetDefaultConnectionID, "GetDefaultConnectionID", AddressOf<&nwnetapi::GetDefaultConnectionID>},
    {nwnetapi::kOrdGetPreferredConnectionID, "GetPreferredConnectionID", AddressOf<&nwnetapi::GetPreferredConnectionID>},
    {nwnetapi::kOrdSetPreferredConnectionID, "SetPreferredConnectionID", AddressOf<&nwnetapi::SetPreferredConnectionID>},
    {nwnetapi::kOrdGetPrimaryConnectionID, "GetPrimaryConnectionID", AddressOf<&nwnetapi::GetPrimaryConnectionID>},
    {nwnetapi::kOrdGetFileServerName, "GetFileServerName", AddressOf<&nwnetapi::GetFileServerName>},
    {nwnetapi::kOrdGetServerInformation, "GetServerInformation", AddressOf<&nwnetapi::GetServerInformation>},
    {nwnetapi::kOrdCheckNetWareVersion, "CheckNetWareVersion", AddressOf<&nwnetapi::CheckNetWareVersion>},
    {nwnetapi::kOrdGetDriveInformation, "GetDriveInformation", AddressOf<&nwnetapi::GetDriveInformation>},
    {nwnetapi::kOrdMapDrive, "MapDrive", AddressOf<&nwnetapi::MapDrive>},
    {nwnetapi::kOrdParsePath, "ParsePath", AddressOf<&nwnetapi::ParsePath>},
    {nwnetapi::kOrdAddTrusteeToDirectory, "AddTrusteeToDirectory", AddressOf<&nwnetapi::AddTrusteeToDirectory>},
    {nwnetapi::kOrdScanDirectoryForTrustees, "ScanDirectoryForTrustees", AddressOf<&nwnetapi::ScanDirectoryForTrustees>},
    {nwnetapi::kOrdGetEffectiveDirectoryRights, "GetEffectiveDirectoryRights", AddressOf<&nwnetapi::GetEffectiveDirectoryRights>},
    {nwnetapi::kOrdCreateBinderyObject, "CreateBinderyObject", AddressOf<&nwnetapi::CreateBinderyObject>},
    {nwnetapi::kOrdDeleteBinderyObject, "DeleteBinderyObject", AddressOf<&nwnetapi::DeleteBinderyObject>},
    {nwnetapi::kOrdGetBinderyObjectID, "GetBinderyObjectID", AddressOf<&nwnetapi::GetBinderyObjectID>},
};

// These two objects are the modules' identities as well as their data: SettingsOf tells them apart
// by address, so they must be passed on by reference or pointer. A copy of kNwipxspx would be
// given the settings of NWNETAPI.
const ClientModule kNwipxspx{"NWIPXSPX", "NWIPXSPX.DLL", kNwipxspxExports};
const ClientModule kNwnetapi{"NWNETAPI", "NWNETAPI.DLL", kNwnetapiExports};

// Compares without regard to case and without building copies. Lengths must agree first, which
// also keeps the index within b.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char above 7Fh may become.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Returns a pointer into the current client's own settings rather than a copy, so it should be
// used at once and not kept. Null means there is no current client, and the two kinds of lookup
// treat that differently: a module is then absent, while an export is still found.
const ModuleSettings* SettingsOf(const ClientModule& m) {
  ClientStack* c = CurrentClient();
  if (!c) return nullptr;
  return &m == &kNwipxspx ? &c->settings().nwipxspx : &c->settings().nwnetapi;
}

}  // namespace

const ClientModule& NwipxspxModule() { return kNwipxspx; }
const ClientModule& NwnetapiModule() { return kNwnetapi; }

// Either form of the name will do, so "nwnetapi" and "NwNetApi.dll" both give kNwnetapi, but a
// name with a directory in front matches neither. A known module that is switched off gives the
// same null as an unknown name.
const ClientModule* FindClientModule(std::string_view name) {
  for (const ClientModule* m : {&kNwipxspx, &kNwnetapi}) {
    if (SameText(name, m->name) || SameText(name, m->file)) {
      const ModuleSettings* s = SettingsOf(*m);
      return s && s->present ? m : nullptr;
    }
  }
  return nullptr;
}

// Searches the table in order; the pointer returned refers to static data and stays valid. Whether
// the module is present is not checked here, only in FindClientModule, so a module reached through
// NwipxspxModule or NwnetapiModule can be searched even when switched off.
const ModuleExport* FindExport(const ClientModule& m, uint16_t ordinal) {
  const ModuleSettings* s = SettingsOf(m);
  for (const ModuleExport& e : m.exports) {
    if (e.ordinal != ordinal) continue;
    // With ordinal 1 and return_version off, the row exists but is reported as missing. Without a
    // client s is null and the row stays visible.
    if (ordinal == kOrdReturnVersion && s && !s->return_version) return nullptr;
    return &e;
  }
  return nullptr;
}

// Export names are matched exactly, case included, unlike module names. The match is passed to the
// ordinal overload so that the ReturnVersion setting hides the export by name as well; returning
// &e here would bypass it.
const ModuleExport* FindExport(const ClientModule& m, std::string_view name) {
  for (const ModuleExport& e : m.exports) {
    if (name == e.name) return FindExport(m, e.ordinal);
  }
  return nullptr;
}

}  // namespace nw
