// The media catalogue's procedures against byte vectors written from their tables: the rows,
// the fixed 128-byte names (null, empty, three parts, no zero at all), name lists and id
// lists in both length forms, into the caller's capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/rpc/rpc_header.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/adm_media.h"
#include "tsiface/tsi_text.h"
#include "tsiface/tests/ber_forms.h"

namespace tsiface_test {
namespace {

using MediaTest = rpctest::LeakCheckedTest;

// Puts a parameter's element kind into the words used by the table of rows, adding its count,
// chunk size or record name where the kind has one. A count of 128 gives "IA5 of 128 or NULL". A
// kind not listed here gives "?", which matches no row, so a new kind needs a case here first. The
// record kinds read p.record unchecked and need it set.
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
    // Here the record may be null and is then called "bytes". A chunk of 32754 with the job record
    // gives "IA5[32754] of JBM_tJobInfo or NULL".
    case TSI_kEIA5BYTES: return "IA5[" + std::to_string(p.chunk) + "] of " + (p.record ? p.record->name : "bytes") + " or NULL";
    case TSI_kEALLOCTEXT: return "IA5 block or NULL";
    case TSI_kEALLOCRECS: return "IA5 block of " + std::to_string(p.chunk) + "-byte records or NULL";
    case TSI_kELOGLINES: return "IA5 block of lines or NULL";
    case TSI_kES32ARRAY: return "s32s";
    default: break;
  }
  return "?";
}

// Builds "request | reply" by walking the parameters once in their order. The reply side starts
// with the type of the procedure's result, so it is not empty even when nothing else comes back;
// an empty request side is written as "none".
std::string Rows(const TSI_tProc& proc) {
  std::string req, rep = proc.result == TSI_kResS16 ? "s16" : proc.result == TSI_kResU16 ? "u16" : "char";
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    // Two separate tests, because a parameter can travel both ways. The count of 1512 is sent as
    // the number wanted and received as the number found, so it shows up on both sides of that
    // row.
    if (TSI_Sends(p)) req += (req.empty() ? "" : "; ") + ElemText(p);
    if (TSI_Receives(p)) rep += "; " + ElemText(p);
  }
  return (req.empty() ? "none" : req) + " | " + rep;
}

TEST(MediaRows, EveryProcedureSendsAndReceivesTheElementsOfItsRow) {
  const std::string name = "IA5 of 128 or NULL";
  const std::string name2 = name + "; " + name, name3 = name2 + "; " + name;
  // Keyed by procedure number. Capacities the caller passes for its own buffers are not listed,
  // since they are not sent.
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
  // Comparing the sizes finds a row that no procedure uses; the lookup in the loop finds a
  // procedure that has no row.
  ASSERT_EQ(all.size(), rows.size());
  for (const TSI_tProc* p : all) {
    SCOPED_TRACE(p->name);
    // Must stop the test here, because rows.at below throws for a number that is not in the map.
    ASSERT_EQ(rows.count(p->number), 1u) << p->number;
    EXPECT_EQ(Rows(*p), rows.at(p->number));
    EXPECT_EQ(p->bind, 12) << "by connection id, kept";
  }
}

// --- Byte vectors --------------------------------------------------------------------------------

std::string CallHead(int procedure) {
  // Hex text of the header that Request encodes: call id 1, the procedure, two zeros and 1202,
  // which is 04 B2. The contents are 3 + 4 + 3 + 3 + 4 = 17 bytes, hence 30 11. The procedure is
  // written in two bytes, which is right from 128 to 32767; 1511 becomes 05 E7.
  char b[80];
  std::snprintf(b, sizeof b, "30 11 02 01 01 02 02 %02X %02X 02 01 00 02 01 00 02 02 04 B2 ",
                procedure >> 8, procedure & 0xFF);
  return b;
}
// Call id 1 and status 0, three bytes each, so the decoder goes on to the procedure's results.
constexpr char kReplyHead[] = "30 06 02 01 01 02 01 00 ";

// Runs a procedure's encode wrapper into a fresh buffer and returns a copy of the bytes. A failed
// encoding is reported by the expectation and gives an empty result, so the comparison in the
// calling test fails too.
Bytes Request(RPC_tEncodeWrapper wrap, int16_t procedure, void* args) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  const int16_t r = wrap(&b, RPC_tCallHeader{1, procedure, 0, 0, 1202}, args);
  EXPECT_EQ(r, RPC_kOk);
  Bytes out;
  if (r == RPC_kOk) out.assign(b.data, b.data + b.size);
  // Only memory the buffer owns is given back, and only after the bytes were copied out.
  if (b.owned) RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

