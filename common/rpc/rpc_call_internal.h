// The call routine's state machine, shared by RPC_ClientCall and the polling call.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_call.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN
namespace rpc_internal {

struct CallPlan {
  uint16_t flags = 0;                 // RPC_kBind... bits
  const void* bind = nullptr;
  int16_t procedure = 0;
  RPC_tEncodeWrapper encode = nullptr;
  RPC_tDecodeWrapper decode = nullptr;
  void* args = nullptr;
  NL_tConnId* conn_out = nullptr;
  bool polling = false;               // never close; wait for the reply with NL_STATUS first
};

// Runs states 1 .. 15 to the stop state and returns the first failure's code (0 for success);
// the first failure's network error detail is put back before it returns.
int16_t RunCall(const CallPlan& plan);

}  // namespace rpc_internal
KV_PROGRAM_END
