// Library start and stop, the task table, a task's start and end, the interface version.
#include <cstring>

#include "netlib/nltrans/internal.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/nwnetapi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/dialog.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN
namespace nlw {
namespace {

thread_local Library g_lib;

constexpr uint32_t kBlockLimitBytes = 65536;
constexpr uint16_t kMaxPacketBytes = 576;
constexpr int32_t kVersionDetail = 0x00020007;

uint32_t Align4(uint32_t v) { return (v + 3) & ~3u; }

// Block 1: the advertising block, data in-use bytes, control pool and its in-use bytes, the
// advertising blocks, packets and headers, endpoints, release bytes, name table.
uint32_t Block1Bytes(uint32_t n, uint32_t a, uint32_t l) {
  constexpr uint32_t kEndpointBytes = 88;
  uint32_t s = Align4(92);
  s = Align4(s + a * n + 2);
  s = Align4(s + (4 * l + 2) * 90);
  s = Align4(s + 4 * l + 2);
  s = Align4(s + l * 66);
  s = Align4(s + l * 66);
  s = Align4(s + l * 30);
  s = Align4(s + n * kEndpointBytes);
  s = Align4(s + a * n + 2);
  s = Align4(s + 4 * l + 2);
  return s + l * 52;
}

struct Least {
  const char* file;
  uint8_t major, minor, revision;
};
constexpr Least kEnhanced[] = {{"nwnetapi.dll", 1, 3, 0}, {"nwipxspx.dll", 1, 3, 2}};
constexpr Least kStandard[] = {{"nwnetapi.dll", 1, 3, 0}, {"nwipxspx.dll", 1, 2, 1}};

bool TooOld(const Least& least) {
  uint8_t v[4] = {};
  using VersionFn = void (*)(uint8_t*, uint8_t*, uint8_t*, uint8_t*);
  const win::HMODULE m = win::GetModuleHandle(least.file);
  auto fn = m ? reinterpret_cast<VersionFn>(win::GetProcAddress(m, "ReturnVersion")) : nullptr;
  if (fn) fn(&v[0], &v[1], &v[2], &v[3]);
  const uint8_t have[3] = {v[0], v[1], v[2]};
  const uint8_t want[3] = {least.major, least.minor, least.revision};
  const int cmp = std::memcmp(have, want, 3);
  return cmp < 0 || (cmp == 0 && v[3] != 0);
}

template <class F>
void Bind(win::HMODULE m, uint16_t ordinal, F*& out) {
  out = reinterpret_cast<F*>(win::GetProcAddress(m, static_cast<win::WORD>(ordinal)));
}

bool BindClient(Client& c) {
  namespace o = nw::nwipxspx;
  const win::HMODULE m = win::GetModuleHandle("nwipxspx");
  if (!m) return false;
  // Connections and message transfer.
  Bind(m, o::kOrdSPXEstablishConnection, c.EstablishConnection);
  Bind(m, o::kOrdSPXSendSequencedPacket, c.SendSequencedPacket);
  if (!c.EstablishConnection || !c.SendSequencedPacket) return false;
  Bind(m, o::kOrdSPXInitialize, c.SPXInitialize);
  Bind(m, o::kOrdIPXSPXDeinit, c.EndTask);
  Bind(m, o::kOrdIPXOpenSocket, c.OpenSocket);
  Bind(m, o::kOrdIPXCloseSocket, c.CloseSocket);
  Bind(m, o::kOrdIPXGetInternetworkAddress, c.GetInternetworkAddress);
  Bind(m, o::kOrdIPXRelinquishControl, c.Relinquish);
  Bind(m, o::kOrdIPXCancelEvent, c.CancelEvent);
  Bind(m, o::kOrdSPXAbortConnection, c.AbortConnection);
  Bind(m, o::kOrdSPXListenForSequencedPacket, c.ListenForSequencedPacket);
  Bind(m, o::kOrdSPXListenForConnection, c.ListenForConnection);
  Bind(m, o::kOrdSPXTerminateConnection, c.TerminateConnection);
  if (!(c.SPXInitialize && c.EndTask && c.OpenSocket && c.CloseSocket &&
        c.GetInternetworkAddress && c.Relinquish && c.CancelEvent && c.AbortConnection &&
        c.ListenForSequencedPacket && c.ListenForConnection && c.TerminateConnection)) {
    return false;
  }
  // Name service and advertising: datagrams and the scheduled event, the bindery.
  Bind(m, o::kOrdIPXSendPacket, c.SendPacket);
  Bind(m, o::kOrdIPXScheduleIPXEvent, c.ScheduleEvent);
  const win::HMODULE api = win::GetModuleHandle("nwnetapi");
  if (api) Bind(api, nw::nwnetapi::kOrdReadPropertyValue, c.ReadPropertyValue);
  return c.SendPacket && c.ScheduleEvent && c.ReadPropertyValue;
}

void FreeBlocks() {
  Library& g = g_lib;
  for (win::HGLOBAL* h : {&g.block1, &g.block2}) {
    if (!*h) continue;
    if (g.page_locked) win::GlobalPageUnlock(*h);
    win::GlobalUnlock(*h);
    win::GlobalFree(*h);
    *h = 0;
  }
  g.page_locked = false;
}

// An initialised task's own quota (the rows it set in its copy) goes back to what is left
// for tasks: at its end, when its start fails after taking it, and when its slot is reclaimed.
void GiveBackQuota(TaskSlot& s) {
  if (!s.initialised || !s.has_copy) return;
  for (int row : {kConnPoolSize, kNumConn}) {
    if (s.copy[row].value != -1) g_lib.params[row].saved += s.copy[row].value;
  }
}

// The window found by the enumeration callback, one enumeration at a time.
thread_local win::HWND g_found = 0;

bool TaskOwnsWindow(win::HTASK task) {
  g_found = 0;
  win::EnumWindows(&_NL_WIN3_ENUMFUNC_, task);
  return g_found != 0;
}

}  // namespace

Library& L() { return g_lib; }
bool Version27() { return g_lib.version_minor == 7; }

int SlotOf(win::HTASK task) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (g_lib.slots[i].task == task && task != 0) return i;
  }
  return -1;
}