// Puts a good reply header before the given elements and runs the decode wrapper over them. It
// returns the decoder's code; the procedure's own result is read but dropped, so a test that needs
// it must call the wrapper itself.
int16_t Reply(const TSI_tProc& proc, RPC_tDecodeWrapper wrap, const Bytes& elements, void* args) {
  Received m(Cat({FromHex(kReplyHead), elements}));
  RPC_tReplyHeader header{};
  int16_t result = 0;
  // The argument block is an array of pointers, one per parameter, with the result's slot after
  // the last. Callers leave that slot null. It points at a local variable here and is set again on
  // each call, which lets one block serve several replies.
  static_cast<void**>(args)[proc.nparams] = &result;
  const int16_t r = wrap(m.buf(), &header, args);
  if (r == RPC_kOk) m.Succeeded();
  return r;
}

// Writes a primitive string: a length below 128 takes one byte, a longer one 81 and a byte, so 128
// characters start with 16 81 80. With a single length byte the text may have at most 255
// characters.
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
  // Thirteen bytes are the three parts with the two zeros between them; the rest of the field
  // stays zero from its initialiser.
  std::memcpy(three, "SET\0SUB\0TAPE1", 13);
  char full[128];
  // No zero anywhere, so an encoder that looked for the end of the text would not find it within
  // the field.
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
    // A text parameter is passed as the address of the caller's pointer, which is how a null name
    // can be told from an empty one.
    ADM_GetDataBaseIDArgs a{{&name, &id, nullptr}};
    EXPECT_EQ(ToHex(Request(ADM_GetDataBaseIDEncWrap, 1513, &a)),
              ToHex(Cat({FromHex(CallHead(1513)), k.want})));
  }
  // Only start and count are sent. The capacities and the null output pointers leave no trace in
  // the request.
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

// Decodes a 1512 reply into arrays filled with marker values and reports what was overwritten.
// Capacities are in entries, not bytes, and must not exceed 4, the room there is here.
ListOut DecodeList(const Bytes& elements, uint32_t names_cap = 4, uint32_t ids_cap = 4) {
  ListOut o;
  // A count of 9 appears in no reply, so a test that then sees 2 or 0 knows the decoder wrote it.
  uint32_t start = 0, count = 9;
  std::vector<char> names(128 * 4 + 1, '#');
  std::vector<uint32_t> ids(4, 0xEEEE);
  ADM_GetDataBasesListArgs a{{&start, &count, names.data(), &names_cap, ids.data(), &ids_cap, nullptr}};
  o.code = Reply(ADM_GetDataBasesList_kProc, ADM_GetDataBasesListDecWrap, elements, &a);
  o.count = count;
  o.names_untouched = names[0] == '#';
  // An entry that still begins with the fill character was not written and ends the list, so the
  // names in the tests must not begin with '#'.
  for (uint32_t k = 0; k < 4 && names[128 * k] != '#'; ++k) {
    std::string e(names.data() + 128 * k, 128);
    while (!e.empty() && e.back() == 0) e.pop_back();
    o.names.push_back(e);
  }
  // 0xEEEE marks a place the decoder left alone; the ids 1 and 256 used below cannot be mistaken
  // for it.
  for (uint32_t v : ids) {
    if (v != 0xEEEE) o.ids.push_back(v);
  }
  return o;
}

