// Procedures 500 to 543: every procedure's request and reply rows against the rows written
// out by hand, and the stubs' request encoders and reply decoders against byte vectors,
// through their wrappers and argument blocks as the call routine reaches them.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>
#include <map>
#include <string>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/rpc_header.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/adm_job.h"
#include "tsiface/tests/ber_forms.h"

namespace tsiface_test {
namespace {

using ProcTest = rpctest::LeakCheckedTest;

// The strings produced here are the vocabulary of the expected rows below, so the wording must
// match them letter for letter. Sizes, direction and "or NULL" are spelled out so that a change of
// any of them in a table shows up as a text difference. The switch has no default, which lets a
// compiler that warns about unhandled enumerators point out a newly added kind.
std::string ElemText(const TSI_tParam& p) {
  switch (p.elem) {
    case TSI_kEU32: return "u32";
    case TSI_kEU16: return "u16";
    case TSI_kES16: return "s16";
    case TSI_kECHAR: return "char";
    case TSI_kENAME32: return "name32";
    case TSI_kETEXT: return "text";
    case TSI_kEREC: return p.record->name;
    case TSI_kERECNULL: return std::string(p.record->name) + " or NULL";
    case TSI_kERECARRAY: return std::string("SEQUENCE of ") + p.record->name;
    case TSI_kEU32ARRAY: return "SEQUENCE of " + std::to_string(p.count) + " u32";
    case TSI_kES32: return "s32";
    case TSI_kEU16PTR: return "u16 or NULL";
    case TSI_kEU32PTR: return "u32 or NULL";
    case TSI_kEBYTES: return "OCT[" + std::to_string(p.chunk) + "] or NULL";
    case TSI_kEIA5BYTES: return "IA5[" + std::to_string(p.chunk) + "] or NULL";
    case TSI_kEFIXED: return "IA5 of " + std::to_string(p.count) + " or NULL";
    // The same element kind reads differently by direction: only as an input can the whole array
    // be null, so the text depends on p.dir as well as on p.elem.
    case TSI_kES32ARRAY: return p.dir == TSI_kDirIN ? "SEQUENCE of s32 or NULL" : "SEQUENCE of s32";
    case TSI_kEU32LIST: return "SEQUENCE of u32";
    case TSI_kEBUF: return "OCT to";
    case TSI_kEIA5BUF: return "IA5 to";
    case TSI_kECAP: return "cap";
    case TSI_kEALLOCTEXT:
    case TSI_kEALLOCBLOCK: return "IA5 allocated or NULL";
    // Element kinds no table of these tests lists.
    case TSI_kENAMELIST:
    case TSI_kEIDLIST:
    case TSI_kESECRET32:
    case TSI_kEPROMPT:
    case TSI_kEALLOCRECS:
    case TSI_kELOGLINES:
    case TSI_kEEnd: break;
  }
  // Reached by the kinds that break out of the switch. No expected row contains "?", so a table
  // that starts using one of them fails the comparison instead of passing unnoticed.
  return "?";
}

// "request elements | reply elements", as the tables of the procedures list them.
std::string Rows(const TSI_tProc& proc) {
  // Only rep is initialised here; req starts empty. The reply text opens with the result type, so
  // it is never empty and each received element can be appended with a leading "; ".
  std::string req, rep = proc.result == TSI_kResS16 ? "s16" : proc.result == TSI_kResU16 ? "u16" : "char";
  // A parameter can land on both sides. In 525 the last u16 is sent and also received, so it
  // stands before the bar and again right after "s16", while the array that follows it is only
  // received.
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (TSI_Sends(p)) req += (req.empty() ? "" : "; ") + ElemText(p);
    if (TSI_Receives(p)) rep += "; " + ElemText(p);
  }
  // A procedure that sends nothing, such as 518, has an empty req and reads "none | char".
  return (req.empty() ? "none" : req) + " | " + rep;
}

// Compares the text built from each live table entry with a row typed by hand, so a parameter that
// is added, dropped, reordered or given another direction is reported under the procedure's name.
TEST(ProcRows, EveryProcedureSendsAndReceivesTheElementsOfItsRow) {
  const std::map<int, std::string> rows = {
      {500, "u32; s16; u16; u16 | s16; u16; SEQUENCE of ADM_tSummStat"},
      {501, "u32; u32 | s16; JBM_tJobInfo"},
      {502, "u32; JBM_tGetRemoteStatusStruct | s16; JBM_tGetRemoteStatusStruct"},
      {503, "u32; u32 | u16; JBM_tJobInfo"},
      {504, "u32; u32; JBM_tJobInfo or NULL | s16; u32"},
      {505, "u32; u32 | s16"},
      {506, "u32; u32 | s16"},
      {507, "u32; u32; s16 | s16"},
      {508, "u32 | s16"},
      {509, "u32 | s16"},
      {510, "u32 | s16"},
      {511, "u32 | s16"},
      {512, "u32 | s16; s16"},
      {513, "u32; u32 | s16; u32; u32; ADM_tErrorMail"},
      {514, "u32; u32 | s16; s16"},
      {515, "u32; u32; u32; u32 | s16"},
      {516, "SEQUENCE of 32 u32 | u16; SEQUENCE of 32 u32"},
      {517, "u32 | u16; ADM_tDevInfo"},
      {518, "none | char"},
      {519, "u32; ADM_tPumpRec or NULL; char | u16; u32"},
      {520, "u32; ADM_tPumpRec or NULL | u16; u32"},
      {521, "ADM_tPumpRec or NULL | u16"},
      {522, "ADM_tPumpRec or NULL | u16"},
      {523, "u32; u32 | u16; ADM_tPumpRec; u32; u32"},
      {524, "ADM_tPumpRec or NULL; ADM_tPumpRec or NULL | u16"},
      {525, "u32; u16; u16 | s16; u16; SEQUENCE of ADM_tSummStat"},
      {526, "JBM_tJobInfo or NULL | s16; u32"},
      {527, "u32 | s16; ADM_GetDevParams"},
      {528, "none | s16; u32"},
      {529, "text | s16; char"},
      {530, "u32; u16; u16 | s16; u16; SEQUENCE of ADM_TemplateList"},
      {531, "name32 | s16; u32"},
      {532, "JBM_tJobSpec or NULL | s16; char"},
      {533, "ADM_tPumpRec or NULL | s16; char"},
      {534, "none | u16; ADM_tDeviceDefaults"},
      {535, "u32; u32 | s16; u32"},
      {536, "u32 | s16; u32"},
      {537, "JBM_tJobInfo or NULL; u32 | s16"},
      {538, "u32 | s16; u32; u32; u32"},
      {539, "u32; u32 | s16; JBM_tJobInfo"},
      {540, "u32 | s16"},
      {541, "u32; u32; u32 | s16; u32"},
      {542, "u32 | s16"},
      {543, "none | s16"},
  };
  // The size check catches a procedure added to or removed from the table alone. It is an ASSERT
  // because the loop has no use once the two lists differ in length.
  ASSERT_EQ(ADM_kJobProcCount, rows.size());
  for (const TSI_tProc* p : ADM_kJobProcs) {
    SCOPED_TRACE(p->name);
    // Checked before rows.at below, which would throw for a number that has no row.
    ASSERT_EQ(rows.count(p->number), 1u) << p->number;
    EXPECT_EQ(Rows(*p), rows.at(p->number));
    EXPECT_EQ(p->bind, 12) << "by connection id, kept";
  }
  EXPECT_STREQ(TSI_FindProc(ADM_kJobProcs, ADM_kJobProcCount, 500)->name, "ADM_ViewJobList");
  EXPECT_EQ(TSI_FindProcByName(ADM_kJobProcs, ADM_kJobProcCount, "ADM_CheckKill")->number, 510);
}

// --- Byte vectors --------------------------------------------------------------------------------

// The call header of transaction 1 for a procedure between 256 and 32767, written out.
std::string CallHead(int procedure) {
  // The outer length 11 hex is 17 bytes: three integers of 3 bytes each and two of 4 bytes, the
  // procedure number and 1202 (04 B2). The number is written with a fixed two-byte length, which
  // is why it must lie between 256 and 32767; 500 becomes 02 02 01 F4. The trailing space lets
  // callers append further hex text directly.
  char b[80];
  std::snprintf(b, sizeof b, "30 11 02 01 01 02 02 %02X %02X 02 01 00 02 01 00 02 02 04 B2 ",
                procedure >> 8, procedure & 0xFF);
  return b;
}
// The reply header holds two integers of 3 bytes, hence length 06. The first is 1, the transaction
// number that CallHead also uses.
constexpr char kReplyHead[] = "30 06 02 01 01 02 01 00 ";

// Runs an encode wrapper on a buffer that starts without storage and returns what it wrote. When
// encoding fails the result is an empty vector, which equals none of the expected texts, so
// callers may ignore the code; those who want it pass a pointer for it.
Bytes Request(RPC_tEncodeWrapper wrap, int16_t procedure, void* args, int16_t* code = nullptr) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  const int16_t r = wrap(&b, RPC_tCallHeader{1, procedure, 0, 0, 1202}, args);
  if (code != nullptr) *code = r;
  Bytes out;
  if (r == RPC_kOk) out.assign(b.data, b.data + b.size);
  // The bytes were copied into out above, so the storage can go now. The release depends on owned
  // and not on r, so a buffer that was allocated before a failed encode is given back too.
  if (b.owned) RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

// Puts the reply header in front of the elements, so tests write only the result and the
// out-values. Succeeded is called only after RPC_kOk; a refused reply skips it and just hands its
// code back.
int16_t Reply(RPC_tDecodeWrapper wrap, const Bytes& elements, void* args) {
  Received m(Cat({FromHex(kReplyHead), elements}));
  RPC_tReplyHeader header{};
  const int16_t r = wrap(m.buf(), &header, args);
  if (r == RPC_kOk) m.Succeeded();
  return r;
}

// Builds a character array as an indefinite-length SEQUENCE with one IA5 element of length 1 per
// character, closed by 00 00. Positions past the end of text are sent as zero, and text longer
// than n is cut. CharArr("", 48) is therefore 2 + 48 * 3 + 2 = 148 bytes.
Bytes CharArr(const std::string& text, size_t n) {
  Bytes b = {0x30, 0x80};
  for (size_t i = 0; i < n; ++i) b.insert(b.end(), {0x16, 0x01, static_cast<uint8_t>(i < text.size() ? text[i] : 0)});
  b.insert(b.end(), {0x00, 0x00});
  return b;
}

// An argument block holds the address of each stub argument in order and the address of the result
// last. Encoding has no use for the result, so these blocks leave that slot null.
TEST_F(ProcTest, RequestsCarryTheirRowsInArgumentOrder) {
  // 500: access id, list kind, start, count.
  {
    // The top bit is set on purpose: as an unsigned value it needs a leading zero byte, giving 02
    // 05 00 80 00 00 01. Four bytes alone would read as a negative integer.
    uint32_t access = 0x80000001;
    int16_t kind = 1;
    uint16_t start = 8, count = 8;
    ADM_tSummStat lines[8];
    ADM_ViewJobListArgs a{&access, &kind, &start, &count, lines, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_ViewJobListEncWrap, 500, &a)),
              ToHex(FromHex(CallHead(500) + "02 05 00 80 00 00 01 02 01 01 02 01 08 02 01 08")));
  }
  // 531 with "abc": 16 20, a b c 0 and the 28 further bytes of the caller's array as they stand.
  {
    char name[32];
    std::memset(name, 0x7E, sizeof name);
    // Copies the terminator as well, so bytes 4 to 31 keep the 7E fill. An encoder that stopped at
    // the terminator or padded with zeros would give different bytes.
    std::memcpy(name, "abc", 4);
    // A name is passed by pointer, so the block must hold the address of the pointer variable, not
    // the address of the characters.
    const char* pname = name;
    uint32_t id = 0;
    ADM_FindTemplateInDBArgs a{&pname, &id, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_FindTemplateInDBEncWrap, 531, &a)),
              ToHex(Cat({FromHex(CallHead(531) + "16 20 61 62 63 00"), Bytes(28, 0x7E)})));
  }
  // 529: a null name is 05 00, an empty one 04 01 00.
  {
    const char* none = nullptr;
    const char* empty = "";
    char answer = 0;
    ADM_SetInUseArgs a{&none, &answer, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_SetInUseEncWrap, 529, &a)), ToHex(FromHex(CallHead(529) + "05 00")));
    ADM_SetInUseArgs b{&empty, &answer, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_SetInUseEncWrap, 529, &b)), ToHex(FromHex(CallHead(529) + "04 01 00")));
  }
  // 537 with a null record: 05 00 and then the handle; 521 with a null pump: 05 00 alone.
  {
    // The slot in the block is not null; it points to a pointer that is null. That inner pointer
    // is what is sent as 05 00.
    const JBM_tJobInfo* none = nullptr;
    uint32_t handle = 0x1234;
    ADM_SubmitBigJobArgs a{&none, &handle, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_SubmitBigJobEncWrap, 537, &a)),
              ToHex(FromHex(CallHead(537) + "05 00 02 02 12 34")));
    const ADM_tPumpRec* pump = nullptr;
    ADM_RegisterPumpArgs r{&pump, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_RegisterPumpEncWrap, 521, &r)), ToHex(FromHex(CallHead(521) + "05 00")));
  }
  // 516: all 32 entries of the caller's array, zeros included.
  {
    uint32_t ids[32] = {};
    ids[0] = 1;
    // Nonzero values at both ends show the order and that the whole array is sent. 0x100 takes two
    // bytes, so the last piece of the expected text is 02 02 01 00 followed by the 00 00 that
    // closes the SEQUENCE.
    ids[31] = 0x100;
    ADM_GetDevListArgs a{ids, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_GetDevListEncWrap, 516, &a)),
              ToHex(Cat({FromHex(CallHead(516) + "30 80 02 01 01"), Repeat(FromHex("02 01 00"), 30),
                         FromHex("02 02 01 00 00 00")})));
  }
  // 536 takes its out-argument first and sends only the handle; 507 sends the mode signed.
  {
    // The job slot comes first in the block but is only received, so the encoder has to step over
    // it to reach the handle, 77 or 4D hex.
    uint32_t job = 0, handle = 77;
    ADM_EndSubmitBigJobArgs a{&job, &handle, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_EndSubmitBigJobEncWrap, 536, &a)), ToHex(FromHex(CallHead(536) + "02 01 4D")));
    uint32_t access = 1, id = 2;
    // A signed -1 shrinks to the single byte FF, unlike an unsigned value with its top bit set,
    // which needs a zero in front.
    int16_t mode = -1;
    ADM_CancelOPArgs c{&access, &id, &mode, nullptr};
    EXPECT_EQ(ToHex(Request(ADM_CancelOPEncWrap, 507, &c)),
              ToHex(FromHex(CallHead(507) + "02 01 01 02 01 02 02 01 FF")));
  }
  // 520: the access value and the identity (supervisor: empty name, kind word 0).
  {
    uint32_t access = 0;
    ADM_tPumpRec who{};
    // Bytes 1 to 32 are all different, so a shifted, shortened or reordered password changes the
    // expected text.
    for (int i = 0; i < 32; ++i) who.password[i] = static_cast<uint8_t>(i + 1);
    const ADM_tPumpRec* pwho = &who;
    ADM_ValidateAccessArgs a{&access, &pwho, nullptr};
    Bytes password = {0x30, 0x80};
    for (int i = 0; i < 32; ++i) password.insert(password.end(), {0x16, 0x01, static_cast<uint8_t>(i + 1)});
    password.insert(password.end(), {0x00, 0x00});
    // This array uses a definite length while its neighbours use the indefinite 30 80. Its 48
    // elements of 3 bytes make 144, or 90 hex; being above 127, that needs the long form 81 90.
    Bytes user = {0x30, 0x81, 0x90};
    for (int i = 0; i < 48; ++i) user.insert(user.end(), {0x16, 0x01, 0x00});
    // The 30 80 after the access value opens the record, and the last 00 00 closes it after its
    // final integer. The pieces in between follow the order of the record's fields.
    EXPECT_EQ(ToHex(Request(ADM_ValidateAccessEncWrap, 520, &a)),
              ToHex(Cat({FromHex(CallHead(520) + "02 01 00 30 80"), CharArr("", 48), password, user,
                         FromHex("02 01 00 02 01 00 02 01 00"), CharArr("", 32), CharArr("", 48),
                         CharArr("", 96), FromHex("02 01 00 00 00")})));
  }
  // Procedures without arguments: the call header alone.
  {
    ADM_StartDevScanArgs a{nullptr};
    EXPECT_EQ(ToHex(Request(ADM_StartDevScanEncWrap, 543, &a)), ToHex(FromHex(CallHead(543))));
  }
}

