// The administration records against byte vectors written by hand from their field tables:
// every record's encoding, its decoding in the definite and the indefinite form, the groups
// with a one-byte length, the template's records after its head, and the pointer decoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/tests/ber_forms.h"
#include "tsiface/tsi_desc.h"

namespace tsiface_test {
namespace {

using AdmRecordTest = rpctest::LeakCheckedTest;

// --- The forms, written out by hand ------------------------------------------------------------

// char[n] in the array form: 30 80, n one-character strings (the text, then zeros), 00 00.
Bytes Arr(const std::string& text, size_t n) {
  Bytes b = {0x30, 0x80};
  for (size_t i = 0; i < n; ++i) {
    // A text longer than n is cut and a shorter one is filled with zeros. Each character takes
    // three bytes, so n = 48 gives 4 + 144 = 148 bytes in all.
    b.insert(b.end(), {0x16, 0x01, static_cast<uint8_t>(i < text.size() ? text[i] : 0)});
  }
  b.insert(b.end(), {0x00, 0x00});
  return b;
}

// The same with a one-byte definite length: 30 LL, or 30 81 LL from 128 bytes on.
Bytes ArrDefinite(const std::string& text, size_t n) {
  Bytes inner;
  for (size_t i = 0; i < n; ++i) {
    inner.insert(inner.end(), {0x16, 0x01, static_cast<uint8_t>(i < text.size() ? text[i] : 0)});
  }
  Bytes b = {0x30};
  // A length byte below 80 is the length itself; from 128 on, 81 has to announce a separate length
  // byte. 32 characters make 96 bytes and open with 30 60, 48 make 144 and open with 30 81 90. One
  // length byte reaches 255, so n must not pass 85.
  if (inner.size() >= 128) b.push_back(0x81);
  b.push_back(static_cast<uint8_t>(inner.size()));
  b.insert(b.end(), inner.begin(), inner.end());
  return b;
}

// char[n] in the string form: 16 n and the n bytes.
Bytes Str(const std::string& text, size_t n) {
  // The length goes out as a single byte without an 81 prefix, so n has to stay below 128.
  Bytes b = {0x16, static_cast<uint8_t>(n)};
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : 0));
  return b;
}

// A date-time with every field -1: 30 1B and nine 02 01 FF.
Bytes DateTimeMinus1() { return Cat({FromHex("30 1B"), Repeat(FromHex("02 01 FF"), 9)}); }
// Nine initialisers for the nine INTEGERs of DateTimeMinus1, which take 9 x 3 = 27 = 1B bytes on
// the wire.
ZNT_tDateTime AllMinus1() { return ZNT_tDateTime{-1, -1, -1, -1, -1, -1, -1, -1, -1}; }

// Copies the characters without their terminating zero and without a size check: the field must
// already be zeroed, and the text must fit in it.
void Put(char* field, const char* text) { std::memcpy(field, text, std::strlen(text)); }

// --- The records -----------------------------------------------------------------------------

ADM_tPumpRec PumpRec() {
  // The empty braces matter in all these builders: fields not set below stay zero, and the wire
  // vector spells them out, here as Arr("", 32) and Arr("", 96).
  ADM_tPumpRec r{};
  Put(r.name, "PC1");
  // The values run from A0 to BF, all with the top bit set, so a codec that altered or
  // sign-extended characters above 7F would show in the comparison.
  for (uint8_t i = 0; i < ADM_kPasswordSize; ++i) r.password[i] = static_cast<uint8_t>(0xA0 + i);
  Put(r.user, "BOB");
  r.kind = ADM_kPumpNeedsUser;
  r.client_kind = 0x43;
  r.os_version = 0x0316;
  Put(r.preferred, "KVSERVER_0120_TAPE");
  r.value310 = 0x01020304;
  return r;
}

// The fields are joined in wire order. The user name alone is in the definite form, so this one
// record mixes both kinds of array inside an indefinite outer sequence. The password is built here
// because its bytes are not text.
Bytes PumpRecWire() {
  Bytes password = {0x30, 0x80};
  for (uint8_t i = 0; i < 32; ++i) password.insert(password.end(), {0x16, 0x01, static_cast<uint8_t>(0xA0 + i)});
  password.insert(password.end(), {0x00, 0x00});
  return Cat({FromHex("30 80"), Arr("PC1", 48), password, ArrDefinite("BOB", 48),
              FromHex("02 01 02  02 01 43  02 02 03 16"), Arr("", 32),
              Arr("KVSERVER_0120_TAPE", 48), Arr("", 96), FromHex("02 04 01 02 03 04  00 00")});
}

