// The stub maker: from one list of procedure descriptions (a .def file of TSI_PROC lines),
// the procedure descriptions (NAME_kProc), the argument blocks (NAME##Args), the wrappers
// (NAME##EncWrap, NAME##DecWrap) and the stubs (NAME) of the client stub pattern.
//
// A line of a .def file:
//   TSI_PROC(number, NAME, result, parameters...)
// result is S16, U16 or CHAR; the parameters are TSI_P_... entries in argument order (after the connection). A module header includes its .def file once with
// TSI_PROC defined as TSI_DESCRIBE (descriptions, blocks and declarations) and its .cpp once
// with TSI_PROC defined as TSI_DEFINE (the wrappers and stubs).
//
// Each stub takes the connection (a pointer to its id) and then its parameters: in scalars by
// value; in characters, texts and records by pointer (a null record pointer is sent as 05 00
// where the element allows it); out and in/out values, records and arrays by pointer. Stubs
// bind with flags 12 (by connection id, kept open).
#pragma once

#include "common/rpc/rpc_call.h"
#include "tsiface/tsi_proc.h"

// --- Parameters: (kind, direction, name, C type, record description, count) -------------------

#define TSI_P_U32(d, n) (U32, d, n, uint32_t, nullptr, 0, 0)
#define TSI_P_U16(d, n) (U16, d, n, uint16_t, nullptr, 0, 0)
#define TSI_P_S16(d, n) (S16, d, n, int16_t, nullptr, 0, 0)
#define TSI_P_CHAR(d, n) (CHAR, d, n, char, nullptr, 0, 0)
#define TSI_P_NAME32(n) (NAME32, IN, n, char, nullptr, 0, 0)
#define TSI_P_TEXT(n) (TEXT, IN, n, char, nullptr, 0, 0)
#define TSI_P_REC(d, T, desc, n) (REC, d, n, T, &desc, 0, 0)
#define TSI_P_RECNULL(T, desc, n) (RECNULL, IN, n, T, &desc, 0, 0)
// An array of records received; `count_index` is the index of the parameter that gives the
// number of records the caller's array holds.
#define TSI_P_RECARRAY(T, desc, n, count_index) (RECARRAY, OUT, n, T, &desc, count_index, 0)
#define TSI_P_U32ARRAY(d, n, size) (U32ARRAY, d, n, uint32_t, nullptr, size, 0)
#define TSI_P_S32(d, n) (S32, d, n, int32_t, nullptr, 0, 0)
// A u16 or u32 sent from what a pointer designates (05 00 for a null pointer).
#define TSI_P_U16PTR(n) (U16PTR, IN, n, uint16_t, nullptr, 0, 0)
#define TSI_P_U32PTR(n) (U32PTR, IN, n, uint32_t, nullptr, 0, 0)
// A byte block sent: its size is the parameter at `size_index`; `chunk` is the chunk length.
#define TSI_P_BYTES(n, size_index, chunk) (BYTES, IN, n, void, nullptr, size_index, chunk)
#define TSI_P_IA5BYTES(n, size_index, chunk) (IA5BYTES, IN, n, void, nullptr, size_index, chunk)
// A text sent with its zero, chunks of `chunk` bytes.
#define TSI_P_TEXTC(n, chunk) (TEXT, IN, n, char, nullptr, 0, chunk)
// Exactly `size` characters as one IA5String (05 00 for a null pointer).
#define TSI_P_FIXED(n, size) (FIXED, IN, n, char, nullptr, size, 0)
// Signed 32-bit values: sent (count at `count_index`) or received (capacity at `cap_index`).
#define TSI_P_S32ARRAY_IN(n, count_index) (S32ARRAY, IN, n, int32_t, nullptr, count_index, 0)
#define TSI_P_S32ARRAY_OUT(n, cap_index) (S32ARRAY, OUT, n, int32_t, nullptr, cap_index, 0)
// A set-id list, sent and received; its count is the in/out u32 at `count_index`.
#define TSI_P_U32LIST(n, count_index) (U32LIST, INOUT, n, uint32_t, nullptr, count_index, 0)
// A buffer that receives a string (OCTET STRING or IA5String); its capacity is the Cap
// parameter at `cap_index`.
#define TSI_P_BUF(n, cap_index) (BUF, OUT, n, void, nullptr, cap_index, 0)
#define TSI_P_IA5BUF(n, cap_index) (IA5BUF, OUT, n, void, nullptr, cap_index, 0)
// The capacity in bytes (or values) of a buffer or array received: never sent.
#define TSI_P_CAP(n) (CAP, IN, n, uint32_t, nullptr, 0, 0)
// A string received into a block allocated for the caller (stored through a char** or
// uint8_t**); the block's size is the u32 out parameter at `size_index`.
#define TSI_P_ALLOCTEXT(n) (ALLOCTEXT, OUT, n, char*, nullptr, TSI_kNoIndex, 0)
#define TSI_P_ALLOCBLOCK(n, size_index) (ALLOCBLOCK, OUT, n, uint8_t*, nullptr, size_index, 0)

