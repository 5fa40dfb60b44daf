// Procedure descriptions: each remote procedure is described once (number, name, result
// width, bind flags, and its parameters in order with their direction and element), and
// from that description come its request encoder, its reply decoder, its wrappers and its
// stub (tsi_stubs.h), the stand-in's argument decoding and reply encoding and the call log's
// decoded arguments. The request holds one element per in and in/out parameter in parameter
// order; the reply holds the result, then one element per out and in/out parameter in
// parameter order.
//
// Elements (the encoding rules in tsi_codec.h):
//   U32 U16 S16    INTEGER, unsigned or signed
//   Char           16 01 c
//   Name32         char[32] in the string form: 16 20 and the 32 bytes as they stand
//   Text           a zero-terminated text: 04 n <bytes and zero>, 05 00 for null
//   Record         the record `record`, never null
//   RecordOrNull   the record `record`, or 05 00 for a null pointer
//   RecordArray    a SEQUENCE of `record` (reply only): as many as the caller's array holds,
//                  which is the value that the parameter at index `count` had when the
//                  call was made; more give 303
//   U32Array       a SEQUENCE of `count` u32: all of them in a request; at most `count` are
//                  read back
//   IA5Bytes       with `record` set: parameter `count` is a number of such records, and the
//                  block holds that many times the record's size
//
// Values of a parameter as the engine sees them (the argument block holds one pointer per
// parameter, then the address of the result):
//   in, scalar         the address of the value
//   in, Name32, Text,  the address of the caller's pointer (to the characters, to the record;
//   Record(OrNull)     a null pointer is sent as 05 00 where the element allows it)
//   out, in/out        the caller's pointer to the value, the record or the array
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_desc.h"

KV_PROGRAM_BEGIN

// --- Descriptions ------------------------------------------------------------------------------

enum TSI_tDir : uint8_t { TSI_kDirIN, TSI_kDirOUT, TSI_kDirINOUT };

enum TSI_tElem : uint8_t {
  TSI_kEU32,
  TSI_kEU16,
  TSI_kES16,
  TSI_kECHAR,
  TSI_kENAME32,
  TSI_kETEXT,
  TSI_kEREC,
  TSI_kERECNULL,
  TSI_kERECARRAY,
  TSI_kEU32ARRAY,
  TSI_kES32,          // INTEGER, signed 32-bit
  TSI_kEU16PTR,       // in: the u16 a pointer designates, 05 00 for null
  TSI_kEU32PTR,       // in: the u32 a pointer designates, 05 00 for null
  TSI_kEBYTES,        // in: a byte block of n bytes (n: parameter `count`), 04; 05 00 for null
  TSI_kEIA5BYTES,     // the same as an IA5String 16
  TSI_kEFIXED,        // in: exactly `count` characters as one IA5String, 05 00 for null
  TSI_kES32ARRAY,     // in: n signed values (n: parameter `count`) in 30 80 .. 00 00, 05 00
                      // for null; out: a SEQUENCE of them, at most parameter `count` read
  TSI_kEU32LIST,      // in/out: the u32 array of a set-id list; parameter `count` (in/out)
                      // gives how many are sent (zeros, at most TSI_kMaxListSent; none for a
                      // null array) and how many the caller's array holds
  TSI_kEBUF,          // out: an OCTET STRING copied into the caller's buffer, which holds
                      // parameter `count` bytes (a Cap parameter); more give 303
  TSI_kEIA5BUF,       // the same for an IA5String
  TSI_kECAP,          // in, never sent: the capacity of a buffer or an array received
  TSI_kEALLOCTEXT,    // out: NULL or an IA5String in a block allocated for the caller
  TSI_kEALLOCBLOCK,   // the same; the u32 parameter `count` that follows is its size, and
                      // a size that differs from the block is a decoding failure (303)
  TSI_kENAMELIST,     // out: 05 00 or a SEQUENCE of strings (IA5String, either form), each
                      // into its own 128-byte entry of the caller's array from the entry's
                      // start (the rest zero); parameter `count` (a Cap) gives the entries
                      // the array holds; more entries, or a longer name, give 303
  TSI_kEIDLIST,       // out: 05 00 or a SEQUENCE of u32 into the caller's array, which holds
                      // parameter `count` (a Cap) values; more give 303
  TSI_kESECRET32,     // in: a char[32] password in the string form, as Name32; masked in logs
  TSI_kEPROMPT,       // in: an MM_tMedPromptPkt (mm_records.h), 05 00 for a null pointer
  TSI_kEALLOCRECS,    // out: NULL or an IA5String into a block allocated for the caller, of
                      // records of `chunk` bytes, as many as the u32 parameter `count` says
                      // (NULL goes with 0; any other length is a decoding failure, 303); an
                      // empty string gives a null block
  TSI_kELOGLINES,     // out: NULL or an IA5String into an allocated block of lines: the s16
                      // parameters `count` (the slot width) and `count` + 1 (the number of
                      // lines) must give its length, and every slot must hold a zero (303)
  TSI_kEEnd,          // closes a parameter table
};

