// The job manager's records and the date-time record: round trips in the definite and the
// indefinite form, the encodings' sizes and shapes, decoders on short, overlong and malformed
// input, and the pointer codecs' ownership of what they allocate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/tests/rpc_leak_check.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/jbm_records.h"
#include "tsiface/tests/ber_forms.h"
#include "tsiface/tsi_codec.h"

namespace tsiface_test {
namespace {

using RecordTest = rpctest::LeakCheckedTest;

// Bundles one record type's four codec functions with its expected outer form, so the template
// helpers below can run the same checks on each record. The pointer encoder takes the address of a
// pointer because a null record must be expressible, and the pointer decoder hands back a block it
// allocated.
template <typename T>
struct Codec {
  const char* name;
  int16_t (*encode)(RPC_tBuffer*, const T*, uint8_t**);
  int16_t (*decode)(RPC_tBuffer*, uint8_t**, T*);
  int16_t (*encode_ptr)(RPC_tBuffer*, const T* const*, uint8_t**);
  int16_t (*decode_ptr)(RPC_tBuffer*, uint8_t**, T**);
  bool writes_definite;  // 30 LL rather than 30 80 ... 00 00
};

// A record whose every byte is given: the stored form is raw bytes, so any byte pattern is a
// record, and the pattern makes integers of every width appear.
template <typename T>
T Sample(int seed) {
  // Left uninitialised on purpose: the loop writes all sizeof(T) bytes, padding included, which
  // the whole-object memcmp in ExpectRoundTrips depends on.
  T record;
  auto* raw = reinterpret_cast<uint8_t*>(&record);
  for (size_t i = 0; i < sizeof(T); ++i) {
    // Seed 0 gives zeros and seed 1 gives -1 in signed fields. Other seeds give a mixed pattern:
    // with seed 2, byte 0 is 22 (0x16), byte 1 is 37 + 22 = 59 (0x3B) and byte 8 is 296 + 22 + 1 =
    // 319, cut to 0x3F.
    switch (seed) {
      case 0: raw[i] = 0x00; break;
      case 1: raw[i] = 0xFF; break;
      default: raw[i] = static_cast<uint8_t>(i * 37 + seed * 11 + (i >> 3)); break;
    }
  }
  return record;
}

// Encodes one record and reports a failing encoder under the record's name. Encode returns no
// bytes on failure, and a function with a return value cannot use ASSERT, so callers must cope
// with an empty result.
template <typename T>
Bytes EncodeRecord(const Codec<T>& codec, const T& record) {
  int16_t code = -1;
  Bytes b = Encode([&](RPC_tBuffer* buf, uint8_t** c) { return codec.encode(buf, &record, c); },
                   &code);
  EXPECT_EQ(code, RPC_kOk) << codec.name;
  return b;
}

// Encodes four sample records and decodes each through the plain and the pointer decoder, then
// decodes the null record. A failing ASSERT leaves only this helper, so the calling test goes on
// with the next record.
template <typename T>
void ExpectRoundTrips(const Codec<T>& codec) {
  SCOPED_TRACE(codec.name);
  for (int seed : {0, 1, 2, 3}) {
    SCOPED_TRACE(seed);
    const T sample = Sample<T>(seed);
    const Bytes wire = EncodeRecord(codec, sample);
    ASSERT_FALSE(wire.empty());
    // The encoder writes the record's own form: 30 LL or 30 80.
    ASSERT_GE(wire.size(), 2u);
    EXPECT_EQ(wire[0], 0x30);
    if (codec.writes_definite) {
      // A one-byte length is enough here: nine 16-bit integers take at most 9 * 4 = 36 bytes. A
      // definite record with more than 127 bytes of contents would need a long length form and
      // break this check.
      EXPECT_EQ(wire[1], wire.size() - 2);
    } else {
      EXPECT_EQ(wire[1], 0x80);
    }
    // The pointer encoder writes the same bytes for a record and 05 00 for none.
    const T* some = &sample;
    const T* none = nullptr;
    EXPECT_TRUE(Encode([&](RPC_tBuffer* b, uint8_t** c) { return codec.encode_ptr(b, &some, c); }) ==
                wire);
    EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return codec.encode_ptr(b, &none, c); })),
              "05 00");

    // The encoder's own bytes can mix the forms, as in a schedule, whose indefinite record holds
    // definite date-times. The two rewritten versions make the nesting uniform, so a decoder
    // cannot depend on the form its own encoder picks.
    for (const Bytes& form : {wire, ToDefinite(wire), ToIndefinite(wire)}) {
      {
        Received m(form);
        // For seeds 2 and 3 the old contents differ from the sample by 5 * 11 = 55 in each byte,
        // so a byte the decoder skips is sure to show in the memcmp.
        T back = Sample<T>(seed + 5);  // every byte must be overwritten
        uint8_t* c = m.start();
        ASSERT_EQ(codec.decode(m.buf(), &c, &back), RPC_kOk) << ToHex(form);
        EXPECT_EQ(c, m.end());
        EXPECT_EQ(std::memcmp(&back, &sample, sizeof(T)), 0);
      }
      {
        Received m(form);
        T* got = nullptr;
        uint8_t* c = m.start();
        ASSERT_EQ(codec.decode_ptr(m.buf(), &c, &got), RPC_kOk);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(c, m.end());
        // One block holds the whole record, nested records and arrays included, so a single
        // RPC_Free releases it.
        EXPECT_EQ(m.registered(), 1);
        EXPECT_EQ(std::memcmp(got, &sample, sizeof(T)), 0);
        // This must come before m goes out of scope: without it the destructor releases the
        // message as a failed decoding and would free the block a second time. If an ASSERT above
        // returns early, that same release is what frees the block.
        m.Succeeded();  // the block is the caller's now
        RPC_Free(got, RPC_kTagUserData);
      }
    }
  }
  // A null optional record decodes to a null pointer and allocates nothing.
  Received m(FromHex("05 00"));
  // Starts as a non-null address so that the null seen afterwards must have been written by the
  // decoder. The pointer is never dereferenced.
  T* got = reinterpret_cast<T*>(&m);
  uint8_t* c = m.start();
  EXPECT_EQ(codec.decode_ptr(m.buf(), &c, &got), RPC_kOk);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(c, m.end());
  EXPECT_EQ(m.registered(), 0);
}

