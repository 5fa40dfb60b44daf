// The media catalogue end to end: the system's stubs on a Windows workstation against the
// stand-in (program namespace tsdemo).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/tests/client_world.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_media.h"
#include "tsiface/adm_sets.h"

KV_PROGRAM_BEGIN
namespace {

class MediaClientTest : public ClientTest {
 protected:
  void Start() {
    // The password is configured in mixed case while Validated sends it in lower case, so each
    // validated test also relies on the comparison ignoring case.
    tapeserver::TapeServerConfig config;
    config.supervisor_password = "Sesame";
    StartStandIn(config);
  }
  // The access value is dropped here, so a test that must pass it on to later calls has to call
  // ADM_ValidateAccess itself, as the queued job test does.
  void Validated(NL_tConnId& conn) {
    uint32_t access = 0;
    const ADM_tPumpRec who = Identity("", "sesame", ts_->name());
    ASSERT_EQ(ADM_ValidateAccess(&conn, &access, &who), 0);
  }
};

// Builds the fixed 128-byte name field the calls take. At most 127 bytes are copied into a zeroed
// buffer, so the last byte stays zero and the name is terminated however long the input is.
std::vector<char> Field(const std::string& s) {
  std::vector<char> f(128, 0);
  std::memcpy(f.data(), s.data(), std::min<size_t>(s.size(), 127));
  return f;
}

// Reads slot k of a packed array of 128-byte names. The length is bounded by the slot, so a name
// that fills it without a terminator does not run on into the next one.
std::string Entry(const char* names, uint32_t k) { return std::string(names + 128 * k, strnlen(names + 128 * k, 128)); }

// The console's database selection: count, the list asked for count + 1, the id by name; a
// new database made by a validated operator and found again by name in any case.
TEST_F(MediaClientTest, DatabasesAreCountedListedFoundByNameAndCreated) {
  Start();
  std::map<std::string, int64_t> r;
  std::vector<std::string> listed;
  // Both start at -1, so the zero expected after the connection has to be written by
  // OverConnection.
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint32_t count = 0;
    r["1511"] = ADM_GetDataBasesCount(&conn, &count);
    r["1511 count"] = count;
    uint32_t id = 0;
    const std::vector<char> known = Field("kvmedia"), fresh = Field("ARCHIVE"), bad = Field("NOT OK");
    r["1513"] = ADM_GetDataBaseID(&conn, known.data(), &id);
    r["1513 id"] = id;
    // A null name and the malformed name further down are expected to give the same code, 1826,
    // while a well-formed name that matches no database gives 2086.
    r["1513 null"] = ADM_GetDataBaseID(&conn, nullptr, &id);
    r["1513 unknown"] = ADM_GetDataBaseID(&conn, fresh.data(), &id);
    // The same call with the same arguments succeeds after Validated, so the refusal with 1794 can
    // only come from the connection not being validated yet.
    r["1514 refused"] = ADM_NewDB(&conn, fresh.data(), &id);
    Validated(conn);
    r["1514"] = ADM_NewDB(&conn, fresh.data(), &id);
    r["1514 id"] = id;
    r["1514 again"] = ADM_NewDB(&conn, fresh.data(), &id);
    r["1514 bad name"] = ADM_NewDB(&conn, bad.data(), &id);
    // The temporary field lives until the end of the full expression, so its pointer stays valid
    // for the whole call. Do not store that pointer in a variable first.
    r["1513 new"] = ADM_GetDataBaseID(&conn, Field("archive").data(), &id);
    r["1513 new id"] = id;
    r["1511 after"] = ADM_GetDataBasesCount(&conn, &count);
    char names[128 * 4];
    uint32_t ids[4] = {};
    // n goes in as the number of entries wanted and comes out as the number delivered: with two
    // databases 3 is asked for and 2 comes back.
    uint32_t n = count + 1;
    r["1512"] = ADM_GetDataBasesList(&conn, 0, &n, names, 4, ids, 4);
    r["1512 n"] = n;
    // The second bound keeps the reads inside the four-slot arrays even if the call returned a
    // larger n.
    for (uint32_t k = 0; k < n && k < 4; ++k) listed.push_back(Entry(names, k) + "=" + std::to_string(ids[k]));
    // n has to be set again before each listing because the previous call overwrote it. Starting
    // at position 1 skips KVMEDIA, so one entry is left and ids[0] is 2.
    n = 4;
    r["1512 from 1"] = ADM_GetDataBasesList(&conn, 1, &n, names, 4, ids, 4);
    r["1512 from 1 n"] = n;
    r["1512 from 1 id"] = ids[0];
    n = 4;
    // Four entries are asked for, but the name buffer is declared as one slot. This is the one
    // result here expected in the form Failed builds, not as a plain code.
    r["1512 too small"] = ADM_GetDataBasesList(&conn, 0, &n, names, 1, ids, 4);
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  const std::map<std::string, int64_t> want = {
      {"1511", 0}, {"1511 count", 1}, {"1513", 0}, {"1513 id", 1}, {"1513 null", 1826},
      {"1513 unknown", 2086}, {"1514 refused", 1794}, {"1514", 0}, {"1514 id", 2},
      {"1514 again", 2084}, {"1514 bad name", 1826}, {"1513 new", 0}, {"1513 new id", 2},
      {"1511 after", 0}, {"1512", 0}, {"1512 n", 2}, {"1512 from 1", 0}, {"1512 from 1 n", 1},
      {"1512 from 1 id", 2}, {"1512 too small", Failed(109)}};
  // The key is printed with a mismatch, so a failure names the call and the case. Only keys listed
  // in want are compared, so a newly recorded result needs an entry there too.
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
  EXPECT_EQ(listed, (std::vector<std::string>{"KVMEDIA=1", "ARCHIVE=2"}));
}

// The console's forms: a name scrambled with the fixed key, a password upper-cased and
// scrambled keyed by the media set's name.
std::vector<char> Scrambled(const std::string& name) {
  // ScrambleName is given no length, so it must receive the full padded 128-byte field, which it
  // changes in place.
  std::vector<char> f = Field(name);
  TapeServer::ScrambleName(reinterpret_cast<uint8_t*>(f.data()));
  return f;
}

// The result is 32 raw bytes, not text, so callers pass a pointer to it and must not treat it as a
// terminated string. The set name has to be that of the set the password belongs to.
std::array<uint8_t, 32> Password(const std::string& typed, const std::string& set) {
  return TapeServer::ScramblePassword(typed, set);
}

// Packs three names end to end, each ended by a zero from the cleared buffer. KEEP, S and T9 land
// at offsets 0, 5 and 7; an empty subset still takes its one zero byte. Lengths are not checked
// here, so the three names and their terminators must fit in 128 bytes.
std::vector<char> Medium(const std::string& set, const std::string& subset, const std::string& medium) {
  std::vector<char> f(128, 0);
  std::memcpy(f.data(), set.data(), set.size());
  std::memcpy(f.data() + set.size() + 1, subset.data(), subset.size());
  std::memcpy(f.data() + set.size() + subset.size() + 2, medium.data(), medium.size());
  return f;
}

// A media set created as the console creates one, a subset added, media and sessions the
// runner records, listed as the media windows list them; changes raise bits 0 and 1.
TEST_F(MediaClientTest, AMediaSetIsCreatedAUnitAddedAndItsMediaAndSessionsListed) {
  Start();
  std::map<std::string, int64_t> r;
  std::vector<std::string> sets, subsets, media;
  std::string session_name, info_name, props_name, location;
  int16_t open = -1, close = -1;
  uint64_t events = 0;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    Validated(conn);
    const std::vector<char> name = Field("DAILY"), empty = Field("");
    uint32_t none = 0;
    ADM_GetMediaSetCount(&conn, &none, 1);   // a console that lists media sets is told of changes
    // The baseline is taken after the listing call above, so only events sent from here on count
    // towards the difference.
    events = ts_->station_counters().events_sent;
    // An empty subset name asks about the media set itself: 2085 before it is created, 0
    // afterwards.
    r["1500 before"] = ADM_MediaExists(&conn, name.data(), empty.data(), 0, 1);
    // The record is cleared first because the name is copied without its terminator, which the
    // zero fill then supplies.
    MM_tMedProperty prop{};
    std::memcpy(prop.name, "DAILY", 5);
    prop.media_type = MM_kFILE;
    prop.client_access = 1;
    prop.value = 4;
    const auto pw = Password("sesame", "DAILY");
    // An empty subset is scrambled like any other name. Sent with the set name it creates the set,
    // whereas WEEK1 in its place adds a subset to the existing set.
    const std::vector<char> sn = Scrambled("DAILY"), se = Scrambled("");
    r["2513"] = ADM_UnitCreate(&conn, sn.data(), se.data(), nullptr, reinterpret_cast<const char*>(pw.data()), &prop, 1);
    r["2513 again"] = ADM_UnitCreate(&conn, sn.data(), se.data(), nullptr, reinterpret_cast<const char*>(pw.data()), &prop, 1);
    const std::vector<char> week = Scrambled("WEEK1");
    r["2513 subset"] = ADM_UnitCreate(&conn, sn.data(), week.data(), nullptr, reinterpret_cast<const char*>(pw.data()), &prop, 1);
    // The last argument is the database id. Nothing has id 9, so this gives 2086, the code an
    // unknown database name gets, while creating the same unit twice gives 2084.
    r["2513 no db"] = ADM_UnitCreate(&conn, sn.data(), se.data(), nullptr, reinterpret_cast<const char*>(pw.data()), &prop, 9);
    r["1500 after"] = ADM_MediaExists(&conn, name.data(), empty.data(), 0, 1);
    // Unlike ADM_UnitCreate, this call takes its names unscrambled.
    r["1509"] = ADM_AddSubset2Set(&conn, name.data(), Field("WEEK2").data(), 1);
    r["1509 again"] = ADM_AddSubset2Set(&conn, name.data(), Field("WEEK2").data(), 1);
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  // Three changes (the set, a subset by 2513, a subset by 1509), bits 0 and 1 each.
  RunMs(100);
  // Three changes with two bits each make 6. The duplicate and refused calls above must add
  // nothing, or the difference would be higher.
  r["events"] = static_cast<int64_t>(ts_->station_counters().events_sent - events);

  // The runner records two media and their sessions (fixtures until it does).
  const auto daily = ts_->store().MediaSet(1, "DAILY");
  // The test must stop here if the set was not stored, because the optional is dereferenced on the
  // next lines.
  ASSERT_TRUE(daily.has_value());
  // Only TAPE1 gets a location. TAPE2 goes without one so that the later location query can be
  // seen to answer 3110.
  const uint32_t m1 = ts_->AddMedium(daily->id, "WEEK1", "TAPE1", std::string("Vault"));
  ts_->AddMedium(daily->id, "WEEK1", "TAPE2");
  // The two sessions differ in number, clients and size so that each later query can be told
  // apart: numbers 11 and 12, PC2 only in the first, and sizes 4096 and 100, which add up to the
  // 4196 expected as used.
  ts_->AddMediumSession(m1, "Nightly", 11, 1, {{"PC1", 7, 120}, {"PC2", 0x42, 5}}, 4096);
  ts_->AddMediumSession(m1, "Nightly 2", 12, 2, {{"PC1", 7, 3}}, 100);

  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    Validated(conn);
    const std::vector<char> name = Field("DAILY");
    uint32_t count = 0;
    r["1501"] = ADM_GetMediaSetCount(&conn, &count, 1);
    r["1501 count"] = count;
    char names[128 * 4];
    uint32_t n = count + 1;
    r["1502"] = ADM_GetMediaSetList(&conn, names, 4, &n, 1);
    for (uint32_t k = 0; k < n; ++k) sets.push_back(Entry(names, k));
    r["1503"] = ADM_GetSubsetCount(&conn, name.data(), &count, 1);
    n = count + 1;
    r["1504"] = ADM_GetSubsetNames(&conn, name.data(), names, 4, &n, 1);
    for (uint32_t k = 0; k < n; ++k) subsets.push_back(Entry(names, k));
    const std::vector<char> week1 = Field("WEEK1");
    r["1505"] = ADM_GetMediaNameCount(&conn, name.data(), week1.data(), &count, 1);
    n = count + 1;
    r["1506"] = ADM_GetMediaNames(&conn, name.data(), week1.data(), names, 4, 0, &n, 1);
    for (uint32_t k = 0; k < n; ++k) {
      const char* e = names + 128 * k;
      // Each slot holds set, subset and medium packed as Medium packs them. Every slash added to s
      // stands where a terminator stood, so s.size() + 1 is always the offset of the next name:
      // DAILY gives 6 for WEEK1, and DAILY/WEEK1 gives 12 for TAPE1.
      std::string s = e;
      s += "/" + std::string(e + s.size() + 1);
      s += "/" + std::string(e + s.size() + 1);
      media.push_back(s);
    }
    // The whole slot is copied, not just its first string, because later calls identify the medium
    // by all three packed names.
    const std::vector<char> tape1(names, names + 128);
    r["1507"] = ADM_GetSessionCount(&conn, name.data(), week1.data(), tape1.data(), &count, 1);
    r["1507 count"] = count;
    // want carries the number of sessions asked for into the call and the number returned out of
    // it.
    uint32_t want = count;
    char* block = nullptr;
    r["1508"] = ADM_GetSessions(&conn, tape1.data(), &want, 0, &block, 1);
    r["1508 count"] = want;
    if (block != nullptr) {
      ADM_tSessionRec rec[2];
      // Copying two full records relies on the two sessions recorded above; with fewer, this would
      // read past the returned data.
      std::memcpy(rec, block, sizeof rec);
      session_name = std::string(rec[0].description) + "," + std::string(rec[1].description);
      r["1508 number"] = rec[1].number;
      r["1508 clients"] = rec[0].clients;
      r["1508 size"] = rec[0].size.low;
    }
    // The block came from the call but is the caller's to release, with the user data tag, once
    // the records have been copied out.
    RPC_Free(block, RPC_kTagUserData);
    int32_t numbers[4] = {};
    r["1510"] = ADM_GetMediaSessionList(&conn, name.data(), week1.data(), tape1.data(), &count, numbers, 4, 1);
    // Two numbers folded into one value check content and order together: 11 * 100 + 12 is 1112,
    // while the reverse order would give 1211.
    r["1510 numbers"] = numbers[0] * 100 + numbers[1];
    ADM_tMediumInfo info{};
    const char nopw[32] = {};
    r["2500"] = ADM_GetMediumInfo(&conn, tape1.data(), 0, nopw, 0, &info, 1);
    info_name = info.name;
    r["2500 sessions"] = info.sessions;
    r["2500 used"] = info.used.low;
    char* detail = nullptr;
    // The detail is a 134-byte head followed by 72 bytes per client, so two clients need 134 + 144
    // = 278 bytes, and the call is expected to return that same size.
    uint16_t size = 134 + 72 * 2;
    r["2502"] = ADM_GetSessionInfo(&conn, tape1.data(), info.number, nopw, 0, nopw, 0, &detail, &size, 1);
    r["2502 size"] = size;
    if (detail != nullptr) {
      ADM_tSessionClient cl{};
      // The second client starts at 134 + 72 = 206. That is not a multiple of four, so the record
      // is copied out instead of being read through a cast pointer. Its type must be 0x42, as
      // recorded for PC2.
      std::memcpy(&cl, detail + 134 + 72, sizeof cl);
      r["2502 client type"] = cl.type;
    }
    RPC_Free(detail, RPC_kTagUserData);
    // The client was recorded as PC2, so the lower-case name shows that case is ignored. Session
    // 11 holds 5 files for it; session 12 holds only PC1 and gives 2085.
    char client[48] = "pc2";
    r["1517"] = ADM_GetClientFileCnt(&conn, client, 11, &count, tape1.data(), 1);
    r["1517 files"] = count;
    r["1517 none"] = ADM_GetClientFileCnt(&conn, client, 12, &count, tape1.data(), 1);
    char where[32] = {};
    r["1000"] = MM_GetMediaLocation(&conn, tape1.data(), where, sizeof where, 1);
    location = where;
    // names still holds the list from ADM_GetMediaNames, so its second slot is TAPE2. A call that
    // refills names must not be placed before this line.
    const std::vector<char> tape2(names + 128, names + 256);
    r["1000 not in rotation"] = MM_GetMediaLocation(&conn, tape2.data(), where, sizeof where, 1);
    uint32_t carts = 0;
    char rotation = 0;
    r["1521"] = ADM_GetMediaSetAttributes(&conn, name.data(), &carts, &rotation, 1);
    r["1521 cartridges"] = carts;
    r["1521 rotation"] = rotation;
    MM_tMedProperty back{};
    r["1519"] = ADM_GetMediaProperties(&conn, name.data(), &back, 1);
    props_name = back.name;
    r["1519 value"] = back.value;
    r["1519 type"] = back.media_type;
    // The record just read is sent back with one field changed, so the remaining properties keep
    // their values.
    back.client_access = 2;
    r["1518"] = ADM_SetMediaProperties(&conn, name.data(), &back, 1);
    r["1519 again"] = ADM_GetMediaProperties(&conn, name.data(), &back, 1);
    r["1519 access"] = back.client_access;
    // The medium is looked up by the number ADM_GetMediumInfo returned, so that call has to come
    // first. Number 999 belongs to no medium here and gives 2085.
    r["1520"] = ADM_ImportMediaExists(&conn, name.data(), week1.data(), static_cast<int32_t>(info.number), 1);
    r["1520 other"] = ADM_ImportMediaExists(&conn, name.data(), week1.data(), 999, 1);
    r["1516"] = ADM_DeleteMediaFromSubset(&conn, tape2.data(), 1);
    // WEEK2 was added without any media. With it gone WEEK1 is the only subset, which gives the
    // count of 1 below.
    r["1515"] = ADM_DeleteSubsetFromSet(&conn, name.data(), Field("WEEK2").data(), 1);
    r["1504 after"] = ADM_GetSubsetCount(&conn, name.data(), &count, 1);
    r["1504 after count"] = count;
    r["1503 unknown"] = ADM_GetSubsetCount(&conn, Field("NOPE").data(), &count, 1);
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  const std::map<std::string, int64_t> want = {
      {"events", 6}, {"1500 before", 2085}, {"2513", 0}, {"2513 again", 2084}, {"2513 subset", 0}, {"2513 no db", 2086},
      {"1500 after", 0}, {"1509", 0}, {"1509 again", 2084}, {"1501", 0}, {"1501 count", 1}, {"1502", 0},
      {"1503", 0}, {"1504", 0}, {"1505", 0}, {"1506", 0}, {"1507", 0}, {"1507 count", 2}, {"1508", 0},
      {"1508 count", 2}, {"1508 number", 12}, {"1508 clients", 2}, {"1508 size", 4096}, {"1510", 0},
      {"1510 numbers", 1112}, {"2500", 0}, {"2500 sessions", 2}, {"2500 used", 4196}, {"2502", 0},
      {"2502 size", 278}, {"2502 client type", 0x42}, {"1517", 0}, {"1517 files", 5}, {"1517 none", 2085},
      {"1000", 0}, {"1000 not in rotation", 3110}, {"1521", 0}, {"1521 cartridges", 2}, {"1521 rotation", 1},
      {"1519", 0}, {"1519 value", 4}, {"1519 type", 3}, {"1518", 0}, {"1519 again", 0}, {"1519 access", 2},
      {"1520", 0}, {"1520 other", 2085}, {"1516", 0}, {"1515", 0}, {"1504 after", 0}, {"1504 after count", 1},
      {"1503 unknown", 2085}};
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
  EXPECT_EQ(sets, (std::vector<std::string>{"DAILY"}));
  EXPECT_EQ(subsets, (std::vector<std::string>{"WEEK1", "WEEK2"}));
  EXPECT_EQ(media, (std::vector<std::string>{"DAILY/WEEK1/TAPE1", "DAILY/WEEK1/TAPE2"}));
  EXPECT_EQ(session_name, "Nightly,Nightly 2");
  EXPECT_EQ(info_name, "DAILY");
  EXPECT_EQ(props_name, "DAILY");
  EXPECT_EQ(location, "Vault");
  // The password went in as the console scrambled it and is not in the log.
  const auto set = ts_->store().MediaSet(1, "DAILY");
  ASSERT_TRUE(set.has_value());
  const auto pw = Password("sesame", "DAILY");
  EXPECT_EQ(set->password, tapeserver::Blob(pw.begin(), pw.end()));
  // The password is upper-cased before scrambling, so that is the clear form to search for. The
  // next check finds the call's name in the log, which shows that the call was logged and the
  // search did not simply run over an empty log.
  EXPECT_EQ(ts_->LogText().find("SESAME"), std::string::npos);
  EXPECT_NE(ts_->LogText().find("ADM_UnitCreate"), std::string::npos);
}

// Identify the medium in the drive, ask for its password set and guess: the console's four
// tries are each checked; after 8 wrong answers within 10 minutes a try is not checked, even
// the right one; once the window has passed the right one is valid again.
TEST_F(MediaClientTest, APasswordIsValidatedAndGuessingIsThrottled) {
  Start();
  ts_->AddMedium(ts_->AddMediaSet("SAFE", "opensesame"), "", "T1");
  // The drive has to hold the medium before the job is submitted, since the job reports what is in
  // the drive.
  ts_->SetDriveMedium("SAFE", "", "T1");
  std::vector<int> answers;
  std::map<std::string, int64_t> r;
  std::string identified;
  uint32_t set_id = 0;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    Validated(conn);
    JBM_tJobInfo job{};
    job.spec.job_type = 14;
    job.spec.options.start_mode = 1;
    uint32_t id = 0;
    r["2503"] = ADM_SubmitJob(&conn, &job, &id);
    int16_t state = -1;
    uint32_t completion = 0;
    // The completion value is the link between the steps: ADM_IsPswdReqd takes it to name the
    // medium and to hand out the password set the guesses are checked against.
    r["606"] = ADM_JobCompleted(&conn, 7, id, &state, &completion);
    r["606 state"] = state;
    char medium[128] = {};
    int32_t medium_id = 0;
    uint32_t password_set = 0;
    r["2511"] = ADM_IsPswdReqd(&conn, completion, medium, sizeof medium, &medium_id, &password_set);
    // The fixed offsets follow from the packed names: SAFE ends at 4, the empty subset is the zero
    // at 5, and T1 starts at 6, which gives SAFE//T1.
    identified = std::string(medium) + "/" + std::string(medium + 5) + "/" + std::string(medium + 6);
    r["2511 id"] = medium_id;
    // The set's id is not fixed, so only its being non-zero is recorded.
    r["2511 set"] = password_set != 0;
    r["1520"] = ADM_ImportMediaExists(&conn, Field("SAFE").data(), Field("").data(), medium_id, 1);
    const auto right = Password("OpenSesame", "SAFE");
    const auto wrong = Password("guess", "SAFE");
    // Folds a try into one number: a failed call gives its negated code, a valid password 1, a
    // wrong one 0. valid starts at 9, so a 0 must have been written by the call and cannot be a
    // leftover.
    auto Try = [&](const std::array<uint8_t, 32>& pw) {
      char valid = 9;
      const int16_t rr = ADM_ValidateMedPswd(&conn, reinterpret_cast<const char*>(pw.data()), password_set, &valid);
      answers.push_back(rr != 0 ? -rr : valid != 0 ? 1 : 0);
    };
    Try(right);
    for (int i = 0; i < 8; ++i) Try(wrong);
    // The call itself still succeeds and the answer is 0, just as for a wrong password. One right,
    // eight wrong and this one give the first ten answers, 1 and then nine zeros.
    Try(right);   // throttled: not checked
    // The password set outlives this connection, so its id is carried out for the second one,
    // which purges it when done.
    set_id = password_set;
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  // 601 seconds is just past the 10-minute window, so the wrong answers no longer count.
  RunMs(601 * 1000);
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    Validated(conn);
    const auto right = Password("OpenSesame", "SAFE");
    char valid = 9;
    const int16_t rr = ADM_ValidateMedPswd(&conn, reinterpret_cast<const char*>(right.data()), set_id, &valid);
    answers.push_back(rr != 0 ? -rr : valid != 0 ? 1 : 0);
    r["603"] = ADM_PurgeSet(&conn, set_id);
  });
  ASSERT_EQ(open, 0);
  EXPECT_EQ(r["2503"], 0);
  EXPECT_EQ(r["606"], 0);
  EXPECT_EQ(r["606 state"], 0);
  EXPECT_EQ(r["2511"], 0);
  EXPECT_EQ(identified, "SAFE//T1");
  EXPECT_NE(r["2511 id"], 0);
  EXPECT_EQ(r["2511 set"], 1);
  EXPECT_EQ(r["1520"], 0);
  EXPECT_EQ(r["603"], 0);
  EXPECT_EQ(answers, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_NE(ts_->LogText().find("too many wrong passwords"), std::string::npos);
  EXPECT_EQ(ts_->LogText().find("OPENSESAME"), std::string::npos);
}

