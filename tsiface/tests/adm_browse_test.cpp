// Procedures 2, 3, 3500 to 3530 and 600 to 612 against byte vectors written from their
// tables: the rows, the item dates, chunk limits, null pointers, string tags, capacities of
// the caller's buffers and arrays, and the allocated blocks of the set store.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/rpc/rpc_header.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_sets.h"
#include "tsiface/tests/ber_forms.h"

namespace tsiface_test {
namespace {

using BrowseTest = rpctest::LeakCheckedTest;

// Names a parameter's element in the words of the row table below. Chunk lengths and fixed counts
// are printed into the text, so a changed limit shows up as a changed row and not only in the byte
// vectors. Record elements take the name from their description.
std::string ElemText(const TSI_tParam& p) {
  switch (p.elem) {
    case TSI_kEU32: return "u32";
    case TSI_kEU16: return "u16";
    case TSI_kES16: return "s16";
    case TSI_kES32: return "s32";
    case TSI_kECHAR: return "char";
    case TSI_kETEXT: return "text[" + std::to_string(p.chunk) + "]";
    case TSI_kEREC: return p.record->name;
    case TSI_kERECNULL: return std::string(p.record->name) + " or NULL";
    case TSI_kEU16PTR: return "u16 or NULL";
    case TSI_kEU32PTR: return "u32 or NULL";
    case TSI_kEBYTES: return "OCT[" + std::to_string(p.chunk) + "] or NULL";
    case TSI_kEIA5BYTES: return "IA5[" + std::to_string(p.chunk) + "] or NULL";
    case TSI_kEFIXED: return "IA5 of " + std::to_string(p.count) + " or NULL";
    // Only the sending direction is written with "or NULL"; an array that is received, or goes
    // both ways, is plain "s32s".
    case TSI_kES32ARRAY: return p.dir == TSI_kDirIN ? "s32s or NULL" : "s32s";
    case TSI_kEU32LIST: return "u32s";
    case TSI_kEBUF: return "OCT to";
    case TSI_kEIA5BUF: return "IA5 to";
    // Both allocating kinds give the same text, so the row table cannot tell one from the other.
    case TSI_kEALLOCTEXT:
    case TSI_kEALLOCBLOCK: return "IA5 block or NULL";
    default: break;
  }
  // No row contains a question mark, so an element kind without a case above fails the comparison.
  return "?";
}

// Builds "request | reply" for one procedure. The result type opens the reply because it is no
// parameter, and a parameter that travels both ways appears on both sides: 601 gives "u16; u32s;
// u32 | u16; u32s; u32". A request without elements reads "none".
std::string Rows(const TSI_tProc& proc) {
  // Any result kind other than the two named here is printed as char.
  std::string req, rep = proc.result == TSI_kResS16 ? "s16" : proc.result == TSI_kResU16 ? "u16" : "char";
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (TSI_Sends(p)) req += (req.empty() ? "" : "; ") + ElemText(p);
    if (TSI_Receives(p)) rep += "; " + ElemText(p);
  }
  return (req.empty() ? "none" : req) + " | " + rep;
}

TEST(BrowseRows, EveryProcedureSendsAndReceivesTheElementsOfItsRow) {
  const std::map<int, std::string> rows = {
      {2, "none | u16; u16; OCT to; OCT to; s16"},
      {3, "u16 | u16; OCT to; OCT to; s16"},
      {3500, "u32 | u16; u16"},
      {3501, "u16; u32; OCT[32754] or NULL; u32 | u16; s16; u32; OCT to"},
      {3502, "u16 | u16; s16; u32; OCT to"},
      {3503, "u16 | u16"},
      {3504, "none | u16; u16; ADM_tPumpRec"},
      {3505, "u16 | u16; ADM_tPumpRec"},
      {3506, "u16 | u16"},
      {3507, "none | u16; u16"},
      {3508, "u16 or NULL; s32; char | u16; u32"},
      {3509, "u16 or NULL; u32; OCT[32761] or NULL | u16"},
      {3510, "u16 or NULL; u32; OCT[32758] or NULL; ADM_tItemDates or NULL | u16"},
      {3511, "none | u16; OCT to"},
      {3512, "u32 | u16; u32"},
      {3513, "u32 | u16; u32"},
      {3514, "none | u16; u16"},
      {3515, "u16 or NULL; s32; char | u16; u32"},
      {3516, "u16 or NULL; u32; OCT[32761] or NULL | u16"},
      {3517, "u16 | s16; u16"},
      {3518, "u32 | u16; u16"},
      {3519, "u16; u32; s32s or NULL; u32; OCT[32745] or NULL; u32; IA5 of 128 or NULL; u32 | "
             "u16; s16; u32; OCT to; u32; s32s"},
      {3520, "u16 | u16; s16; u32; OCT to; u32; s32s"},
      {3521, "u16 | u16"},
      {3522, "u16; u32; OCT[32761] or NULL | s16; u16"},
      {3524, "s32; OCT[32761] or NULL | u16; u32"},
      {3525, "u16 or NULL; u32 or NULL | u16"},
      {3526, "u16 or NULL; u32; OCT[32749] or NULL; ADM_tItemDates or NULL; text[32755]; s16 | "
             "u16; u16"},
      {3527, "u16 or NULL | u16; u16"},
      {3528, "u16 or NULL; s32 | u16; u32"},
      {3529, "none | s16"},
      {3530, "none | u16; OCT to"},
      {600, "u16 | u16; u32"},
      {601, "u16; u32s; u32 | u16; u32s; u32"},
      {602, "u16; IA5[32747] or NULL; u32; u32 | u16; u32"},
      {603, "u32 | u16"},
      {604, "u32 | u16; IA5 to; u32"},
      {605, "u32 | u16; u32"},
      {606, "u16; u32 | s16; s16; u32"},
      {607, "u16; u32; s16 | s16; s16; s16; IA5 block or NULL"},
      {608, "u16; s32 | s16; s16; u32"},
      {609, "u32 | u16; IA5 block or NULL; u32"},
      {610, "none | s16; char"},
      {611, "u32; u32; u32 | u16; IA5 to; u32"},
      {612, "u32 | u16; IA5 block or NULL; u32"},
  };
  // The lookup in the loop finds procedures without a row; this comparison of sizes finds rows
  // without a procedure.
  ASSERT_EQ(size_t{ADM_kBrowseProcCount} + ADM_kSetProcCount, rows.size());
  std::vector<const TSI_tProc*> all(ADM_kBrowseProcs, ADM_kBrowseProcs + ADM_kBrowseProcCount);
  all.insert(all.end(), ADM_kSetProcs, ADM_kSetProcs + ADM_kSetProcCount);
  for (const TSI_tProc* p : all) {
    SCOPED_TRACE(p->name);
    // Has to be an ASSERT: rows.at() below would throw for a number that is not in the map.
    ASSERT_EQ(rows.count(p->number), 1u) << p->number;
    EXPECT_EQ(Rows(*p), rows.at(p->number));
    EXPECT_EQ(p->bind, 12) << "by connection id, kept";
  }
}

// --- Byte vectors --------------------------------------------------------------------------------

std::string CallHead(int procedure) {
  char b[80];
  // A BER INTEGER is signed, so one content byte reaches only 0x7F. Procedure 2 goes as 02 01 02
  // in a head of 16 bytes (30 10); 3509 is 0x0DB5, goes as 02 02 0D B5 and makes the head 17 bytes
  // (30 11). The closing 04 B2 is the 1202 that Request puts into the header.
  if (procedure < 0x80) {
    std::snprintf(b, sizeof b, "30 10 02 01 01 02 01 %02X 02 01 00 02 01 00 02 02 04 B2 ", procedure);
  } else {
    std::snprintf(b, sizeof b, "30 11 02 01 01 02 02 %02X %02X 02 01 00 02 01 00 02 02 04 B2 ",
                  procedure >> 8, procedure & 0xFF);
  }
  return b;
}
// The SEQUENCE ends after its two integers, so the reply's elements follow it and are not counted
// in its length of 6.
constexpr char kReplyHead[] = "30 06 02 01 01 02 01 00 ";

// Runs an encode wrapper on a fresh client buffer and returns the bytes it produced. A failed
// encoding returns an empty vector, so comparing with an expected message fails even when the
// caller does not ask for the code.
Bytes Request(RPC_tEncodeWrapper wrap, int16_t procedure, void* args, int16_t* code = nullptr) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  // These header values are the ones CallHead spells out in hex; the two must be changed together.
  const int16_t r = wrap(&b, RPC_tCallHeader{1, procedure, 0, 0, 1202}, args);
  if (code != nullptr) *code = r;
  Bytes out;
  if (r == RPC_kOk) out.assign(b.data, b.data + b.size);
  // The bytes were copied above, so the buffer can go now. It is freed only if the buffer owns its
  // storage.
  if (b.owned) RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

// Decodes a reply; blocks allocated for the caller stay with it when `keep` is true and the
// decoding succeeded (the caller frees them).
// The procedure's result goes into a variable of the helper (the block's last pointer).
int16_t Reply(const TSI_tProc& proc, RPC_tDecodeWrapper wrap, const Bytes& elements, void* args,
              bool keep = true) {
  Received m(Cat({FromHex(kReplyHead), elements}));
  RPC_tReplyHeader header{};
  int16_t result = 0;
  // The argument block is read as a plain array of pointers: nparams of them, then the slot for
  // the result. ADM_GetSetArgs has three parameters, so its result slot is index 3, the nullptr in
  // the tests' initialisers. The variable lives only during this call, so the slot has to be set
  // again for each reply.
  static_cast<void**>(args)[proc.nparams] = &result;
  const int16_t r = wrap(m.buf(), &header, args);
  if (r == RPC_kOk && keep) m.Succeeded();
  return r;
}

// Builds one primitive string element with the shortest length form: 127 bytes give 7F, 128 give
// 81 80, and 32761 give 82 7F F9. Two length bytes are the most it writes, so the content must
// stay below 65536 bytes.
Bytes Str(uint8_t tag, const Bytes& content) {
  Bytes b = {tag};
  if (content.size() < 0x80) {
    b.push_back(static_cast<uint8_t>(content.size()));
  } else if (content.size() < 0x100) {
    b.insert(b.end(), {0x81, static_cast<uint8_t>(content.size())});
  } else {
    b.insert(b.end(), {0x82, static_cast<uint8_t>(content.size() >> 8), static_cast<uint8_t>(content.size())});
  }
  return Cat({b, content});
}

TEST(ItemDates, AllZeroIsThirtyEightyOneEightyAndFlagsAsCharacters) {
  ADM_tItemDates d{};
  // A negative value in one date and two different flags make a swapped date or flag visible; with
  // zeros alone, any order would pass.
  d.dates[2].seconds = -1;
  d.flags[0] = 'A';
  d.flags[3] = 1;
  // One date is nine INTEGERs of three bytes each, 27 in all, hence 30 1B. Only the first, the
  // seconds, varies.
  auto date = [](int first) {
    Bytes b = FromHex("30 1B");
    b.insert(b.end(), {0x02, 0x01, static_cast<uint8_t>(first)});
    for (int i = 1; i < 9; ++i) b.insert(b.end(), {0x02, 0x01, 0x00});
    return b;
  };
  // Four dates of 29 bytes and four flags of 3 make 116 + 12 = 128 bytes, just past the short
  // length form, so the length is written 81 80. The -1 seconds appear as FF in the third date.
  const Bytes want = Cat({FromHex("30 81 80"), date(0), date(0), date(0xFF), date(0),
                          FromHex("16 01 41 16 01 00 16 01 00 16 01 01")});
  int16_t code = -1;
  const Bytes got = Encode([&](RPC_tBuffer* b, uint8_t** c) { return ADM_EncodeItemDates(b, &d, c); }, &code);
  ASSERT_EQ(code, RPC_kOk);
  EXPECT_EQ(ToHex(got), ToHex(want));

  // Read back, definite as sent and with every SEQUENCE indefinite.
  for (const Bytes& form : std::vector<Bytes>{want, ToIndefinite(want)}) {
    Received m(form);
    uint8_t* c = m.start();
    ADM_tItemDates back{};
    ASSERT_EQ(ADM_DecodeItemDates(m.buf(), &c, &back), RPC_kOk);
    // The cursor must stand behind the whole element; in the indefinite form that includes the
    // closing 00 00.
    EXPECT_EQ(c, m.end());
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
  }
}

// Each byte block sent goes constructed past its procedure's own chunk length.
TEST_F(BrowseTest, ByteBlocksAreChunkedAtTheirProceduresLimits) {
  // The rows below store the addresses of these variables, not their values. Changing data, n and
  // sn in the loop therefore changes what every row sends, and the variables must outlive the
  // rows.
  uint16_t handle = 7;
  const uint16_t* ph = &handle;
  uint16_t ctx = 1;
  uint32_t n = 0;
  // 3524 takes its length as a signed 32-bit integer, so it needs a variable of its own beside n.
  int32_t sn = 0;
  int16_t kind = 0, value6 = 0;
  uint32_t size = 0, value7 = 0, cap = 0, rcount = 0;
  uint16_t out16 = 0;
  uint32_t out32 = 0;
  const ADM_tItemDates* no_dates = nullptr;
  const char* no_text = nullptr;
  const int32_t* no_values = nullptr;
  const char* no_fixed = nullptr;
  char entry[8];
  int32_t reply_values[4];
  struct Row {
    int16_t number;
    uint32_t chunk;
    RPC_tEncodeWrapper wrap;
    std::vector<void*> block;   // with &data at index `at`
    size_t at;
    bool ia5;
  };
  std::vector<uint8_t> data;
  const void* pdata = nullptr;
  const std::vector<Row> rows = {
      {3501, 32754, ADM_GetFirstEncWrap, {&ctx, &n, &pdata, &kind, &size, entry, &cap, &value7}, 2, false},
      {3509, 32761, ADM_AddRuleEncWrap, {&ph, &n, &pdata}, 2, false},
      {3510, 32758, ADM_IsNameCheckedEncWrap, {&ph, &n, &pdata, &no_dates}, 2, false},
      {3516, 32761, ADM_AddRedirectionEncWrap, {&ph, &n, &pdata}, 2, false},
      {3519, 32745, ADM_GetFirstTSEncWrap,
       {&ctx, &rcount, &no_values, &n, &pdata, &kind, &size, entry, &cap, &rcount, reply_values, &cap, &value7, &no_fixed, &value7}, 4, false},
      {3522, 32761, ADM_BranchDataPotentialEncWrap, {&ctx, &n, &pdata, &out16}, 2, false},
      {3524, 32761, ADM_CreateExcludeSetEncWrap, {&sn, &pdata, &out32}, 1, false},
      {3526, 32749, ADM_IsNameInferredEncWrap, {&ph, &n, &pdata, &no_dates, &no_text, &value6, &out16}, 2, false},
      {602, 32747, ADM_InsertSetEncWrap, {&out16, &pdata, &n, &out32}, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    // Three sizes around the limit: exactly one chunk stays primitive, one byte more needs a
    // second chunk of one byte, and 40000 exceeds each row's limit and ends in a longer remainder.
    for (uint32_t total : {row.chunk, row.chunk + 1, uint32_t{40000}}) {
      data.assign(total, 0);
      // The changing pattern makes a lost, repeated or shifted byte visible, which a block of
      // equal bytes would hide.
      for (uint32_t i = 0; i < total; ++i) data[i] = static_cast<uint8_t>(i * 7);
      pdata = data.data();
      n = total;
      sn = static_cast<int32_t>(total);
      std::vector<void*> block = row.block;
      // Room for the result pointer behind the parameters, as in the Args structures. The row's
      // own block stays as it was for the next size.
      block.push_back(nullptr);
      const Bytes got = Request(row.wrap, row.number, block.data());
      const uint8_t tag = row.ia5 ? 0x16 : 0x04;
      Bytes want;
      if (total <= row.chunk) {
        want = Str(tag, data);
      } else {
        // 0x20 is the constructed bit: 04 becomes 24 and 16 becomes 36. The length 80 is
        // indefinite, so the chunks are closed by 00 00.
        want = {static_cast<uint8_t>(tag | 0x20), 0x80};
        for (uint32_t done = 0; done < total; done += row.chunk) {
          // The last chunk takes what is left: with a limit of 32745, 40000 bytes split into 32745
          // and 7255.
          const uint32_t k = std::min(row.chunk, total - done);
          want = Cat({want, Str(tag, Bytes(data.begin() + done, data.begin() + done + k))});
        }
        want = Cat({want, FromHex("00 00")});
      }
      // The block's element stands somewhere after the head; find it by its first bytes.
      auto at = std::search(got.begin(), got.end(), want.begin(), want.end());
      EXPECT_NE(at, got.end()) << "total " << total;
    }
  }
}

// Gives the whole message, where the test above looks only for the block. The length 40000 is
// 0x9C40 and needs a leading zero byte to stay positive: 02 03 00 9C 40. The chunks are 7F F9 =
// 32761 and 1C 47 = 7239 bytes long.
TEST_F(BrowseTest, AFortyThousandByteRuleGoesAsChunksOf32761And7239) {
  uint16_t handle = 3;
  const uint16_t* ph = &handle;
  uint32_t n = 40000;
  Bytes rule(40000, 0x52);
  const void* pr = rule.data();
  ADM_AddRuleArgs a{&ph, &n, &pr, nullptr};
  const Bytes want = Cat({FromHex(CallHead(3509) + "02 01 03 02 03 00 9C 40 24 80 04 82 7F F9"),
                          Bytes(32761, 0x52), FromHex("04 82 1C 47"), Bytes(7239, 0x52),
                          FromHex("00 00")});
  EXPECT_EQ(Request(ADM_AddRuleEncWrap, 3509, &a), want);

  // A null rule pointer: 05 00 in place of the block, the length still sent.
  const void* none = nullptr;
  ADM_AddRuleArgs b{&ph, &n, &none, nullptr};
  EXPECT_EQ(ToHex(Request(ADM_AddRuleEncWrap, 3509, &b)),
            ToHex(FromHex(CallHead(3509) + "02 01 03 02 03 00 9C 40 05 00")));
}

TEST_F(BrowseTest, NullPointersAndFixedFormsOfTheRequests) {
  // 3510 with a null handle pointer, a name and a null dates pointer.
  {
    const uint16_t* none = nullptr;
    uint32_t n = 4;
    const char* name = "C:\\A";
    const void* pn = name;
    const ADM_tItemDates* no_dates = nullptr;
    // Each pointer argument is passed by its address, so the null lies one level down: the slot
    // itself is valid and points to a null pointer. The name goes with the 4 bytes that n counts,
    // without its terminator.
    ADM_IsNameCheckedArgs a{&none, &n, &pn, &no_dates, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_IsNameCheckedEncWrap, 3510, &a)),
              ToHex(FromHex(CallHead(3510) + "05 00 02 01 04 04 04 43 3A 5C 41 05 00")));
  }
  // 3519: count 0 gives 30 80 00 00 for an array; a null array 05 00; the text all 128 bytes.
  {
    uint16_t ctx = 0x0102;
    uint32_t count = 0, size = 0, cap = 0, v11 = 11, v13 = 0x8000;
    int32_t values[1] = {0};
    const int32_t* pv = values;
    const void* no_request = nullptr;
    char text[128];
    std::memset(text, 0, sizeof text);
    std::memcpy(text, "TS", 2);
    // A byte behind the first zero shows that the text is sent at its fixed length and not cut at
    // the terminator.
    text[127] = 'Z';
    const char* pt = text;
    int16_t kind = 0;
    uint32_t esize = 0, rcount = 0;
    char entry[4];
    int32_t rv[2];
    ADM_GetFirstTSArgs a{&ctx, &count, &pv, &size, &no_request, &kind, &esize, entry, &cap,
                         &rcount, rv, &cap, &v11, &pt, &v13, nullptr};
    const Bytes want = Cat({FromHex(CallHead(3519) + "02 02 01 02 02 01 00 30 80 00 00 02 01 00 05 00 02 01 0B"),
                            Str(0x16, Bytes(text, text + 128)), FromHex("02 03 00 80 00")});
    EXPECT_EQ(ToHex(Request(ADM_GetFirstTSEncWrap, 3519, &a)), ToHex(want));
    // The argument block holds the addresses of pv, count and pt, so the same block now sends
    // other values. The numbers cover a negative, a zero and a three-byte integer: 70000 is
    // 0x011170 and goes as 02 03 01 11 70.
    int32_t sent[3] = {-1, 0, 70000};
    pv = sent;
    count = 3;
    pt = nullptr;
    const Bytes want3 = FromHex(CallHead(3519) + "02 02 01 02 02 01 03 30 80 02 01 FF 02 01 00 02 03 01 11 70 00 00 "
                                "02 01 00 05 00 02 01 0B 05 00 02 03 00 80 00");
    EXPECT_EQ(ToHex(Request(ADM_GetFirstTSEncWrap, 3519, &a)), ToHex(want3));
    pv = nullptr;
    // The count of 3 is still sent in front of the null array.
    EXPECT_NE(ToHex(Request(ADM_GetFirstTSEncWrap, 3519, &a)).find("02 01 03 05 00"), std::string::npos);
  }
  // 3526: the text goes with its zero; 3525 with both pointers null.
  {
    uint16_t handle = 2;
    const uint16_t* ph = &handle;
    uint32_t n = 0;
    const void* empty = "";
    const ADM_tItemDates* no_dates = nullptr;
    const char* text = "*.TXT";
    int16_t v6 = -2;
    uint16_t answer = 0;
    ADM_IsNameInferredArgs a{&ph, &n, &empty, &no_dates, &text, &v6, &answer, nullptr};
    // A valid pointer with length 0 gives an empty string, 04 00, where a null pointer would give
    // 05 00. The text "*.TXT" takes 6 bytes because its terminator travels too, and -2 goes as the
    // single byte FE.
    EXPECT_EQ(ToHex(Request(ADM_IsNameInferredEncWrap, 3526, &a)),
              ToHex(FromHex(CallHead(3526) + "02 01 02 02 01 00 04 00 05 00 04 06 2A 2E 54 58 54 00 02 01 FE")));
    const uint16_t* nh = nullptr;
    const uint32_t* ns = nullptr;
    ADM_GetRuleArgs g{&nh, &ns, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_GetRuleEncWrap, 3525, &g)), ToHex(FromHex(CallHead(3525) + "05 00 05 00")));
  }
  // 2 sends nothing after its head; 602 with a null data pointer and with size 0.
  {
    uint16_t ctx = 0;
    char address[12], name[48];
    uint32_t acap = 12, ncap = 48;
    int16_t kind = 0;
    ADM_GetFirstNetSrvArgs a{&ctx, address, &acap, name, &ncap, &kind, nullptr};
    // All parameters of this procedure only receive; the capacities stay on the caller's side and
    // are not sent.
    EXPECT_EQ(ToHex(Request(ADM_GetFirstNetSrvEncWrap, 2, &a)), ToHex(FromHex(CallHead(2))));
    uint16_t type = 17;
    const void* none = nullptr;
    uint32_t size = 0, id = 0x01020304;
    ADM_InsertSetArgs s{&type, &none, &size, &id, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_InsertSetEncWrap, 602, &s)),
              ToHex(FromHex(CallHead(602) + "02 01 11 05 00 02 01 00 02 04 01 02 03 04")));
    const void* some = "x";
    // Replaces only the data slot; the size is still 0. The element changes from 05 00 to 16 00,
    // so null data and empty data remain distinct on the wire.
    s.p[1] = &some;
    EXPECT_EQ(ToHex(Request(ADM_InsertSetEncWrap, 602, &s)),
              ToHex(FromHex(CallHead(602) + "02 01 11 16 00 02 01 00 02 04 01 02 03 04")));
  }
}