// Every procedure's request with chosen values, against the bytes written out: 32-bit values
// 7, 16-bit unsigned 8, signed -2, characters 'c', the name "n", the text "t", null records,
// the status record of zeros, the device ids 1 and 31 zeros.
TEST_F(ProcTest, EveryRequestAgainstItsBytes) {
  // The text carries its terminator, so "t" is two bytes long, 74 00. Each piece ends with a space
  // so that pieces can be joined directly.
  const std::string u32 = "02 01 07 ", u16 = "02 01 08 ", s16 = "02 01 FE ", ch = "16 01 63 ";
  const std::string null = "05 00 ", text = "04 02 74 00 ";
  std::string name32 = "16 20 6E ";
  for (int i = 0; i < 31; ++i) name32 += "00 ";
  std::string ids = "30 80 02 01 01 ";
  for (int i = 0; i < 31; ++i) ids += "02 01 00 ";
  ids += "00 00 ";
  // The two 30 80 in a row are a nested SEQUENCE and the character array inside it. After the 512
  // characters, 00 00 00 00 closes both, then comes the last integer and the 00 00 of the record
  // itself.
  std::string status = "30 80 02 01 00 02 01 00 02 01 00 30 80 30 80 ";
  for (int i = 0; i < 512; ++i) status += "16 01 00 ";
  status += "00 00 00 00 02 01 00 00 00 ";
  const std::map<int, std::string> want = {
      {500, u32 + s16 + u16 + u16}, {501, u32 + u32}, {502, u32 + status}, {503, u32 + u32},
      {504, u32 + u32 + null}, {505, u32 + u32}, {506, u32 + u32}, {507, u32 + u32 + s16},
      {508, u32}, {509, u32}, {510, u32}, {511, u32}, {512, u32}, {513, u32 + u32},
      {514, u32 + u32}, {515, u32 + u32 + u32 + u32}, {516, ids}, {517, u32}, {518, ""},
      {519, u32 + null + ch}, {520, u32 + null}, {521, null}, {522, null}, {523, u32 + u32},
      {524, null + null}, {525, u32 + u16 + u16}, {526, null}, {527, u32}, {528, ""},
      {529, text}, {530, u32 + u16 + u16}, {531, name32}, {532, null}, {533, null}, {534, ""},
      {535, u32 + u32}, {536, u32}, {537, null + u32}, {538, u32}, {539, u32 + u32}, {540, u32},
      {541, u32 + u32 + u32}, {542, u32}, {543, ""},
  };
  // Walks the table and calls TSI_EncodeRequest directly, so the bytes depend on the table entries
  // and not on the wrappers tested above.
  for (const TSI_tProc* proc : ADM_kJobProcs) {
    SCOPED_TRACE(proc->name);
    // The argument block as a stub fills it, from the chosen values.
    std::vector<Bytes> values(proc->nparams);
    // Both vectors get their full size before the loop and are not resized afterwards, because the
    // block stores addresses of their elements.
    std::vector<const void*> pointers(proc->nparams, nullptr);
    // One slot more than the largest parameter count leaves room for the result, which stays null
    // here.
    void* block[TSI_kMaxParams + 1] = {};
    for (uint16_t i = 0; i < proc->nparams; ++i) {
      const TSI_tParam& p = proc->params[i];
      // The id array needs 32 * 4 = 128 bytes and the text "t" needs its terminator. Everything
      // else gets its element size but at least 4 bytes. The zero fill matters: the switch writes
      // only the low bytes, so 07 00 00 00 reads as 7 on a little-endian machine.
      values[i].assign(p.elem == TSI_kEU32ARRAY ? 128 : p.elem == TSI_kETEXT ? 2 : std::max<uint32_t>(TSI_ElemSize(p), 4), 0);
      uint8_t* v = values[i].data();
      switch (p.elem) {
        case TSI_kEU32: v[0] = 7; break;
        case TSI_kEU16: v[0] = 8; break;
        case TSI_kES16: v[0] = 0xFE; v[1] = 0xFF; break;
        case TSI_kECHAR: v[0] = 'c'; break;
        case TSI_kENAME32: v[0] = 'n'; break;
        case TSI_kETEXT: v[0] = 't'; break;
        case TSI_kEU32ARRAY: v[0] = 1; break;
        default: break;
      }
      // Records that may be null are sent as null here, which keeps the expected bytes at 05 00
      // whatever the record type.
      pointers[i] = p.elem == TSI_kERECNULL ? nullptr : v;
      // Input names, texts and records reach a stub as pointers, so their slot holds the address
      // of that pointer. Numbers, arrays and records that also come back, such as the one of 502,
      // have their storage addressed directly. Mixing the two up would make the encoder read an
      // address as data.
      const bool by_pointer = p.dir == TSI_kDirIN && (p.elem == TSI_kENAME32 || p.elem == TSI_kETEXT || p.elem == TSI_kEREC ||
                                                      p.elem == TSI_kERECNULL);
      block[i] = by_pointer ? static_cast<void*>(&pointers[i]) : static_cast<void*>(v);
    }
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
    b.context = nullptr;
    const RPC_tCallHeader header{1, proc->number, 0, 0, 1202};
    ASSERT_EQ(TSI_EncodeRequest(*proc, &b, &header, block), RPC_kOk);
    const Bytes got(b.data, b.data + b.size);
    RPC_Free(b.data, RPC_kTagBuffer);
    ASSERT_EQ(want.count(proc->number), 1u);
    EXPECT_EQ(ToHex(got), ToHex(FromHex(CallHead(proc->number) + want.at(proc->number))));
  }
}

