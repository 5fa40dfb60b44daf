// A scripted network library for the call routine's tests: a DLL registered as "NLTRANS" with
// the real library's export ordinals, whose operations answer as each test sets them up and log
// what they were asked. The peer is a function from the request bytes to the reply bytes; a
// receive hands the reply out as the real library does (0 when it ends within the buffer, 502
// with the rest kept queued).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "platform/win16/kernel.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN
namespace rpctest {

using Bytes = std::vector<uint8_t>;

// What each operation answers; a failing (odd) result records its detail for the task.
struct Script {
  NL_tResult version = NL_kOk;
  NL_tResult init = NL_kOk;
  NL_tResult find = NL_kOk;
  NL_tResult open = NL_kOk;
  NL_tResult connect = NL_kOk;
  NL_tResult send = NL_kOk;
  NL_tResult receive = NL_kOk;      // a failing result for the receive numbered receive_fail_at
  int receive_fail_at = -1;         // 0-based, -1: none
  NL_tResult close = NL_kOk;
  NL_tResult abort = NL_kOk;
  int32_t detail_of_failure = 0;    // 0: each operation's own (its ordinal * 0x100 + 1)
  NL_tConnId open_id = 7;
  int pending_after = 0;            // NL_STATUS polls answered "nothing pending" first
  uint8_t found[12] = {0, 0, 0, 0x22, 0, 0, 0, 0, 0, 0x02, 0x85, 0x39};
  // The peer: the reply to a request (empty: no reply queued).
  std::function<Bytes(const Bytes& request)> peer;
};

// What the operations saw. Plain globals: the tasks run on the machine's thread.
struct Log {
  std::vector<std::string> calls;   // "INIT", "OPEN", "CONNECT 7", "CLOSE 7", ...
  Bytes sent;                       // the last request
  Bytes queued;                     // what is left of the reply
  std::string found_name;
  Bytes connect_address;
  uint16_t version_major = 0, version_minor = 0;
  int receives = 0;
  int32_t detail = 0;               // the task's error detail
  std::vector<int32_t> set_errors;  // values given to NL_SETERROR
};

inline Script g_script;
inline Log g_log;

inline std::string Calls() {
  std::string s;
  for (const auto& c : g_log.calls) s += (s.empty() ? "" : ", ") + c;
  return s;
}

// --- Wire helpers ---------------------------------------------------------------------------------

inline Bytes Int(int32_t v) {
  uint8_t b[8];
  uint8_t* c = b;
  *c++ = 0x02;
  RPC_EncodeInt(v, &c);
  return Bytes(b, c);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A reply: the header (definite length) and the result elements.
inline Bytes Reply(int32_t id, int16_t status, const Bytes& results) {
  const Bytes contents = Cat({Int(id), Int(status)});
  return Cat({Bytes{0x30, static_cast<uint8_t>(contents.size())}, contents, results});
}

// The call header of a request; transaction id and procedure -1 when it does not decode.
inline RPC_tCallHeader RequestHeader(const Bytes& request) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, const_cast<uint8_t*>(request.data()), static_cast<uint16_t>(request.size()),
                 0, 0);
  uint8_t* c = b.data;
  RPC_tCallHeader h{};
  if (RPC_DecodeCallHeader(&b, &c, &h) != RPC_kOk) h = RPC_tCallHeader{-1, -1, 0, 0, 0};
  return h;
}

// The transaction id of a request (-1 when its header does not decode).
inline int32_t RequestId(const Bytes& request) { return RequestHeader(request).transaction_id; }

// The ordinary peer: echoes the id, status 0, result 0x55.
inline Bytes EchoPeer(const Bytes& request) { return Reply(RequestId(request), 0, Int(0x55)); }

// --- The fake library ----------------------------------------------------------------------------

inline NL_tResult Done(NL_tResult r, int32_t own_detail) {
  g_log.detail = (r & 1) ? (g_script.detail_of_failure ? g_script.detail_of_failure : own_detail)
                         : 0;
  return r;
}