TEST_F(MediaTest, NameListsAndIdListsInBothFormsIntoTheCallersCapacity) {
  const std::string n128(128, 'Q');
  // The lengths are given so that the closing zero is part of the name: 7 + 1 and 10 + 1 bytes.
  // Without them the string would stop before it.
  const Bytes two_names = Cat({Ia5(std::string("KVMEDIA\0", 8)), Ia5(std::string("SYS:\\X\\DB2\0", 11))});
  const Bytes two_ids = FromHex("02 01 01 02 02 01 00");
  // Indefinite, definite, and empty lists; the element after each is read normally.
  {
    // Result 0 and count 2 come first. Each list is opened by 30 80 and closed by its own 00 00.
    const ListOut o = DecodeList(Cat({FromHex("02 01 00 02 01 02 30 80"), two_names, FromHex("00 00 30 80"), two_ids, FromHex("00 00")}));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.count, 2u);
    EXPECT_EQ(o.names, (std::vector<std::string>{"KVMEDIA", "SYS:\\X\\DB2"}));
    EXPECT_EQ(o.ids, (std::vector<uint32_t>{1, 256}));
  }
  {
    // The two names take 10 + 13 = 23 bytes, below 128, so one length byte is enough. The ids
    // after them take 3 + 4 = 7, the 30 07 below.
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
    // A null list is taken like an empty one and leaves the caller's array as it was.
    const ListOut o = DecodeList(FromHex("02 01 00 02 01 00 05 00 05 00"));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_TRUE(o.names_untouched);
  }
  // A name of exactly 128 bytes fills its entry; the next starts at the next 128.
  {
    // "B" comes as a single byte with no zero. It compares equal only if the decoder also cleared
    // the other 127 bytes of its entry, which held the fill character.
    const ListOut o = DecodeList(Cat({FromHex("02 01 00 02 01 02 30 80"), Ia5(n128), Ia5("B"), FromHex("00 00 05 00")}));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.names, (std::vector<std::string>{n128, "B"}));
  }
  // A name sent constructed, in two chunks.
  {
    // The first 00 00 closes the string and the second closes the list. The chunks are joined
    // without a gap into one entry.
    const ListOut o = DecodeList(Cat({FromHex("02 01 00 02 01 01 30 80 36 80"), Ia5("KV"), Ia5("TAPE"), FromHex("00 00 00 00 05 00")}));
    ASSERT_EQ(o.code, RPC_kOk);
    EXPECT_EQ(o.names, (std::vector<std::string>{"KVTAPE"}));
  }
  // Past the caller's capacity: more names, a longer name, more ids.
  EXPECT_EQ(DecodeList(Cat({FromHex("02 01 00 02 01 02 30 80"), two_names, FromHex("00 00 05 00")}), 1).code, RPC_kBadLength);
  // 129 characters, one more than an entry holds; the name is refused, not cut short.
  EXPECT_EQ(DecodeList(Cat({FromHex("02 01 00 02 01 01 30 80"), Ia5(n128 + "x"), FromHex("00 00 05 00")})).code, RPC_kBadLength);
  // The names are null here, so the refusal can only come from the second id, with room for one.
  EXPECT_EQ(DecodeList(Cat({FromHex("02 01 00 02 01 02 05 00 30 80"), two_ids, FromHex("00 00")}), 4, 1).code, RPC_kBadLength);
  // Other identifiers where a list or a name belongs.
  EXPECT_EQ(DecodeList(FromHex("02 01 00 02 01 00 04 00 05 00")).code, RPC_kBadTag);
  // The list itself is well formed here; it is the element inside it that is not a string.
  EXPECT_EQ(DecodeList(FromHex("02 01 00 02 01 01 30 80 04 01 41 00 00 05 00")).code, RPC_kBadTag);
  EXPECT_EQ(DecodeList(FromHex("02 01 00 02 01 01 30 80 02 01 05 00 00")).code, RPC_kBadTag);
}

// --- Media records ---------------------------------------------------------------------------

Bytes CharArray(const char* chars, size_t n) {
  // Inside a record a character array goes as a list of one-character strings, unlike a name
  // parameter, which is one string. The 128 characters of a name take 2 + 3 * 128 + 2 = 388 bytes.
  Bytes b = FromHex("30 80");
  for (size_t i = 0; i < n; ++i) b.insert(b.end(), {0x16, 0x01, static_cast<uint8_t>(chars[i])});
  return Cat({b, FromHex("00 00")});
}

TEST_F(MediaTest, PropertiesCarryClientAccessAsOneCharacter) {
  MM_tMedProperty p{};
  std::memcpy(p.name, "DAILY", 5);
  p.media_type = MM_kDAT;
  p.client_access = 0;
  p.value = 0x1234;
  // After the name come the media type as 1, client access as the character 16 01 00, the value as
  // 02 02 12 34 and the end of the record. An access of 0 is still sent as a character of length
  // 1.
  const Bytes want = Cat({FromHex("30 80"), CharArray(p.name, 128), FromHex("02 01 01 16 01 00 02 02 12 34 00 00")});
  int16_t code = -1;
  const Bytes got = Encode([&](RPC_tBuffer* b, uint8_t** c) { return BER_EncodeMedProperty(b, &p, c); }, &code);
  ASSERT_EQ(code, RPC_kOk);
  EXPECT_EQ(ToHex(got), ToHex(want));
  // Both length forms read back; a two-byte character is refused.
  for (const Bytes& form : {want, ToDefinite(want)}) {
    Received m(form);
    uint8_t* c = m.start();
    MM_tMedProperty back{};
    ASSERT_EQ(BER_DecodeMedProperty(m.buf(), &c, &back), RPC_kOk);
    EXPECT_EQ(c, m.end());
    // Compares the whole structure, so the zeros after "DAILY" must come back as well.
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
  }
  Bytes two = want;
  // Counted from the end: 2 bytes close the record, 4 hold the value and 3 hold the character.
  const size_t at = want.size() - 2 - 4 - 3;   // the 16 01 00 before the value
  ASSERT_EQ(two[at], 0x16);
  two[at + 1] = 0x02;
  // Together with the raised length this makes 16 02 00 00, a well-formed string that is one
  // character too long for the field.
  two.insert(two.begin() + static_cast<long>(at) + 3, 0x00);
  Received m(two);
  uint8_t* c = m.start();
  MM_tMedProperty back{};
  EXPECT_EQ(BER_DecodeMedProperty(m.buf(), &c, &back), RPC_kBadLength);
  // A refused record puts the read position back to where it began.
  EXPECT_EQ(c, m.start());
}