// A log of 10,000 lines read by page to its end, as the log viewer reads it.
TEST_F(MediaClientTest, ALogOf10000LinesIsReadToItsEndByPage) {
  Start();
  ts_->AddLog(42, "Long job");
  // Every seventh line gets 200 extra characters, which makes it longer than a 132-byte slot, so
  // both cut and whole lines pass through the paging.
  for (int i = 0; i < 10000; ++i) ts_->store().AddRunLog(42, "line " + std::to_string(i) + (i % 7 == 0 ? std::string(200, '.') : ""));
  std::map<std::string, int64_t> r;
  std::vector<std::string> got;
  int pages = 0;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint32_t handle = 0;
    // No log 43 was added, so opening it gives 1332, the same code log 42 gives once it has been
    // destroyed.
    r["904 missing"] = PLF_OpenLogFileHndl(&conn, 43, &handle);
    r["904"] = PLF_OpenLogFileHndl(&conn, 42, &handle);
    uint32_t lines = 0, second = 0;
    r["906"] = PLF_GetLogFileStats(&conn, handle, &lines, &second);
    r["906 lines"] = lines;
    uint32_t first = 0;
    for (;;) {
      // Both are inputs and outputs, so they are set afresh on every pass; otherwise one page's
      // returned values would become the next request.
      int16_t width = 132, count = 100;
      uint8_t* text = nullptr;
      const int16_t rr = PLF_ReadLogFileLines(&conn, handle, first, &text, &width, &count);
      if (rr != 0) {
        r["907 failed"] = rr;
        break;
      }
      ++pages;
      // Lines lie width bytes apart and each is read up to its terminator. The strings copy the
      // text, so the page can be freed straight after.
      for (int16_t k = 0; k < count; ++k) got.emplace_back(reinterpret_cast<char*>(text) + k * width);
      RPC_Free(text, RPC_kTagUserData);
      // An empty page marks the end of the log: a count of 0, the width unchanged and no text.
      if (count == 0) {
        r["907 end width"] = width;
        r["907 end null"] = text == nullptr;
        break;
      }
      // Advancing by the number of lines received, not the number asked for, keeps lines from
      // being skipped if a page comes back short.
      first += static_cast<uint32_t>(count);
    }
    r["905"] = PLF_CloseLogFileHndl(&conn, handle);
    // The handle is no longer valid once closed, so it gives 1826 although the log still exists.
    r["906 closed"] = PLF_GetLogFileStats(&conn, handle, &lines, &second);
    int16_t n = 0;
    r["903"] = PLF_CountLogFileLines(&conn, 42, &n);
    r["903 n"] = n;
    // The reading calls above ran on an unvalidated connection; the operator is validated only
    // before the log is destroyed.
    Validated(conn);
    r["901"] = PLF_DestroyLogFile(&conn, 42);
    r["904 gone"] = PLF_OpenLogFileHndl(&conn, 42, &handle);
  });
  ASSERT_EQ(open, 0);
  const std::map<std::string, int64_t> want = {
      {"904 missing", 1332}, {"904", 0}, {"906", 0}, {"906 lines", 10000}, {"907 end width", 132},
      {"907 end null", 1}, {"905", 0}, {"906 closed", 1826}, {"903", 0}, {"903 n", 10000}, {"901", 0},
      {"904 gone", 1332}};
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
  // count is used because r[...] would insert the key. Its absence shows that the loop ended on
  // the empty page and not on an error.
  EXPECT_EQ(r.count("907 failed"), 0u);
  // 10,000 lines at 100 a page make 100 full pages, and the empty page that ends the loop is
  // counted as well.
  EXPECT_EQ(pages, 101);
  ASSERT_EQ(got.size(), 10000u);
  EXPECT_EQ(got[0], "line 0" + std::string(125, '.'));   // cut to its 132-byte slot
  EXPECT_EQ(got[9999], "line 9999");
}

