// The pump's remote procedures described once each: the request's elements and the reply's
// elements (after the 16-bit result) as tables over one value block, and the one coder that
// both sides run from them. The server decodes requests and encodes replies (rpcs_serve.h);
// the client stubs encode requests and decode replies (pmp_client.h, pcp_client.h).
//
// The elements are written with the record encoding rules of tsiface/tsi_codec.h, element
// for element as the pump's peers expect them:
//   S16 U16 U32 S32  INTEGER of that width; a field's four bytes may be sent by the other
//                    sign's rule (the error record's detail and kind, the high data half)
//   Char             16 01 c
//   CharArray        char[size] in the array form 30 80 (16 01 c)... 00 00
//   String           `tag` and exactly `size` bytes sent; at most `size` read back, the rest
//                    left as it was (`got`, when set: the u32 that receives how many came)
//   Counted          `tag` and as many bytes as the s16 at `aux` says (as u16, at most `size`)
//                    sent; at most `size` read back
//   Block            a pointer at `offset` to bytes sent as `tag` n bytes, n the s16 at `aux`,
//                    05 00 for null; with `aux` PMPD_kNone a zero-terminated text (04, its
//                    characters and the zero). Read back as 05 00 (null) or a block registered
//                    with the call, its bytes counted in the u32 at `size`
//   Record           the `fields` (offsets from the record's start) in 30 80 ... 00 00, or in
//                    30 LL with `size` bytes reserved when `size` is not 0; read in either form
//   RecordOrNull     a pointer at `offset` to such a record, 05 00 for null; read back into a
//                    block of `aux` bytes registered with the call
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"
#include "pump/pcp_xfer.h"
#include "pump/pmp_base.h"
#include "pump/pmp_engine.h"

KV_PROGRAM_BEGIN

constexpr uint16_t PMPD_kItemMax = 512;
constexpr uint16_t PMPD_kNone = 0xFFFF;

// The value block: every in and out value of every procedure, inline. A procedure's
// elements name the fields it has.
struct PMPD_tValues {
  // The pump procedures, in.
  uint32_t handle;
  char requester[PMP_kNameSize];
  uint8_t password[PMP_kPasswordSize];
  int16_t type;
  int16_t rule_length;
  const uint8_t* rule;
  uint32_t rule_bytes;
  int16_t item_length_in;
  uint32_t date[2];
  const uint8_t* file;
  uint32_t file_bytes;
  const pmp_tParams* params;
  // The pump procedures, out.
  int16_t result;
  uint32_t out_handle;
  char status[2];
  pmp_tPotential potential;
  pmp_tInfo info;
  char pump_name[PMP_kNameSize];
  uint32_t pump_name_got;
  int16_t item_length;
  uint8_t item[PMPD_kItemMax];
  uint32_t item_got;
  uint32_t found;
  pmp_tErrorRec error;
  // The transfer and stream procedures.
  int16_t blocks;
  int16_t data_size;
  uint16_t socket;
  int16_t kind;
  int16_t count;
  PCP_tTransfer transfer;
  int16_t repeat;
  int16_t direction;
  uint32_t size;
  uint32_t stream;
  uint32_t end;
  char empty;
};

enum PMPD_tKind : uint8_t {
  PMPD_kS16,
  PMPD_kU16,
  PMPD_kU32,
  PMPD_kS32,
  PMPD_kChar,
  PMPD_kCharArray,
  PMPD_kString,
  PMPD_kCounted,
  PMPD_kBlock,
  PMPD_kRecord,
  PMPD_kRecordOrNull,
};

struct PMPD_tElem {
  PMPD_tKind kind;
  uint8_t tag;                   // String, Counted, Block
  uint16_t offset;               // in the value block, or in the record for a record's field
  uint16_t size;                 // see the element kinds above
  uint16_t aux = PMPD_kNone;
  uint16_t got = PMPD_kNone;     // String, Counted: the u32 that receives the bytes read
  const PMPD_tElem* fields = nullptr;
  uint16_t nfields = 0;
};