ADM_tErrorMail ErrorMail() {
  ADM_tErrorMail r{};
  r.job_id = 7;
  r.kind = 3;
  r.alert_id = 0x1234;
  // The top bit of 80 would read as a sign, so this unsigned value needs a leading zero byte: 02
  // 02 00 80.
  r.prompt = 0x80;
  r.params.bytes[0] = 'A';
  r.answered = 1;
  return r;
}

// The parameters are a group of their own around the 512-character array. Arr closes the array
// itself, the next 00 00 closes the group, and the last one, after the answered field, closes the
// record.
Bytes ErrorMailWire() {
  return Cat({FromHex("30 80  02 01 07  02 01 03  02 02 12 34  02 02 00 80  30 80"), Arr("A", 512),
              FromHex("00 00  02 01 01  00 00")});
}

ADM_TemplateList TemplateList() {
  ADM_TemplateList r{};
  // The largest 32-bit unsigned value needs five content bytes, 00 FF FF FF FF; without the
  // leading zero it would read as -1.
  r.id = 0xFFFFFFFF;
  Put(r.name, "abc");
  return r;
}

// The name is one string of 32 bytes (16 20) here, not an array of one-character strings as in
// ADM_tPumpRec.
Bytes TemplateListWire() {
  return Cat({FromHex("30 80  02 05 00 FF FF FF FF"), Str("abc", 32), FromHex("00 00")});
}

ADM_tSummStat SummStat() {
  ADM_tSummStat r{};
  r.job_id = 5;
  r.status = 2;
  Put(r.name, "Nightly");
  r.job_type = 20;
  r.time = AllMinus1();
  r.errors = -1;
  r.hours = 1;
  r.minutes = 2;
  // 300 is 012C and takes two content bytes, while the small values around it take one.
  r.seconds = 300;
  return r;  // both characters zero: they still travel
}

Bytes SummStatWire() {
  return Cat({FromHex("30 80  02 01 05  02 01 02"), Str("Nightly", 32), FromHex("02 01 14"),
              DateTimeMinus1(),
              FromHex("02 01 FF  02 01 01  02 01 02  02 02 01 2C  16 01 00  16 01 00  00 00")});
}

// The integers sit at the edges of the encoding: -2 is the single byte FE, 8000 needs a leading
// zero as an unsigned value (02 03 00 80 00), and 127 is the largest positive value that fits in
// one byte.
ADM_ReportOpts ReportOpts() {
  ADM_ReportOpts r{};
  r.value0 = -2;
  r.value2 = 0x8000;
  Put(r.text4, "four");
  Put(r.text52, "fifty-two");
  r.group.value0 = 1;
  r.group.value2 = 2;
  Put(r.group.text, "g");
  r.value218 = -1;
  r.value220 = 0;
  r.value222 = 127;
  return r;
}

// The outer record ends with 00 00, but the group and the array in it end by their lengths, so no
// end marker follows ArrDefinite.
Bytes ReportOptsWire() {
  // The group: 02 01 01, 02 01 02 and 30 60 with 32 characters: 104 bytes, 30 68.
  return Cat({FromHex("30 80  02 01 FE  02 03 00 80 00"), Arr("four", 48), Arr("fifty-two", 128),
              FromHex("30 68  02 01 01  02 01 02"), ArrDefinite("g", 32),
              FromHex("02 01 FF  02 01 00  02 01 7F  00 00")});
}

ADM_tReportData ReportData() {
  ADM_tReportData r{};
  Put(r.text0, "zero");
  r.time48 = AllMinus1();
  r.time66 = AllMinus1();
  r.value84 = -1;
  // With its leading zero this value takes 7 bytes (02 05 00 80 00 00 00), and -2 after it takes
  // 3, which gives the group its length 0A.
  r.group.value0 = 0x80000000;
  r.group.value4 = -2;
  r.value96 = 96;
  r.value100 = 100;
  Put(r.text102, "x");
  r.time230 = r.time248 = r.time266 = r.time284 = r.time302 = AllMinus1();
  r.value320 = 1;
  r.value322 = 2;
  r.value324 = 3;
  r.value326 = 4;
  r.value328 = 328;
  return r;
}