// Every message cut short of the record's end fails, in both forms, without reading past
// what was received, and the pointer decoder leaves nothing allocated.
template <typename T>
void ExpectTruncationsFail(const Codec<T>& codec) {
  SCOPED_TRACE(codec.name);
  // Seed 2 gives integers of different widths, so the cuts fall between elements as well as inside
  // tags, lengths and values.
  const Bytes wire = EncodeRecord(codec, Sample<T>(2));
  for (const Bytes& form : {ToDefinite(wire), ToIndefinite(wire)}) {
    // Runs from the empty message to one byte short of the whole. In the indefinite form the last
    // cut leaves a single 00 of the closing pair, which must not pass as an end.
    for (size_t n = 0; n < form.size(); ++n) {
      const Bytes cut(form.begin(), form.begin() + static_cast<long>(n));
      Received m(cut);
      T back{};
      uint8_t* c = m.start();
      ASSERT_NE(codec.decode(m.buf(), &c, &back), RPC_kOk) << n;
      // A failed decoding puts the cursor back. The pointer decoder below starts from the same c,
      // so it would read from the wrong place if this did not hold.
      EXPECT_EQ(c, m.start());
      T* got = nullptr;
      ASSERT_NE(codec.decode_ptr(m.buf(), &c, &got), RPC_kOk) << n;
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(m.registered(), 0);
    }
  }
}

// The one codec here whose flag is true: its encoder writes 30 LL, while the job manager's records
// below start with 30 80. Encode and decode must be given in the order of the struct's members.
const Codec<ZNT_tDateTime> kDateTime{"ZNT_tDateTime", ZNT_EncodeDateTime, ZNT_DecodeDateTime,
                                     ZNT_EncodeDateTimePtr, ZNT_DecodeDateTimePtr, true};
const Codec<JBM_tJobOptions> kJobOptions{"JBM_tJobOptions", JBM_EncodeJobOptions,
                                         JBM_DecodeJobOptions, JBM_EncodeJobOptionsPtr,
                                         JBM_DecodeJobOptionsPtr, false};
const Codec<JBM_tJobSpec> kJobSpec{"JBM_tJobSpec", JBM_EncodeJobSpec, JBM_DecodeJobSpec,
                                   JBM_EncodeJobSpecPtr, JBM_DecodeJobSpecPtr, false};