struct PMPD_tList {
  const PMPD_tElem* elems;
  uint16_t count;
};

struct PMPD_tProc {
  int16_t number;
  const char* name;              // the client stub's name, given to the call routine
  PMPD_tList request;
  PMPD_tList reply;              // after the result
};

// --- Elements --------------------------------------------------------------------------------

namespace pmpd_detail {

inline constexpr uint8_t kOctet = 0x04;
inline constexpr uint8_t kIA5 = 0x16;

template <size_t N>
constexpr PMPD_tList List(const PMPD_tElem (&elems)[N]) {
  return {elems, static_cast<uint16_t>(N)};
}
inline constexpr PMPD_tList kEmpty{nullptr, 0};
constexpr PMPD_tList List(PMPD_tList list) { return list; }

#define PMPD_AT(S, m) static_cast<uint16_t>(offsetof(S, m))
#define PMPD_V(m) PMPD_AT(PMPD_tValues, m)

inline constexpr PMPD_tElem kParamsFields[] = {
    {PMPD_kU32, 0, PMPD_AT(pmp_tParams, stream), 0},
    {PMPD_kU32, 0, PMPD_AT(pmp_tParams, options), 0},
    {PMPD_kU32, 0, PMPD_AT(pmp_tParams, busy_wait), 0},
    {PMPD_kU32, 0, PMPD_AT(pmp_tParams, reserved), 0},
};
inline constexpr PMPD_tElem kStatusFields[] = {
    {PMPD_kChar, 0, 0, 0},
    {PMPD_kChar, 0, 1, 0},
};
inline constexpr PMPD_tElem kDataFields[] = {
    {PMPD_kU32, 0, PMPD_AT(pmp_tPotential, data_low), 0},
    {PMPD_kS32, 0, PMPD_AT(pmp_tPotential, data_high), 0},
};
inline constexpr PMPD_tElem kPotentialFields[] = {
    {PMPD_kS32, 0, PMPD_AT(pmp_tPotential, file_headers), 0},
    {PMPD_kS32, 0, PMPD_AT(pmp_tPotential, dir_headers), 0},
    {PMPD_kS32, 0, PMPD_AT(pmp_tPotential, volume_headers), 0},
    {PMPD_kS32, 0, PMPD_AT(pmp_tPotential, stream_bytes), 0},
    {PMPD_kRecord, 0, 0, 24, PMPD_kNone, PMPD_kNone, kDataFields, 2},
};
inline constexpr PMPD_tElem kInfoFields[] = {
    {PMPD_kCharArray, 0, PMPD_AT(pmp_tInfo, name), PMP_kNameSize},
    {PMPD_kCharArray, 0, PMPD_AT(pmp_tInfo, password), PMP_kPasswordSize},
    {PMPD_kS16, 0, PMPD_AT(pmp_tInfo, type), 0},
    {PMPD_kS16, 0, PMPD_AT(pmp_tInfo, flags), 0},
    {PMPD_kS32, 0, PMPD_AT(pmp_tInfo, reserved), 0},
    {PMPD_kS32, 0, PMPD_AT(pmp_tInfo, free_rule_bytes), 0},
    {PMPD_kS16, 0, PMPD_AT(pmp_tInfo, version), 0},
    {PMPD_kCharArray, 0, PMPD_AT(pmp_tInfo, reserved_chars), sizeof(pmp_tInfo::reserved_chars)},
};
inline constexpr PMPD_tElem kErrorFields[] = {
    {PMPD_kS16, 0, PMPD_AT(pmp_tErrorRec, code), 0},
    {PMPD_kU32, 0, PMPD_AT(pmp_tErrorRec, detail), 0},
    {PMPD_kU32, 0, PMPD_AT(pmp_tErrorRec, kind), 0},
    {PMPD_kCharArray, 0, PMPD_AT(pmp_tErrorRec, path), PMP_kErrorTextSize},
    {PMPD_kCharArray, 0, PMPD_AT(pmp_tErrorRec, text), PMP_kErrorTextSize},
};
inline constexpr PMPD_tElem kTransferFields[] = {
    {PMPD_kU32, 0, PMPD_AT(PCP_tTransfer, control), 0},
    {PMPD_kU32, 0, PMPD_AT(PCP_tTransfer, data), 0},
    {PMPD_kCharArray, 0, PMPD_AT(PCP_tTransfer, peer), sizeof(PCP_tTransfer::peer)},
    {PMPD_kCharArray, 0, PMPD_AT(PCP_tTransfer, second), sizeof(PCP_tTransfer::second)},
};

inline constexpr PMPD_tElem kHandle = {PMPD_kU32, 0, PMPD_V(handle), 0};
inline constexpr PMPD_tElem kTransfer = {PMPD_kRecord, 0, PMPD_V(transfer), 96, PMPD_kNone, PMPD_kNone,
                                         kTransferFields, 4};
inline constexpr PMPD_tElem kRuleLength = {PMPD_kS16, 0, PMPD_V(rule_length), 0};
inline constexpr PMPD_tElem kRule = {PMPD_kBlock, kOctet, PMPD_V(rule), PMPD_V(rule_bytes), PMPD_V(rule_length)};
inline constexpr PMPD_tElem kItemLengthIn = {PMPD_kS16, 0, PMPD_V(item_length_in), 0};

// Requests.
inline constexpr PMPD_tElem kReqHandle[] = {kHandle};
inline constexpr PMPD_tElem kReqOpen[] = {
    {PMPD_kString, kIA5, PMPD_V(requester), PMP_kNameSize},
    {PMPD_kString, kOctet, PMPD_V(password), PMP_kPasswordSize},
    {PMPD_kS16, 0, PMPD_V(type), 0},
};
inline constexpr PMPD_tElem kReqOpenItem[] = {
    {PMPD_kString, kOctet, PMPD_V(password), PMP_kPasswordSize},
    {PMPD_kS16, 0, PMPD_V(type), 0},
};
inline constexpr PMPD_tElem kReqSetParams[] = {
    kHandle,
    {PMPD_kRecordOrNull, 0, PMPD_V(params), 32, sizeof(pmp_tParams), PMPD_kNone, kParamsFields, 4},
};
inline constexpr PMPD_tElem kReqAddRule[] = {kHandle, kRuleLength, kRule};
inline constexpr PMPD_tElem kReqItemFirst[] = {kHandle, kRuleLength, kRule, kItemLengthIn};
inline constexpr PMPD_tElem kReqItemNext[] = {kHandle, kItemLengthIn};
inline constexpr PMPD_tElem kReqBackupDate[] = {
    kHandle,
    {PMPD_kU32, 0, PMPD_V(date[0]), 0},
    {PMPD_kU32, 0, PMPD_V(date[1]), 0},
    {PMPD_kBlock, kOctet, PMPD_V(file), PMPD_V(file_bytes), PMPD_kNone},
};
inline constexpr PMPD_tElem kReqAlloc[] = {
    {PMPD_kS16, 0, PMPD_V(blocks), 0},
    {PMPD_kS16, 0, PMPD_V(data_size), 0},
    {PMPD_kU16, 0, PMPD_V(socket), 0},
};
inline constexpr PMPD_tElem kReqSubmit[] = {
    kHandle,
    {PMPD_kS16, 0, PMPD_V(kind), 0},
    {PMPD_kS16, 0, PMPD_V(count), 0},
};
inline constexpr PMPD_tElem kReqTest[] = {
    kTransfer,
    {PMPD_kS16, 0, PMPD_V(repeat), 0},
    {PMPD_kS16, 0, PMPD_V(count), 0},
};
inline constexpr PMPD_tElem kReqCreate[] = {
    {PMPD_kS16, 0, PMPD_V(direction), 0},
    kTransfer,
    {PMPD_kU32, 0, PMPD_V(size), 0},
};

// Replies, after the result.
inline constexpr PMPD_tElem kRepHandle[] = {{PMPD_kU32, 0, PMPD_V(out_handle), 0}};
inline constexpr PMPD_tElem kRepStatus[] = {
    {PMPD_kRecord, 0, PMPD_V(status), 16, PMPD_kNone, PMPD_kNone, kStatusFields, 2},
};
inline constexpr PMPD_tElem kRepPotential[] = {
    {PMPD_kRecord, 0, PMPD_V(potential), 64, PMPD_kNone, PMPD_kNone, kPotentialFields, 5},
};
inline constexpr PMPD_tElem kRepInfo[] = {
    {PMPD_kRecord, 0, PMPD_V(info), 0, PMPD_kNone, PMPD_kNone, kInfoFields, 8},
};
inline constexpr PMPD_tElem kRepName[] = {
    {PMPD_kString, kOctet, PMPD_V(pump_name), PMP_kNameSize, PMPD_kNone, PMPD_V(pump_name_got)},
};
inline constexpr PMPD_tElem kRepItem[] = {
    {PMPD_kS16, 0, PMPD_V(item_length), 0},
    {PMPD_kCounted, kOctet, PMPD_V(item), PMPD_kItemMax, PMPD_V(item_length), PMPD_V(item_got)},
};
inline constexpr PMPD_tElem kRepErrorRec[] = {
    {PMPD_kU32, 0, PMPD_V(found), 0},
    {PMPD_kRecord, 0, PMPD_V(error), 0, PMPD_kNone, PMPD_kNone, kErrorFields, 5},
};
inline constexpr PMPD_tElem kRepAlloc[] = {
    {PMPD_kU16, 0, PMPD_V(socket), 0},
    {PMPD_kU32, 0, PMPD_V(out_handle), 0},
};
inline constexpr PMPD_tElem kRepCreate[] = {
    {PMPD_kU32, 0, PMPD_V(stream), 0},
    {PMPD_kU32, 0, PMPD_V(end), 0},
    {PMPD_kU32, 0, PMPD_V(size), 0},
};
inline constexpr PMPD_tElem kRepEmpty[] = {{PMPD_kChar, 0, PMPD_V(empty), 0}};

#undef PMPD_V
#undef PMPD_AT

}  // namespace pmpd_detail

