// The call routine against a scripted network library: bindings, every failure code, the
// connection closed or kept, the first failure's error detail, transaction ids, the receive
// with its drain, close with its fallback, the version check and the polling call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rpc/rpc_call.h"
#include "common/rpc/tests/rpc_fake_nl.h"

KV_PROGRAM_BEGIN
namespace rpctest {
namespace {

// --- A procedure: one INTEGER in, one INTEGER result out -----------------------------------------

struct Args {
  int32_t in = 0x1234;
  bool fail_encode = false;
  int16_t result = -1;
  void* block = nullptr;   // a block the decoder hands out ("USER_DATA")
};

int16_t Encode(RPC_tBuffer* b, RPC_tCallHeader header, void* args) {
  auto* a = static_cast<Args*>(args);
  uint8_t* c = nullptr;
  if (RPC_Reserve(b, &c, 0, 1024) != 0) return RPC_kNoMemory;
  int16_t r = RPC_EncodeRequestHeader(b, &header, &c);
  if (r != RPC_kOk) return r;
  if (a->fail_encode) return RPC_kNoMemory;
  if (RPC_Reserve(b, &c, 6, 1024) != 0) return RPC_kNoMemory;
  *c++ = 0x02;
  RPC_EncodeInt(a->in, &c);
  b->size = static_cast<uint16_t>(c - b->data);
  return RPC_kOk;
}

int16_t Decode(RPC_tBuffer* b, RPC_tReplyHeader* header, void* args) {
  auto* a = static_cast<Args*>(args);
  int16_t r = RPC_CheckBuffer(b);
  if (r != RPC_kOk) return r;
  uint8_t* c = b->data;
  if ((r = RPC_DecodeReplyHeader(b, &c, header)) != RPC_kOk) return r;
  if (c >= b->data + b->size || *c++ != 0x02) return RPC_kBadTag;
  int32_t v = 0;
  if ((r = RPC_DecodeInt(b, &c, &v, 16, 0)) != RPC_kOk) return r;
  void* block = RPC_Alloc(8, RPC_kTagUserData);
  if (block == nullptr || RPC_RegisterAllocation(b, 0, block) != 0) {
    RPC_Free(block, RPC_kTagUserData);
    return RPC_kNoMemory;
  }
  if (c != b->data + b->size) return RPC_kTrailing;   // the run time frees the block
  a->result = static_cast<int16_t>(v);
  a->block = block;
  return RPC_kOk;
}

uint8_t g_server[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x02, 0x85, 0x39};

// One call with the bind argument its flags ask for.
int16_t Call(uint16_t flags, Args& args, NL_tConnId* out, NL_tConnId handle = 3) {
  static const char* name = "KVSERVER_0120";
  RPC_tAddrDesc desc{12, g_server};
  const void* bind = (flags & RPC_kBindByName)      ? static_cast<const void*>(&name)
                     : (flags & RPC_kBindByAddress) ? static_cast<const void*>(&desc)
                                                    : RPC_BindByHandle(handle);
  const int16_t r = RPC_ClientCall(flags, bind, 500, "ADM_Test", Encode, Decode, &args, out);
  // The decoded block is the caller's after a success only: after a failure the run time has
  // freed it.
  if (r == 0 && args.block) RPC_Free(args.block, RPC_kTagUserData);
  args.block = nullptr;
  return r;
}

// --- Bindings ----------------------------------------------------------------------------------------

TEST(RpcClientCall, BindsByFlags) {
  struct Case {
    uint16_t flags;
    const char* calls;
    NL_tConnId out;      // the connection id written out (-2: untouched)
  };
  const Case cases[] = {
      {12, "VERSION, INIT, SEND 3, RECEIVE 3", 3},
      {10, "VERSION, INIT, OPEN, CONNECT 7, SEND 7, RECEIVE 7", 7},
      {4, "VERSION, INIT, SEND 3, RECEIVE 3, CLOSE 3", -2},
      {2, "VERSION, INIT, OPEN, CONNECT 7, SEND 7, RECEIVE 7, CLOSE 7", -2},
      {0, "VERSION, INIT, SEND 3, RECEIVE 3", -2},
      {1, "VERSION, INIT, FIND, OPEN, CONNECT 7, SEND 7, RECEIVE 7, CLOSE 7", -2},
      {9, "VERSION, INIT, FIND, OPEN, CONNECT 7, SEND 7, RECEIVE 7", 7},
      {6, "VERSION, INIT, OPEN, CONNECT 7, SEND 7, RECEIVE 7, CLOSE 7", -2},
      {5, "VERSION, INIT, FIND, OPEN, CONNECT 7, SEND 7, RECEIVE 7, CLOSE 7", -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    RunWithFake([&] {
      Args args;
      NL_tConnId out = -2;
      RPC_SetLastStatus(77);
      EXPECT_EQ(Call(k.flags, args, &out), 0);
      EXPECT_EQ(Calls(), k.calls);
      EXPECT_EQ(out, k.out);
      EXPECT_EQ(args.result, 0x55);
      EXPECT_EQ(RPC_GetLastStatus(), 0);   // cleared by the call
      EXPECT_EQ(RPC_LiveBlocks(), 0);
      EXPECT_EQ(g_log.version_major, 2);
      EXPECT_EQ(g_log.version_minor, 7);
      if (k.flags & RPC_kBindByName) {
        EXPECT_EQ(g_log.found_name, "KVSERVER_0120");
        EXPECT_EQ(g_log.connect_address, Bytes(g_script.found, g_script.found + 12));
      } else if (k.flags & RPC_kBindByAddress) {
        EXPECT_EQ(g_log.connect_address, Bytes(g_server, g_server + 12));
      }
    });
  }
}

TEST(RpcClientCall, SendsTheCallHeaderAndArguments) {
  RunWithFake([] {
    Args args;
    args.in = 7;
    ASSERT_EQ(Call(12, args, nullptr), 0);
    // Transaction id 1, procedure 500, then the argument.
    EXPECT_EQ(g_log.sent, (Bytes{0x30, 0x11, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01, 0xF4, 0x02, 0x01,
                                 0x00, 0x02, 0x01, 0x00, 0x02, 0x02, 0x04, 0xB2, 0x02, 0x01, 0x07}));
  });
}

// --- Failures ----------------------------------------------------------------------------------------

enum class Fault {
  kInit, kFind, kOpen, kConnect, kEncode, kSend, kReceive, kReceiveTooLong, kReceiveNoMemory,
  kHeaderShort, kEmptyReply, kStatus, kStatusIdZero, kStatusIdOlder, kStatusIdOther, kTrailing,
  kCloseFails, kContextMemory, kAddressMemory,
};

void Apply(Fault f, Args& args) {
  Script& s = g_script;
  switch (f) {
    case Fault::kInit: s.init = 501; break;
    case Fault::kFind: s.find = 531; break;
    case Fault::kOpen: s.open = 511; break;
    case Fault::kConnect: s.connect = 611; break;
    case Fault::kEncode: args.fail_encode = true; break;
    case Fault::kSend: s.send = 521; break;
    case Fault::kReceive: s.receive = 521; s.receive_fail_at = 0; break;
    case Fault::kReceiveTooLong:
      s.peer = [](const Bytes& q) { return Cat({Reply(RequestId(q), 0, Int(1)), Bytes(64510, 0)}); };
      break;
    case Fault::kReceiveNoMemory: break;   // set inside the task, after the library loaded
    case Fault::kHeaderShort:
      s.peer = [](const Bytes& q) {
        Bytes r = Reply(RequestId(q), 0, Int(1));
        r[1] = static_cast<uint8_t>(r[1] - 1);   // the definite length one byte short
        return r;
      };
      break;
    case Fault::kEmptyReply: s.peer = [](const Bytes&) { return Bytes{}; }; break;
    case Fault::kStatus: s.peer = [](const Bytes& q) { return Reply(RequestId(q), 110, {}); }; break;
    case Fault::kStatusIdZero: s.peer = [](const Bytes&) { return Reply(0, 104, {}); }; break;
    case Fault::kStatusIdOlder:
      s.peer = [](const Bytes& q) { return Reply(RequestId(q) - 1, 105, Int(1)); };
      break;
    case Fault::kStatusIdOther:
      s.peer = [](const Bytes& q) { return Reply(RequestId(q) + 5, 114, Int(1)); };
      break;
    case Fault::kTrailing:
      s.peer = [](const Bytes& q) { return Cat({Reply(RequestId(q), 0, Int(1)), Bytes{0}}); };
      break;
    case Fault::kCloseFails: s.close = 607; s.abort = 503; break;
    case Fault::kContextMemory: break;   // set inside the task
    case Fault::kAddressMemory: break;   // set inside the task
  }
}

TEST(RpcClientCall, FailureCodesAndTheConnectionsFate) {
  struct Case {
    Fault fault;
    uint16_t flags;
    int16_t code;
    const char* tail;    // the calls after the failing step
    NL_tConnId out;
  };
  const Case cases[] = {
      {Fault::kInit, 4, 113, "INIT, CLOSE 3", -2},
      {Fault::kInit, 12, 113, "INIT", -2},
      {Fault::kFind, 1, 101, "FIND", -2},
      {Fault::kOpen, 2, 112, "OPEN", -2},
      {Fault::kOpen, 10, 112, "OPEN", -1},
      {Fault::kConnect, 2, 112, "CONNECT 7, CLOSE 7", -2},
      // The endpoint that never connected is not left to the caller.
      {Fault::kConnect, 10, 112, "CONNECT 7, ABORT 7", -1},
      {Fault::kEncode, 4, 102, "INIT, CLOSE 3", -2},
      {Fault::kEncode, 12, 102, "INIT", 3},
      {Fault::kSend, 2, 103, "SEND 7, CLOSE 7", -2},
      {Fault::kReceive, 4, 104, "RECEIVE 3, CLOSE 3", -2},
      {Fault::kReceive, 10, 104, "RECEIVE 7", 7},
      {Fault::kReceiveTooLong, 12, 104, "RECEIVE 3", 3},
      {Fault::kReceiveNoMemory, 4, 104, "RECEIVE 3, CLOSE 3", -2},
      {Fault::kHeaderShort, 12, 105, "RECEIVE 3", 3},
      {Fault::kEmptyReply, 4, 105, "RECEIVE 3, CLOSE 3", -2},
      {Fault::kStatus, 12, 108, "RECEIVE 3", 3},
      {Fault::kStatusIdZero, 4, 108, "RECEIVE 3, CLOSE 3", -2},
      {Fault::kStatusIdOlder, 12, 108, "RECEIVE 3", 3},
      {Fault::kStatusIdOther, 12, 108, "RECEIVE 3", 3},
      {Fault::kTrailing, 2, 109, "RECEIVE 7, CLOSE 7", -2},
      // The reply was decoded, but the call failed: its decoded block is freed with it.
      {Fault::kCloseFails, 4, 111, "RECEIVE 3, CLOSE 3, ABORT 3", -2},
      {Fault::kCloseFails, 2, 111, "RECEIVE 7, CLOSE 7, ABORT 7", -2},
      {Fault::kCloseFails, 5, 111, "RECEIVE 7, CLOSE 7, ABORT 7", -2},
      // Bound by name or address with a close asked for: a call that fails before it opened
      // an endpoint has nothing to close.
      {Fault::kInit, 5, 113, "INIT", -2},
      {Fault::kInit, 6, 113, "INIT", -2},
      {Fault::kFind, 5, 101, "FIND", -2},
      {Fault::kOpen, 5, 112, "OPEN", -2},
      {Fault::kOpen, 6, 112, "OPEN", -2},
      {Fault::kContextMemory, 6, 114, "INIT", -2},
      {Fault::kAddressMemory, 5, 114, "VERSION, INIT", -2},
      {Fault::kConnect, 6, 112, "CONNECT 7, CLOSE 7", -2},
      {Fault::kContextMemory, 4, 114, "INIT, CLOSE 3", -2},
      // By name: no memory for the address buffer, so no lookup and nothing to close.
      {Fault::kAddressMemory, 1, 114, "VERSION, INIT", -2},
      {Fault::kAddressMemory, 9, 114, "VERSION, INIT", -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(k.fault) << " flags "
                                    << k.flags);
    RunWithFake([&] {
      Args args;
      Apply(k.fault, args);
      if (k.fault == Fault::kReceiveNoMemory) RPC_FailAllocationsAfter(2);   // context, request
      if (k.fault == Fault::kContextMemory) RPC_FailAllocationsAfter(0);
      if (k.fault == Fault::kAddressMemory) RPC_FailAllocationsAfter(1);   // after the context
      NL_tConnId out = -2;
      EXPECT_EQ(Call(k.flags, args, &out), k.code);
      RPC_FailAllocationsAfter(-1);
      const std::string calls = Calls();
      EXPECT_EQ(calls.substr(calls.size() - std::min(calls.size(), std::string(k.tail).size())),
                k.tail)
          << calls;
      EXPECT_EQ(out, k.out);
      EXPECT_EQ(RPC_LiveBlocks(), 0);
      if (k.fault != Fault::kReceive) {   // a failed receive leaves the library's queue alone
        EXPECT_TRUE(g_log.queued.empty()) << "reply bytes left buffered: " << g_log.queued.size();
      }
    });
  }
}

// Memory running out at every allocation of a call in turn: the call context, the address
// buffer (by name), the request, the reply, the decoder's block and the call's table of decoded
// blocks. Each gives its code, and none leaves a block allocated or reply bytes queued.
TEST(RpcClientCall, EveryAllocationFailureIsReportedAndLeaksNothing) {
  struct Case {
    uint16_t flags;
    std::vector<int16_t> codes;   // for a failure at allocation 0, 1, ...; then success
  };
  const Case cases[] = {
      {1, {114, 114, 102, 104, 109, 109}},
      {12, {114, 102, 104, 109, 109}},
  };
  for (const Case& k : cases) {
    for (size_t n = 0; n <= k.codes.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "flags " << k.flags << ", allocation " << n);
      RunWithFake([&] {
        Args args;
        NL_tConnId out = -2;
        RPC_FailAllocationsAfter(static_cast<int32_t>(n));
        const int16_t code = Call(k.flags, args, &out);
        RPC_FailAllocationsAfter(-1);
        EXPECT_EQ(code, n < k.codes.size() ? k.codes[n] : 0) << Calls();
        EXPECT_EQ(RPC_LiveBlocks(), 0);
        EXPECT_TRUE(g_log.queued.empty());
      });
    }
  }
}

TEST(RpcClientCall, ToleratesAnotherTransactionIdWhenTheStatusIsZero) {
  // An older id, a newer one, one far off, and 0 (which skips the id tests altogether).
  for (int32_t delta : {-1, +1, +100, 0}) {
    SCOPED_TRACE(delta);
    RunWithFake([&] {
      g_script.peer = [delta](const Bytes& q) {
        return Reply(delta == 0 ? 0 : RequestId(q) + delta, 0, Int(9));
      };
      Args args;
      EXPECT_EQ(Call(12, args, nullptr), 0);
      EXPECT_EQ(args.result, 9);
      EXPECT_EQ(RPC_LiveBlocks(), 0);
    });
  }
}

TEST(RpcClientCall, VersionFailureIsReturnedUnchangedBeforeAnythingElse) {
  RunWithFake([] {
    g_script.version = 541;
    Args args;
    NL_tConnId out = 5;
    RPC_SetLastStatus(42);
    EXPECT_EQ(Call(10, args, &out), 541);
    EXPECT_EQ(Calls(), "VERSION");
    EXPECT_EQ(out, 5);
    EXPECT_EQ(RPC_GetLastStatus(), 42);
  });
  // Without the library loaded at all: its import reports it missing.
  RunWithFake([] {
    Args args;
    EXPECT_EQ(Call(12, args, nullptr), NL_kNotLoaded);
    EXPECT_TRUE(g_log.calls.empty());
  }, /*load=*/false);
}

// --- The first failure's detail -------------------------------------------------------------------

TEST(RpcClientCall, KeepsTheFirstFailuresNetworkDetail) {
  struct Case {
    Fault fault;
    uint16_t flags;
    bool close_fails;
    int16_t code;
    int32_t detail;
  };
  const Case cases[] = {
      {Fault::kConnect, 2, false, 112, 0x701},   // the close that follows clears the detail
      {Fault::kConnect, 10, false, 112, 0x701},  // and so does the abort of the endpoint
      {Fault::kSend, 4, false, 103, 0xD01},
      {Fault::kSend, 4, true, 103, 0xD01},       // a failing close does not replace the code
      {Fault::kFind, 1, false, 101, 0x201},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(k.fault) << " " << k.flags);
    RunWithFake([&] {
      Args args;
      Apply(k.fault, args);
      if (k.close_fails) {
        g_script.close = 607;
        g_script.abort = 503;
      }
      NL_tConnId out = -2;
      EXPECT_EQ(Call(k.flags, args, &out), k.code);
      int32_t detail = 0;
      NL_GETERROR(&detail);
      EXPECT_EQ(detail, k.detail) << Calls();
    });
  }
}

// --- Transaction ids -------------------------------------------------------------------------------

TEST(RpcClientCall, TransactionIdsWrapAfter32767To1) {
  RunWithFake([] {
    Args args;
    ASSERT_EQ(Call(12, args, nullptr), 0);
    EXPECT_EQ(RequestId(g_log.sent), 1);
    for (int32_t id = 2; id <= 32766; ++id) ASSERT_EQ(RPC_NextTransactionId(), id);
    ASSERT_EQ(Call(12, args, nullptr), 0);
    EXPECT_EQ(RequestId(g_log.sent), 32767);
    ASSERT_EQ(Call(12, args, nullptr), 0);   // the 32768th call
    EXPECT_EQ(RequestId(g_log.sent), 1);
    EXPECT_EQ(RPC_NextTransactionId(), 2);
  });
}

// --- RPC_Receive ------------------------------------------------------------------------------------

TEST(RpcReceive, GrowsByStepAndDrainsWhatDoesNotFit) {
  struct Case {
    size_t message;
    uint16_t caller_size;   // 0: the run time's block
    int16_t result;
    uint16_t size;
    int receives;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1},
      {1024, 0, 0, 1024, 1},
      {1025, 0, 0, 1025, 2},
      {64512, 0, 0, 64512, 63},
      {64513, 0, 151, 0, 63 + 1},        // the 64th step would wrap: drained in one 256-byte read
      {65535, 0, 151, 0, 63 + 4},
      {300, 400, 0, 300, 1},
      {1000, 400, 502, 400, 1 + 3},      // the rest (600 bytes) drained in 256-byte reads
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.message << " into " << k.caller_size);
    RunWithFake([&] {
      g_log.queued = Bytes(k.message, 0xAB);
      uint8_t own[400];
      RPC_tBuffer b{};
      RPC_InitBuffer(&b, k.caller_size ? own : nullptr, k.caller_size, 0, RPC_kModeClientCall);
      EXPECT_EQ(RPC_Receive(3, &b, 1024), k.result);
      EXPECT_EQ(b.size, k.size);
      EXPECT_EQ(g_log.receives, k.receives);
      EXPECT_TRUE(g_log.queued.empty());
      if (k.caller_size == 0 && k.result == 0) {
        EXPECT_EQ(b.owned, 1);
        EXPECT_NE(b.data, nullptr);
        RPC_Free(b.data, RPC_kTagBuffer);
      } else {
        EXPECT_EQ(b.owned, 0);
      }
      EXPECT_EQ(RPC_LiveBlocks(), 0);
    });
  }
}