// Repeats hex text, where Repeat does the same for bytes already converted.
std::string Times(const std::string& part, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += part;
  return s;
}

// Every procedure's reply, written out: the result, then out-values 9 (32-bit), 3 (16-bit
// unsigned), -3 (signed), 'y', records of zeros and empty arrays. Each decodes whole into the
// caller's storage, and one byte more is refused.
TEST_F(ProcTest, EveryReplyFromItsBytes) {
  // r and i0 are the same three bytes with different roles: r is the result of the call, i0 a zero
  // integer inside a record.
  const std::string r = "02 01 00 ", u32 = "02 01 09 ", u16 = "02 01 03 ", s16 = "02 01 FD ", ch = "16 01 79 ";
  const std::string i0 = "02 01 00 ", none = "30 00 ";
  auto ca = [](int n) { return "30 80 " + Times("16 01 00 ", n) + "00 00 "; };
  // Nine integers of 3 bytes make 27, or 1B hex, short enough for the one-byte definite length.
  const std::string dt0 = "30 1B " + Times("02 01 00 ", 9);
  const std::string spec0 = "30 80 " + Times(i0, 3) + "30 80 02 01 00 " + ca(128) + "00 00 " + Times(i0, 7) + ca(48) +
                            Times(i0, 2) + "00 00 ";
  // The closing 00 00 00 00 ends two levels: the inner SEQUENCE of seven dt0 and then the record
  // around it.
  const std::string sched0 = "30 80 " + Times(i0, 2) + Times(dt0, 3) + i0 + "30 80 " + Times(dt0, 7) + "00 00 00 00 ";
  // The 32-character string between the two nested records is a single element, 16 20, and not one
  // element per character as ca produces.
  const std::string job0 = "30 80 " + spec0 + "16 20 " + Times("00 ", 32) + sched0 + "00 00 ";
  const std::string status0 = "30 80 " + Times(i0, 3) + "30 80 " + ca(512) + "00 00 " + i0 + "00 00 ";
  const std::string mail0 = "30 80 " + Times(i0, 4) + "30 80 " + ca(512) + "00 00 " + i0 + "00 00 ";
  // The layout matches the record sent in request 520: two character arrays, the definite-length
  // array of 48, three integers, three more character arrays and an integer.
  const std::string pump0 = "30 80 " + ca(48) + ca(32) + "30 81 90 " + Times("16 01 00 ", 48) + Times(i0, 3) + ca(32) +
                            ca(48) + ca(96) + i0 + "00 00 ";
  const std::string devinfo0 = "30 80 " + i0 + ca(32) + ca(64) + "00 00 ";
  const std::string defaults0 = "30 80 " + ca(32) + i0 + ca(128) + i0 + "00 00 ";
  const std::map<int, std::string> replies = {
      {500, r + u16 + none}, {501, r + job0}, {502, r + status0}, {503, r + job0}, {504, r + u32},
      {505, r}, {506, r}, {507, r}, {508, r}, {509, r}, {510, r}, {511, r}, {512, r + s16},
      {513, r + u32 + u32 + mail0}, {514, r + s16}, {515, r}, {516, r + none}, {517, r + devinfo0},
      {518, ch}, {519, r + u32}, {520, r + u32}, {521, r}, {522, r}, {523, r + pump0 + u32 + u32},
      {524, r}, {525, r + u16 + none}, {526, r + u32}, {527, r + "30 03 16 01 00 "}, {528, r + u32},
      {529, r + ch}, {530, r + u16 + none}, {531, r + u32}, {532, r + ch}, {533, r + ch},
      {534, r + defaults0}, {535, r + u32}, {536, r + u32}, {537, r}, {538, r + u32 + u32 + u32},
      {539, r + job0}, {540, r}, {541, r + u32}, {542, r}, {543, r},
  };
  for (const TSI_tProc* proc : ADM_kJobProcs) {
    SCOPED_TRACE(proc->name);
    ASSERT_EQ(replies.count(proc->number), 1u);
    // The first pass must decode completely. The second appends a single zero byte and must end in
    // RPC_kTrailing, which shows that the decoder accounts for the whole reply.
    for (const bool extra : {false, true}) {
      std::vector<Bytes> values(proc->nparams);
      void* block[TSI_kMaxParams + 1] = {};
      for (uint16_t i = 0; i < proc->nparams; ++i) {
        const TSI_tParam& p = proc->params[i];
        // Arrays get room for the count in the table when it is fixed, otherwise for 8 entries.
        // The 5A fill makes it visible afterwards whether the decoder wrote to the storage.
        values[i].assign(std::max<uint32_t>(TSI_ElemSize(p) * (p.elem == TSI_kEU32ARRAY ? p.count : 8), 4), 0x5A);
        // Where a u16 is the count that goes with a list, it also tells the decoder how many
        // entries fit. Left at the fill it would read 5A5A, or 23130, far more than the 8 entries
        // allocated above.
        if (p.elem == TSI_kEU16) values[i][0] = 8, values[i][1] = 0;   // a list asks for 8
        block[i] = values[i].data();
      }
      // Starts at -1 so that the expected 0 proves a write. Its address goes into the slot right
      // after the last parameter.
      int16_t result = -1;
      block[proc->nparams] = &result;
      Received m(Cat({FromHex(kReplyHead), FromHex(replies.at(proc->number)), extra ? Bytes{0x00} : Bytes{}}));
      RPC_tReplyHeader header{};
      EXPECT_EQ(TSI_DecodeReply(*proc, m.buf(), &header, block), extra ? RPC_kTrailing : RPC_kOk);
      // After a refusal only the code is checked; what the out-values hold by then is not looked
      // at.
      if (extra) continue;
      EXPECT_EQ(result, proc->result == TSI_kResCHAR ? 'y' : 0);
      for (uint16_t i = 0; i < proc->nparams; ++i) {
        const TSI_tParam& p = proc->params[i];
        if (!TSI_Receives(p)) continue;
        const uint8_t* v = values[i].data();
        switch (p.elem) {
          case TSI_kEU32: EXPECT_EQ(TSI_ReadInt(v, 0, TSI_kU32), 9) << p.name; break;
          case TSI_kEU16: EXPECT_EQ(TSI_ReadInt(v, 0, TSI_kU16), 3) << p.name; break;
          case TSI_kES16: EXPECT_EQ(TSI_ReadInt(v, 0, TSI_kS16), -3) << p.name; break;
          case TSI_kECHAR: EXPECT_EQ(v[0], 'y') << p.name; break;
          // Looking at the first byte is enough to see that the record was written, since it
          // changes from the 5A fill to 0.
          case TSI_kEREC: EXPECT_EQ(v[0], 0) << p.name << ": the record of zeros went in"; break;
          default: EXPECT_EQ(v[0], 0x5A) << p.name << ": an empty array leaves the caller's storage"; break;
        }
      }
    }
  }
}

