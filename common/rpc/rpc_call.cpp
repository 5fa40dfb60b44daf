// RPC_ClientCall: one remote call as a machine of numbered states.
//
//        1 NL_INIT ──► 2 bind ─┬─ by name ──► 13 NL_FIND ──► 14 NL_OPEN, NL_CONNECT ─┐
//                              ├─ by address ───────────────► 14                     │
//                              └─ by handle ──► 3 ◄──────────────────────────────────┘
//        3 encode ──► 4 send ──► 5 receive ──► 6 reply header ──► 7 ids and status
//        7 ──► 8 decode ──► 9 release ──► 15 close (when asked), hand over ──► 12 stop
//                                   └─ keep (bit 3) or polling ───► 12
//        any failure ──► 10 failure clean-up ──► 15 (or 12 when kept) ──► 12
//
// Each pass runs one state (Step). A failing state records its code and moves to 10; after the
// pass (AfterPass) a tolerated transaction-id mismatch is dropped, and otherwise the first
// failure's code becomes the result and the task's network error detail is saved, so that later
// steps (the close after a failure) can neither replace the code nor the detail.
#include <cassert>

#include "common/rpc/rpc_call_internal.h"
#include "platform/win16/user.h"
#ifdef KV_TARGET_DOS
#include "common/threads/os_thread.h"
#endif