// An entry in definite form. The 32 characters take 3 bytes each, 96 or 0x60, and with the two
// integers and the list's own head the contents are 3 + 3 + 2 + 96 = 104 bytes, which fits one
// length byte. Type and value must stay below 128, since each is written as a signed one-byte
// integer.
Bytes DeviceEntry(int16_t type, uint8_t value, const char* name) {
  Bytes dev = {0x30, 0x60};
  for (int i = 0; i < 32; ++i) dev.insert(dev.end(), {0x16, 0x01, static_cast<uint8_t>(i < static_cast<int>(std::strlen(name)) ? name[i] : 0)});
  Bytes inner = Cat({FromHex("02 01"), Bytes{static_cast<uint8_t>(type)}, FromHex("02 01"), Bytes{value}, dev});
  return Cat({Bytes{0x30, static_cast<uint8_t>(inner.size())}, inner});
}

TEST_F(MediaTest, PromptPacketsAndDeviceSetsGoAsTheirEntryCountSays) {
  // Every pointer null.
  MM_tMedPromptPkt empty{};
  // Six different values show that each goes to its own place in the order 0 to 5.
  for (uint32_t i = 0; i < 6; ++i) empty.values[i] = i;
  int16_t code = -1;
  EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return BER_EncodeMedPromptPkt(b, &empty, c); }, &code)),
            ToHex(FromHex("30 80 05 00 05 00 05 00 05 00 05 00 02 01 00 02 01 01 02 01 02 02 01 03 02 01 04 02 01 05 05 00 00 00")));
  ASSERT_EQ(code, RPC_kOk);

  // A device set of two entries, each 30 LL with LL below 80, inside a packet with names.
  alignas(4) uint8_t raw[FF_DeviceSetSize(2)] = {};
  auto* set = reinterpret_cast<FF_tDeviceSet*>(raw);
  std::memcpy(set->name, "DRIVES", 6);
  set->type = 1;
  // The encoder learns only from this field how many entries lie behind the head; it must match
  // what is copied there.
  set->count = 2;
  set->flags = 13;
  set->id = 9;
  FF_tDeviceEntry e[2] = {{1, 5, "TAPE0"}, {1, 6, "TAPE1"}};
  std::memcpy(raw + sizeof(FF_tDeviceSet), e, sizeof e);
  char medium[128] = "SET\0SUB\0TAPE";
  char password[32] = "PW";
  MM_tMedPromptPkt p{};
  p.names[0] = medium;
  p.password = password;
  p.devices = set;
  const Bytes head = Cat({FromHex("30 80"), CharArray(set->name, 32), FromHex("02 01 01 02 01 02 02 01 0D 02 01 09")});
  // The entries have definite lengths inside a list of indefinite length. Of the last two 00 00,
  // one closes the list and the other the set.
  const Bytes want_set = Cat({head, FromHex("30 80"), DeviceEntry(1, 5, "TAPE0"), DeviceEntry(1, 6, "TAPE1"), FromHex("00 00 00 00")});
  // Five pointers come first, each an array or 05 00, then the six numbers, then the device set.
  const Bytes want = Cat({FromHex("30 80"), CharArray(medium, 128), FromHex("05 00 05 00"), CharArray(password, 32), FromHex("05 00"),
                          Repeat(FromHex("02 01 00"), 6), want_set, FromHex("00 00")});
  const Bytes got = Encode([&](RPC_tBuffer* b, uint8_t** c) { return BER_EncodeMedPromptPkt(b, &p, c); }, &code);
  ASSERT_EQ(code, RPC_kOk);
  ASSERT_EQ(ToHex(got), ToHex(want));
  {
    Received m(want);
    uint8_t* c = m.start();
    MM_tMedPromptPkt back{};
    ASSERT_EQ(BER_DecodeMedPromptPkt(m.buf(), &c, &back), RPC_kOk);
    EXPECT_EQ(c, m.end());
    ASSERT_NE(back.names[0], nullptr);
    EXPECT_EQ(std::memcmp(back.names[0], medium, 128), 0);
    EXPECT_EQ(back.names[1], nullptr);
    ASSERT_NE(back.password, nullptr);
    EXPECT_EQ(std::memcmp(back.password, password, 32), 0);
    ASSERT_NE(back.devices, nullptr);
    // The received set is compared with the whole source block, so its entries must lie directly
    // behind the head there too.
    EXPECT_EQ(std::memcmp(back.devices, raw, sizeof raw), 0);
    EXPECT_EQ(m.registered(), 3);   // the name, the password, the device set
  }
  // Entry count 0: the head, 30 80 00 00, 00 00.
  set->count = 0;
  // The two entries are still in memory behind the head, but with a count of 0 none of them may be
  // sent.
  EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return FF_EncodeDeviceSet(b, set, c); }, &code)),
            ToHex(Cat({FromHex("30 80"), CharArray(set->name, 32),
                       FromHex("02 01 01 02 01 00 02 01 0D 02 01 09 30 80 00 00 00 00")})));
  // An entry one byte longer than its contents, and a count that disagrees with the entries.
  Bytes longer = want_set;
  // Skips the head and the 30 80 that opens the list, which leads to the 30 of the first entry.
  const size_t first = head.size() + 2;
  ASSERT_EQ(longer[first], 0x30);
  longer[first + 1] += 1;
  // The length has just gone from 0x68 to 0x69, so this place is right after the entry's original
  // 104 bytes. The added byte is inside the length the entry claims but belongs to no field.
  longer.insert(longer.begin() + static_cast<long>(first + 2 + longer[first + 1] - 1), 0x05);
  // The second form announces two entries in its head and brings only one.
  for (const Bytes& bad : {longer, Cat({head, FromHex("30 80"), DeviceEntry(1, 5, "TAPE0"), FromHex("00 00 00 00")})}) {
    Received m(bad);
    uint8_t* c = m.start();
    // Starts as a pointer that is not null, so finding null after the failure shows that the
    // decoder cleared it.
    FF_tDeviceSet* out = reinterpret_cast<FF_tDeviceSet*>(raw);
    EXPECT_NE(FF_DecodeDeviceSetPtr(m.buf(), &c, &out), RPC_kOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(c, m.start());
  }
  // The loop accepts whatever failure comes; the entry that is too long must be reported as a bad
  // end.
  Received m(longer);
  uint8_t* c = m.start();
  FF_tDeviceSet* out = nullptr;
  EXPECT_EQ(FF_DecodeDeviceSetPtr(m.buf(), &c, &out), RPC_kBadEnd);
}

