// DDEML between the tasks of one session, carried by messages to hidden windows.
#include "platform/winlibs/ddeml.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/user.h"

namespace win {

namespace {

// Carries DDEML calls between tasks as messages to one hidden window per instance. A caller files
// a Pending record, passes its id in this message, and InstanceProc runs the server's callback and
// writes the answer into the record. Connects are sent, so the answer is there when SendMessage
// returns; executes are posted and DdeClientTransaction pumps messages until the record is done;
// notifications are posted and nobody waits. Everything shares t_dde and refers to it by handle,
// because callbacks and pumped messages can add or remove entries in the middle of a call.
constexpr UINT kMsgDde = WM_USER + 0x3D0;   // lParam: the pending call's id
constexpr char kWindowClass[] = "KvDdemlInstance";

struct Instance {
  PFNCALLBACK callback = nullptr;
  DWORD cmd = 0;
  HWND window = 0;
  UINT last_error = DMLERR_NO_ERROR;
};

// Both ends are kept as instance ids, not pointers, since either may uninitialize first; look them
// up with Find before use.
struct Conversation {
  DWORD client = 0, server = 0;
  HSZ service = 0, topic = 0;
};

// One call on its way to a server. hsz1 is the topic; hsz2 is the service for a connect and the
// item for an execute. result means something only once done is set.
struct Pending {
  DWORD server = 0;
  UINT type = 0, fmt = 0;
  HCONV conv = 0;
  HSZ hsz1 = 0, hsz2 = 0;
  // Belongs to the record: the waiting client frees it after the answer, or InstanceProc does when
  // the client has given up.
  HDDEDATA data = 0;
  HDDEDATA result = 0;
  bool done = false;
  bool abandoned = false;   // the client stopped waiting
};

struct State {
  std::map<DWORD, Instance> instances;
  DWORD next_instance = 1;
  // Keeps the spelling of the first creation. by_text leads from the upper-case text to the same
  // handle, so entries must enter and leave both maps together.
  std::map<HSZ, std::pair<std::string, int>> strings;   // text, references
  std::map<std::string, HSZ> by_text;                    // upper-case text
  // Counts up from a non-zero value because 0 is no string: as a service it means any in
  // DdeConnect and all in DdeNameService.
  HSZ next_hsz = 0xC000;
  // Kept in order of registration, which decides the server DdeConnect asks first.
  std::vector<std::pair<HSZ, DWORD>> names;              // service, server instance
  std::map<HCONV, Conversation> convs;
  HCONV next_conv = 1;
  std::map<HDDEDATA, std::vector<BYTE>> data;
  HDDEDATA next_data = 0x100;
  std::map<DWORD, Pending> pending;
  DWORD next_pending = 1;
};

// The machine's DDEML (one Windows session per machine).
thread_local State t_dde;

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The pointer stays good while other instances come and go, but not once this one is erased.
Instance* Find(DWORD inst) {
  auto it = t_dde.instances.find(inst);
  return it == t_dde.instances.end() ? nullptr : &it->second;
}

LRESULT InstanceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kMsgDde) return DefWindowProc(hwnd, msg, wParam, lParam);
  auto it = t_dde.pending.find(static_cast<DWORD>(lParam));
  if (it == t_dde.pending.end()) return 0;
  Pending& p = it->second;
  Instance* server = Find(p.server);
  HDDEDATA result = 0;
  // Without a server or callback the result stays 0, which a connect takes as refused and an
  // execute as not processed.
  if (server && server->callback)
    result = server->callback(p.type, p.fmt, p.conv, p.hsz1, p.hsz2, p.data, 0, 0);
  // The record may have moved: the callback can make other DDEML calls.
  auto again = t_dde.pending.find(static_cast<DWORD>(lParam));
  if (again == t_dde.pending.end()) return 0;
  // Nobody will collect these records, so they end here. XTYP_DISCONNECT has the 0x8000
  // notification bit, XTYP_EXECUTE (0x4050) has not and normally waits for its client.
  if (again->second.abandoned || (again->second.type & XCLASS_NOTIFICATION)) {
    if (again->second.data) DdeFreeDataHandle(again->second.data);
    t_dde.pending.erase(again);
    return 0;
  }
  again->second.result = result;
  again->second.done = true;
  return 0;
}

