// The template sets of an upgraded job database taken into the store at start: the current
// layout's sets only, found without regard to case, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "peers/tapeserver/dbs_import.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace tapeserver {
namespace {

// Four bytes, low byte first. The braces choose the string's list constructor, so zero bytes stay
// in as characters instead of ending the text.
std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// A record of the database file: a four-byte tag, the id, a type word and the body's length, 14
// bytes in all, then the body.
std::string Record(uint32_t id, uint16_t type, const std::string& body) {
  return "DBSS" + U32(id) + std::string{char(type), char(type >> 8)} + U32(static_cast<uint32_t>(body.size())) + body;
}
// A set body is a 12-byte head, whose third word is the record count, followed by n records of
// equal size. SetBody(2, 446) is 12 + 892 = 904 bytes; SetBody(0, 446) is the head alone.
std::string SetBody(uint32_t n, size_t record) { return U32(2) + U32(0) + U32(n) + std::string(n * record, 'j'); }

TEST(DbsImport, CurrentLayoutSetsTakenOnce) {
  sim::testing::TempFolder dir;
  std::filesystem::create_directories(dir.File("keskv/Dbases"));
  const std::string current = SetBody(2, 446), empty = SetBody(0, 446);
  // Of these four records two qualify: the first has another type, and the second holds records of
  // 382 bytes instead of 446. The set with no records is taken too. The stream is a temporary, so
  // the file is written and closed before the import reads it.
  std::ofstream(dir.File("keskv/Dbases/KESKV.DBS"), std::ios::binary)
      << "DBSH" + std::string(80, '\0') + U32(3) + std::string(12, '\0') + Record(5, 3, std::string(366, 'd')) +
             Record(40, 17, SetBody(1, 382)) + Record(41, 17, current) + Record(42, 17, empty);
  Store store(":memory:");
  ASSERT_TRUE(store.ok());
  const std::vector<nw::Volume> volumes = {{"SYS", dir.path()}};
  EXPECT_EQ(ImportTemplateSets(store, volumes, "SYS:\\KESKV\\DBASES"), 2);
  const auto sets = store.Sets(17);
  ASSERT_EQ(sets.size(), 2u);
  // What is stored is the record's body unchanged, without the 14-byte head.
  EXPECT_EQ(std::string(sets[0].second.begin(), sets[0].second.end()), current);
  EXPECT_EQ(std::string(sets[1].second.begin(), sets[1].second.end()), empty);
  // A second import into the same store adds nothing, so a restart does not double the sets.
  EXPECT_EQ(ImportTemplateSets(store, volumes, "SYS:\\KESKV\\DBASES"), 0);
  EXPECT_EQ(store.Sets(17).size(), 2u);
  // An empty store is used here, so a result of 0 comes from the missing directory or volume and
  // not from sets already taken.
  Store other(":memory:");
  EXPECT_EQ(ImportTemplateSets(other, volumes, "SYS:\\KVTAPE"), 0);
  EXPECT_EQ(ImportTemplateSets(other, volumes, "DATA:\\KESKV\\DBASES"), 0);
}

// Started with its defaults, the stand-in finds the job database where the installer puts it
// (the DBASES directory of SYS:\KesKV).
TEST(DbsImport, TheDefaultDatabaseDirectoryIsTheInstallersOne) {
  // Declared first and so destroyed last: the folder outlives the file server whose SYS volume it
  // is.
  sim::testing::TempFolder dir;
  std::filesystem::create_directories(dir.File("KESKV/DBASES"));
  std::ofstream(dir.File("KESKV/DBASES/KESKV.DBS"), std::ios::binary)
      << "DBSH" + std::string(80, '\0') + U32(1) + std::string(12, '\0') + Record(41, 17, SetBody(1, 446));
  sim::testing::SeedTrace trace(sim::testing::TestSeed(17));
  sim::World world({.seed = trace.seed()});
  net::Internetwork inet(&world);
  const net::NetworkNumber net = net::NetworkNumber::FromU32(0x10);
  inet.AddNetwork(net);
  boot::FileServerSettings fss;
  fss.networks = {net};
  fss.config.volumes = {{"SYS", dir.path()}};
  boot::FileServerMachine server(inet, fss);
  ASSERT_TRUE(server.ok()) << server.status();
  TapeServer ts(inet, server.server());
  ASSERT_TRUE(ts.ok()) << ts.status();
  // The set is there as soon as the constructor has returned; the import is part of starting.
  EXPECT_EQ(ts.store().Sets(17).size(), 1u);
}

}  // namespace
}  // namespace tapeserver
