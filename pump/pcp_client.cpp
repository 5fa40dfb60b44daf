// The client stubs of the transfer and stream procedures (see pcp_client.h).
#include "pump/pcp_client.h"

#include <cstring>

#include "pump/pmp_desc.h"

// Turns typed arguments into remote calls on the pump. A stub with several arguments fills a
// zeroed PMPD_tValues and passes it to PMPC_OneCall with the descriptor of the procedure; one
// whose sole argument is an id goes through PMPC_HandleCall. Results come back in the same
// PMPD_tValues and are copied to the caller's pointers. No state is kept here between calls.
KV_PROGRAM_BEGIN

int16_t rPCP_AllocHandle(RPC_tAddrDesc pump, int16_t blocks, int16_t data_size, uint16_t* socket,
                         uint32_t* handle) {
  PMPD_tValues v{};
  v.blocks = blocks;
  v.data_size = data_size;
  v.socket = *socket;
  // Seeded from the caller so that a field the call leaves untouched is copied back unchanged. The
  // copy back happens whatever r is, so the result must be tested before the handle is used.
  std::memcpy(&v.out_handle, handle, sizeof v.out_handle);
  const int16_t r = PMPC_OneCall(pump, PMPD_kAllocHandle, &v);
  *socket = v.socket;
  *handle = v.out_handle;
  return r;
}

int16_t rPCP_SubmitECBs(RPC_tAddrDesc pump, uint32_t handle, int16_t kind, int16_t count) {
  PMPD_tValues v{};
  v.handle = handle;
  v.kind = kind;
  v.count = count;
  return PMPC_OneCall(pump, PMPD_kSubmitECBs, &v);
}

int16_t rPCP_WaitForConnection(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kWaitForConnection, handle);
}

int16_t rPCP_FreeHandle(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kFreeHandle, handle);
}

int16_t rPCP_AbortSPXConn(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kAbortSPXConn, handle);
}

int16_t rPCP_StartRemoteTestThread(RPC_tAddrDesc pump, const PCP_tTransfer* t, int16_t repeat,
                                   int16_t count) {
  PMPD_tValues v{};
  v.transfer = *t;
  v.repeat = repeat;
  v.count = count;
  return PMPC_OneCall(pump, PMPD_kStartTestThread, &v);
}

int16_t rSTM_CreateStream(RPC_tAddrDesc pump, int16_t direction, const PCP_tTransfer* t,
                          uint32_t* stream, uint32_t* end, uint32_t* size) {
  PMPD_tValues v{};
  v.direction = direction;
  v.transfer = *t;
  // The size is an input as well as a result, so the caller must set it before the call.
  v.size = *size;
  std::memcpy(&v.stream, stream, sizeof v.stream);
  std::memcpy(&v.end, end, sizeof v.end);
  const int16_t r = PMPC_OneCall(pump, PMPD_kCreateStream, &v);
  *stream = v.stream;
  *end = v.end;
  *size = v.size;
  return r;
}

int16_t rSTM_DestroyStream(RPC_tAddrDesc pump, uint32_t stream) {
  return PMPC_HandleCall(pump, PMPD_kDestroyStream, stream);
}

int16_t rSTM_IsEmpty(RPC_tAddrDesc pump, uint32_t stream, char* empty) {
  PMPD_tValues v{};
  // The stream id travels in the handle field, where RunEmpty reads it on the server.
  v.handle = stream;
  v.empty = *empty;
  const int16_t r = PMPC_OneCall(pump, PMPD_kIsEmpty, &v);
  *empty = v.empty;
  return r;
}

KV_PROGRAM_END