// --- The procedures --------------------------------------------------------------------------

// One line a procedure: its description's name, number, stub name, request and reply.
#define PMPD_PROC(NAME, number, name, req, rep)                                    \
  inline constexpr PMPD_tProc NAME{number, name, pmpd_detail::List(pmpd_detail::req), \
                                   pmpd_detail::List(pmpd_detail::rep)};

// 800 to 818.
PMPD_PROC(PMPD_kOpen, 800, "rPMP_Open", kReqOpen, kRepHandle)
PMPD_PROC(PMPD_kClose, 801, "rPMP_Close", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kOpenItemGetFirst, 802, "rPMP_OpenItemGetFirst", kReqOpenItem, kRepHandle)
PMPD_PROC(PMPD_kCloseItemGetNext, 803, "rPMP_CloseItemGetNext", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kGetStatus, 804, "rPMP_GetStatus", kReqHandle, kRepStatus)
PMPD_PROC(PMPD_kGetPotentialData, 805, "rPMP_GetPotentialData", kReqHandle, kRepPotential)
PMPD_PROC(PMPD_kGetInfo, 806, "rPMP_GetInfo", kReqHandle, kRepInfo)
PMPD_PROC(PMPD_kSetParams, 807, "rPMP_SetParams", kReqSetParams, kEmpty)
PMPD_PROC(PMPD_kStartOperation, 808, "rPMP_StartOperation", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kSuspend, 809, "rPMP_Suspend", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kResume, 810, "rPMP_Resume", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kAbort, 811, "rPMP_Abort", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kAddRule, 812, "rPMP_AddRule", kReqAddRule, kEmpty)
PMPD_PROC(PMPD_kGetName, 813, "rPMP_GetName", kEmpty, kRepName)
PMPD_PROC(PMPD_kItemGetFirst, 814, "rPMP_ItemGetFirst", kReqItemFirst, kRepItem)
PMPD_PROC(PMPD_kItemGetNext, 815, "rPMP_ItemGetNext", kReqItemNext, kRepItem)
PMPD_PROC(PMPD_kItemGetFinished, 816, "rPMP_ItemGetFinished", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kItemSetBackupDate, 817, "rPMP_ItemSetBackupDate", kReqBackupDate, kEmpty)
PMPD_PROC(PMPD_kGetErrorRec, 818, "rPMP_GetErrorRec", kReqHandle, kRepErrorRec)
// 400 to 405 and 4096 to 4098.
PMPD_PROC(PMPD_kAllocHandle, 400, "_PCP_AllocHandle", kReqAlloc, kRepAlloc)
PMPD_PROC(PMPD_kSubmitECBs, 401, "_PCP_SubmitECBs", kReqSubmit, kEmpty)
PMPD_PROC(PMPD_kWaitForConnection, 402, "_PCP_WaitForConnection", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kFreeHandle, 403, "_PCP_FreeHandle", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kAbortSPXConn, 404, "_PCP_AbortSPXConn", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kStartTestThread, 405, "PCP_rStartRemoteTestThread", kReqTest, kEmpty)
PMPD_PROC(PMPD_kCreateStream, 4096, "_STM_rCreateStream", kReqCreate, kRepCreate)
PMPD_PROC(PMPD_kDestroyStream, 4097, "_STM_rDestroyStream", kReqHandle, kEmpty)
PMPD_PROC(PMPD_kIsEmpty, 4098, "_STM_rIsEmpty", kReqHandle, kRepEmpty)