// Runs a call on the server's task: sent (connects) or posted and waited for (transactions).
DWORD NewPending(const Pending& p) {
  // This step only files the record; the caller then sends or posts the id, and whoever finishes
  // the call erases the record.
  const DWORD id = t_dde.next_pending++;
  t_dde.pending[id] = p;
  return id;
}

}  // namespace

// --- Instances --------------------------------------------------------------------------------------

UINT DdeInitialize(DWORD* inst, PFNCALLBACK callback, DWORD cmd, DWORD) {
  if (!inst || !callback) return DMLERR_INVALIDPARAMETER;
  // An instance that exists already only gets new command flags; its callback and window stay as
  // they were.
  if (*inst != 0) {
    Instance* i = Find(*inst);
    if (!i) return DMLERR_INVALIDPARAMETER;
    i->cmd = cmd;
    return DMLERR_NO_ERROR;
  }
  WNDCLASS wc;
  wc.lpfnWndProc = InstanceProc;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);   // once per session: a second registration is refused, harmlessly
  const HWND w = CreateWindow(kWindowClass, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (!w) return DMLERR_DLL_USAGE;
  const DWORD id = t_dde.next_instance++;
  // The caller's id is written only after the window exists, so a failure above leaves *inst at 0.
  t_dde.instances[id] = Instance{callback, cmd, w, DMLERR_NO_ERROR};
  *inst = id;
  return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD inst) {
  Instance* i = Find(inst);
  if (!i) return FALSE;
  // The handles are collected first because DdeDisconnect erases from convs, which would break a
  // loop running over it.
  std::vector<HCONV> ending;
  for (const auto& [h, c] : t_dde.convs)
    if (c.client == inst || c.server == inst) ending.push_back(h);
  for (HCONV h : ending) DdeDisconnect(h);
  std::erase_if(t_dde.names, [&](const auto& n) { return n.second == inst; });
  // Saved before the erase, after which i no longer points to an instance.
  const HWND w = i->window;
  t_dde.instances.erase(inst);
  if (IsWindow(w)) DestroyWindow(w);
  return TRUE;
}

UINT DdeGetLastError(DWORD inst) {
  Instance* i = Find(inst);
  if (!i) return DMLERR_DLL_NOT_INITIALIZED;
  const UINT e = i->last_error;
  i->last_error = DMLERR_NO_ERROR;
  return e;
}

// --- Strings ------------------------------------------------------------------------------------------

HSZ DdeCreateStringHandle(DWORD inst, LPCSTR text, int) {
  if (!Find(inst) || !text) return 0;
  // "Progman" and then "PROGMAN" give the same handle with two references, and DdeQueryString
  // still answers "Progman".
  const std::string key = Upper(text);
  auto it = t_dde.by_text.find(key);
  if (it != t_dde.by_text.end()) {
    ++t_dde.strings[it->second].second;
    return it->second;
  }
  const HSZ h = t_dde.next_hsz++;
  t_dde.strings[h] = {text, 1};
  t_dde.by_text[key] = h;
  return h;
}

BOOL DdeFreeStringHandle(DWORD inst, HSZ hsz) {
  auto it = t_dde.strings.find(hsz);
  if (!Find(inst) || it == t_dde.strings.end()) return FALSE;
  if (--it->second.second == 0) {
    // The by_text key is computed from the stored text, so it has to go before the strings entry.
    t_dde.by_text.erase(Upper(it->second.first));
    t_dde.strings.erase(it);
  }
  return TRUE;
}