// A name list or an id list received into the caller's array; its capacity in entries is the
// Cap parameter at `cap_index`.
#define TSI_P_NAMELIST(n, cap_index) (NAMELIST, OUT, n, char, nullptr, cap_index, 0)
#define TSI_P_IDLIST(n, cap_index) (IDLIST, OUT, n, uint32_t, nullptr, cap_index, 0)
// A 128-byte name sent as it lies in memory (16 81 80 and the bytes; 05 00 for null).
#define TSI_P_NAME128(n) (FIXED, IN, n, char, nullptr, 128, 0)

// A char[32] password (16 20 and the 32 bytes), never shown in a log.
#define TSI_P_SECRET32(n) (SECRET32, IN, n, char, nullptr, 0, 0)
// A prompt packet, null allowed.
#define TSI_P_PROMPT(n) (PROMPT, IN, n, MM_tMedPromptPkt, nullptr, 0, 0)
// `count_index` records of the description `desc` sent as one IA5String of their bytes.
#define TSI_P_IA5RECS(n, count_index, desc, chunk) (IA5BYTES, IN, n, void, &desc, count_index, chunk)
// An allocated block of records of `size` bytes, as many as the u32 at `count_index`.
#define TSI_P_ALLOCRECS(n, count_index, size) (ALLOCRECS, OUT, n, char*, nullptr, count_index, size)
// An allocated block of log lines: the slot width is the s16 at `width_index`, the number of
// lines the s16 after it.
#define TSI_P_LOGLINES(n, width_index) (LOGLINES, OUT, n, uint8_t*, nullptr, width_index, 0)

// C types of the stubs' parameters.
#define TSI_CT_U32_IN(t) t
#define TSI_CT_U32_OUT(t) t*
#define TSI_CT_U32_INOUT(t) t*
#define TSI_CT_U16_IN(t) t
#define TSI_CT_U16_OUT(t) t*
#define TSI_CT_U16_INOUT(t) t*
#define TSI_CT_S16_IN(t) t
#define TSI_CT_S16_OUT(t) t*
#define TSI_CT_S16_INOUT(t) t*
#define TSI_CT_CHAR_IN(t) t
#define TSI_CT_CHAR_OUT(t) t*
#define TSI_CT_CHAR_INOUT(t) t*
#define TSI_CT_NAME32_IN(t) const t*
#define TSI_CT_TEXT_IN(t) const t*
#define TSI_CT_REC_IN(t) const t*
#define TSI_CT_REC_OUT(t) t*
#define TSI_CT_REC_INOUT(t) t*
#define TSI_CT_RECNULL_IN(t) const t*
#define TSI_CT_RECARRAY_OUT(t) t*
#define TSI_CT_U32ARRAY_INOUT(t) t*
#define TSI_CT_S32_IN(t) t
#define TSI_CT_S32_OUT(t) t*
#define TSI_CT_S32_INOUT(t) t*
#define TSI_CT_U16PTR_IN(t) const t*
#define TSI_CT_U32PTR_IN(t) const t*
#define TSI_CT_BYTES_IN(t) const t*
#define TSI_CT_IA5BYTES_IN(t) const t*
#define TSI_CT_FIXED_IN(t) const t*
#define TSI_CT_S32ARRAY_IN(t) const t*
#define TSI_CT_S32ARRAY_OUT(t) t*
#define TSI_CT_U32LIST_INOUT(t) t*
#define TSI_CT_BUF_OUT(t) t*
#define TSI_CT_IA5BUF_OUT(t) t*
#define TSI_CT_CAP_IN(t) t
#define TSI_CT_ALLOCTEXT_OUT(t) t*
#define TSI_CT_ALLOCBLOCK_OUT(t) t*
#define TSI_CT_NAMELIST_OUT(t) t*
#define TSI_CT_SECRET32_IN(t) const t*
#define TSI_CT_PROMPT_IN(t) const t*
#define TSI_CT_ALLOCRECS_OUT(t) t*
#define TSI_CT_LOGLINES_OUT(t) t*
#define TSI_CT_IDLIST_OUT(t) t*

// What the argument block holds for a parameter.
#define TSI_AD_IN(n) TSI_VoidPtr(&n)
#define TSI_AD_OUT(n) TSI_VoidPtr(n)
#define TSI_AD_INOUT(n) TSI_VoidPtr(n)

#define TSI_RT_S16 int16_t
#define TSI_RT_U16 int16_t
#define TSI_RT_CHAR char
#define TSI_INV_S16 TSI_Invoke
#define TSI_INV_U16 TSI_Invoke
#define TSI_INV_CHAR TSI_InvokeChar

// --- Walking a parameter sequence ----------------------------------------------------------------