TEST(RpcReceive, FailureAfterSomeStepsFreesTheBlock) {
  RunWithFake([] {
    g_log.queued = Bytes(5000, 1);
    g_script.receive = 603;
    g_script.receive_fail_at = 2;
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
    EXPECT_EQ(RPC_Receive(3, &b, 1024), 603);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.owned, 0);
    EXPECT_EQ(RPC_LiveBlocks(), 0);
  });
}

// --- RPC_CloseConnection -----------------------------------------------------------------------------

TEST(RpcCloseConnection, FallsBackToAbortAndKeepsTheCloseFailure) {
  struct Case {
    NL_tResult close, abort;
    int16_t result;
    const char* calls;
    int32_t detail;
  };
  const Case cases[] = {
      {0, 0, 0, "CLOSE 4", 0},
      {607, 0, 0, "CLOSE 4, ABORT 4", 0},
      {607, 503, 607, "CLOSE 4, ABORT 4", 0x901},   // the close's detail put back
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.close * 1000 + k.abort);
    RunWithFake([&] {
      g_script.close = k.close;
      g_script.abort = k.abort;
      EXPECT_EQ(RPC_CloseConnection(4), k.result);
      EXPECT_EQ(Calls(), k.calls);
      int32_t detail = -1;
      NL_GETERROR(&detail);
      EXPECT_EQ(detail, k.detail);
    });
  }
  EXPECT_EQ(RPC_CloseFailHook(4, 503), 1);
}