TEST_F(MediaTest, MediumInformationReadsU64GroupsInEitherFormAndRefusesALongOne) {
  ADM_tMediumInfo info{};
  std::memcpy(info.name, "SET\0SUB\0TAPE1", 13);
  info.number = 7;
  info.sessions = 3;
  // Low half first: 0xFFFFFFFF and 1 stand for 8589934591. Such a low half shows whether it is
  // treated as unsigned.
  info.capacity = U64{0xFFFFFFFFu, 1};
  info.used = U64{5, 0};
  info.flags = ADM_kMediumCapacityValid;
  int16_t code = -1;
  const Bytes sent = Encode([&](RPC_tBuffer* b, uint8_t** c) { return ADM_EncodeMediumInfo(b, &info, c); }, &code);
  ASSERT_EQ(code, RPC_kOk);
  // The capacity group: 30 LL, the low half unsigned, the high half signed.
  const Bytes group = FromHex("30 0A 02 05 00 FF FF FF FF 02 01 01");
  // The group is looked up in the encoded record because its position is needed again below, where
  // it is made too long.
  const auto at = std::search(sent.begin(), sent.end(), group.begin(), group.end());
  ASSERT_NE(at, sent.end()) << ToHex(sent);
  uint32_t start = 0, count = 0;
  (void)start;
  (void)count;
  ADM_tMediumInfo back{};
  const char* medium = info.name;
  uint32_t v = 0, db = 1;
  const char pw[32] = {};
  const char* ppw = pw;
  ADM_GetMediumInfoArgs a{{&medium, &v, &ppw, &v, &back, &db, nullptr}};
  // The encoder's own bytes are read back behind a result of 0, and the whole structure must
  // match.
  ASSERT_EQ(Reply(ADM_GetMediumInfo_kProc, ADM_GetMediumInfoDecWrap, Cat({FromHex("02 01 00"), sent}), &a), RPC_kOk);
  EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);
  // One byte too many in a group.
  Bytes longer = sent;
  const size_t g = static_cast<size_t>(at - sent.begin());
  longer[g + 1] = 0x0B;
  // The group has 2 bytes of head and 10 of contents, so g + 12 is the first byte after it. With
  // the length raised to 0x0B the added byte counts as part of the group.
  longer.insert(longer.begin() + static_cast<long>(g + 12), 0x05);
  EXPECT_EQ(Reply(ADM_GetMediumInfo_kProc, ADM_GetMediumInfoDecWrap, Cat({FromHex("02 01 00"), longer}), &a), RPC_kBadEnd);
}

