// Selection rules of an operation and the exclude file KVPUMP.EXL, on a workstation booted
// with its C: drive on a folder of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pump/pmp_engine.h"
#include "pump/pmp_rules.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

KV_PROGRAM_BEGIN
namespace {

using pumptest::E;
using pumptest::R;
using pumptest::Rule;

// The exclusion area's records as (flags, readable pattern).
std::vector<std::pair<uint16_t, std::string>> Exclusions() {
  std::vector<std::pair<uint16_t, std::string>> out;
  const pmp_tEngine* e = pmp_Engine();
  for (int16_t i = 0;; ++i) {
    const uint8_t* r = pmp_FindRule(e->exclusions, i, static_cast<int16_t>(e->exclusion_bytes));
    if (r == nullptr) break;
    out.emplace_back(pumptest::Get16(r), R(reinterpret_cast<const char*>(r + 10)));
  }
  return out;
}

TEST(ExcludeFile, LinesBecomeExclusionRecords) {
  pumptest::PumpWorld w;
  w.AddDrive(3, dos::DriveKind::kFixed, "D");
  w.MkDir("D/TEMP");
  w.Put("C/CONFIG.SYS", "FILES=30\r\n");
  const std::string long_tail(200, 'X');
  w.Put("C/KV/KVPUMP.EXL",
        "  D:\\ TEMP  /d /e\r\n"        // the blanks go, both options count
        "*.TMP\n"                        // a pattern: no lookup
        "C:\\NOSUCH.TXT\r\n"            // missing: skipped
        "\r\n"
        "C:\\CONFIG.SYS /x\r\n"         // unknown options are ignored
        "D:\r\n"                         // a volume
        "C:\\" + long_tail + "\r\n"     // too long: its tail is no entry of its own
        "C:\\CONFIG.SYS");               // the last line without a line end
  std::vector<std::pair<uint16_t, std::string>> got;
  w.setup.body = [&] { got = Exclusions(); };
  w.Run();
  const std::vector<std::pair<uint16_t, std::string>> want = {
      {0x0023, "WS1PUMP<8>C<2>kv<3>kvpump.exl"},   // the file excludes itself
      {0x003F, "WS1PUMP<8>D<2>temp<3>"},
      {0x0023, "WS1PUMP<8><7>.tmp"},
      {0x0023, "WS1PUMP<8>C<2>config.sys"},
      {0x002F, "WS1PUMP<8>D<2>"},
      {0x0023, "WS1PUMP<8>C<2>config.sys"},
  };
  EXPECT_EQ(got, want) << "seed " << w.seed();
  EXPECT_NE(w.log.find("Exclude File Enabled.\n"), std::string::npos) << w.log;
}

TEST(ExcludeFile, MissingFileLeavesEverythingAvailable) {
  pumptest::PumpWorld w;
  size_t bytes = 99;
  uint8_t mode = 0xFF;
  w.setup.body = [&] {
    bytes = pmp_Engine()->exclusion_bytes;
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, PMP_kTypeEnumerate, nullptr), 0);
    mode = pmp_FindOperation(h)->mode;
    pmp_CloseOperation(h);
  };
  w.Run();
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(mode & PMP_kModeExclusions, 0);
  EXPECT_NE(w.log.find("All Files Available For Backup.\n"), std::string::npos) << w.log;
}

}  // namespace
KV_PROGRAM_END