// --- Version check, texts ----------------------------------------------------------------------------

TEST(RpcCheckLibraryVersion, RaisesOldInterfacesAndRefusesNewerRunTimes) {
  struct Case {
    uint16_t rt_major, rt_minor, if_major, if_minor;
    int16_t result;
    uint16_t asked_major, asked_minor;   // 0: NL_VERSION not called
  };
  const Case cases[] = {
      {2, 7, 2, 7, 0, 2, 7}, {2, 7, 2, 3, 0, 2, 7}, {2, 7, 1, 9, 0, 2, 7}, {2, 7, 0, 0, 0, 2, 7},
      {2, 7, 2, 9, 0, 2, 9}, {2, 7, 3, 1, 0, 3, 1}, {1, 0, 2, 7, 0, 2, 7},
      {3, 0, 2, 7, 153, 0, 0}, {2, 8, 2, 7, 153, 0, 0}, {1, 8, 2, 7, 153, 0, 0},
  };
  RunWithFake([&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.rt_major << "." << k.rt_minor << " " << k.if_major
                                      << "." << k.if_minor);
      g_log = Log{};
      EXPECT_EQ(RPC_CheckLibraryVersion(k.rt_major, k.rt_minor, k.if_major, k.if_minor), k.result);
      EXPECT_EQ(g_log.version_major, k.asked_major);
      EXPECT_EQ(g_log.version_minor, k.asked_minor);
    }
  });
}