const Codec<JBM_tSchedule> kSchedule{"JBM_tSchedule", JBM_EncodeSchedule, JBM_DecodeSchedule,
                                     JBM_EncodeSchedulePtr, JBM_DecodeSchedulePtr, false};
const Codec<JBM_tJobInfo> kJobInfo{"JBM_tJobInfo", JBM_EncodeJobInfo, JBM_DecodeJobInfo,
                                   JBM_EncodeJobInfoPtr, JBM_DecodeJobInfoPtr, false};
const Codec<JBM_tMailBox> kMailBox{"JBM_tMailBox", JBM_EncodeMailBox, JBM_DecodeMailBox,
                                   JBM_EncodeMailBoxPtr, JBM_DecodeMailBoxPtr, false};
const Codec<JBM_tGetRemoteStatusStruct> kRemoteStatus{
    "JBM_tGetRemoteStatusStruct", JBM_EncodeRemoteStatus, JBM_DecodeRemoteStatus,
    JBM_EncodeRemoteStatusPtr, JBM_DecodeRemoteStatusPtr, false};
const Codec<JBM_tJobMngrInfo> kJobMngrInfo{"JBM_tJobMngrInfo", JBM_EncodeJobMngrInfo,
                                           JBM_DecodeJobMngrInfo, JBM_EncodeJobMngrInfoPtr,
                                           JBM_DecodeJobMngrInfoPtr, false};

// The fixture checks for leaks after the test, so a block that a pointer decoder allocates and
// nobody frees also fails here.
TEST_F(RecordTest, EveryRecordRoundTripsInBothForms) {
  ExpectRoundTrips(kDateTime);
  ExpectRoundTrips(kJobOptions);
  ExpectRoundTrips(kJobSpec);
  ExpectRoundTrips(kSchedule);
  ExpectRoundTrips(kJobInfo);
  ExpectRoundTrips(kMailBox);
  ExpectRoundTrips(kRemoteStatus);
  ExpectRoundTrips(kJobMngrInfo);
}

// The work grows with the square of the encoding's size, since each prefix is copied and decoded
// twice. A zero mail box has 4 + 512 * 3 + 4 = 1544 bytes in the indefinite form, hence 1544 cuts.
TEST_F(RecordTest, EveryShortMessageFails) {
  ExpectTruncationsFail(kDateTime);
  ExpectTruncationsFail(kJobOptions);
  ExpectTruncationsFail(kJobSpec);
  ExpectTruncationsFail(kSchedule);
  ExpectTruncationsFail(kJobInfo);
  ExpectTruncationsFail(kMailBox);
  ExpectTruncationsFail(kRemoteStatus);
  ExpectTruncationsFail(kJobMngrInfo);
}

// --- The encodings' shapes, written out independently of the encoders ---------------------------

const Bytes kU0 = FromHex("02 01 00");
// Nine integers of three bytes make 27 = 0x1B bytes of contents. These constants are built at
// start-up from kU0, so they have to stay below it in the file.
const Bytes kZeroDateTime = Cat({FromHex("30 1B"), Repeat(kU0, 9)});
const Bytes kMinusOneDateTime = Cat({FromHex("30 1B"), Repeat(FromHex("02 01 FF"), 9)});

// Builds an indefinite SEQUENCE of n one-character strings, 4 + 3 * n bytes long. Callers vary n
// to go below or beyond the field's size.
Bytes CharArray(size_t n, uint8_t c = 0) {
  return Cat({FromHex("30 80"), Repeat(Bytes{0x16, 0x01, c}, n), FromHex("00 00")});
}
// Expected bytes of a zero schedule with a chosen number of list entries. The last four zero bytes
// are two end marks: the first pair closes the list, the second the record.
Bytes ScheduleWire(size_t entries) {
  return Cat({FromHex("30 80"), kU0, kU0, kZeroDateTime, kZeroDateTime, kZeroDateTime, kU0,
              FromHex("30 80"), Repeat(kZeroDateTime, entries), FromHex("00 00 00 00")});
}
// Takes both fields ready encoded, so that the malformed cases can replace either one and keep the
// rest of the record valid.
Bytes JobOptionsWire(const Bytes& start_mode, const Bytes& area) {
  return Cat({FromHex("30 80"), start_mode, area, FromHex("00 00")});
}
// Expected bytes of an all-zero job specification only; with other values the integers could need
// more than three bytes.
Bytes JobSpecWire() {
  return Cat({FromHex("30 80"), kU0, kU0, kU0, JobOptionsWire(kU0, CharArray(128)), kU0,
              Repeat(kU0, 6), CharArray(48), kU0, kU0, FromHex("00 00")});
}