#define TSI_CAT(a, b) TSI_CAT_I(a, b)
#define TSI_CAT_I(a, b) a##b

// The number of parameters (0 to 16), and M applied to each parameter tuple in turn.
#define TSI_NARGS(...) \
  TSI_NARGS_I(__VA_ARGS__ __VA_OPT__(, ) 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define TSI_NARGS_I(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, \
                    ...)                                                                  \
  N
#define TSI_FOR_EACH(M, ...) TSI_CAT(TSI_FE_, TSI_NARGS(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)
#define TSI_FE_0(M)
#define TSI_FE_1(M, a) M a
#define TSI_FE_2(M, a, ...) M a TSI_FE_1(M, __VA_ARGS__)
#define TSI_FE_3(M, a, ...) M a TSI_FE_2(M, __VA_ARGS__)
#define TSI_FE_4(M, a, ...) M a TSI_FE_3(M, __VA_ARGS__)
#define TSI_FE_5(M, a, ...) M a TSI_FE_4(M, __VA_ARGS__)
#define TSI_FE_6(M, a, ...) M a TSI_FE_5(M, __VA_ARGS__)
#define TSI_FE_7(M, a, ...) M a TSI_FE_6(M, __VA_ARGS__)
#define TSI_FE_8(M, a, ...) M a TSI_FE_7(M, __VA_ARGS__)
#define TSI_FE_9(M, a, ...) M a TSI_FE_8(M, __VA_ARGS__)
#define TSI_FE_10(M, a, ...) M a TSI_FE_9(M, __VA_ARGS__)
#define TSI_FE_11(M, a, ...) M a TSI_FE_10(M, __VA_ARGS__)
#define TSI_FE_12(M, a, ...) M a TSI_FE_11(M, __VA_ARGS__)
#define TSI_FE_13(M, a, ...) M a TSI_FE_12(M, __VA_ARGS__)
#define TSI_FE_14(M, a, ...) M a TSI_FE_13(M, __VA_ARGS__)
#define TSI_FE_15(M, a, ...) M a TSI_FE_14(M, __VA_ARGS__)
#define TSI_FE_16(M, a, ...) M a TSI_FE_15(M, __VA_ARGS__)

#define TSI_DECL(k, d, n, t, r, c, x) , TSI_CT_##k##_##d(t) n
#define TSI_ADDR(k, d, n, t, r, c, x) TSI_AD_##d(n),
#define TSI_PARAM(k, d, n, t, r, c, x) TSI_tParam{#n, TSI_kDir##d, TSI_kE##k, r, c, x},

// --- The passes ----------------------------------------------------------------------------------

#define TSI_DESCRIBE(number, NAME, res, ...)                                              \
  inline constexpr TSI_tParam NAME##_kParams[] = {                                           \
      TSI_FOR_EACH(TSI_PARAM, __VA_ARGS__) TSI_tParam{nullptr, TSI_kDirIN, TSI_kEEnd, nullptr, 0, 0}};            \
  inline constexpr TSI_tProc NAME##_kProc{                                                   \
      number, #NAME, TSI_kRes##res, RPC_kBindHandleKeep, NAME##_kParams,                     \
      static_cast<uint16_t>(sizeof(NAME##_kParams) / sizeof(TSI_tParam) - 1)};               \
  static_assert(NAME##_kProc.nparams <= TSI_kMaxParams);                                     \
  struct NAME##Args {                                                                        \
    void* p[sizeof(NAME##_kParams) / sizeof(TSI_tParam)];                                    \
  };                                                                                         \
  TSI_RT_##res NAME(NL_tConnId* conn TSI_FOR_EACH(TSI_DECL, __VA_ARGS__));                                     \
  int16_t NAME##EncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args);            \
  int16_t NAME##DecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args);

#define TSI_DEFINE(number, NAME, res, ...)                                                \
  int16_t NAME##EncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args) {           \
    /* A procedure that sends nothing may be given no block. */                            \
    void* const* block = args != nullptr ? static_cast<NAME##Args*>(args)->p : nullptr;      \
    return TSI_EncodeRequest(NAME##_kProc, buffer, &header, block);                          \
  }                                                                                          \
  int16_t NAME##DecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args) {         \
    return TSI_DecodeReply(NAME##_kProc, buffer, header, static_cast<NAME##Args*>(args)->p); \
  }                                                                                          \
  TSI_RT_##res NAME(NL_tConnId* conn TSI_FOR_EACH(TSI_DECL, __VA_ARGS__)) {                                    \
    NAME##Args a{{TSI_FOR_EACH(TSI_ADDR, __VA_ARGS__) nullptr}};                                               \
    return TSI_INV_##res(NAME##_kProc, conn, &a, a.p, NAME##EncWrap, NAME##DecWrap);         \
  }

// The address of each procedure's description, for tables of procedures.
#define TSI_LIST(number, NAME, res, ...) &NAME##_kProc,
