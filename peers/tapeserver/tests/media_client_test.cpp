// The media catalogue end to end: the system's stubs on a Windows workstation against the
// stand-in (program namespace tsdemo).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/tests/client_world.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_media.h"

KV_PROGRAM_BEGIN
namespace {

class MediaClientTest : public ClientTest {
 protected:
  void Start() {
    tapeserver::TapeServerConfig config;
    config.supervisor_password = "Sesame";
    StartStandIn(config);
  }
  void Validated(NL_tConnId& conn) {
    uint32_t access = 0;
    const ADM_tPumpRec who = Identity("", "sesame", ts_->name());
    ASSERT_EQ(ADM_ValidateAccess(&conn, &access, &who), 0);
  }
};

std::vector<char> Field(const std::string& s) {
  std::vector<char> f(128, 0);
  std::memcpy(f.data(), s.data(), std::min<size_t>(s.size(), 127));
  return f;
}

std::string Entry(const char* names, uint32_t k) { return std::string(names + 128 * k, strnlen(names + 128 * k, 128)); }

// The console's database selection: count, the list asked for count + 1, the id by name; a
// new database made by a validated operator and found again by name in any case.
TEST_F(MediaClientTest, DatabasesAreCountedListedFoundByNameAndCreated) {
  Start();
  std::map<std::string, int64_t> r;
  std::vector<std::string> listed;
  int16_t open = -1, close = -1;
  OverConnection(&open, &close, [&](NL_tConnId& conn) {
    uint32_t count = 0;
    r["1511"] = ADM_GetDataBasesCount(&conn, &count);
    r["1511 count"] = count;
    uint32_t id = 0;
    const std::vector<char> known = Field("kvmedia"), fresh = Field("ARCHIVE"), bad = Field("NOT OK");
    r["1513"] = ADM_GetDataBaseID(&conn, known.data(), &id);
    r["1513 id"] = id;
    r["1513 null"] = ADM_GetDataBaseID(&conn, nullptr, &id);
    r["1513 unknown"] = ADM_GetDataBaseID(&conn, fresh.data(), &id);
    r["1514 refused"] = ADM_NewDB(&conn, fresh.data(), &id);
    Validated(conn);
    r["1514"] = ADM_NewDB(&conn, fresh.data(), &id);
    r["1514 id"] = id;
    r["1514 again"] = ADM_NewDB(&conn, fresh.data(), &id);
    r["1514 bad name"] = ADM_NewDB(&conn, bad.data(), &id);
    r["1513 new"] = ADM_GetDataBaseID(&conn, Field("archive").data(), &id);
    r["1513 new id"] = id;
    r["1511 after"] = ADM_GetDataBasesCount(&conn, &count);
    char names[128 * 4];
    uint32_t ids[4] = {};
    uint32_t n = count + 1;
    r["1512"] = ADM_GetDataBasesList(&conn, 0, &n, names, 4, ids, 4);
    r["1512 n"] = n;
    for (uint32_t k = 0; k < n && k < 4; ++k) listed.push_back(Entry(names, k) + "=" + std::to_string(ids[k]));
    n = 4;
    r["1512 from 1"] = ADM_GetDataBasesList(&conn, 1, &n, names, 4, ids, 4);
    r["1512 from 1 n"] = n;
    r["1512 from 1 id"] = ids[0];
    n = 4;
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
  for (const auto& [k, v] : want) EXPECT_EQ(r[k], v) << k;
  EXPECT_EQ(listed, (std::vector<std::string>{"KVMEDIA=1", "ARCHIVE=2"}));
}

}  // namespace
KV_PROGRAM_END