TEST_F(RecordTest, EncodingsHaveTheirDeclaredShape) {
  // One zero job supplies the nested records too. They are compared on their own before the whole
  // job, so a mismatch can be traced to the part that causes it.
  const JBM_tJobInfo zero = Sample<JBM_tJobInfo>(0);
  EXPECT_EQ(ToHex(EncodeRecord(kJobSpec, zero.spec)), ToHex(JobSpecWire()));
  EXPECT_EQ(ToHex(EncodeRecord(kSchedule, zero.schedule)), ToHex(ScheduleWire(7)));
  EXPECT_EQ(ToHex(EncodeRecord(kJobInfo, zero)),
            ToHex(Cat({FromHex("30 80"), JobSpecWire(), FromHex("16 20"), Bytes(32, 0),
                       ScheduleWire(7), FromHex("00 00")})));
  // A char[128] array travels as 128 three-byte elements: 388 bytes with its 30 80 and 00 00.
  EXPECT_EQ(CharArray(128).size(), 388u);
  // Opening 30 80, the three-byte start mode, the 388-byte array and the closing 00 00 give 395
  // bytes.
  EXPECT_EQ(EncodeRecord(kJobOptions, zero.spec.options).size(), 2u + 3 + 388 + 2);
  const JBM_tMailBox box = Sample<JBM_tMailBox>(0);
  EXPECT_EQ(ToHex(EncodeRecord(kMailBox, box)),
            ToHex(Cat({FromHex("30 80"), CharArray(512), FromHex("00 00")})));

  // The seven schedule entries from the console: every field -1.
  JBM_tSchedule s = zero.schedule;
  for (ZNT_tDateTime& e : s.entries) {
    e.seconds = e.minutes = e.hours = e.day = e.month = e.years = -1;
    e.weekday = e.yearday = e.dst = -1;
  }
  const Bytes wire = EncodeRecord(kSchedule, s);
  const Bytes list = Cat({FromHex("30 80"), Repeat(kMinusOneDateTime, 7), FromHex("00 00")});
  // Guards the slice below: the list takes 2 + 7 * 29 + 2 = 207 bytes, and with the record's own
  // 00 00 the iterator steps back 209 from the end.
  ASSERT_GE(wire.size(), list.size() + 2);
  EXPECT_EQ(ToHex(Bytes(wire.end() - static_cast<long>(list.size()) - 2, wire.end() - 2)),
            ToHex(list));
}