DWORD DdeQueryString(DWORD, HSZ hsz, LPSTR buffer, DWORD size, int) {
  auto it = t_dde.strings.find(hsz);
  if (it == t_dde.strings.end()) return 0;
  const std::string& s = it->second.first;
  if (!buffer) return static_cast<DWORD>(s.size());
  if (size == 0) return 0;
  // One byte is kept for the NUL: "PROGMAN" into a 4-byte buffer gives "PRO" and returns 3.
  const size_t n = std::min<size_t>(s.size(), size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// Orders by handle number, not alphabetically. A result of 0 still means equal text, since texts
// differing only in case share a handle.
int DdeCmpStringHandles(HSZ a, HSZ b) { return a < b ? -1 : (a > b ? 1 : 0); }

// --- Servers ---------------------------------------------------------------------------------------------

HDDEDATA DdeNameService(DWORD inst, HSZ service, HSZ, UINT cmd) {
  Instance* i = Find(inst);
  if (!i) return 0;
  if (i->cmd & APPCMD_CLIENTONLY) {
    i->last_error = DMLERR_DLL_USAGE;
    return 0;
  }
  const auto entry = std::make_pair(service, inst);
  if (cmd & DNS_REGISTER) {
    if (std::find(t_dde.names.begin(), t_dde.names.end(), entry) == t_dde.names.end())
      t_dde.names.push_back(entry);
    return 1;
  }
  if (cmd & DNS_UNREGISTER) {
    std::erase_if(t_dde.names, [&](const auto& n) {
      return n.second == inst && (service == 0 || n.first == service);
    });
    return 1;
  }
  i->last_error = DMLERR_INVALIDPARAMETER;
  return 0;
}

// --- Conversations ----------------------------------------------------------------------------------------

HCONV DdeConnect(DWORD inst, HSZ service, HSZ topic, const CONVCONTEXT*) {
  Instance* client = Find(inst);
  if (!client) return 0;
  // A copy, because the callback run by SendMessage may register or unregister names while the
  // loop is under way.
  const std::vector<std::pair<HSZ, DWORD>> names = t_dde.names;
  for (const auto& [svc, server] : names) {
    if (service != 0 && svc != service) continue;
    Instance* s = Find(server);
    if (!s || !IsWindow(s->window)) continue;
    Pending p;
    p.server = server;
    p.type = XTYP_CONNECT;
    p.hsz1 = topic;
    p.hsz2 = svc;
    const DWORD id = NewPending(p);
    SendMessage(s->window, kMsgDde, 0, static_cast<LPARAM>(id));
    auto it = t_dde.pending.find(id);
    // A record that is missing or not done counts as a refusal, and the next server registered for
    // the service is tried.
    const bool accepted = it != t_dde.pending.end() && it->second.done && it->second.result != 0;
    if (it != t_dde.pending.end()) t_dde.pending.erase(it);
    if (!accepted) continue;
    const HCONV h = t_dde.next_conv++;
    // Filed before the confirmation is posted, so the server can already use the handle when its
    // callback gets it.
    t_dde.convs[h] = Conversation{inst, server, svc, topic};
    Pending confirm;
    confirm.server = server;
    confirm.type = XTYP_CONNECT_CONFIRM;
    confirm.conv = h;
    confirm.hsz1 = topic;
    confirm.hsz2 = svc;
    PostMessage(s->window, kMsgDde, 0, static_cast<LPARAM>(NewPending(confirm)));
    return h;
  }
  client->last_error = DMLERR_NO_CONV_ESTABLISHED;
  return 0;
}

BOOL DdeDisconnect(HCONV conv) {
  auto it = t_dde.convs.find(conv);
  if (it == t_dde.convs.end()) return FALSE;
  const Conversation c = it->second;
  // Erased first, so a second disconnect of the same handle returns FALSE. Only the server end is
  // told.
  t_dde.convs.erase(it);
  if (Instance* s = Find(c.server); s && IsWindow(s->window)) {
    Pending p;
    p.server = c.server;
    p.type = XTYP_DISCONNECT;
    p.conv = conv;
    PostMessage(s->window, kMsgDde, 0, static_cast<LPARAM>(NewPending(p)));
  }
  return TRUE;
}

HDDEDATA DdeClientTransaction(const BYTE* data, DWORD size, HCONV conv, HSZ item, UINT fmt,
                              UINT type, DWORD timeout_ms, DWORD* result) {
  if (result) *result = 0;
  auto it = t_dde.convs.find(conv);
  if (it == t_dde.convs.end()) return 0;
  const Conversation c = it->second;
  Instance* client = Find(c.client);
  Instance* server = Find(c.server);
  if (!client) return 0;
  if (type != XTYP_EXECUTE || !server || !IsWindow(server->window)) {
    client->last_error = type != XTYP_EXECUTE ? DMLERR_INVALIDPARAMETER : DMLERR_NO_CONV_ESTABLISHED;
    return 0;
  }
  Pending p;
  p.server = c.server;
  p.type = type;
  p.fmt = fmt;
  p.conv = conv;
  p.hsz1 = c.topic;
  p.hsz2 = item;
  // The bytes are copied into a data handle, which the server reads with DdeGetData.
  p.data = DdeCreateDataHandle(c.client, data, size, 0, item, fmt, 0);
  const DWORD id = NewPending(p);
  PostMessage(server->window, kMsgDde, 0, static_cast<LPARAM>(id));
  const DWORD start = GetTickCount();
  MSG m;
  for (;;) {
    auto pit = t_dde.pending.find(id);
    if (pit != t_dde.pending.end() && pit->second.done) break;
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or
    // 32 ms.
    if (GetTickCount() - start >= timeout_ms) {
      // The record is only marked, as the message may still be queued or the callback may be using
      // the data; InstanceProc cleans up when it gets there.
      if (pit != t_dde.pending.end()) pit->second.abandoned = true;
      if (Instance* again = Find(c.client)) again->last_error = DMLERR_EXECACKTIMEOUT;
      return 0;
    }
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  auto pit = t_dde.pending.find(id);
  const HDDEDATA answer = pit->second.result;
  DdeFreeDataHandle(pit->second.data);
  t_dde.pending.erase(pit);
  if (result) *result = answer;
  // Only the acknowledge bit counts as success. A DDE_FBUSY answer returns 0 with
  // DMLERR_NOTPROCESSED, but *result still shows the busy bit.
  if (answer & DDE_FACK) return 1;
  if (Instance* again = Find(c.client)) again->last_error = DMLERR_NOTPROCESSED;
  return 0;
}

// --- Data ------------------------------------------------------------------------------------------------

HDDEDATA DdeCreateDataHandle(DWORD, const BYTE* data, DWORD size, DWORD offset, HSZ, UINT, UINT) {
  const HDDEDATA h = t_dde.next_data++;
  std::vector<BYTE>& v = t_dde.data[h];
  // The data starts after offset zero bytes: offset 4 and size 10 make a block of 14.
  v.assign(offset + size, 0);
  if (data && size) std::memcpy(v.data() + offset, data, size);
  return h;
}

DWORD DdeGetData(HDDEDATA data, BYTE* out, DWORD max, DWORD offset) {
  auto it = t_dde.data.find(data);
  if (it == t_dde.data.end()) return 0;
  const std::vector<BYTE>& v = it->second;
  if (offset >= v.size()) return 0;
  // Counts from the offset: a block of 14 read at 4 has 10 bytes left, the answer for a null out;
  // with max 6, 6 are copied.
  const DWORD n = static_cast<DWORD>(v.size() - offset);
  if (!out) return n;
  const DWORD k = std::min(n, max);
  std::memcpy(out, v.data() + offset, k);
  return k;
}

BOOL DdeFreeDataHandle(HDDEDATA data) { return t_dde.data.erase(data) ? TRUE : FALSE; }

}  // namespace win
