// Procedures 0 and 1: opening and closing the console's connection.
#include "tsiface/adm_conn.h"

#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_stub.h"

// Each stub hands TSI_Call a pair of wrappers and an argument block that points at a local result.
// The encoding wrapper builds a request without arguments; the decoding one takes the result's
// address from the block and decodes the reply into it. ADM_OpenConn must come first, since
// ADM_CloseConn binds by the id it stored.
KV_PROGRAM_BEGIN

// --- ADM_OpenConn (0) ------------------------------------------------------------------------

int16_t ADM_OpenConnRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header) {
  return TSI_RequestWithoutArgs(buffer, header);
}

int16_t ADM_OpenConnReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result) {
  return TSI_ResultOnlyReply(buffer, header, result, TSI_kResultSigned);
}

int16_t ADM_OpenConnEncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* /*args*/) {
  // The header came by value, so this address is valid only until the wrapper returns.
  return ADM_OpenConnRequest(buffer, &header);
}

int16_t ADM_OpenConnDecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args) {
  // The cast is unchecked: args must be the block that ADM_OpenConn passed to TSI_Call.
  auto* a = static_cast<ADM_OpenConnArgs*>(args);
  return ADM_OpenConnReply(buffer, header, a->result);
}

int16_t ADM_OpenConn(RPC_tAddrDesc address, NL_tConnId* conn) {
  int16_t result = 0;
  ADM_OpenConnArgs args{&result};
  // &result goes in twice, inside args for the decoder and directly for TSI_Call itself.
  return TSI_Call(RPC_kBindAddressKeep, &address, ADM_kProcOpenConn, "ADM_OpenConn",
                  ADM_OpenConnEncWrap, ADM_OpenConnDecWrap, &args, conn, &result);
}

// --- ADM_CloseConn (1) -----------------------------------------------------------------------

int16_t ADM_CloseConnRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header) {
  return TSI_RequestWithoutArgs(buffer, header);
}

int16_t ADM_CloseConnReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result) {
  return TSI_ResultOnlyReply(buffer, header, result, TSI_kResultSigned);
}

int16_t ADM_CloseConnEncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* /*args*/) {
  return ADM_CloseConnRequest(buffer, &header);
}

int16_t ADM_CloseConnDecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args) {
  auto* a = static_cast<ADM_CloseConnArgs*>(args);
  return ADM_CloseConnReply(buffer, header, a->result);
}

int16_t ADM_CloseConn(NL_tConnId* conn) {
  int16_t result = 0;
  ADM_CloseConnArgs args{&result};
  // *conn is read before the call starts, so conn must not be null.
  return TSI_Call(RPC_kBindHandleClose, RPC_BindByHandle(*conn), ADM_kProcCloseConn,
                  "ADM_CloseConn", ADM_CloseConnEncWrap, ADM_CloseConnDecWrap, &args, nullptr,
                  &result);
}

KV_PROGRAM_END