TEST_F(RecordTest, JobNameTravelsAsThirtyTwoBytesAndMayArriveShorter) {
  JBM_tJobInfo job = Sample<JBM_tJobInfo>(0);
  // Copies 19 characters and the terminating zero. The other 12 bytes of the field stay zero from
  // the sample, and all 32 are expected on the wire.
  std::memcpy(job.name, "Full Network Backup", 20);
  const Bytes wire = EncodeRecord(kJobInfo, job);
  const Bytes name = Cat({FromHex("16 20"), Bytes(job.name, job.name + 32)});
  EXPECT_NE(std::search(wire.begin(), wire.end(), name.begin(), name.end()), wire.end());

  struct Case {
    const char* what;
    Bytes name_wire;
    int16_t code;
    const char* name;  // the field's first bytes afterwards
  };
  // A short name replaces only as many bytes as arrive: "ABC" leaves the fourth byte at its old
  // 'Z', with no terminator or padding added. Length 0x21 is 33, one more than the field holds.
  // The constructed case splits the same three characters over two pieces.
  const Case cases[] = {
      {"shorter primitive", FromHex("16 03 41 42 43"), RPC_kOk, "ABCZ"},
      {"constructed", FromHex("36 80 16 02 41 42 16 01 43 00 00"), RPC_kOk, "ABCZ"},
      {"empty", FromHex("16 00"), RPC_kOk, "ZZZZ"},
      {"33 bytes", Cat({FromHex("16 21"), Bytes(33, 'x')}), RPC_kBadLength, nullptr},
      {"as an OCTET STRING", FromHex("04 03 41 42 43"), RPC_kBadTag, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes msg = Cat({FromHex("30 80"), JobSpecWire(), k.name_wire, ScheduleWire(7),
                           FromHex("00 00")});
    Received m(msg);
    JBM_tJobInfo back;
    // The fill makes untouched bytes visible; with a zeroed record, a decoder that padded the name
    // with zeros would look the same.
    std::memset(static_cast<void*>(&back), 'Z', sizeof back);
    uint8_t* c = m.start();
    EXPECT_EQ(JBM_DecodeJobInfo(m.buf(), &c, &back), k.code);
    if (k.name != nullptr) {
      // The length is given explicitly because the decoded name need not end in a zero byte.
      EXPECT_EQ(std::string(back.name, 4), k.name);
      EXPECT_EQ(c, m.end());
    }
  }
}

struct MalformedCase {
  const char* what;
  Bytes wire;
  int16_t code;
};

TEST_F(RecordTest, MalformedRecordsFailWithTheirCode) {
  // The array size is an upper limit, so 3 characters pass and 129 fail. A valid body with a
  // one-character area has 3 + 7 = 10 bytes; the case with length 0B declares 11, so the trailing
  // 05 remains after the last field and gives RPC_kBadEnd.
  const MalformedCase cases[] = {
      {"job options as written", JobOptionsWire(kU0, CharArray(128)), RPC_kOk},
      {"a shorter option area", JobOptionsWire(kU0, CharArray(3)), RPC_kOk},
      {"an option area of 129 characters", JobOptionsWire(kU0, CharArray(129)),
       RPC_kBadLength},
      {"an option character of two bytes",
       JobOptionsWire(kU0, FromHex("30 80 16 02 41 42 00 00")), RPC_kBadLength},
      {"a start mode of three bytes", JobOptionsWire(FromHex("02 03 01 00 00"), CharArray(1)),
       RPC_kIntTooWide},
      {"a start mode as a string", JobOptionsWire(FromHex("04 01 00"), CharArray(1)),
       RPC_kBadTag},
      {"an element after the last field",
       Cat({FromHex("30 80"), kU0, CharArray(1), kU0, FromHex("00 00")}), RPC_kBadEnd},
      {"not closed", Cat({FromHex("30 80"), kU0, CharArray(1)}), RPC_kBadEnd},
      {"a definite record one byte short",
       Cat({FromHex("30 08"), kU0, FromHex("30 80 16 01 41 00 00")}), RPC_kBadEnd},
      {"a definite record one byte long",
       Cat({FromHex("30 0B"), kU0, FromHex("30 80 16 01 41 00 00 05")}), RPC_kBadEnd},
      {"a SET in place of the record", Cat({FromHex("31 80"), kU0, CharArray(1), FromHex("00 00")}),
       RPC_kBadTag},
  };
  for (const MalformedCase& k : cases) {
    SCOPED_TRACE(k.what);
    Received m(k.wire);
    JBM_tJobOptions back{};
    uint8_t* c = m.start();
    EXPECT_EQ(JBM_DecodeJobOptions(m.buf(), &c, &back), k.code);
    // Success must consume the whole message, and a failure must leave the cursor at the start
    // however far the decoder had got.
    EXPECT_EQ(c, k.code == RPC_kOk ? m.end() : m.start());
  }
}

TEST_F(RecordTest, ScheduleTakesAtMostSevenEntries) {
  struct Case {
    size_t entries;
    int16_t code;
  };
  for (const Case k : {Case{7, RPC_kOk}, Case{6, RPC_kOk}, Case{0, RPC_kOk},
                       Case{8, RPC_kBadLength}}) {
    SCOPED_TRACE(k.entries);
    Received m(ScheduleWire(k.entries));
    JBM_tSchedule back;
    // Marks all entries so that the ones absent from the message can be told from decoded zeros.
    std::memset(static_cast<void*>(&back), 0x5A, sizeof back);
    uint8_t* c = m.start();
    EXPECT_EQ(JBM_DecodeSchedule(m.buf(), &c, &back), k.code);
    if (k.code == RPC_kOk) {
      for (size_t i = 0; i < JBM_kScheduleEntries; ++i) {
        // With 6 entries, numbers 0 to 5 read 0 and number 6 keeps the fill, 0x5A5A in a 16-bit
        // field. After the rejected 8 entries nothing is asserted about the contents.
        EXPECT_EQ(back.entries[i].dst, i < k.entries ? 0 : 0x5A5A) << i;
      }
    }
  }
}

TEST_F(RecordTest, DateTimeFieldsAreSignedSixteenBits) {
  struct Case {
    const char* what;
    Bytes wire;
    int16_t code;
  };
  // The lengths match the contents, so only the field itself is at fault: 0x1D = 29 is 4 + 4 + 7 *
  // 3 in the first case and 5 + 8 * 3 in the second, whose value 32768 is one too large. Too few
  // fields and too many give different codes.
  const Case cases[] = {
      {"-32768 and 32767",
       Cat({FromHex("30 1D 02 02 80 00 02 02 7F FF"), Repeat(kU0, 7)}), RPC_kOk},
      {"a field of three bytes", Cat({FromHex("30 1D 02 03 00 80 00"), Repeat(kU0, 8)}),
       RPC_kIntTooWide},
      {"eight fields", Cat({FromHex("30 18"), Repeat(kU0, 8)}), RPC_kBadLength},
      {"ten fields", Cat({FromHex("30 1E"), Repeat(kU0, 10)}), RPC_kBadEnd},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Received m(k.wire);
    ZNT_tDateTime dt;
    uint8_t* c = m.start();
    EXPECT_EQ(ZNT_DecodeDateTime(m.buf(), &c, &dt), k.code);
    if (k.code == RPC_kOk) {
      EXPECT_EQ(dt.seconds, -32768);
      EXPECT_EQ(dt.minutes, 32767);
    }
  }
}

// --- Pointer codecs --------------------------------------------------------------------------

TEST_F(RecordTest, ScalarPointerCodecs) {
  // Values picked for their sign handling: -2 fits in the single byte FE, while the unsigned
  // values have their top bit set and need a leading 00 to stay positive, so 0x80000001 takes five
  // bytes and 0x8000 three.
  const JBM_tRtnCode rtn = -2;
  const JBM_tJobID id = 0x80000001u;
  const JBM_tJobStatus status = 0x8000;
  {
    const JBM_tRtnCode* p = &rtn;
    EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return JBM_EncodeRtnCodePtr(b, &p, c); })),
              "02 01 FE");
    const JBM_tJobID* q = &id;
    EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return JBM_EncodeJobIDPtr(b, &q, c); })),
              "02 05 00 80 00 00 01");
    const JBM_tJobStatus* s = &status;
    EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return JBM_EncodeJobStatusPtr(b, &s, c); })),
              "02 03 00 80 00");
    const JBM_tJobControl* none = nullptr;
    EXPECT_EQ(ToHex(Encode([&](RPC_tBuffer* b, uint8_t** c) { return JBM_EncodeJobControlPtr(b, &none, c); })),
              "05 00");
  }
  {
    // Six elements read through one cursor, so the decoders below must be called in exactly this
    // order. The fourth, 02 01 18, is 24, and the closing 05 00 is a null pointer.
    Received m(FromHex("02 01 FE 02 05 00 80 00 00 01 02 03 00 80 00 02 01 18 02 01 03 05 00"));
    uint8_t* c = m.start();
    JBM_tRtnCode* r = nullptr;
    JBM_tJobID* i = nullptr;
    JBM_tJobStatus* s = nullptr;
    JBM_tJobType* t = nullptr;
    JBM_tJobMgrOptions* o = nullptr;
    JBM_tJobControl* k = reinterpret_cast<JBM_tJobControl*>(&m);
    // ASSERT rather than EXPECT, because the results are dereferenced below and a failed decoding
    // leaves a null pointer.
    ASSERT_EQ(JBM_DecodeRtnCodePtr(m.buf(), &c, &r), RPC_kOk);
    ASSERT_EQ(JBM_DecodeJobIDPtr(m.buf(), &c, &i), RPC_kOk);
    ASSERT_EQ(JBM_DecodeJobStatusPtr(m.buf(), &c, &s), RPC_kOk);
    ASSERT_EQ(JBM_DecodeJobTypePtr(m.buf(), &c, &t), RPC_kOk);
    ASSERT_EQ(JBM_DecodeJobMgrOptionsPtr(m.buf(), &c, &o), RPC_kOk);
    ASSERT_EQ(JBM_DecodeJobControlPtr(m.buf(), &c, &k), RPC_kOk);
    EXPECT_EQ(c, m.end());
    EXPECT_EQ(*r, -2);
    EXPECT_EQ(*i, 0x80000001u);
    EXPECT_EQ(*s, 0x8000);
    EXPECT_EQ(*t, 24);
    EXPECT_EQ(*o, 3);
    EXPECT_EQ(k, nullptr);
    // Five values were allocated; the null sixth adds no block.
    EXPECT_EQ(m.registered(), 5);
    // Released as a failed decoding: the run time frees the five blocks (the fixture checks).
  }
  {
    // A signed result code out of its 16 bits: 310, nothing kept.
    Received m(FromHex("02 03 00 80 00"));
    uint8_t* c = m.start();
    JBM_tRtnCode* r = nullptr;
    // The same five bytes are a valid JBM_tJobStatus above, where the type is unsigned. As a
    // signed 16-bit value 32768 does not fit.
    EXPECT_EQ(JBM_DecodeRtnCodePtr(m.buf(), &c, &r), RPC_kIntTooWide);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(m.registered(), 0);
  }
}