ADM_tSummStat Line(uint32_t id) {
  ADM_tSummStat s{};
  s.job_id = id;
  return s;
}

// The bytes of one list line in the indefinite form, with everything but the job id zero. The id
// goes into a one-byte integer, so it has to stay below 0x80 to remain positive.
Bytes LineWire(uint8_t id) {
  Bytes b = {0x30, 0x80, 0x02, 0x01, id, 0x02, 0x01, 0x00, 0x16, 0x20};
  b.insert(b.end(), 32, 0x00);
  // An integer, then the header of a definite SEQUENCE: 1B hex is 27, the nine 3-byte integers
  // that the next line appends.
  b.insert(b.end(), {0x02, 0x01, 0x00, 0x30, 0x1B});
  for (int i = 0; i < 9; ++i) b.insert(b.end(), {0x02, 0x01, 0x00});
  for (int i = 0; i < 4; ++i) b.insert(b.end(), {0x02, 0x01, 0x00});
  b.insert(b.end(), {0x16, 0x01, 0x00, 0x16, 0x01, 0x00, 0x00, 0x00});
  return b;
}

// The count argument works both ways: before decoding it is the number of entries the caller has
// room for, afterwards the number the reply reported.
TEST_F(ProcTest, ListRepliesFillTheCallersArrayUpToWhatItAskedFor) {
  struct Case {
    const char* what;
    Bytes elements;
    uint16_t ask;
    int16_t code;
    uint16_t count;     // after the reply
    uint32_t first;     // job id of records[0] afterwards
  };
  // With room for 1 and two lines sent, the reply is refused, yet count is already 2 and the first
  // line is already stored: out-values are filled as decoding goes along, so they mean nothing
  // after a failure. The limit is the count the caller asked for, not the received one, or both
  // lines would fit. In the refusal case the result is 0x0702, yet decoding succeeds, because the
  // procedure's result and the decoder's code are separate.
  const Case cases[] = {
      {"two lines of eight asked", Cat({FromHex("02 01 00 02 01 02 30 80"), LineWire(1), LineWire(2), FromHex("00 00")}),
       8, RPC_kOk, 2, 1},
      {"the same in the definite form", ToDefinite(Cat({FromHex("02 01 00 02 01 02 30 80"), LineWire(1), LineWire(2), FromHex("00 00")})),
       8, RPC_kOk, 2, 1},
      {"an empty list, 30 00", FromHex("02 01 00 02 01 00 30 00"), 8, RPC_kOk, 0, 0xEEEE},
      {"an empty list, 30 80 00 00", FromHex("02 01 00 02 01 00 30 80 00 00"), 8, RPC_kOk, 0, 0xEEEE},
      {"more lines than asked for", Cat({FromHex("02 01 00 02 01 02 30 80"), LineWire(1), LineWire(2), FromHex("00 00")}),
       1, RPC_kBadLength, 2, 1},
      {"a refusal still carries the count and the SEQUENCE", FromHex("02 02 07 02 02 01 00 30 80 00 00"), 8, RPC_kOk, 0, 0xEEEE},
      {"the SEQUENCE missing", FromHex("02 01 00 02 01 00"), 8, RPC_kBadLength, 0, 0xEEEE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ADM_tSummStat lines[8];
    // EEEE marks every entry as unwritten, so an empty list must leave the first job id at that
    // value.
    for (ADM_tSummStat& l : lines) l = Line(0xEEEE);
    uint32_t access = 1;
    int16_t kind = 0, result = -1;
    uint16_t start = 0, count = k.ask;
    ADM_ViewJobListArgs a{&access, &kind, &start, &count, lines, &result};
    EXPECT_EQ(Reply(ADM_ViewJobListDecWrap, k.elements, &a), k.code);
    EXPECT_EQ(count, k.count);
    // The unary plus passes the macro a plain copy of the number instead of a reference to the
    // record's member.
    EXPECT_EQ(+lines[0].job_id, k.first);
    // No case sends more than two lines, so index 2 is the first entry that must stay unwritten in
    // all of them.
    EXPECT_EQ(+lines[2].job_id, 0xEEEEu) << "entries past those received are untouched";
  }
}

TEST_F(ProcTest, RepliesFillTheOutArgumentsInOrder) {
  // 513: both cursors and the alert.
  {
    // The cursors start at 5 and 6, so the 0 and 1 seen afterwards can only come from the reply.
    uint32_t cursor = 5, cursor2 = 6;
    ADM_tErrorMail alert{};
    int16_t result = -1;
    ADM_GetCritErrArgs a{&cursor, &cursor2, &alert, &result};
    // The leading integers are 7, 3, 9 and 2A hex, which is 42; the first, third and fourth are
    // checked below. The 30 80 that follows opens the SEQUENCE around the 512 characters, and the
    // 00 00 after them closes it.
    const Bytes mail = Cat({FromHex("30 80 02 01 07 02 01 03 02 01 09 02 01 2A 30 80"), CharArr("Y", 512),
                            FromHex("00 00 02 01 00 00 00")});
    EXPECT_EQ(Reply(ADM_GetCritErrDecWrap, Cat({FromHex("02 01 00 02 01 00 02 01 01"), mail}), &a), RPC_kOk);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cursor, 0u) << "the last alert";
    EXPECT_EQ(cursor2, 1u);
    EXPECT_EQ(+alert.job_id, 7u);
    EXPECT_EQ(+alert.alert_id, 9u);
    EXPECT_EQ(+alert.prompt, 42u);
    EXPECT_EQ(alert.params.bytes[0], 'Y');
  }
  // 523: the pump record goes into the caller's record; nothing is allocated.
  {
    ADM_tPumpRec pump{};
    uint32_t first = 0, second = 0;
    int16_t result = -1;
    ADM_GetFirstNextDBPumpArgs a{&pump, &first, &second, &result};
    Bytes rec = Cat({FromHex("30 80"), CharArr("PC2", 48), CharArr("", 32)});
    Bytes user = {0x30, 0x81, 0x90};
    for (int i = 0; i < 48; ++i) user.insert(user.end(), {0x16, 0x01, 0x00});
    // The three integers are 2, 3 and 0. The check on client_kind expects the 3, so it fails if
    // the fields are read one place off.
    rec = Cat({rec, user, FromHex("02 01 02 02 01 03 02 01 00"), CharArr("", 32), CharArr("", 48), CharArr("", 96),
               FromHex("02 01 00 00 00")});
    EXPECT_EQ(Reply(ADM_GetFirstNextDBPumpDecWrap, Cat({FromHex("02 01 00"), rec, FromHex("02 01 01 02 01 02")}), &a),
              RPC_kOk);
    EXPECT_STREQ(pump.name, "PC2");
    EXPECT_EQ(+pump.client_kind, 3);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
  }
  // 516: a reply of 32 entries; more than 32 are refused.
  {
    uint32_t ids[32] = {};
    int16_t result = -1;
    ADM_GetDevListArgs a{ids, &result};
    EXPECT_EQ(Reply(ADM_GetDevListDecWrap, Cat({FromHex("02 01 00 30 80 02 01 09"), Repeat(FromHex("02 01 00"), 31), FromHex("00 00")}), &a),
              RPC_kOk);
    EXPECT_EQ(ids[0], 9u);
    // The caller passes no count here, so the limit of 32 comes from the table entry. Entry 33
    // turns the reply into RPC_kBadLength instead of being written past the array.
    EXPECT_EQ(Reply(ADM_GetDevListDecWrap, Cat({FromHex("02 01 00 30 80"), Repeat(FromHex("02 01 00"), 33), FromHex("00 00")}), &a),
              RPC_kBadLength);
  }
  // 517: the device information read in place, definite or indefinite.
  {
    ADM_tDevInfo info{};
    uint32_t id = 3;
    int16_t result = -1;
    ADM_GetDevInfoArgs a{&id, &info, &result};
    const Bytes rec = Cat({FromHex("30 80 02 01 04"), CharArr("TAPE", 32), CharArr("DAT", 64), FromHex("00 00")});
    EXPECT_EQ(Reply(ADM_GetDevInfoDecWrap, Cat({FromHex("02 01 00"), ToDefinite(rec)}), &a), RPC_kOk);
    EXPECT_EQ(+info.value, 4);
    EXPECT_EQ(std::string(info.text, 4), "TAPE");
    Bytes unclosed = rec;
    // Cuts off the closing 00 00. The integer appended in the next call then stands where the end
    // marker belongs, so the decoder meets a wrong element, not the end of the data, and answers
    // RPC_kBadEnd.
    unclosed.resize(unclosed.size() - 2);
    EXPECT_EQ(Reply(ADM_GetDevInfoDecWrap, Cat({FromHex("02 01 00"), unclosed, FromHex("02 01 00")}), &a), RPC_kBadEnd);
  }
  // 518: a character as the whole reply.
  {
    int16_t result = -1;
    ADM_UseLocalExclusionArgs a{&result};
    EXPECT_EQ(Reply(ADM_UseLocalExclusionDecWrap, FromHex("16 01 59"), &a), RPC_kOk);
    EXPECT_EQ(result, 'Y');
    // An integer in place of the character has the right length but the wrong tag, so it is
    // refused and not converted.
    EXPECT_EQ(Reply(ADM_UseLocalExclusionDecWrap, FromHex("02 01 00"), &a), RPC_kBadTag);
  }
  // 527: the one-character record; 538: three values after the result.
  {
    // The struct keyword selects the type even where a function of the same name is in scope.
    struct ADM_GetDevParams params{};
    uint32_t value = 0;
    int16_t result = -1;
    ADM_GetDevParamsArgs a{&value, &params, &result};
    EXPECT_EQ(Reply(ADM_GetDevParamsDecWrap, FromHex("02 01 00 30 03 16 01 41"), &a), RPC_kOk);
    EXPECT_EQ(params.value, 'A');
    uint32_t job = 1, count = 0, kept = 0, handle = 0;
    ADM_BeginGetBigJobDataArgs b{&job, &count, &kept, &handle, &result};
    // 02 05 00 FF FF FF FF is the largest 32-bit value with the zero byte that keeps it positive.
    // It sits between two short integers, so a wrong length would also spoil the handle, 0B or 11.
    EXPECT_EQ(Reply(ADM_BeginGetBigJobDataDecWrap, FromHex("02 01 00 02 01 03 02 05 00 FF FF FF FF 02 01 0B"), &b), RPC_kOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(kept, 0xFFFFFFFFu);
    EXPECT_EQ(handle, 11u);
  }
  // A u16 result reads 0xFFFF as 65535's 16 bits; one byte after the last element is 307.
  {
    uint32_t access = 0;
    const ADM_tPumpRec* none = nullptr;
    int16_t result = 0;
    ADM_ValidateAccessArgs a{&access, &none, &result};
    EXPECT_EQ(Reply(ADM_ValidateAccessDecWrap, FromHex("02 03 00 FF FF 02 01 00"), &a), RPC_kOk);
    // The result is stored in a signed 16-bit variable, where these bits read as -1; the cast
    // compares them as the unsigned value that was sent.
    EXPECT_EQ(static_cast<uint16_t>(result), 0xFFFF);
    EXPECT_EQ(Reply(ADM_ValidateAccessDecWrap, FromHex("02 01 00 02 01 00 00"), &a), RPC_kTrailing);
  }
}

}  // namespace
}  // namespace tsiface_test