// Repeat stands for the five date-times set in one chained assignment in ReportData. The last
// value, 328, is 0148 and so takes two bytes.
Bytes ReportDataWire() {
  return Cat({FromHex("30 80"), Arr("zero", 48), DateTimeMinus1(), DateTimeMinus1(),
              FromHex("02 01 FF  30 0A 02 05 00 80 00 00 00  02 01 FE  02 01 60  02 01 64"),
              Arr("x", 128), Repeat(DateTimeMinus1(), 5),
              FromHex("02 01 01  02 01 02  02 01 03  02 01 04  02 02 01 48  00 00")});
}

ADM_tDeviceDefaults DeviceDefaults() {
  ADM_tDeviceDefaults r{};
  Put(r.text0, "DAT");
  r.value32 = 32;
  Put(r.text36, "defaults");
  // 10000 in hex takes three content bytes, 01 00 00; its top bit is clear, so no zero byte goes
  // in front.
  r.value164 = 0x10000;
  return r;
}

Bytes DeviceDefaultsWire() {
  return Cat({FromHex("30 80"), Arr("DAT", 32), FromHex("02 01 20"), Arr("defaults", 128),
              FromHex("02 03 01 00 00  00 00")});
}

ADM_tDevInfo DevInfo() {
  ADM_tDevInfo r{};
  // All sixteen bits set: as an unsigned value it travels in three bytes, 00 FF FF.
  r.value = 0xFFFF;
  Put(r.text, "TAPE0");
  Put(r.text2, "4mm DAT");
  return r;
}

Bytes DevInfoWire() {
  return Cat({FromHex("30 80  02 03 00 FF FF"), Arr("TAPE0", 32), Arr("4mm DAT", 64), FromHex("00 00")});
}

// One record under test: its description, a function that builds its memory image when called, and
// the hand-written bytes it must encode to.
struct Case {
  const char* what;
  const TSI_tRecord* desc;
  std::function<Bytes()> record;   // the record's bytes in memory
  Bytes wire;
};

// Wraps a typed builder so that records of different types fit in one table. The returned function
// makes the record and copies its object representation, which is what the table-driven codec
// reads and writes through offsets.
template <typename T>
std::function<Bytes()> Raw(T (*make)()) {
  return [make] {
    const T r = make();
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
  };
}