TEST_F(RecordTest, PointerDecoderFailuresLeaveNothingAllocated) {
  const Bytes wire = EncodeRecord(kJobInfo, Sample<JBM_tJobInfo>(3));
  struct Case {
    const char* what;
    int fail_after;  // allocations that succeed first
    int16_t code;
  };
  // The first allocation is the record, the second the call's table of decoded blocks.
  const Case cases[] = {
      {"no memory for the record", 0, RPC_kNoMemory},
      {"no memory to register it", 1, RPC_kNoMemory},
      {"enough memory", -1, RPC_kOk},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Counted before Received is built and compared after its scope has closed, so that the
    // message's own call context is gone again and only a leaked block could change the number.
    const int32_t before = RPC_LiveBlocks();
    {
      Received m(wire);
      JBM_tJobInfo* got = nullptr;
      uint8_t* c = m.start();
      // Armed only once the message is set up, so that the count starts with the decoder's own
      // allocations. It is switched off with -1 right after the call, or later allocations would
      // fail as well.
      RPC_FailAllocationsAfter(k.fail_after);
      EXPECT_EQ(JBM_DecodeJobInfoPtr(m.buf(), &c, &got), k.code);
      RPC_FailAllocationsAfter(-1);
      // In the successful case the block is not freed here: Succeeded() is not called, so the
      // destructor of m releases it.
      EXPECT_EQ(got != nullptr, k.code == RPC_kOk);
      EXPECT_EQ(c, k.code == RPC_kOk ? m.end() : m.start());
    }
    EXPECT_EQ(RPC_LiveBlocks(), before);
  }
  {
    // A message without a call context cannot hand blocks out.
    Bytes copy = wire;
    RPC_tBuffer b{};
    // Set up by hand because Received would call RPC_InitCall. The bytes are the ones that decode
    // in the last case above, so the absent context is the only cause of the failure.
    RPC_InitBuffer(&b, copy.data(), static_cast<uint16_t>(copy.size()), 0, 0);
    b.context = nullptr;
    JBM_tJobInfo* got = nullptr;
    uint8_t* c = copy.data();
    EXPECT_EQ(JBM_DecodeJobInfoPtr(&b, &c, &got), RPC_kNoMemory);
    EXPECT_EQ(got, nullptr);
  }
  {
    // A malformed body: the block is freed again.
    Bytes bad = wire;
    // Offset 2 is right only because a job is written as 30 80, which puts the inner record's tag
    // directly after two bytes. The outer tag stays valid, so the error arises inside the body.
    bad[2] = 0x31;  // the identifier of the JBM_tJobSpec inside
    Received m(bad);
    JBM_tJobInfo* got = nullptr;
    uint8_t* c = m.start();
    EXPECT_EQ(JBM_DecodeJobInfoPtr(m.buf(), &c, &got), RPC_kBadTag);
    EXPECT_EQ(got, nullptr);
    // The failed block must also be off the call's list, otherwise releasing the message would
    // free it again.
    EXPECT_EQ(m.registered(), 0);
  }
}

}  // namespace
}  // namespace tsiface_test