int SlotForCaller(bool create) {
  const win::HTASK me = win::GetCurrentTask();
  int i = SlotOf(me);
  if (i >= 0 || !create) return i;
  for (i = 0; i < kSlotCount && g_lib.slots[i].task != 0; ++i) {
  }
  if (i == kSlotCount) i = ReclaimSlot();
  if (i < 0) return -1;
  g_lib.slots[i] = TaskSlot{};
  g_lib.slots[i].task = me;
  return i;
}

void ReleaseCopy(TaskSlot& s) {
  if (s.copy_handle) {
    if (!win::GlobalUnlock(s.copy_handle)) win::GlobalFree(s.copy_handle);
    s.copy_handle = 0;
  }
  s.has_copy = false;
}

int ReclaimSlot() {
  for (int i = 0; i < kSlotCount; ++i) {
    TaskSlot& s = g_lib.slots[i];
    // Only a slot held by an ended task is a candidate: a free slot frees nothing (and a
    // row-hungry NL_OPEN would go on without one), and the caller itself is alive whatever
    // its windows, so its own slot is never taken from it.
    if (s.task == 0 || s.task == win::GetCurrentTask() || TaskOwnsWindow(s.task)) continue;
    for (int id = 0; id < static_cast<int>(g_lib.endpoints.size()); ++id) {
      Endpoint& e = g_lib.endpoints[id];
      if (e.state != 0 && e.owner_slot == i) AbortEndpoint(id);
    }
    // The ended task never gave its quota back with NL_RESET: it goes back now, or it would
    // be lost to every later task.
    GiveBackQuota(s);
    ReleaseCopy(s);
    s = TaskSlot{};
    return i;
  }
  return -1;
}

bool ClearDetail() {
  const int i = SlotForCaller(true);
  if (i < 0) return false;
  g_lib.slots[i].detail = 0;
  return true;
}

bool RecordDetail(int32_t value) {
  const int i = SlotForCaller(true);
  if (i < 0) return false;
  g_lib.slots[i].detail = value;
  return true;
}

int32_t TaskParam(int row) { return TaskParamOf(SlotForCaller(false), row); }

int32_t TaskParamOf(int i, int row) {
  if (i >= 0 && g_lib.slots[i].has_copy && g_lib.slots[i].copy[row].value != -1) {
    return g_lib.slots[i].copy[row].value;
  }
  return g_lib.params[row].value;
}

bool TakeQuota(int slot) {
  if (slot < 0) return true;
  TaskSlot& s = g_lib.slots[slot];
  if (!s.has_copy || s.copy[kNumConn].value == -1) return true;
  if (s.copy[kNumConn].saved <= 0) return false;
  --s.copy[kNumConn].saved;
  return true;
}