// Each case goes both ways: memory to the hand-written bytes, then those bytes back to memory. The
// wire is compared with a fixed vector and not just decoded again, so an encoder and a decoder
// that share a mistake still fail.
TEST_F(AdmRecordTest, EveryRecordEncodesAsItsTableSaysAndDecodesFromEitherForm) {
  const Case cases[] = {
      {"ADM_tPumpRec: the user name as 30 81 90", &ADM_kPumpRec, Raw(PumpRec), PumpRecWire()},
      {"ADM_tErrorMail", &ADM_kErrorMail, Raw(ErrorMail), ErrorMailWire()},
      {"ADM_TemplateList", &ADM_kTemplateList, Raw(TemplateList), TemplateListWire()},
      {"ADM_tSummStat: two zero characters still travel", &ADM_kSummStat, Raw(SummStat),
       SummStatWire()},
      {"ADM_ReportOpts: a group of 30 LL holding a 30 LL array", &ADM_kReportOpts,
       Raw(ReportOpts), ReportOptsWire()},
      {"ADM_tReportData: a group of two integers", &ADM_kReportData, Raw(ReportData),
       ReportDataWire()},
      {"struct ADM_GetDevParams 'A'", &ADM_kGetDevParams, [&] { return Bytes{'A'}; },
       FromHex("30 03 16 01 41")},
      {"ADM_tDeviceDefaults", &ADM_kDeviceDefaults, Raw(DeviceDefaults), DeviceDefaultsWire()},
      {"ADM_tDevInfo", &ADM_kDevInfo, Raw(DevInfo), DevInfoWire()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes record = k.record();
    // The description's size must equal the struct's before anything runs: the encoder gets a bare
    // pointer and would read outside the vector if the table were larger.
    ASSERT_EQ(record.size(), k.desc->size);
    int16_t code = -1;
    const Bytes wire = Encode(
        [&](RPC_tBuffer* b, uint8_t** c) { return TSI_EncodeRecord(*k.desc, b, record.data(), c); },
        &code);
    EXPECT_EQ(code, RPC_kOk);
    EXPECT_EQ(ToHex(wire), ToHex(k.wire));
    // The hand-written bytes mix both length forms; the other two passes convert them to one form,
    // and the decoder has to give the same record for all three.
    for (const Bytes& form : {k.wire, ToDefinite(k.wire), ToIndefinite(k.wire)}) {
      Received m(form);
      // Filled with 5A and not with zeros, so a byte that the decoder leaves unwritten differs
      // from the zero expected there.
      Bytes back(record.size(), 0x5A);
      uint8_t* c = m.start();
      EXPECT_EQ(TSI_DecodeRecord(*k.desc, m.buf(), &c, back.data(), back.size()), RPC_kOk);
      // The cursor has to stand after the whole message, closing 00 00 included, because a caller
      // goes on reading from there.
      EXPECT_EQ(c, m.end());
      EXPECT_EQ(ToHex(back), ToHex(record));
    }
  }
}

TEST_F(AdmRecordTest, TheNamedCodecsAreTheDescribedOnes) {
  const ADM_tPumpRec pump = PumpRec();
  EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return ADM_EncodePumpRec(b, &pump, c); })),
            ToHex(PumpRecWire()));
  // The pointer encoders take the address of a pointer. A null one is sent as the BER NULL, 05 00;
  // a set one is sent as the record itself, with no extra wrapping.
  const ADM_tPumpRec* none = nullptr;
  EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return ADM_EncodePumpRecPtr(b, &none, c); })),
            "05 00");
  const struct ADM_GetDevParams dp{'A'};
  const struct ADM_GetDevParams* p = &dp;
  EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return ADM_EncodeGetDevParamsPtr(b, &p, c); })),
            "30 03 16 01 41");

  // The pointer decoders: a null pointer allocates nothing; a record is allocated for the
  // caller, who owns it after a successful call.
  {
    Received m(FromHex("05 00"));
    // Starts as some non-null pointer, so that finding null afterwards proves the decoder stored
    // it. The cast just supplies an address; the record behind it is not meant to be written.
    ADM_tPumpRec* out = &const_cast<ADM_tPumpRec&>(pump);
    uint8_t* c = m.start();
    EXPECT_EQ(ADM_DecodePumpRecPtr(m.buf(), &c, &out), RPC_kOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m.registered(), 0);
  }
  {
    Received m(SummStatWire());
    ADM_tSummStat* out = nullptr;
    uint8_t* c = m.start();
    EXPECT_EQ(ADM_DecodeSummStatPtr(m.buf(), &c, &out), RPC_kOk);
    ASSERT_NE(out, nullptr);
    // The unary plus hands the macro a value instead of a reference to the field, which matters
    // for a field that may not be aligned.
    EXPECT_EQ(+out->seconds, 300);
    EXPECT_EQ(m.registered(), 1);
    // Not succeeded: the failed call frees the block.
  }
}