TEST_F(MediaTest, TheUint32PointerDecoderGivesNullOrFreesWhatItAllocatedOnFailure) {
  // Null, the value 256, a wrong identifier, and a six-byte integer worth 2^40, which does not fit
  // 32 bits.
  for (const auto& [bytes, code] : std::vector<std::pair<std::string, int16_t>>{
           {"05 00", RPC_kOk}, {"02 02 01 00", RPC_kOk}, {"04 01 00", RPC_kBadTag}, {"02 06 01 00 00 00 00 00", RPC_kIntTooWide}}) {
    SCOPED_TRACE(bytes);
    // Taken before the received message exists. The inner braces end its life before the second
    // count, so a block registered with it must be gone by then.
    const int32_t live = RPC_LiveBlocks();
    {
      Received m(FromHex(bytes));
      uint8_t* c = m.start();
      // Any address but null will do: the decoder has to replace it, and the test reads through it
      // only after a successful decode.
      UINT32* p = reinterpret_cast<UINT32*>(&c);
      ASSERT_EQ(PLF_DecodeUINT32Ptr(m.buf(), &c, &p), code);
      if (bytes == "05 00") EXPECT_EQ(p, nullptr);
      if (code == RPC_kOk && p != nullptr) EXPECT_EQ(*p, 256u);
      // Only a value that was really allocated is registered with the message; null and the
      // failures register nothing.
      EXPECT_EQ(m.registered(), code == RPC_kOk && p != nullptr ? 1 : 0);
    }
    EXPECT_EQ(RPC_LiveBlocks(), live);
  }
}

// --- Replies and requests of the media procedures ---------------------------------------------

TEST_F(MediaTest, ResultsAreReadUnsignedExceptByTheAttributes) {
  uint32_t count = 0, db = 1, carts = 0;
  char rotation = 0;
  ADM_GetMediaSetCountArgs a{{&count, &db, nullptr}};
  int16_t result = 0;
  {
    // The result 02 03 00 80 00 is 32768, which fits an unsigned 16-bit result but not a signed
    // one.
    Received m(Cat({FromHex(kReplyHead), FromHex("02 03 00 80 00 02 01 04")}));
    RPC_tReplyHeader h{};
    // The slot is filled by hand because this test needs to see the result, which the Reply helper
    // drops.
    a.p[2] = &result;
    ASSERT_EQ(ADM_GetMediaSetCountDecWrap(m.buf(), &h, &a), RPC_kOk);
    EXPECT_EQ(static_cast<uint16_t>(result), 0x8000);
    EXPECT_EQ(count, 4u);
  }
  const char* name = "X";
  ADM_GetMediaSetAttributesArgs b{{&name, &carts, &rotation, &db, nullptr}};
  // The same 32768 is refused here, since the result of 1521 is signed and ends at 32767.
  EXPECT_EQ(Reply(ADM_GetMediaSetAttributes_kProc, ADM_GetMediaSetAttributesDecWrap, FromHex("02 03 00 80 00 02 01 04 16 01 01"), &b),
            RPC_kIntTooWide);
  EXPECT_EQ(Reply(ADM_GetMediaSetAttributes_kProc, ADM_GetMediaSetAttributesDecWrap, FromHex("02 01 00 02 01 04 16 01 01"), &b), RPC_kOk);
  EXPECT_EQ(carts, 4u);
  EXPECT_EQ(rotation, 1);
  // The properties come as a record, never as NULL.
  MM_tMedProperty p{};
  ADM_GetMediaPropertiesArgs g{{&name, &p, &db, nullptr}};
  // The row has this record without "or NULL", so 05 00 in its place is a wrong identifier, not a
  // missing value.
  EXPECT_EQ(Reply(ADM_GetMediaProperties_kProc, ADM_GetMediaPropertiesDecWrap, FromHex("02 01 00 05 00"), &g), RPC_kBadTag);
  // The character of 2512 is one byte long.
  const char* pw = "P";
  uint32_t set = 3;
  char valid = 9;
  ADM_ValidateMedPswdArgs vp{{&pw, &set, &valid, nullptr}};
  // A string of two characters where the row has a single character.
  EXPECT_EQ(Reply(ADM_ValidateMedPswd_kProc, ADM_ValidateMedPswdDecWrap, FromHex("02 01 00 16 02 01 00"), &vp), RPC_kBadLength);
}

TEST_F(MediaTest, ALocationArrivesAsTheSameBytesInEitherStringForm) {
  const char medium[128] = {};
  const char* pm = medium;
  // The size is the room in the caller's buffer, 16 bytes as declared in the loop below.
  uint32_t db = 1, size = 16;
  struct Case {
    std::string reply;
    int16_t code;
  };
  // The first two replies carry the same seven bytes, once as chunks of 3 and 4 and once whole.
  // The fourth has a chunk of indefinite length, which a primitive string cannot have.
  const std::vector<Case> cases = {
      {"02 01 00 36 80 16 03 41 42 43 16 04 44 45 46 00 00 00", RPC_kOk},
      {"02 01 00 16 07 41 42 43 44 45 46 00", RPC_kOk},
      {"02 01 00 04 07 41 42 43 44 45 46 00", RPC_kBadTag},
      {"02 01 00 36 80 16 80 41 00 00 00 00", RPC_kBadLength},
      {"02 01 00 16 11 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41", RPC_kBadLength},   // past the buffer
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reply);
    char location[16];
    std::memset(location, '#', sizeof location);
    MM_GetMediaLocationArgs a{{&pm, location, &size, &db, nullptr}};
    ASSERT_EQ(Reply(MM_GetMediaLocation_kProc, MM_GetMediaLocationDecWrap, FromHex(k.reply), &a), k.code);
    // The eighth character must still be the fill, so the decoder wrote the seven bytes received
    // and nothing behind them.
    if (k.code == RPC_kOk) EXPECT_EQ(std::string(location, 8), std::string("ABCDEF\0#", 8));
  }
}