TEST(RpcStrCmp, OrdersBySignedCharactersWithPrefixesFirst) {
  struct Case {
    const char* a;
    const char* b;
    int16_t result;
  };
  const Case cases[] = {
      {"", "", 0},          {"ADM", "ADM", 0},    {"ADM", "ADN", -1},     {"b", "a", 1},
      {"AB", "ABC", -1},    {"ABC", "AB", 1},     {"AB", "AB\xC0", -1},   {"\xC0", "A", -1},
      {"A", "\xC0", 1},     {"", "\x80", -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << '"' << k.a << "\" vs \"" << k.b << '"');
    EXPECT_EQ(RPC_StrCmp(k.a, k.b), k.result);
  }
}

// --- The polling call ----------------------------------------------------------------------------------

TEST(RpcPollingCall, CodecsWriteAndReadTheirElements) {
  // The request without a pump record: the call header and NULL.
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  const RPC_tCallHeader h{1, 3523, 0, 0, 1202};
  ASSERT_EQ(RPC_EncodeProc3523Request(&b, &h, nullptr, nullptr), 0);
  EXPECT_EQ(Bytes(b.data, b.data + b.size),
            (Bytes{0x30, 0x11, 0x02, 0x01, 0x01, 0x02, 0x02, 0x0D, 0xC3, 0x02, 0x01, 0x00, 0x02,
                   0x01, 0x00, 0x02, 0x02, 0x04, 0xB2, 0x05, 0x00}));
  RPC_Free(b.data, RPC_kTagBuffer);

  struct Case {
    Bytes results;      // after the reply header
    uint16_t capacity;
    int16_t code;
    uint16_t result;
    char flag;
    Bytes data;
  };
  const Bytes hdr = Reply(4, 0, {});
  const Case cases[] = {
      {{0x02, 0x03, 0x00, 0xFF, 0xFF, 0x16, 0x01, 'Y', 0x04, 0x03, 1, 2, 3}, 8, 0, 0xFFFF, 'Y',
       {1, 2, 3}},
      {{0x02, 0x01, 0x00, 0x16, 0x01, 'N', 0x04, 0x00}, 0, 0, 0, 'N', {}},
      {{0x02, 0x01, 0x02, 0x16, 0x01, 'c', 0x24, 0x80, 0x04, 0x02, 5, 6, 0x04, 0x01, 7, 0x00, 0x00},
       3, 0, 2, 'c', {5, 6, 7}},
      // Capacity: a string longer than the caller's buffer fails instead of overrunning it.
      {{0x02, 0x01, 0x00, 0x16, 0x01, 'Y', 0x04, 0x03, 1, 2, 3}, 2, 303, 0, 'Y', {}},
      {{0x02, 0x01, 0x00, 0x16, 0x01, 'c', 0x24, 0x80, 0x04, 0x02, 5, 6, 0x04, 0x01, 7, 0x00, 0x00},
       2, 303, 0, 'c', {}},
      {{0x02, 0x01, 0x00, 0x16, 0x02, 'Y', 'Y', 0x04, 0x00}, 8, 303, 0, 0, {}},   // 2 characters
      {{0x02, 0x01, 0x00, 0x04, 0x01, 'Y', 0x04, 0x00}, 8, 309, 0, 0, {}},
      {{0x02, 0x01, 0x00, 0x16, 0x01, 'Y', 0x24, 0x03, 0x04, 0x01, 1}, 8, 303, 0, 'Y', {}},
      {{0x02, 0x01, 0x00, 0x16, 0x01, 'Y', 0x24, 0x80, 0x04, 0x01, 1}, 8, 303, 0, 'Y', {}},
      {{0x02, 0x01, 0x00, 0x16, 0x01, 'Y', 0x04, 0x00, 0x00}, 8, 307, 0, 'Y', {}},
      {{0x02, 0x01, 0x00, 0x16, 0x01, 'Y'}, 8, 303, 0, 'Y', {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(i);
    Bytes msg = Cat({hdr, k.results});
    RPC_tBuffer r{};
    RPC_InitBuffer(&r, msg.data(), static_cast<uint16_t>(msg.size()), 0, 0);
    RPC_tReplyHeader rh{};
    uint16_t result = 0, length = 0xEEEE;
    char flag = 0;
    uint8_t out[8] = {};
    EXPECT_EQ(RPC_DecodeProc3523Reply(&r, &rh, &result, &flag, out, k.capacity, &length), k.code);
    if (k.code == 0) {
      EXPECT_EQ(rh.transaction_id, 4);
      EXPECT_EQ(result, k.result);
      EXPECT_EQ(flag, k.flag);
      EXPECT_EQ(Bytes(out, out + length), k.data);
    }
    for (size_t j = k.capacity; j < sizeof out; ++j) EXPECT_EQ(out[j], 0) << "written past " << j;
  }
}

// A pump record stand-in and its pointer encoder: a 2-byte OCTET STRING.
int16_t EncodeRecord(RPC_tBuffer* b, const void* const* record, uint8_t** cursor) {
  if (RPC_Reserve(b, cursor, 4, 1024) != 0) return RPC_kNoMemory;
  const auto* p = static_cast<const uint8_t*>(*record);
  *(*cursor)++ = 0x04;
  *(*cursor)++ = 2;
  *(*cursor)++ = p[0];
  *(*cursor)++ = p[1];
  return RPC_kOk;
}

TEST(RpcPollingCall, WaitsForDataTakingMessagesAndNeverCloses) {
  RunWithFake([] {
    g_script.pending_after = 3;
    g_script.peer = [](const Bytes& q) {
      return Reply(RequestId(q), 0, Bytes{0x02, 0x01, 0x05, 0x16, 0x01, 'Y', 0x04, 0x02, 8, 9});
    };
    const uint8_t record[2] = {0xA1, 0xA2};
    char flag = 0;
    uint8_t data[4] = {};
    uint16_t length = 0;
    EXPECT_EQ(RPC_PollingCall(6, record, EncodeRecord, &flag, data, 4, &length), 5);
    EXPECT_EQ(Calls(), "VERSION, INIT, SEND 6, STATUS 6, STATUS 6, STATUS 6, STATUS 6, RECEIVE 6");
    EXPECT_EQ(Bytes(g_log.sent.end() - 4, g_log.sent.end()), (Bytes{0x04, 0x02, 0xA1, 0xA2}));
    EXPECT_EQ(flag, 'Y');
    EXPECT_EQ(length, 2);
    EXPECT_EQ(Bytes(data, data + 2), (Bytes{8, 9}));
    EXPECT_EQ(RPC_GetLastStatus(), 0);
    // The messages posted while it waited were taken.
    win::MSG m;
    EXPECT_FALSE(win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE));
  });
  // A failure: the code with bit 15 set, stored as last status; still no close.
  RunWithFake([] {
    g_script.peer = [](const Bytes& q) { return Reply(RequestId(q), 110, {}); };
    char flag = 0;
    uint8_t data[4] = {};
    EXPECT_EQ(RPC_PollingCall(6, nullptr, nullptr, &flag, data, 4, nullptr), 0x8000 | 108);
    EXPECT_EQ(RPC_GetLastStatus(), 108);
    EXPECT_EQ(Calls().find("CLOSE"), std::string::npos);
    EXPECT_EQ(RPC_LiveBlocks(), 0);
  });
}

}  // namespace
}  // namespace rpctest
KV_PROGRAM_END