void ReturnQuota(int slot) {
  if (slot < 0) return;
  TaskSlot& s = g_lib.slots[slot];
  if (s.has_copy && s.copy[kNumConn].value != -1 &&
      s.copy[kNumConn].saved < s.copy[kNumConn].value) {
    ++s.copy[kNumConn].saved;
  }
}

}  // namespace nlw

using namespace nlw;

win::BOOL _NL_WIN3_ENUMFUNC_(win::HWND window, win::LPARAM task) {
  if (win::GetWindowTask(window) == static_cast<win::HTASK>(task)) {
    g_found = window;
    return 0;
  }
  return 1;
}

// --- Library start and stop ---------------------------------------------------------------------------

NL_tResult _NL_WIN3_LIBINIT_() {
  Library& g = L();
  if (g.loader != 0) return NL_kOk;
  const win::DWORD flags = win::GetWinFlags();
  if (!(flags & (win::WF_STANDARD | win::WF_ENHANCED))) return NL_kRealMode;
  const win::HMODULE ipx = win::GetModuleHandle("nwipxspx");
  if (!ipx || !win::GetProcAddress(ipx, "SPXInitialize")) return NL_kNoDriver;
  const bool enhanced = (flags & win::WF_ENHANCED) != 0;
  for (const Least& least : enhanced ? kEnhanced : kStandard) {
    if (TooOld(least)) return NL_kDriverTooOld;
  }
  if (!BindClient(g.nw)) return NL_kNoDriver;
  for (TaskSlot& s : g.slots) s = TaskSlot{};
  g.slots[0].task = win::GetCurrentTask();
  if (!g.configured) {
    // A refused file leaves none of its values behind: the next start reads it afresh.
    const ParamTable before = g.params;
    const NL_tResult r = ReadConfigFile();
    if (r != 0) {
      g.params = before;
      return r;
    }
  }
  const uint32_t n = g.params[kConnPoolSize].value, a = g.params[kNumAsync].value,
                 l = g.params[kNumListen].value;
  const uint32_t bytes1 = Block1Bytes(n, a, l), bytes2 = (a * n + 2) * 624;
  if (bytes1 > kBlockLimitBytes || bytes2 > kBlockLimitBytes) return NL_kNoMemory;
  constexpr win::UINT kShared = win::GMEM_FIXED | win::GMEM_SHARE | win::GMEM_NOT_BANKED |
                                win::GMEM_ZEROINIT;
  g.block1 = win::GlobalAlloc(kShared, bytes1);
  g.block2 = g.block1 ? win::GlobalAlloc(kShared, bytes2) : 0;
  if (!g.block1 || !g.block2 || !win::GlobalLock(g.block1) || !win::GlobalLock(g.block2)) {
    FreeBlocks();
    return NL_kNoMemory;
  }
  if (enhanced) {
    g.page_locked = true;
    if (!win::GlobalPageLock(g.block1) || !win::GlobalPageLock(g.block2)) {
      FreeBlocks();
      return NL_kNoMemory;
    }
  }
  ResetPools(static_cast<int>(n), static_cast<int>(a), static_cast<int>(l));
  StartNotifyTimer();
  g.loader = win::GetCurrentTask();
  return NL_kOk;
}

NL_tResult _NL_WIN3_DEINIT_() {
  Library& g = L();
  if (g.loader == 0) return NL_kOk;
  // Only the loader stops the library: a second loader instance cannot pull it away from
  // the first one's clients.
  if (win::GetCurrentTask() != g.loader) return NL_kNotOwner;
  if (AnyEndpointInUse() || AnyNameInUse()) {
    const int answer = win::MessageBox(win::GetActiveWindow(), "OK to close these connections?",
                                       "Open Connections Found",
                                       win::MB_ICONHAND | win::MB_OKCANCEL);
    if (answer == win::IDCANCEL) return Version27() ? NL_kStillOpen27 : NL_kStillOpen23;
    // From here the connections are the library's to close: a call waiting on one ends as a
    // lost connection, whatever a peer's termination (sent by this loop) shows it meanwhile.
    g.stopping = true;
    for (int id = 0; id < static_cast<int>(g.endpoints.size()); ++id) {
      if (g.endpoints[id].state != 0) AbortEndpoint(id);
    }
  }
  // The listeners' names went with them; names added without a listener and the
  // advertising socket go now.
  StopNames();
  g.spx_started = false;
  g.stopping = false;   // stopped: no connection is open from here on
  StopNotifyTimer();
  // The quota the tasks took at NL_INIT goes back with their copies: the next start hands out
  // the whole of it again (its slot table starts empty, so no task can give it back later).
  for (TaskSlot& s : g.slots) {
    GiveBackQuota(s);
    ReleaseCopy(s);
    s.initialised = false;
    s.open_count = 0;
  }
  if (g.ipx_task != 0 && g.nw.EndTask && g.nw.EndTask(g.ipx_task) != 0) return NL_kStillOpen27;
  g.ipx_task = 0;
  ClearPools();
  FreeBlocks();
  g.loader = 0;
  return NL_kOk;
}