TEST_F(MediaTest, TheSessionBlockMustHoldCountRecords) {
  const char medium[128] = {};
  const char* pm = medium;
  uint32_t db = 1;
  uint16_t zero = 0;
  // 134 bytes is the record size in the row of 1508; as a length it is written 81 86.
  const Bytes rec(134, 0x11);
  struct Case {
    Bytes reply;
    int16_t code;
    uint32_t bytes;   // of the block received
  };
  const Bytes two_chunks = Cat({FromHex("36 80 16 81 86"), rec, FromHex("16 81 86"), rec, FromHex("00 00")});
  // The block must be exactly 134 times the count sent before it: 2 gives 268 and passes, while
  // 268 or 133 bytes against a count of 1 are refused. Null and an empty string are the same for a
  // count of 0, and null is refused when a record was announced.
  const std::vector<Case> cases = {
      {Cat({FromHex("02 01 00 02 01 02"), two_chunks}), RPC_kOk, 268},
      {Cat({FromHex("02 01 00 02 01 01"), two_chunks}), RPC_kBadLength, 0},
      {Cat({FromHex("02 01 00 02 01 01 16 81 85"), Bytes(133, 1)}), RPC_kBadLength, 0},
      {FromHex("02 01 00 02 01 00 05 00"), RPC_kOk, 0},
      {FromHex("02 01 00 02 01 00 36 80 00 00"), RPC_kOk, 0},
      {FromHex("02 01 00 02 01 01 05 00"), RPC_kBadLength, 0},
  };
  for (const Case& k : cases) {
    uint32_t count = 5;
    char* block = reinterpret_cast<char*>(&count);   // not null: the reply decides
    ADM_GetSessionsArgs a{{&pm, &count, &zero, &block, &db, nullptr}};
    ASSERT_EQ(Reply(ADM_GetSessions_kProc, ADM_GetSessionsDecWrap, k.reply, &a), k.code);
    if (k.code != RPC_kOk) continue;
    if (k.bytes == 0) {
      EXPECT_EQ(block, nullptr);
    } else {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(std::memcmp(block, rec.data(), 134), 0);
      // The second record starts right at byte 134, so the two chunks were joined into one block.
      EXPECT_EQ(std::memcmp(block + 134, rec.data(), 134), 0);
      // A block from a successful reply belongs to the caller, who frees it under the user data
      // tag.
      RPC_Free(block, RPC_kTagUserData);
    }
  }
}

// Width and count arrive after the text, so the decoder can check the block only once it has
// already been received. The leak check of the fixture covers the cases refused at that point.
TEST_F(MediaTest, LogLinesMustFillTheirSlotsAndEndInsideEach) {
  uint32_t handle = 1, first = 0;
  struct Case {
    std::string text;
    int16_t width, count;
    int16_t code;
    std::string block;   // "" for none
  };
  // The text must be width times count bytes long, with a zero somewhere in each slot. In the
  // fourth case the slots are 61 00 62 and 63 00 00: the zero need not be the last byte. In the
  // sixth, 3 bytes stand against 3 * 2 = 6.
  const std::vector<Case> cases = {
      {"05 00", 0, 0, RPC_kOk, ""},
      {"36 80 00 00", 132, 0, RPC_kOk, ""},
      {"36 80 16 02 61 62 16 01 00 00 00", 3, 1, RPC_kOk, std::string("ab\0", 3)},
      {"16 06 61 00 62 63 00 00", 3, 2, RPC_kOk, std::string("a\0bc\0\0", 6)},
      {"36 80 16 02 61 62 16 01 63 00 00", 3, 1, RPC_kBadLength, ""},   // no zero in its slot
      {"16 03 61 62 00", 3, 2, RPC_kBadLength, ""},                     // fewer bytes than slots
      {"05 00", 132, 1, RPC_kBadLength, ""},
      {"36 80 16 80 61 00 00 00 00", 1, 1, RPC_kBadLength, ""},
      {"04 01 00", 1, 1, RPC_kBadTag, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Both go out with the request and are overwritten by the reply, so they start with values
    // that differ from what the good cases expect.
    int16_t width = 132, count = 8;
    uint8_t* text = reinterpret_cast<uint8_t*>(&width);
    PLF_ReadLogFileLinesArgs a{{&handle, &first, &text, &width, &count, nullptr}};
    Bytes reply = Cat({FromHex("02 01 00"), FromHex(k.text), FromHex("02 01"), Bytes{static_cast<uint8_t>(k.width)},
                       FromHex("02 01"), Bytes{static_cast<uint8_t>(k.count)}});
    // A width of 132 is 0x84, which as a one-byte integer would read as -124. It therefore gets a
    // leading zero: 02 02 00 84.
    if (k.width >= 0x80) reply = Cat({FromHex("02 01 00"), FromHex(k.text), FromHex("02 02 00"), Bytes{static_cast<uint8_t>(k.width)},
                                      FromHex("02 01"), Bytes{static_cast<uint8_t>(k.count)}});
    ASSERT_EQ(Reply(PLF_ReadLogFileLines_kProc, PLF_ReadLogFileLinesDecWrap, reply, &a), k.code);
    if (k.code != RPC_kOk) continue;
    EXPECT_EQ(width, k.width);
    EXPECT_EQ(count, k.count);
    if (k.block.empty()) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(text), k.block.size()), k.block);
      RPC_Free(text, RPC_kTagUserData);
    }
  }
}

