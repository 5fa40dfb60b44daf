// The media catalogue's procedures against byte vectors written from their tables: the rows,
// the fixed 128-byte names (null, empty, three parts, no zero at all), name lists and id
// lists in both length forms, into the caller's capacity.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/rpc/rpc_header.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/adm_media.h"
#include "tsiface/tests/ber_forms.h"

namespace tsiface_test {
namespace {

using MediaTest = rpctest::LeakCheckedTest;

std::string ElemText(const TSI_tParam& p) {
  switch (p.elem) {
    case TSI_kEU32: return "u32";
    case TSI_kEU16: return "u16";
    case TSI_kES16: return "s16";
    case TSI_kES32: return "s32";
    case TSI_kECHAR: return "char";
    case TSI_kEFIXED: return "IA5 of " + std::to_string(p.count) + " or NULL";
    case TSI_kENAMELIST: return "names or NULL";
    case TSI_kEIDLIST: return "u32s or NULL";
    case TSI_kENAME32: return "IA5 of 32";
    case TSI_kESECRET32: return "IA5 of 32 (secret)";
    case TSI_kEPROMPT: return "packet or NULL";
    case TSI_kEREC: return p.record->name;
    case TSI_kERECNULL: return std::string(p.record->name) + " or NULL";
    case TSI_kEIA5BUF: return "IA5 to";
    case TSI_kEIA5BYTES: return "IA5[" + std::to_string(p.chunk) + "] of " + (p.record ? p.record->name : "bytes") + " or NULL";
    case TSI_kEALLOCTEXT: return "IA5 block or NULL";
    case TSI_kEALLOCRECS: return "IA5 block of " + std::to_string(p.chunk) + "-byte records or NULL";
    case TSI_kELOGLINES: return "IA5 block of lines or NULL";
    case TSI_kES32ARRAY: return "s32s";
    default: break;
  }
  return "?";
}

std::string Rows(const TSI_tProc& proc) {
  std::string req, rep = proc.result == TSI_kResS16 ? "s16" : proc.result == TSI_kResU16 ? "u16" : "char";
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (TSI_Sends(p)) req += (req.empty() ? "" : "; ") + ElemText(p);
    if (TSI_Receives(p)) rep += "; " + ElemText(p);
  }
  return (req.empty() ? "none" : req) + " | " + rep;
}

TEST(MediaRows, EveryProcedureSendsAndReceivesTheElementsOfItsRow) {
  const std::string name = "IA5 of 128 or NULL";
  const std::string name2 = name + "; " + name, name3 = name2 + "; " + name;
  const std::map<int, std::string> rows = {
      {1000, name + "; u32 | s16; IA5 to"},
      {1500, name2 + "; s32; u32 | u16"},
      {1501, "u32 | u16; u32"},
      {1502, "u32; u32 | u16; names or NULL; u32"},
      {1503, name + "; u32 | u16; u32"},
      {1504, name + "; u32; u32 | u16; names or NULL; u32"},
      {1505, name2 + "; u32 | u16; u32"},
      {1506, name2 + "; u32; u32; u32 | u16; names or NULL; u32"},
      {1507, name3 + "; u32 | u16; u32"},
      {1508, name + "; u32; u16; u32 | u16; u32; IA5 block of 134-byte records or NULL"},
      {1509, name2 + "; u32 | u16"},
      {1510, name3 + "; u32 | u16; u32; s32s"},
      {1511, "none | u16; u32"},
      {1512, "u32; u32 | u16; u32; names or NULL; u32s or NULL"},
      {1513, name + " | u16; u32"},
      {1514, name + " | u16; u32"},
      {1515, name2 + "; u32 | u16"},
      {1516, name + "; u32 | u16"},
      {1517, "IA5 of 48 or NULL; u32; " + name + "; u32 | u16; u32"},
      {1518, name + "; MM_tMedProperty or NULL; u32 | u16"},
      {1519, name + "; u32 | u16; MM_tMedProperty"},
      {1520, name2 + "; s32; u32 | u16"},
      {1521, name + "; u32 | s16; u32; char"},
      {2500, name + "; u32; IA5 of 32 (secret); u32; u32 | s16; ADM_tMediumInfo"},
      {2501, name + "; u32; IA5 of 32 (secret); u32; s16; u32 | s16; IA5 block or NULL; s16"},
      {2502, name + "; u32; IA5 of 32 (secret); s16; IA5 of 32; u32; u16; u32 | s16; IA5 block or NULL; u16"},
      {2503, "JBM_tJobInfo or NULL | s16; u32"},
      {2504, "JBM_tJobInfo or NULL | s16; u32"},
      {2505, name2 + "; u32 | s16; IA5 to; s32"},
      {2506, "u32; u32 | s16"},
      {2507, "u32; u32 | s16"},
      {2508, "u32 | s16; u32"},
      {2509, "u32; u32 | s16; u32; IA5 block or NULL; u32"},
      {2510, "u32; u32; IA5[32754] of JBM_tJobInfo or NULL; u32 | s16; u32"},
      {2511, "u32 | s16; IA5 to; s32; u32"},
      {2512, "IA5 of 32 (secret); u32 | s16; char"},
      {2513, name2 + "; packet or NULL; IA5 of 32 (secret); MM_tMedProperty or NULL; u32 | s16"},
      {900, "u32; u16; u32 | s16; u32; IA5 to; u16"},
      {901, "u32 | s16"},
      {902, "none | s16; ZNT_tDateTime"},
      {903, "u32 | s16; s16"},
      {904, "u32 | s16; u32"},
      {905, "u32 | s16"},
      {906, "u32 | s16; u32; u32"},
      {907, "u32; u32; s16; s16 | s16; IA5 block of lines or NULL; s16; s16"},
  };
  std::vector<const TSI_tProc*> all(ADM_kMediaProcs, ADM_kMediaProcs + ADM_kMediaProcCount);
  all.insert(all.end(), PLF_kLogProcs, PLF_kLogProcs + PLF_kLogProcCount);
  ASSERT_EQ(all.size(), rows.size());
  for (const TSI_tProc* p : all) {
    SCOPED_TRACE(p->name);
    ASSERT_EQ(rows.count(p->number), 1u) << p->number;
    EXPECT_EQ(Rows(*p), rows.at(p->number));
    EXPECT_EQ(p->bind, 12) << "by connection id, kept";
  }
}

// --- Byte vectors --------------------------------------------------------------------------------

std::string CallHead(int procedure) {
  char b[80];
  std::snprintf(b, sizeof b, "30 11 02 01 01 02 02 %02X %02X 02 01 00 02 01 00 02 02 04 B2 ",
                procedure >> 8, procedure & 0xFF);
  return b;
}
constexpr char kReplyHead[] = "30 06 02 01 01 02 01 00 ";

Bytes Request(RPC_tEncodeWrapper wrap, int16_t procedure, void* args) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  const int16_t r = wrap(&b, RPC_tCallHeader{1, procedure, 0, 0, 1202}, args);
  EXPECT_EQ(r, RPC_kOk);
  Bytes out;
  if (r == RPC_kOk) out.assign(b.data, b.data + b.size);
  if (b.owned) RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

int16_t Reply(const TSI_tProc& proc, RPC_tDecodeWrapper wrap, const Bytes& elements, void* args) {
  Received m(Cat({FromHex(kReplyHead), elements}));
  RPC_tReplyHeader header{};
  int16_t result = 0;
  static_cast<void**>(args)[proc.nparams] = &result;
  const int16_t r = wrap(m.buf(), &header, args);
  if (r == RPC_kOk) m.Succeeded();
  return r;
}

Bytes Ia5(const std::string& s) {
  Bytes b = {0x16};
  if (s.size() >= 0x80) b.push_back(0x81);
  b.push_back(static_cast<uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

TEST(MediaRequests, DatabaseCountSendsTheCallHeaderAlone) {
  uint32_t count = 0;
  ADM_GetDataBasesCountArgs a{{&count, nullptr}};
  EXPECT_EQ(ToHex(Request(ADM_GetDataBasesCountEncWrap, 1511, &a)), ToHex(FromHex(CallHead(1511))));
}

// A name goes as all 128 bytes of its field, whatever zeros it holds; null as 05 00.
TEST(MediaRequests, ANameIsSentAsAll128BytesOfItsFieldOrAsNull) {
  char three[128] = {};
  std::memcpy(three, "SET\0SUB\0TAPE1", 13);
  char full[128];
  for (int i = 0; i < 128; ++i) full[i] = static_cast<char>('A' + i % 26);
  const char empty[128] = {};
  struct Case {
    const char* name;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {nullptr, FromHex("05 00")},
      {empty, Cat({FromHex("16 81 80"), Bytes(128, 0)})},
      {three, Cat({FromHex("16 81 80"), Bytes(three, three + 128)})},
      {full, Cat({FromHex("16 81 80"), Bytes(full, full + 128)})},
  };
  for (const Case& k : cases) {
    const char* name = k.name;
    uint32_t id = 0;
    ADM_GetDataBaseIDArgs a{{&name, &id, nullptr}};
    EXPECT_EQ(ToHex(Request(ADM_GetDataBaseIDEncWrap, 1513, &a)),
              ToHex(Cat({FromHex(CallHead(1513)), k.want})));
  }
  uint32_t start = 0, count = 3, cap = 0;
  ADM_GetDataBasesListArgs l{{&start, &count, nullptr, &cap, nullptr, &cap, nullptr}};
  EXPECT_EQ(ToHex(Request(ADM_GetDataBasesListEncWrap, 1512, &l)),
            ToHex(Cat({FromHex(CallHead(1512)), FromHex("02 01 00 02 01 03")})));
}

struct ListOut {
  int16_t code = 0;
  uint32_t count = 0;
  std::vector<std::string> names;   // each entry's 128 bytes, trailing zeros cut
  std::vector<uint32_t> ids;
  bool names_untouched = false;
};

ListOut DecodeList(const Bytes& elements, uint32_t names_cap = 4, uint32_t ids_cap = 4) {
  ListOut o;
  uint32_t start = 0, count = 9;
  std::vector<char> names(128 * 4 + 1, '#');
  std::vector<uint32_t> ids(4, 0xEEEE);
  ADM_GetDataBasesListArgs a{{&start, &count, names.data(), &names_cap, ids.data(), &ids_cap, nullptr}};
  o.code = Reply(ADM_GetDataBasesList_kProc, ADM_GetDataBasesListDecWrap, elements, &a);
  o.count = count;
  o.names_untouched = names[0] == '#';
  for (uint32_t k = 0; k < 4 && names[128 * k] != '#'; ++k) {
    std::string e(names.data() + 128 * k, 128);
    while (!e.empty() && e.back() == 0) e.pop_back();
    o.names.push_back(e);
  }
  for (uint32_t v : ids) {
    if (v != 0xEEEE) o.ids.push_back(v);
  }
  return o;
}

TEST_F(MediaTest, NameListsAndIdListsInBothFormsIntoTheCallersCapacity) {
  const std::string n128(128, 'Q');
  const Bytes two_names = Cat({Ia5(std::string("KVMEDIA\0", 8)), Ia5(std::string("SYS:\\X\\DB2\0", 11))});
  const Bytes two_ids = FromHex("02 01 01 02 02 01 00");
  // Indefinite, definite, and empty lists; the element after each is read normally.
  {
    const ListOut o = DecodeList(Cat({FromHex("02 01 00 02 01 02 30 80"), two_names, FromHex("00 00 30 80"), two_ids, FromHex("00 00")}));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.count, 2u);
    EXPECT_EQ(o.names, (std::vector<std::string>{"KVMEDIA", "SYS:\\X\\DB2"}));
    EXPECT_EQ(o.ids, (std::vector<uint32_t>{1, 256}));
  }
  {
    Bytes definite = {0x30, static_cast<uint8_t>(two_names.size())};
    definite = Cat({definite, two_names});
    const ListOut o = DecodeList(Cat({FromHex("02 01 00 02 01 02"), definite, FromHex("30 07"), two_ids}));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.names.size(), 2u);
    EXPECT_EQ(o.ids, (std::vector<uint32_t>{1, 256}));
  }
  {
    const ListOut o = DecodeList(FromHex("02 01 00 02 01 00 30 80 00 00 30 80 00 00"));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.count, 0u);
    EXPECT_TRUE(o.names_untouched);
    EXPECT_TRUE(o.ids.empty());
  }
  {
    const ListOut o = DecodeList(FromHex("02 01 00 02 01 00 05 00 05 00"));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_TRUE(o.names_untouched);
  }
  // A name of exactly 128 bytes fills its entry; the next starts at the next 128.
  {
    const ListOut o = DecodeList(Cat({FromHex("02 01 00 02 01 02 30 80"), Ia5(n128), Ia5("B"), FromHex("00 00 05 00")}));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.names, (std::vector<std::string>{n128, "B"}));
  }
  // A name sent constructed, in two chunks.
  {
    const ListOut o = DecodeList(Cat({FromHex("02 01 00 02 01 01 30 80 36 80"), Ia5("KV"), Ia5("TAPE"), FromHex("00 00 00 00 05 00")}));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.names, (std::vector<std::string>{"KVTAPE"}));
  }
  // Past the caller's capacity: more names, a longer name, more ids.
  EXPECT_EQ(DecodeList(Cat({FromHex("02 01 00 02 01 02 30 80"), two_names, FromHex("00 00 05 00")}), 1).code, RPC_kBadLength);
  EXPECT_EQ(DecodeList(Cat({FromHex("02 01 00 02 01 01 30 80"), Ia5(n128 + "x"), FromHex("00 00 05 00")})).code, RPC_kBadLength);
  EXPECT_EQ(DecodeList(Cat({FromHex("02 01 00 02 01 02 05 00 30 80"), two_ids, FromHex("00 00")}), 4, 1).code, RPC_kBadLength);
  // Other identifiers where a list or a name belongs.
  EXPECT_EQ(DecodeList(FromHex("02 01 00 02 01 00 04 00 05 00")).code, RPC_kBadTag);
  EXPECT_EQ(DecodeList(FromHex("02 01 00 02 01 01 30 80 04 01 41 00 00 05 00")).code, RPC_kBadTag);
  EXPECT_EQ(DecodeList(FromHex("02 01 00 02 01 01 30 80 02 01 05 00 00")).code, RPC_kBadTag);
}

}  // namespace
}  // namespace tsiface_test