TEST_F(AdmRecordTest, TemplatesCarryTheirJobRecordsAfterTheHead) {
  // Count 0: the three INTEGERs, then 30 80 00 00 00 00.
  {
    // On the wire the inner 30 80 00 00 is the empty list of job records, and the last 00 00
    // closes the head around it.
    ADM_TemplateInfo head{1, 2, 0};
    EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return ADM_EncodeTemplateInfo(b, &head, c); })),
              "30 80 02 01 01 02 01 02 02 01 00 30 80 00 00 00 00");
  }
  // Two job records after the head, as stored in a set: 12 + 2 x 446 bytes.
  Bytes stored(sizeof(ADM_TemplateInfo) + 2 * sizeof(JBM_tJobInfo), 0);
  // Offset 8 is the head's third integer, the count. The first two stay zero and appear as 02 01
  // 00 twice in the expected wire.
  TSI_WriteInt(stored.data(), 8, TSI_kU32, 2);
  JBM_tJobInfo jobs[2]{};
  Put(jobs[0].name, "first");
  Put(jobs[1].name, "second");
  // Differing names and this id make the two encodings differ, so swapped or repeated records
  // would be noticed.
  jobs[1].spec.job_id = 9;
  std::memcpy(stored.data() + 12, jobs, sizeof jobs);
  // The name offset counts from the start of the head and leads into the first job record behind
  // it. The string stops at the first zero byte of the name.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(stored.data()) + ADM_kTemplateNameOffset), "first");

  // The job records are encoded with their own codec, so what this test fixes by hand is the
  // framing around them: the head, the opened list and the two end markers.
  const Bytes job0 = Encode([&](RPC_tBuffer* b, uint8_t** c) { return JBM_EncodeJobInfo(b, &jobs[0], c); });
  const Bytes job1 = Encode([&](RPC_tBuffer* b, uint8_t** c) { return JBM_EncodeJobInfo(b, &jobs[1], c); });
  const Bytes wire = Cat({FromHex("30 80 02 01 00 02 01 00 02 01 02 30 80"), job0, job1, FromHex("00 00 00 00")});
  // The table-driven encoder is given the whole stored block: the count in the head tells it how
  // many job records to read behind the head.
  EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) {
              return TSI_EncodeRecord(ADM_kTemplateInfo, b, stored.data(), c);
            })),
            ToHex(wire));

  // The pointer decoder grows its block by one job record for each that arrives.
  {
    Received m(wire);
    ADM_TemplateInfo* out = nullptr;
    uint8_t* c = m.start();
    ASSERT_EQ(ADM_DecodeTemplateInfoPtr(m.buf(), &c, &out), RPC_kOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(+out->count, 2u);
    // Compares 12 + 2 x 446 = 904 bytes, so the head and both job records must be in one
    // contiguous block, laid out as they are stored.
    EXPECT_EQ(std::memcmp(out, stored.data(), stored.size()), 0);
    // Marks the call as successful, so the block now belongs to the test and has to be freed here,
    // with the tag for user data.
    m.Succeeded();
    RPC_Free(out, RPC_kTagUserData);
  }
  // A body decoder into a block that holds one record refuses the second.
  {
    Received m(wire);
    // 12 + 446 = 458 bytes. The body decoder works in the caller's block and cannot grow it, so it
    // has to check the given size before each record.
    Bytes one(sizeof(ADM_TemplateInfo) + sizeof(JBM_tJobInfo));
    uint8_t* c = m.start();
    EXPECT_EQ(ADM_DecodeTemplateInfo(m.buf(), &c, one.data(), static_cast<uint32_t>(one.size())),
              RPC_kBadLength);
  }
  // A count that disagrees with the records after the head is refused: an encoder going by
  // it would read past the block.
  for (const char* head : {"02 01 03", "02 01 01"}) {
    // Two records arrive in both passes, once with a count of 3 and once with a count of 1, so too
    // high and too low are both covered. The output pointer must stay null although a block was
    // already in use.
    SCOPED_TRACE(head);
    Received m(Cat({FromHex(std::string("30 80 02 01 00 02 01 00 ") + head + " 30 80"), job0, job1,
                    FromHex("00 00 00 00")}));
    ADM_TemplateInfo* out = nullptr;
    uint8_t* c = m.start();
    EXPECT_EQ(ADM_DecodeTemplateInfoPtr(m.buf(), &c, &out), RPC_kBadLength);
    EXPECT_EQ(out, nullptr);
  }
  {
    // A count of 39 (57) with an empty list: there is no record to trip over, so the mismatch has
    // to be found when the list ends.
    Received m(FromHex("30 80 02 01 00 02 01 00 02 01 39 30 80 00 00 00 00"));
    ADM_TemplateInfo head{};
    uint8_t* c = m.start();
    EXPECT_EQ(ADM_DecodeTemplateInfo(m.buf(), &c, &head, sizeof head), RPC_kBadLength);
  }
  // No memory for the growth: 306 and nothing stays allocated (the leak check).
  {
    Received m(wire);
    ADM_TemplateInfo* out = nullptr;
    uint8_t* c = m.start();
    // One allocation succeeds, the block for the head, and the next, which would make room for a
    // job record, fails.
    RPC_FailAllocationsAfter(1);
    // EXPECT and not ASSERT: an early return here would skip the next line and leave allocations
    // failing.
    EXPECT_EQ(ADM_DecodeTemplateInfoPtr(m.buf(), &c, &out), RPC_kNoMemory);
    RPC_FailAllocationsAfter(-1);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(AdmRecordTest, MalformedRecordsFail) {
  struct Bad {
    const char* what;
    const TSI_tRecord* desc;
    Bytes wire;
    int16_t code;
  };
  Bytes pump_long_user = PumpRecWire();
  // Each wire breaks one rule and names its code. 16 21 brings 33 bytes for a 32-byte name; 30 04
  // leaves a 00 unread after the character; 02 01 00 stands where the closing 00 00 belongs; 01 00
  // 00 is 65536, too wide for 16 bits.
  const Bad cases[] = {
      {"GetDevParams: a character of two bytes", &ADM_kGetDevParams, FromHex("30 04 16 02 41 42"),
       RPC_kBadLength},
      {"GetDevParams: an INTEGER for the character", &ADM_kGetDevParams, FromHex("30 03 02 01 41"),
       RPC_kBadTag},
      {"GetDevParams: a definite record with a byte left in it", &ADM_kGetDevParams,
       FromHex("30 04 16 01 41 00"), RPC_kBadEnd},
      {"TemplateList: a name of 33 bytes", &ADM_kTemplateList,
       Cat({FromHex("30 80 02 01 01"), Str("", 33), FromHex("00 00")}), RPC_kBadLength},
      {"DevInfo: a first text of 33 characters", &ADM_kDevInfo,
       Cat({FromHex("30 80 02 01 00"), Arr("", 33), Arr("", 64), FromHex("00 00")}), RPC_kBadLength},
      {"DevInfo: the record not closed", &ADM_kDevInfo,
       Cat({FromHex("30 80 02 01 00"), Arr("", 32), Arr("", 64), FromHex("02 01 00")}), RPC_kBadEnd},
      {"SummStat: a 16-bit status of three bytes", &ADM_kSummStat,
       Cat({FromHex("30 80 02 01 05 02 03 01 00 00"), Str("", 32)}), RPC_kIntTooWide},
  };
  for (const Bad& k : cases) {
    SCOPED_TRACE(k.what);
    Received m(k.wire);
    // Exactly the record's size, so an overlong text has no spare room that could hide it.
    Bytes out(k.desc->size);
    uint8_t* c = m.start();
    EXPECT_EQ(TSI_DecodeRecord(*k.desc, m.buf(), &c, out.data(), out.size()), k.code);
    EXPECT_EQ(c, m.start()) << "the cursor moves only on success";
  }
}

// The descriptions agree with the stored layout: offsets, sizes, secrets.
TEST(AdmDescription, FieldsLieWhereTheLayoutPutsThem) {
  // TSI_FindField follows a dotted path through nested records and reports the offset from the
  // start of the outermost one.
  uint16_t at = 0;
  ASSERT_NE(TSI_FindField(ADM_kPumpRec, "password", &at), nullptr);
  // The password lies right behind the 48-character name.
  EXPECT_EQ(at, 48);
  // The offset argument may be null when just the field is wanted.
  EXPECT_TRUE(TSI_FindField(ADM_kPumpRec, "password", nullptr)->flags & TSI_kSecret);
  ASSERT_NE(TSI_FindField(JBM_kJobInfo, "spec.options.area", &at), nullptr);
  EXPECT_EQ(at, 12);
  ASSERT_NE(TSI_FindField(JBM_kJobInfo, "spec.database_id", &at), nullptr);
  EXPECT_EQ(at, 162);
  ASSERT_NE(TSI_FindField(JBM_kJobInfo, "schedule.entries", &at), nullptr);
  // Written as a sum because the offsets of the nesting levels add up: 254 for the schedule and 66
  // for the entries within it.
  EXPECT_EQ(at, 254 + 66);
  // The first part of the path exists and the second does not: the search must give null and not
  // the enclosing record.
  EXPECT_EQ(TSI_FindField(JBM_kJobInfo, "spec.nothing", nullptr), nullptr);
}

}  // namespace
}  // namespace tsiface_test
