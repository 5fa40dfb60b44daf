// The transport steps of a call (send, receive a whole message, close), the interface version
// check, the transaction-id counter, the last-status word and the text comparison.
#include <cassert>

#include "common/rpc/rpc_call.h"

KV_PROGRAM_BEGIN
namespace {

constexpr int32_t kMaxTransactionId = 32767;   // ids run 1 .. 32767, then 1 again
constexpr uint16_t kDrainBytes = 256;           // scratch area of a drain

// Per program on each machine.
thread_local uint32_t t_next_transaction = 1;
thread_local int16_t t_last_status = 0;

bool Odd(NL_tResult r) { return (r & 1) != 0; }

// Reads and drops the rest of a message whose last receive returned 502, while the library
// keeps answering 502, so that nothing of it stays queued for the next receive.
void Drain(NL_tConnId connection) {
  uint8_t scratch[kDrainBytes];
  uint16_t got = 0;
  while (NL_RECEIVE(connection, scratch, sizeof scratch, &got) == NL_kMoreData) {
  }
}

}  // namespace

// --- Version, transaction ids, last status, texts ------------------------------------------------

int16_t RPC_CheckLibraryVersion(uint16_t rt_major, uint16_t rt_minor, uint16_t if_major,
                                uint16_t if_minor) {
  if (rt_major > 2 || rt_minor > 7) return RPC_kBadRunTimeVersion;
  if (if_major < 2) {
    if_major = 2;
    if_minor = 7;
  } else if (if_major == 2 && if_minor < 7) {
    if_minor = 7;
  }
  return static_cast<int16_t>(NL_VERSION(if_major, if_minor));
}

int32_t RPC_NextTransactionId() {
  const int32_t id = static_cast<int32_t>(t_next_transaction);
  if (++t_next_transaction > static_cast<uint32_t>(kMaxTransactionId)) t_next_transaction = 1;
  return id;
}

void RPC_SetLastStatus(int16_t code) { t_last_status = code; }
int16_t RPC_GetLastStatus() { return t_last_status; }

int16_t RPC_StrCmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const signed char x = static_cast<signed char>(*a);
    const signed char y = static_cast<signed char>(*b);
    if (x == 0 || y == 0) return x == y ? 0 : (x == 0 ? -1 : 1);   // a prefix orders first
    if (x != y) return x < y ? -1 : 1;
  }
}

// --- Transport -------------------------------------------------------------------------------------

int16_t RPC_Send(NL_tConnId connection, const RPC_tBuffer* buffer) {
  assert(buffer != nullptr);
  return static_cast<int16_t>(NL_SEND(connection, buffer->data, buffer->size));
}

int16_t RPC_Receive(NL_tConnId connection, RPC_tBuffer* buffer, uint16_t step) {
  assert(buffer != nullptr && step > 0);
  buffer->owned = 0;

  // The caller's buffer: one receive; a message longer than it is drained.
  if (buffer->size > 0) {
    uint16_t got = 0;
    const NL_tResult r = NL_RECEIVE(connection, buffer->data, buffer->size, &got);
    if (r == NL_kOk) {
      buffer->size = got;
    } else if (r == NL_kMoreData) {
      Drain(connection);
    }
    return static_cast<int16_t>(r);
  }

  // A run-time block, grown by `step` while the message goes on.
  uint8_t* block = nullptr;
  uint16_t allocated = 0;
  uint16_t total = 0;
  NL_tResult r = NL_kMoreData;
  while (r == NL_kMoreData) {
    const uint16_t grown = static_cast<uint16_t>(allocated + step);
    if (grown <= allocated) {   // the 16-bit size wrapped
      RPC_Free(block, RPC_kTagBuffer);
      Drain(connection);
      return RPC_kMessageTooLong;
    }
    uint8_t* bigger = static_cast<uint8_t*>(RPC_Realloc(block, grown, RPC_kTagBuffer));
    if (bigger == nullptr) {
      RPC_Free(block, RPC_kTagBuffer);
      Drain(connection);
      return RPC_kReceiveNoMemory;
    }
    block = bigger;
    allocated = grown;
    uint16_t got = 0;
    r = NL_RECEIVE(connection, block + total, step, &got);
    if (r != NL_kOk && r != NL_kMoreData) {
      RPC_Free(block, RPC_kTagBuffer);
      return static_cast<int16_t>(r);
    }
    total = static_cast<uint16_t>(total + got);
  }
  buffer->data = block;
  buffer->size = total;
  buffer->owned = 1;
  return RPC_kOk;
}

int16_t RPC_CloseConnection(NL_tConnId connection) {
  const NL_tResult closed = NL_CLOSE(connection);
  if (!Odd(closed)) return static_cast<int16_t>(closed);
  int32_t detail = 0;
  const bool saved = NL_GETERROR(&detail) == NL_kOk;
  const NL_tResult aborted = NL_ABORT(connection);
  if (!Odd(aborted)) return static_cast<int16_t>(aborted);
  if (RPC_CloseFailHook(connection, static_cast<int16_t>(aborted)) == 0) return RPC_kOk;
  if (saved) NL_SETERROR(detail);
  return static_cast<int16_t>(closed);
}

int16_t RPC_CloseFailHook(NL_tConnId /*connection*/, int16_t /*abort_result*/) { return 1; }

KV_PROGRAM_END