// Holding and releasing a queued job, its record count and data; media deletion jobs.
TEST_F(MediaClientTest, QueuedJobsAreHeldAndReleasedAndDeletionJobsRemoveWhatTheyName) {
  Start();
  const uint32_t queued = ts_->AddJob(tapeserver::JobState::kQueued, "Weekly", 0, 3);
  ts_->AddMedium(ts_->AddMediaSet("OLD"), "", "T1");
  ts_->AddMedium(ts_->AddMediaSet("KEEP"), "S", "T9");
  std::map<std::string, int64_t> r;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint32_t access = 0;
    const ADM_tPumpRec who = Identity("", "sesame", ts_->name());
    ASSERT_EQ(ADM_ValidateAccess(&conn, &access, &who), 0);
    uint32_t count = 0;
    // The job's records can be read only while it is held: 1827 while queued, 0 once held, and
    // 1827 again after release.
    r["2508 queued"] = ADM_GetJobCount(&conn, queued, &count);
    // Any value other than the one this connection was given will do. It gives 1794, and the job
    // must stay unheld for the next call to succeed.
    r["2507 wrong access"] = ADM_MakeJobNonRunnable(&conn, access + 1, queued);
    r["2507"] = ADM_MakeJobNonRunnable(&conn, access, queued);
    r["2507 again"] = ADM_MakeJobNonRunnable(&conn, access, queued);
    ADM_tSummStat lines[8] = {};
    uint16_t n = 8;
    r["500"] = ADM_ViewJobList(&conn, access, 1, 0, &n, lines);
    r["500 status"] = n > 0 ? lines[0].status : -1;
    r["2508"] = ADM_GetJobCount(&conn, queued, &count);
    r["2508 count"] = count;
    // from is advanced by the number of records delivered: starting at 1 with 2 received, it comes
    // back as 3.
    uint32_t from = 1, got = 0;
    char* data = nullptr;
    r["2509"] = ADM_GetJobData(&conn, queued, &from, &data, &got);
    r["2509 got"] = got;
    r["2509 next"] = from;
    uint32_t job = queued;
    if (data != nullptr) r["2510"] = ADM_SetJobData(&conn, &job, 1, data, 2);   // drop the last
    RPC_Free(data, RPC_kTagUserData);
    // Writing the two records back at position 1 ends at 1 + 2 = 3, so the count is expected to be
    // 3 still.
    r["2508 after"] = ADM_GetJobCount(&conn, queued, &count);
    r["2508 after count"] = count;
    r["2506"] = ADM_MakeJobRunnable(&conn, access, queued);
    r["2508 released"] = ADM_GetJobCount(&conn, queued, &count);

    // A media set deletion and a medium deletion, as the console submits them.
    auto Delete = [&](uint16_t type, const std::vector<char>& name) {
      std::vector<char> params(168, 0);
      std::memcpy(params.data(), name.data(), 128);
      uint32_t name_set = 0, param_set = 0;
      ADM_InsertSet(&conn, type == 26 ? 18 : 19, name.data(), 128, &name_set);
      std::memcpy(params.data() + 160, &name_set, 4);
      ADM_InsertSet(&conn, 0, params.data(), 168, &param_set);
      JBM_tJobInfo j{};
      j.spec.job_type = type;
      j.spec.options.start_mode = 1;
      j.spec.selection_set_id = param_set;
      j.spec.database_id = 1;
      uint32_t id = 0;
      const int16_t s = ADM_SubmitJob(&conn, &j, &id);
      int16_t state = -1;
      uint32_t value = 0;
      ADM_JobCompleted(&conn, 12, id, &state, &value);
      // Both outcomes fit in one number: with an accepted submission the result is the job's state
      // alone, such as 2085 for a set already deleted. state starts at -1, so a job whose state
      // was not filled in cannot pass for success.
      return s * 10000 + state;
    };
    r["26"] = Delete(26, Field("OLD"));
    r["26 again"] = Delete(26, Field("OLD"));
    // A medium deletion names its target by all three packed names, where a set deletion needs
    // only the set name.
    r["27"] = Delete(27, Medium("KEEP", "S", "T9"));
    // OLD is gone and KEEP remains, so one set is counted. KEEP's subset S is still found but
    // holds no media, so deleting a medium leaves its set and subset in place.
    r["1501"] = ADM_GetMediaSetCount(&conn, &count, 1);
    r["1501 count"] = count;
    r["1505"] = ADM_GetMediaNameCount(&conn, Field("KEEP").data(), Field("S").data(), &count, 1);
    r["1505 count"] = count;
  });
  ASSERT_EQ(open, 0);
  const std::map<std::string, int64_t> want = {
      {"2508 queued", 1827}, {"2507 wrong access", 1794}, {"2507", 0}, {"2507 again", 1831}, {"500", 0},
      {"500 status", 7}, {"2508", 0}, {"2508 count", 3}, {"2509", 0}, {"2509 got", 2}, {"2509 next", 3},
      {"2510", 0}, {"2508 after", 0}, {"2508 after count", 3}, {"2506", 0}, {"2508 released", 1827},
      {"26", 0}, {"26 again", 2085}, {"27", 0}, {"1501", 0}, {"1501 count", 1}, {"1505", 0}, {"1505 count", 0}};
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
}

}  // namespace
KV_PROGRAM_END