#undef PMPD_PROC

// The procedure of that number, or null.
const PMPD_tProc* PMPD_Find(int16_t number);

// --- The coder -------------------------------------------------------------------------------

// The server's side. The request: the call header into *header, the request's elements, and
// nothing after them (307). The reply: the reply header, v->result, the reply's elements.
int16_t PMPD_DecodeRequest(const PMPD_tProc& proc, RPC_tBuffer* buffer, RPC_tCallHeader* header,
                           PMPD_tValues* v);
int16_t PMPD_EncodeReply(const PMPD_tProc& proc, RPC_tBuffer* buffer, const RPC_tReplyHeader* header,
                         const PMPD_tValues* v);
// Decodes the request of procedure `number` over a received message whose buffer has a call
// context and releases the call (failed) afterwards: the codec code, or 110 when no
// procedure has that number. For the decoders' fuzz targets.
int16_t PMPD_DecodeOnly(int16_t number, RPC_tBuffer* request);

// The client's side. The reply's result goes into *result (signed), its elements into v.
int16_t PMPD_EncodeRequest(const PMPD_tProc& proc, RPC_tBuffer* buffer, const RPC_tCallHeader* header,
                           const PMPD_tValues* v);
int16_t PMPD_DecodeReply(const PMPD_tProc& proc, RPC_tBuffer* buffer, RPC_tReplyHeader* header,
                         PMPD_tValues* v, int16_t* result);
// One call of a procedure with the values in *v (flags and bind as for TSI_Call), its
// reply's values written back into *v: the procedure's result, or the call routine's code
// with bit 15 set. The client stubs are made with it (pmp_client.cpp).
int16_t PMPC_Call(const PMPD_tProc& proc, uint16_t flags, const void* bind, PMPD_tValues* v,
                  NL_tConnId* conn_out);
// The same on a one-call connection to the pump's address; and for a procedure that sends a
// handle alone and answers with its result only.
int16_t PMPC_OneCall(RPC_tAddrDesc pump, const PMPD_tProc& proc, PMPD_tValues* v);
int16_t PMPC_HandleCall(RPC_tAddrDesc pump, const PMPD_tProc& proc, uint32_t handle);

KV_PROGRAM_END