// The most ids of a set-id list that a request carries.
constexpr uint32_t TSI_kMaxListSent = 512;
// No parameter named by `count`.
constexpr uint16_t TSI_kNoIndex = 0xFFFF;

enum TSI_tResult : uint8_t { TSI_kResS16, TSI_kResU16, TSI_kResCHAR };

constexpr uint16_t TSI_kName32Size = 32;
// An entry of a name list: a media set, subset, medium or database name.
constexpr uint16_t TSI_kNameEntrySize = 128;
constexpr uint16_t TSI_kMaxParams = 16;

struct TSI_tParam {
  const char* name;
  TSI_tDir dir;
  TSI_tElem elem;
  const TSI_tRecord* record;    // Record, RecordOrNull, RecordArray
  uint16_t count;               // RecordArray: index of the count parameter; U32Array: size;
                                // others: see the element
  uint16_t chunk;               // strings sent: the chunk length (0: TSI_kChunk);
                                // AllocRecs: the record size
};

struct TSI_tProc {
  int16_t number;
  const char* name;             // the stub's name, sent to the call routine
  TSI_tResult result;
  uint16_t bind;                // RPC_kBind... flags
  const TSI_tParam* params;
  uint16_t nparams;
};

constexpr bool TSI_Sends(const TSI_tParam& p) { return p.dir != TSI_kDirOUT && p.elem != TSI_kECAP; }
constexpr bool TSI_Receives(const TSI_tParam& p) { return p.dir != TSI_kDirIN; }
// Bytes of one value of the element (one record of a RecordArray; 0 for a Text).
uint32_t TSI_ElemSize(const TSI_tParam& p);

// --- Elements (both sides) ---------------------------------------------------------------------

// Writes one element from `value` (see above for what it points to once resolved: the value
// itself, the characters, the record, the first of `n` records of a RecordArray; null for a
// null Text or RecordOrNull).
int16_t TSI_EncodeElem(const TSI_tParam& p, RPC_tBuffer* buffer, uint8_t** cursor,
                       const void* value, uint32_t n);
// Reads one element into `value`, which holds `capacity` values (records of a RecordArray,
// entries of a U32Array, bytes of a Text; 1 otherwise). *got receives how many arrived (0 for
// a null Text or RecordOrNull, which leave `value` as it was); *got may be null.
int16_t TSI_DecodeElem(const TSI_tParam& p, RPC_tBuffer* buffer, uint8_t** cursor, void* value,
                       uint32_t capacity, uint32_t* got);

// --- The client's parts ------------------------------------------------------------------------

// Request encoder from an argument block: the call header, then the sent elements.
int16_t TSI_EncodeRequest(const TSI_tProc& proc, RPC_tBuffer* buffer,
                          const RPC_tCallHeader* header, void* const* block);
// Reply decoder into an argument block: the reply header, the result (into the block's last
// pointer), the received elements, and nothing after them (307).
int16_t TSI_DecodeReply(const TSI_tProc& proc, RPC_tBuffer* buffer, RPC_tReplyHeader* header,
                        void* const* block);
// The stub's call: the result pointer goes into block[nparams], then TSI_Call.
int16_t TSI_Invoke(const TSI_tProc& proc, NL_tConnId* conn, void* args, void** block,
                   RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode);
// The same for a procedure whose result is one character: 0 when the call fails (the code
// is in the last status, RPC_GetLastStatus), else the character.
char TSI_InvokeChar(const TSI_tProc& proc, NL_tConnId* conn, void* args, void** block,
                    RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode);

template <typename T>
void* TSI_VoidPtr(T* p) {
  return const_cast<void*>(static_cast<const void*>(p));
}

// The procedure of that number, or of that name (case-sensitive), among `procs`.
const TSI_tProc* TSI_FindProc(const TSI_tProc* const* procs, uint16_t n, int16_t number);
const TSI_tProc* TSI_FindProcByName(const TSI_tProc* const* procs, uint16_t n, const char* name);

KV_PROGRAM_END