// 3.106's strings come as OCTET STRINGs, 3.107's as IA5Strings: the other tag is refused.
TEST_F(BrowseTest, StringTagsOfEachFamilyAndTheCallersCapacity) {
  char name[16];
  uint32_t cap = sizeof name;
  ADM_GetServerNameArgs a{name, &cap, nullptr};
  EXPECT_EQ(Reply(ADM_GetServerName_kProc, ADM_GetServerNameDecWrap, FromHex("02 01 00 04 03 54 53 00"), &a), RPC_kOk);
  EXPECT_STREQ(name, "TS");
  EXPECT_EQ(Reply(ADM_GetServerName_kProc, ADM_GetServerNameDecWrap, FromHex("02 01 00 16 03 54 53 00"), &a), RPC_kBadTag);
  // Constructed, two chunks, into exactly the capacity; one byte more is refused.
  const Bytes sixteen = FromHex("24 80 04 08 41 41 41 41 41 41 41 41 04 08 42 42 42 42 42 42 42 00 00 00");
  EXPECT_EQ(Reply(ADM_GetServerName_kProc, ADM_GetServerNameDecWrap, Cat({FromHex("02 01 00"), sixteen}), &a), RPC_kOk);
  EXPECT_EQ(std::memcmp(name, "AAAAAAAABBBBBBB", 16), 0);
  // The decoder reads the capacity through the pointer in the block, so lowering the variable is
  // enough; the same 16 bytes no longer fit.
  cap = 15;
  EXPECT_EQ(Reply(ADM_GetServerName_kProc, ADM_GetServerNameDecWrap, Cat({FromHex("02 01 00"), sixteen}), &a), RPC_kBadLength);

  uint8_t data[8] = {};
  uint32_t dcap = sizeof data, set_id = 5, size = 0;
  ADM_ReadSetArgs r{data, &dcap, &set_id, &size, nullptr};
  // The IA5String carries binary data here: zero bytes are content, and the length is reported in
  // the element after the block.
  EXPECT_EQ(Reply(ADM_ReadSet_kProc, ADM_ReadSetDecWrap, FromHex("02 01 00 16 03 00 01 02 02 01 03"), &r), RPC_kOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(data[2], 2);
  EXPECT_EQ(Reply(ADM_ReadSet_kProc, ADM_ReadSetDecWrap, FromHex("02 01 00 04 03 00 01 02 02 01 03"), &r), RPC_kBadTag);
  // Nine bytes for a buffer of eight.
  EXPECT_EQ(Reply(ADM_ReadSet_kProc, ADM_ReadSetDecWrap, Cat({FromHex("02 01 00"), Str(0x16, Bytes(9, 1)), FromHex("02 01 09")}), &r),
            RPC_kBadLength);
}

TEST_F(BrowseTest, SetIdListSendsAtMost512AndReceivesIntoTheCount) {
  std::vector<uint32_t> ids(700);
  for (uint32_t i = 0; i < 700; ++i) ids[i] = i + 1;
  uint16_t type = 13;
  uint32_t count = 700;
  ADM_GetSetIDsArgs a{&type, ids.data(), &count, nullptr};
  // 700 lies above the 512 ids a request carries and below what the reply may fill, so one array
  // shows both limits.
  const Bytes req = Request(ADM_GetSetIDsEncWrap, 601, &a);
  // 512 zeros, whatever the array holds (it is there to receive), and the count 700.
  const Bytes want = Cat({FromHex(CallHead(601) + "02 01 0D 30 80"), Repeat(FromHex("02 01 00"), 512),
                          FromHex("00 00 02 02 02 BC")});
  EXPECT_EQ(ToHex(req), ToHex(want));

  // The reply fills all 700 slots; a 701st id is refused.
  auto reply = [](uint32_t n) {
    Bytes b = FromHex("02 01 00 30 80");
    for (uint32_t i = 0; i < n; ++i) b = Cat({b, FromHex("02 04 7F 00 00 01")});
    return Cat({b, FromHex("00 00 02 02 02 BC")});
  };
  // Clears the array first, so that the id checked in the last slot can only come from the reply.
  std::fill(ids.begin(), ids.end(), 0);
  EXPECT_EQ(Reply(ADM_GetSetIDs_kProc, ADM_GetSetIDsDecWrap, reply(700), &a), RPC_kOk);
  EXPECT_EQ(ids[699], 0x7F000001u);
  EXPECT_EQ(count, 700u);
  // The count is the capacity going in and the reply's value coming out. The reply before this one
  // wrote 700 again, so the limit is still 700 here.
  EXPECT_EQ(Reply(ADM_GetSetIDs_kProc, ADM_GetSetIDsDecWrap, reply(701), &a), RPC_kBadLength);

  // A count of 0 sends the empty SEQUENCE; so does a null array, which receives no id.
  count = 0;
  EXPECT_EQ(ToHex(Request(ADM_GetSetIDsEncWrap, 601, &a)),
            ToHex(FromHex(CallHead(601) + "02 01 0D 30 80 00 00 02 01 00")));
  count = 3;
  ADM_GetSetIDsArgs none{&type, nullptr, &count, nullptr};
  EXPECT_EQ(ToHex(Request(ADM_GetSetIDsEncWrap, 601, &none)),
            ToHex(FromHex(CallHead(601) + "02 01 0D 30 80 00 00 02 01 03")));
  EXPECT_EQ(Reply(ADM_GetSetIDs_kProc, ADM_GetSetIDsDecWrap, FromHex("02 01 00 30 80 00 00 02 01 00"), &none), RPC_kOk);
  EXPECT_EQ(Reply(ADM_GetSetIDs_kProc, ADM_GetSetIDsDecWrap, FromHex("02 01 00 30 80 02 01 05 00 00 02 01 01"), &none),
            RPC_kBadLength);
}

TEST_F(BrowseTest, AllocatedBlocksAndTheirSizes) {
  uint32_t set_id = 9, size = 0;
  // A value that is neither null nor a real block: the null case passes only if the decoder really
  // writes the pointer.
  uint8_t* data = reinterpret_cast<uint8_t*>(0x1);
  ADM_GetSetArgs a{&set_id, &data, &size, nullptr};
  struct Case {
    const char* name;
    Bytes reply;
    int16_t code;
    Bytes block;      // empty with null_block: null
    bool null_block;
  };
  // The block and the size after it must agree, and a null block goes only with size 0. The three
  // chunks hold 2, 0 and 3 bytes and join to 5; the zero byte among them is data. An empty string
  // is still a block, not a null pointer.
  const std::vector<Case> cases = {
      {"NULL with size 0", FromHex("02 01 00 05 00 02 01 00"), RPC_kOk, {}, true},
      {"NULL with a size", FromHex("02 01 00 05 00 02 01 05"), RPC_kBadLength, {}, true},
      {"three chunks", FromHex("02 01 00 36 80 16 02 61 62 16 00 16 03 00 63 64 00 00 02 01 05"), RPC_kOk,
       FromHex("61 62 00 63 64"), false},
      {"size differs", FromHex("02 01 00 16 02 61 62 02 01 03"), RPC_kBadLength, {}, true},
      {"octet string", FromHex("02 01 00 04 02 61 62 02 01 02"), RPC_kBadTag, {}, true},
      {"empty string", FromHex("02 01 00 16 00 02 01 00"), RPC_kOk, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data = reinterpret_cast<uint8_t*>(0x1);
    const int16_t r = Reply(ADM_GetSet_kProc, ADM_GetSetDecWrap, c.reply, &a);
    EXPECT_EQ(r, c.code);
    // After a refusal there is no block for the caller, so the pointer is neither read nor freed.
    if (r != RPC_kOk) continue;
    if (c.null_block) {
      EXPECT_EQ(data, nullptr);
    } else {
      ASSERT_NE(data, nullptr);
      // The size from the reply sets the range, so a wrong size fails the comparison as well. For
      // the empty string it compares two empty vectors.
      EXPECT_EQ(Bytes(data, data + size), c.block);
      // The block was allocated for the caller under this tag and has to be freed with the same
      // one, or the fixture's leak check would see it.
      RPC_Free(data, RPC_kTagUserData);
    }
  }

  // 607: the in/out value is sent from the caller and overwritten; the text is a block.
  uint16_t v1 = 10;
  uint32_t job = 0x44;
  int16_t v3 = 5, v4 = 0;
  char* text = nullptr;
  // v3 sits in one slot that serves both directions: 5 is sent in the request, and the reply's FF
  // overwrites it with -1.
  ADM_LinkedJobCompletedArgs l{&v1, &job, &v3, &v4, &text, nullptr};
  EXPECT_EQ(ToHex(Request(ADM_LinkedJobCompletedEncWrap, 607, &l)),
            ToHex(FromHex(CallHead(607) + "02 01 0A 02 01 44 02 01 05")));
  // An ASSERT, because the text is read and freed below.
  ASSERT_EQ(Reply(ADM_LinkedJobCompleted_kProc, ADM_LinkedJobCompletedDecWrap, FromHex("02 01 00 02 01 FF 02 01 02 16 03 4F 4B 00"), &l), RPC_kOk);
  EXPECT_EQ(v3, -1);
  EXPECT_EQ(v4, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "OK");
  RPC_Free(text, RPC_kTagUserData);
}

TEST_F(BrowseTest, RepliesOfCharactersAndArrays) {
  // 610: 16 01 c gives the flag; 16 02 and two characters is refused.
  char flag = 0;
  ADM_IsDBNewArgs a{&flag, nullptr};
  EXPECT_EQ(Reply(ADM_IsDBNew_kProc, ADM_IsDBNewDecWrap, FromHex("02 01 00 16 01 01"), &a), RPC_kOk);
  // The character is taken as a number, so the byte 01 gives 1 and not the digit '1'.
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Reply(ADM_IsDBNew_kProc, ADM_IsDBNewDecWrap, FromHex("02 01 00 16 02 01 01"), &a), RPC_kBadLength);

  // 3520: the array definite or indefinite, at most the capacity.
  uint16_t ctx = 1;
  int16_t kind = 0;
  uint32_t esize = 0, ecap = 4, count = 0, vcap = 2;
  char entry[4];
  // The 77 lies behind the capacity of 2 and must survive a reply that fills the array.
  int32_t values[3] = {0, 0, 77};
  ADM_GetNextTSArgs n{&ctx, &kind, &esize, entry, &ecap, &count, values, &vcap, nullptr};
  // Everything up to the array: result 0x0529, kind 1, size 2, the entry "AB" and count 2. A
  // result other than zero is still followed by all elements, and the decoding itself succeeds.
  const std::string head = "02 02 05 29 02 01 01 02 01 02 04 02 41 42 02 01 02 ";
  EXPECT_EQ(Reply(ADM_GetNextTS_kProc, ADM_GetNextTSDecWrap, FromHex(head + "30 06 02 01 FF 02 01 05"), &n), RPC_kOk);
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(values[1], 5);
  EXPECT_EQ(values[2], 77);
  // One value arrives although the count says 2, and the reply is accepted: only the capacity
  // limits the array.
  EXPECT_EQ(Reply(ADM_GetNextTS_kProc, ADM_GetNextTSDecWrap, FromHex(head + "30 80 02 01 07 00 00"), &n), RPC_kOk);
  EXPECT_EQ(values[0], 7);
  // Three values for a capacity of 2.
  EXPECT_EQ(Reply(ADM_GetNextTS_kProc, ADM_GetNextTSDecWrap, FromHex(head + "30 80 02 01 01 02 01 02 02 01 03 00 00"), &n),
            RPC_kBadLength);
  // An OCTET STRING where the array must hold an INTEGER.
  EXPECT_EQ(Reply(ADM_GetNextTS_kProc, ADM_GetNextTSDecWrap, FromHex(head + "30 80 04 01 01 00 00"), &n), RPC_kBadTag);
}

}  // namespace
}  // namespace tsiface_test