NL_tResult _NL_WIN3_GLOBAL_RESET_() {
  Library& g = L();
  if (win::GetCurrentTask() != g.loader) return NL_kNotOwner;
  if (AnyEndpointInUse()) return Version27() ? NL_kStillOpen27 : NL_kStillOpen23;
  g.configured = false;
  g.params = DefaultParams();
  _NL_WIN3_DEINIT_();
  return NL_kOk;
}

// --- A task's use ------------------------------------------------------------------------------------------

NL_tResult NL_INIT(NL_tInitInfo* info) {
  Library& g = L();
  if (info) {
    info->first = -1;
    info->address_length = 12;
  }
  if (g.loader == 0) return NL_kNotLoaded;
  int i = SlotOf(win::GetCurrentTask());
  if (i < 0) {
    i = SlotForCaller(true);
    if (i < 0) return NL_kNoMemory;
    g.slots[i].initialised = true;
  } else {
    TaskSlot& s = g.slots[i];
    s.detail = 0;
    if (s.initialised) return NL_kAlreadyInitialized;
    if (s.has_copy) {
      for (int row : {kConnPoolSize, kNumConn}) {
        if (s.copy[row].value != -1 && s.copy[row].value > g.params[row].saved) {
          s.detail = 2 * row + 1;
          return NL_kBadParamValue;
        }
      }
      // The task's quota leaves the pool of quota not yet given; NL_RESET gives it back.
      for (int row : {kConnPoolSize, kNumConn}) {
        if (s.copy[row].value == -1) continue;
        s.copy[row].saved = s.copy[row].value;
        g.params[row].saved -= s.copy[row].value;
      }
    }
    s.initialised = true;
    s.open_count = 0;
  }
  if (g.spx_started) return NL_kOk;
  // When SPX cannot be started the task is not left initialised (with its quota taken): a
  // later NL_INIT tries again.
  auto undo = [&](NL_tResult r) {
    TaskSlot& s = g.slots[i];
    GiveBackQuota(s);
    s.initialised = false;
    return r;
  };
  if (!win::GetModuleHandle("nwipxspx") || !g.block1 || !g.block2) return undo(NL_kNotLoaded);
  uint32_t task = 0xFFFFFFFF;
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail = 0;
  // As many request blocks as both pools hold (A x N + 2 data, 4 x L + 2 control): 60 with
  // the defaults.
  const int n = g.params[kConnPoolSize].value, a = g.params[kNumAsync].value,
            l = g.params[kNumListen].value;
  const int r = g.nw.SPXInitialize(&task, static_cast<uint16_t>(a * n + 4 * l + 4),
                                   kMaxPacketBytes, &major, &minor, &max_conn, &avail);
  if (r != 0xFF) {
    g.slots[i].detail = r;
    return undo(NL_kSpxInitFailed);
  }
  g.ipx_task = task;
  g.nw.GetInternetworkAddress(task, g.own_address);
  g.spx_started = true;
  return NL_kOk;
}

NL_tResult NL_RESET() {
  Library& g = L();
  const int i = SlotOf(win::GetCurrentTask());
  if (!g.spx_started || i < 0) return NL_kNotInitialized;
  TaskSlot& s = g.slots[i];
  if (s.initialised) {
    if (s.open_count != 0) {
      for (int id = 0; id < static_cast<int>(g.endpoints.size()); ++id) {
        if (g.endpoints[id].state != 0 && g.endpoints[id].owner == s.task) AbortEndpoint(id);
      }
    }
    s.open_count = 0;
    GiveBackQuota(s);
    s.initialised = false;
  }
  ReleaseCopy(s);
  s = TaskSlot{};
  return NL_kOk;
}

NL_tResult NL_VERSION(uint16_t major, uint16_t minor) {
  if (!ClearDetail()) return NL_kNoMemory;
  if (major != 2 || (minor != 3 && minor != 7)) {
    RecordDetail(kVersionDetail);
    return NL_kBadVersion;
  }
  L().version_major = major;
  L().version_minor = minor;
  return NL_kOk;
}

KV_PROGRAM_END