inline NL_tResult FakeInit(NL_tInitInfo* info) {
  g_log.calls.push_back("INIT");
  if (info) {
    info->first = -1;
    info->address_length = 12;
  }
  return Done(g_script.init, 0x101);
}
inline NL_tResult FakeVersion(uint16_t major, uint16_t minor) {
  g_log.calls.push_back("VERSION");
  g_log.version_major = major;
  g_log.version_minor = minor;
  return Done(g_script.version, 0x2601);
}
inline NL_tResult FakeFind(const char* name, uint8_t* address, uint16_t* length) {
  g_log.calls.push_back("FIND");
  g_log.found_name = name ? name : "";
  if (g_script.find & 1) return Done(g_script.find, 0x201);
  std::memcpy(address, g_script.found, 12);
  *length = 12;
  return Done(g_script.find, 0x201);
}
inline NL_tResult FakeOpen(NL_tConnId* id) {
  g_log.calls.push_back("OPEN");
  if (!(g_script.open & 1)) *id = g_script.open_id;
  return Done(g_script.open, 0x501);
}
inline NL_tResult FakeConnect(const uint8_t* address, uint16_t length, NL_tConnId id) {
  g_log.calls.push_back("CONNECT " + std::to_string(id));
  g_log.connect_address.assign(address, address + length);
  return Done(g_script.connect, 0x701);
}
inline NL_tResult FakeSend(NL_tConnId id, const void* buffer, uint16_t length) {
  g_log.calls.push_back("SEND " + std::to_string(id));
  const auto* p = static_cast<const uint8_t*>(buffer);
  g_log.sent.assign(p, p + length);
  if (!(g_script.send & 1) && g_script.peer) g_log.queued = g_script.peer(g_log.sent);
  return Done(g_script.send, 0xD01);
}
inline NL_tResult FakeReceive(NL_tConnId id, void* buffer, uint16_t size, uint16_t* received) {
  if (g_log.calls.empty() || g_log.calls.back() != "RECEIVE " + std::to_string(id)) {
    g_log.calls.push_back("RECEIVE " + std::to_string(id));   // a run of receives logs once
  }
  *received = 0;
  if (g_log.receives++ == g_script.receive_fail_at) return Done(g_script.receive, 0xB01);
  const size_t n = std::min<size_t>(size, g_log.queued.size());
  if (n > 0) std::memcpy(buffer, g_log.queued.data(), n);
  g_log.queued.erase(g_log.queued.begin(), g_log.queued.begin() + static_cast<long>(n));
  *received = static_cast<uint16_t>(n);
  const bool more = g_log.queued.size() > 0;
  return Done(more ? NL_kMoreData : NL_kOk, 0xB01);
}
inline NL_tResult FakeClose(NL_tConnId id) {
  g_log.calls.push_back("CLOSE " + std::to_string(id));
  return Done(g_script.close, 0x901);
}
inline NL_tResult FakeAbort(NL_tConnId id) {
  g_log.calls.push_back("ABORT " + std::to_string(id));
  return Done(g_script.abort, 0xA01);
}
inline NL_tResult FakeStatus(NL_tConnId id, NL_tStatus* status) {
  g_log.calls.push_back("STATUS " + std::to_string(id));
  *status = NL_tStatus{};
  status->word[0] = 1;
  if (g_script.pending_after > 0) {
    --g_script.pending_after;
    // Something for the caller's message loop to take while it waits.
    win::PostAppMessage(win::GetCurrentTask(), win::WM_USER, 0, 0);
  } else {
    status->word[2] = 1;
  }
  return Done(NL_kOk, 0xE01);
}
inline NL_tResult FakeGetError(int32_t* detail) {
  *detail = g_log.detail;
  return NL_kOk;
}
inline NL_tResult FakeSetError(int32_t value) {
  g_log.set_errors.push_back(value);
  g_log.detail = value;
  return NL_kOk;
}

template <class F>
win::FARPROC P(F* f) {
  return reinterpret_cast<win::FARPROC>(f);
}

inline void RegisterFakeLibrary() {
  win::ModuleImage m;
  m.entry = "NLTRANS";
  m.module_name = "NLTRANS";
  m.is_dll = true;
  m.exports = {
      {NL_kOrdInit, "NL_INIT", P(&FakeInit)},          {NL_kOrdFind, "NL_FIND", P(&FakeFind)},
      {NL_kOrdOpen, "NL_OPEN", P(&FakeOpen)},          {NL_kOrdConnect, "NL_CONNECT", P(&FakeConnect)},
      {NL_kOrdClose, "NL_CLOSE", P(&FakeClose)},       {NL_kOrdAbort, "NL_ABORT", P(&FakeAbort)},
      {NL_kOrdReceive, "NL_RECEIVE", P(&FakeReceive)}, {NL_kOrdSend, "NL_SEND", P(&FakeSend)},
      {NL_kOrdStatus, "NL_STATUS", P(&FakeStatus)},    {NL_kOrdGetError, "NL_GETERROR", P(&FakeGetError)},
      {NL_kOrdSetError, "NL_SETERROR", P(&FakeSetError)},
      {NL_kOrdVersion, "NL_VERSION", P(&FakeVersion)},
  };
  win::RegisterModuleImage(std::move(m));
}

// Runs `body` as a Windows task of a workstation that has loaded the fake library, with a fresh
// script (the ordinary peer) and log; the body may change the script before it calls.
inline void RunWithFake(const std::function<void()>& body, bool load = true) {
  g_script = Script{};
  g_script.peer = EchoPeer;
  g_log = Log{};
  win::testing::RunWindows([&](win::testing::WinEnv& env) {
    env.dos.AddFile("C:\\WINDOWS\\SYSTEM\\NLTRANS.DLL", win::MakeStubFile("NLTRANS"));
    RegisterFakeLibrary();
    win::testing::RunAsTask([&] {
      const win::HINSTANCE lib = load ? win::LoadLibrary("NLTRANS.DLL") : 0;
      if (load) {
        EXPECT_GT(lib, 32);
      }
      body();
      if (load) win::FreeLibrary(lib);
    });
  });
}

}  // namespace rpctest
KV_PROGRAM_END