TEST(MediaRequests, JobDataGoesAsOneStringOf446BytesPerRecordChunkedAt32754) {
  std::vector<uint8_t> data(446 * 100);
  // Neighbouring bytes differ and the pattern repeats only after 256, so a chunk taken from a
  // slightly wrong place shows up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  uint32_t job = 5, v4 = 0;
  struct Case {
    uint32_t n;
    bool null;
    std::vector<uint32_t> chunks;   // none: primitive
  };
  // 100 records are 44600 bytes and split into 32754 and 11846; 73 records are 32558 bytes and
  // still fit one string. No records and a null pointer are separate cases, because they are sent
  // differently.
  const std::vector<Case> cases = {{100, false, {32754, 11846}}, {73, false, {}}, {0, false, {}}, {3, true, {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    uint32_t n = k.n;
    const void* p = k.null ? nullptr : data.data();
    ADM_SetJobDataArgs a{{&job, &n, &p, &v4, nullptr}};
    const Bytes got = Request(ADM_SetJobDataEncWrap, 2510, &a);
    const Bytes head = Cat({FromHex(CallHead(2510)), FromHex("02 01 05"), n < 0x80 ? Bytes{0x02, 0x01, static_cast<uint8_t>(n)} : Bytes{0x02, 0x01, static_cast<uint8_t>(n)}});
    Bytes body;
    const uint32_t total = 446 * k.n;
    if (k.null) {
      body = FromHex("05 00");
    } else if (k.chunks.empty()) {
      // Zero records with a pointer give an empty string, 16 00, not 05 00. The 32558 bytes of 73
      // records get the length 82 7F 2E.
      body = total == 0 ? FromHex("16 00") : Cat({FromHex("16 82"), Bytes{static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)},
                                                  Bytes(data.begin(), data.begin() + total)});
    } else {
      body = FromHex("36 80");
      uint32_t done = 0;
      // Each chunk is a string with its own head, and `done` keeps the place in the data: the
      // second starts at byte 32754.
      for (uint32_t c : k.chunks) {
        body = Cat({body, FromHex("16 82"), Bytes{static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)},
                    Bytes(data.begin() + done, data.begin() + done + c)});
        done += c;
      }
      body = Cat({body, FromHex("00 00")});
    }
    // The last element is the zero in `v4`, which follows the data in whichever form that took.
    EXPECT_EQ(got, Cat({head, body, FromHex("02 01 00")}));
  }
}

TEST(MediaRequests, UnitCreateSendsNullForAMissingPacketOrPropertiesAndMasksThePassword) {
  const char set[128] = "A", sub[128] = {}, pw[32] = "SECRET";
  const char *ps = set, *pu = sub, *ppw = pw;
  // The slot holds the address of this pointer, so the encoder finds null behind it and sends 05
  // 00 in the packet's place.
  const MM_tMedPromptPkt* packet = nullptr;
  const MM_tMedProperty* prop = nullptr;
  uint32_t db = 1;
  ADM_UnitCreateArgs a{{&ps, &pu, &packet, &ppw, &prop, &db, nullptr}};
  const Bytes got = Request(ADM_UnitCreateEncWrap, 2513, &a);
  // The password goes as all 32 bytes of its field, 16 20, between the null packet and the null
  // properties; the last element is the 1 in `db`.
  const Bytes want = Cat({FromHex(CallHead(2513)), FromHex("16 81 80"), Bytes(set, set + 128), FromHex("16 81 80"), Bytes(128, 0),
                          FromHex("05 00 16 20"), Bytes(pw, pw + 32), FromHex("05 00 02 01 01")});
  EXPECT_EQ(ToHex(got), ToHex(want));
  // Masking concerns only the text made from an element: parameter 3, the password, is shown as
  // the mask, while the request above carries its real bytes.
  EXPECT_EQ(TSI_ElemText(ADM_UnitCreate_kParams[3], reinterpret_cast<const uint8_t*>(pw), 32), TSI_kMasked);
}

}  // namespace
}  // namespace tsiface_test