KV_PROGRAM_BEGIN
namespace rpc_internal {
namespace {

enum State : int16_t {
  kInit = 1,
  kBind = 2,
  kEncode = 3,
  kSend = 4,
  kReceive = 5,
  kHeader = 6,
  kCheckReply = 7,
  kDecode = 8,
  kRelease = 9,
  kFailed = 10,
  kStop = 12,
  kFind = 13,
  kConnect = 14,
  kClose = 15,
};

struct Call {
  const CallPlan* plan = nullptr;
  int16_t state = kInit;
  int16_t next = kInit;           // the state a successful pass goes to
  int16_t pass_state = kInit;     // the state the pass started in
  int16_t error = 0;              // of the pass
  int16_t result = 0;             // the first failure's code
  int32_t detail = 0;             // the first failure's network error detail
  bool detail_saved = false;
  NL_tConnId conn = -1;
  bool close_at_end = false;
  RPC_tAddrDesc desc = {0, nullptr};
  bool name_buffer = false;       // desc.address is the run time's block (bind by name)
  NL_tInitInfo info;
  RPC_tCallHeader request = {};
  RPC_tReplyHeader reply = {};
  RPC_tBuffer buffer = {};
};

bool Odd(NL_tResult r) { return (r & 1) != 0; }
bool Keep(const Call& c) { return (c.plan->flags & RPC_kBindKeep) != 0; }

void Fail(Call& c, int16_t code) {
  c.state = kFailed;
  c.error = code;
}

void Advance(Call& c, int16_t next) {
  c.next = next;
  c.state = next;
}

// The message data the run time holds, freed whatever its size (a reply of 0 bytes still
// holds its first block).
void DropData(RPC_tBuffer& b) {
  if (b.data != nullptr && b.owned != 0) {
    RPC_Free(b.data, RPC_kTagBuffer);
  }
  b.data = nullptr;
  b.size = 0;
  b.owned = 0;
}

void DropNameBuffer(Call& c) {
  if (!c.name_buffer) return;
  RPC_Free(c.desc.address, RPC_kTagInternal);
  c.desc.address = nullptr;
  c.name_buffer = false;
}

// The end of a successful call: the decoded blocks become the caller's, the context goes.
void HandOver(Call& c) {
  RPC_ReleaseCall(&c.buffer, RPC_kReleaseSucceeded);
  RPC_ReleaseCall(&c.buffer, RPC_kReleaseEnd);
}

// Where states 9 and 10 go: the close step, unless the connection is kept.
int16_t AfterRelease(const Call& c) { return Keep(c) || c.plan->polling ? kStop : kClose; }

// Polling: takes window messages until NL_STATUS reports data pending. False when the
// connection's status cannot be read or the task is asked to quit (the quit is posted again).
bool WaitForReply(Call& c) {
  for (;;) {
    NL_tStatus status;
    if (Odd(NL_STATUS(c.conn, &status))) return false;
    if (status.word[2] == 1) return true;
#ifdef KV_TARGET_DOS
    // A DOS program has no message queue: the other tasks run meanwhile.
    OS_Yield();
    continue;
#endif
    win::MSG m;
    if (!win::GetMessage(&m, 0, 0, 0)) {
      win::PostQuitMessage(static_cast<int>(m.wParam));
      return false;
    }
    win::TranslateMessage(&m);
    win::DispatchMessage(&m);
  }
}

void Step(Call& c) {
  const CallPlan& s = *c.plan;
  switch (c.state) {
    case kInit:
      c.next = kBind;
      if (Odd(NL_INIT(&c.info))) return Fail(c, RPC_kInitFailed);
      return Advance(c, kBind);

    case kBind: {
      int16_t next = kEncode;
      if ((s.flags & RPC_kBindByName) != 0) {
        next = kFind;
      } else if ((s.flags & RPC_kBindByAddress) != 0) {
        c.desc = *static_cast<const RPC_tAddrDesc*>(s.bind);
        next = kConnect;
      } else {
        c.conn = static_cast<NL_tConnId>(reinterpret_cast<uintptr_t>(s.bind) & 0xFFFF);
        if (Keep(c) && s.conn_out != nullptr) *s.conn_out = c.conn;
      }
      c.next = next;
      if (RPC_InitCall(&c.buffer, 0, 0) != RPC_kOk) return Fail(c, RPC_kNoCallMemory);
      return Advance(c, next);
    }

    case kFind: {
      c.next = kConnect;
      auto* address =
          static_cast<uint8_t*>(RPC_Alloc(static_cast<uint16_t>(c.info.address_length),
                                          RPC_kTagInternal));
      if (address == nullptr) return Fail(c, RPC_kNoCallMemory);
      c.desc.address = address;
      c.desc.length = static_cast<uint16_t>(c.info.address_length);
      c.name_buffer = true;
      const char* server = *static_cast<const char* const*>(s.bind);
      if (Odd(NL_FIND(server, c.desc.address, &c.desc.length))) {
        DropNameBuffer(c);
        return Fail(c, RPC_kNameNotFound);
      }
      return Advance(c, kConnect);
    }

    case kConnect: {
      c.next = kEncode;
      NL_tConnId id = -1;
      if (Odd(NL_OPEN(&id))) {
        DropNameBuffer(c);
        return Fail(c, RPC_kConnectFailed);
      }
      c.conn = id;
      c.close_at_end = true;
      if (Keep(c) && s.conn_out != nullptr) *s.conn_out = id;
      const NL_tResult r = NL_CONNECT(c.desc.address, c.desc.length, c.conn);
      DropNameBuffer(c);
      if (Odd(r)) {
        if (Keep(c)) {
          // The caller would keep an endpoint that never connected: abort it now, keeping the
          // connect's error detail for the caller.
          int32_t detail = 0;
          const bool saved = NL_GETERROR(&detail) == NL_kOk;
          NL_ABORT(c.conn);
          if (saved) NL_SETERROR(detail);
          c.close_at_end = false;
          if (s.conn_out != nullptr) *s.conn_out = -1;
        }
        return Fail(c, RPC_kConnectFailed);
      }
      return Advance(c, kEncode);
    }

    case kEncode:
      c.next = kSend;
      c.request = RPC_tCallHeader{RPC_NextTransactionId(), s.procedure, 0, 0, RPC_kProgramNumber};
      RPC_InitBuffer(&c.buffer, nullptr, 0, 0, RPC_kModeClientCall);
      if (s.encode(&c.buffer, c.request, s.args) != RPC_kOk) {
        RPC_ReleaseCall(&c.buffer, RPC_kReleaseEncodeFailed);
        return Fail(c, RPC_kEncodeFailed);
      }
      return Advance(c, kSend);

    case kSend: {
      c.next = kReceive;
      const int16_t r = RPC_Send(c.conn, &c.buffer);
      DropData(c.buffer);
      if (r != RPC_kOk) return Fail(c, RPC_kSendFailed);
      return Advance(c, kReceive);
    }

    case kReceive:
      c.next = kHeader;
      RPC_InitBuffer(&c.buffer, nullptr, 0, 0, RPC_kModeClientCall);
      if (s.polling && !WaitForReply(c)) return Fail(c, RPC_kReceiveFailed);
      if (RPC_Receive(c.conn, &c.buffer, RPC_kReceiveStep) != RPC_kOk) {
        return Fail(c, RPC_kReceiveFailed);
      }
      return Advance(c, kHeader);

    case kHeader: {
      c.next = kCheckReply;
      uint8_t* cursor = c.buffer.data;
      if (RPC_DecodeReplyHeader(&c.buffer, &cursor, &c.reply) != RPC_kOk) {
        return Fail(c, RPC_kBadReplyHeader);
      }
      return Advance(c, kCheckReply);
    }

    case kCheckReply:
      c.next = kDecode;
      // A nonzero status fails every reply, whatever its transaction id: a refused call is
      // never decoded as a success.
      if (c.reply.status != 0) return Fail(c, RPC_kServerStatus);
      if (c.reply.transaction_id != 0) {
        if (c.reply.transaction_id < c.request.transaction_id) {
          return Fail(c, RPC_kOlderTransaction);
        }
        if (c.reply.transaction_id != c.request.transaction_id) {
          return Fail(c, RPC_kOtherTransaction);
        }
      }
      return Advance(c, kDecode);

    case kDecode:
      c.next = kRelease;
      if (s.decode(&c.buffer, &c.reply, s.args) != RPC_kOk) {
        RPC_ReleaseCall(&c.buffer, RPC_kReleaseDecodeFailed);
        return Fail(c, RPC_kDecodeFailed);
      }
      return Advance(c, kRelease);

    case kRelease:
      DropData(c.buffer);
      // When a close follows, the decoded blocks are handed over only once it has succeeded
      // (state 15): a close that fails fails the call, and a failed call leaves no decoded
      // block with the caller.
      if (AfterRelease(c) == kClose && c.close_at_end) return Advance(c, kClose);
      HandOver(c);
      return Advance(c, AfterRelease(c));

    case kFailed:
      RPC_ReleaseCall(&c.buffer, RPC_kReleaseFailed);
      DropData(c.buffer);
      RPC_ReleaseCall(&c.buffer, RPC_kReleaseEnd);
      DropNameBuffer(c);
      return Advance(c, AfterRelease(c));

    case kClose:
      c.next = kStop;
      if (c.close_at_end) {
        c.close_at_end = false;
        if (Odd(static_cast<NL_tResult>(RPC_CloseConnection(c.conn)))) {
          // The reply was decoded, but the call fails with 111: its decoded blocks are freed
          // with the failure, as after any failed call (the caller never frees them).
          if (c.buffer.context != nullptr) {
            RPC_ReleaseCall(&c.buffer, RPC_kReleaseFailed);
            RPC_ReleaseCall(&c.buffer, RPC_kReleaseEnd);
          }
          c.error = RPC_kCloseFailed;
          c.state = kStop;
          return;
        }
      }
      if (c.buffer.context != nullptr) HandOver(c);   // after a success of state 9
      return Advance(c, kStop);

    default:
      assert(false && "no such state");
      c.state = kStop;
      return;
  }
}

void AfterPass(Call& c) {
  if (c.error == 0) return;
  if (c.pass_state == kCheckReply &&
      (c.error == RPC_kOlderTransaction || c.error == RPC_kOtherTransaction)) {
    // Peers that do not keep their ids straight are tolerated: the reply is decoded as if its
    // id had matched (its status was 0).
    c.state = c.next;
    c.error = 0;
    c.result = 0;
    return;
  }
  if (c.result == 0) {
    c.detail_saved = NL_GETERROR(&c.detail) == NL_kOk;
    c.result = c.error;
  }
}

}  // namespace

int16_t RunCall(const CallPlan& plan) {
  assert(plan.encode != nullptr && plan.decode != nullptr);
  const int16_t version = RPC_CheckLibraryVersion(2, 7, 2, 7);
  if (version != 0) return version;

  Call c;
  c.plan = &plan;
  RPC_InitBuffer(&c.buffer, nullptr, 0, 0, RPC_kModeClientCall);
  c.buffer.context = nullptr;
  RPC_SetLastStatus(0);
  // A call closes only what it was given or opened: a connection given by handle, even when
  // the call fails before state 2 has bound it; bound by name or address, the endpoint that
  // state 14 opened (it sets the flag then), so a call that fails before closes nothing.
  if ((plan.flags & (RPC_kBindByName | RPC_kBindByAddress)) == 0) {
    c.conn = static_cast<NL_tConnId>(reinterpret_cast<uintptr_t>(plan.bind) & 0xFFFF);
    c.close_at_end = (plan.flags & RPC_kBindClose) != 0;
  }
  if ((plan.flags & RPC_kBindKeep) != 0 && (plan.flags & RPC_kBindClose) == 0 &&
      plan.conn_out != nullptr) {
    *plan.conn_out = -1;
  }

  c.state = kInit;
  while (c.state != kStop) {
    c.pass_state = c.state;
    c.error = 0;
    Step(c);
    AfterPass(c);
  }
  assert(c.buffer.context == nullptr && c.buffer.data == nullptr && !c.name_buffer);
  if (c.detail_saved) NL_SETERROR(c.detail);
  return c.result;
}

}  // namespace rpc_internal

int16_t RPC_ClientCall(uint16_t flags, const void* bind, int16_t procedure, const char* /*name*/,
                       RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode, void* args,
                       NL_tConnId* conn_out) {
  assert((flags & RPC_kBindKeep) == 0 || conn_out != nullptr);
  rpc_internal::CallPlan plan;
  plan.flags = flags;
  plan.bind = bind;
  plan.procedure = procedure;
  plan.encode = encode;
  plan.decode = decode;
  plan.args = args;
  plan.conn_out = conn_out;
  return rpc_internal::RunCall(plan);
}

KV_PROGRAM_END
