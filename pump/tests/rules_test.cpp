// Selection rules of an operation and the exclude file KVPUMP.EXL, on a workstation booted
// with its C: drive on a folder of the run.
#include <gtest/gtest.h>

#include <functional>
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


// Runs body inside the pump with an engine and one operation of `type`.
void WithOperation(int16_t type, const std::function<void(pmp_tOperation*)>& body,
                   const std::string& exl = "") {
  pumptest::PumpWorld w;
  if (!exl.empty()) w.Put("C/KV/KVPUMP.EXL", exl);
  w.setup.body = [&] {
    uint32_t h = 0;
    ASSERT_EQ(pmp_OpenOperation(nullptr, &h, type, nullptr), 0);
    body(pmp_FindOperation(h));
    pmp_CloseOperation(h);
  };
  w.Run();
}

std::vector<uint16_t> AreaFlags(pmp_tOperation* op) {
  std::vector<uint16_t> out;
  for (int16_t i = 0;; ++i) {
    const uint8_t* r = pmp_FindRule(op->rules, i, op->rules_used);
    if (r == nullptr) break;
    out.push_back(pumptest::Get16(r));
  }
  return out;
}

TEST(RuleArea, PurgeMovesLaterRecordsDownAndTheLastEmptiesTheArea) {
  WithOperation(PMP_kTypeBackup, [](pmp_tOperation* op) {
    const auto x1 = Rule(0x0022, "WS1PUMP<8>C<2>a.tmp");
    const auto i1 = Rule(0x0023, "WS1PUMP<8>C<2>dos<3><7>");
    const auto x2 = Rule(0x0022, "WS1PUMP<8>C<2>b.tmp");
    const auto i2 = Rule(0x002F, "WS1PUMP<8>D<2>");
    for (const auto* r : {&x1, &i1, &x2, &i2}) {
      ASSERT_EQ(pmp_AddRule(op->handle, r->data(), static_cast<uint32_t>(r->size())), 0);
    }
    EXPECT_EQ(AreaFlags(op), (std::vector<uint16_t>{0x22, 0x23, 0x22, 0x2F}));
    // The walk order removes the include rules: index 1, then (moved down) index 2.
    EXPECT_EQ(pmp_PurgeIndRule(op->rules, 1, &op->rules_used), 0);
    EXPECT_EQ(AreaFlags(op), (std::vector<uint16_t>{0x22, 0x22, 0x2F}));
    EXPECT_EQ(pmp_PurgeIndRule(op->rules, 2, &op->rules_used), 0);
    EXPECT_EQ(op->rules_used, 0) << "removing the last record empties the area";
    // An index past the records: the area is found inconsistent and emptied.
    ASSERT_EQ(pmp_AddRule(op->handle, x1.data(), static_cast<uint32_t>(x1.size())), 0);
    EXPECT_EQ(pmp_PurgeIndRule(op->rules, 3, &op->rules_used), PMP_kReadFailed);
    EXPECT_EQ(op->rules_used, 0);
  });
}

TEST(RuleArea, AnEmptyRecordHidesEveryRecordAfterIt) {
  WithOperation(PMP_kTypeBackup, [](pmp_tOperation* op) {
    const auto a = Rule(0x0023, "WS1PUMP<8>C<2>a");
    const auto b = Rule(0x0023, "WS1PUMP<8>C<2>b");
    std::vector<uint8_t> area(a);
    area.insert(area.end(), 10, 0);   // all three lengths 0
    area.insert(area.end(), b.begin(), b.end());
    const auto used = static_cast<int16_t>(area.size());
    EXPECT_NE(pmp_FindRule(area.data(), 0, used), nullptr);
    EXPECT_EQ(pmp_FindRule(area.data(), 1, used), nullptr);
    EXPECT_EQ(pmp_FindRule(area.data(), 2, used), nullptr);
    (void)op;
  });
}

TEST(RuleArea, AddRuleRefusals) {
  WithOperation(PMP_kTypeBackup, [](pmp_tOperation* op) {
    // Lengths that add up to 0xFFF6 (a record length of 0), and an empty record.
    std::vector<uint8_t> wrap(16, 0);
    wrap[4] = 0xF6;
    wrap[5] = 0xFF;
    EXPECT_EQ(pmp_AddRule(op->handle, wrap.data(), 16), PMP_kBadArgument);
    std::vector<uint8_t> empty(10, 0);
    EXPECT_EQ(pmp_AddRule(op->handle, empty.data(), 10), PMP_kBadArgument);
    // A record whose own lengths reach past the bytes that carried it.
    auto r = Rule(0x0023, "WS1PUMP<8>C<2>abc");
    EXPECT_EQ(pmp_AddRule(op->handle, r.data(), static_cast<uint32_t>(r.size() - 1)), PMP_kBadArgument);
    EXPECT_EQ(op->rules_used, 0);
    // Records are kept until the area is full; the one that does not fit is refused.
    const auto big = Rule(0x0023, "WS1PUMP<8>C<2>" + std::string(400, 'x'));
    int16_t last = 0;
    int kept = 0;
    while ((last = pmp_AddRule(op->handle, big.data(), static_cast<uint32_t>(big.size()))) == 0) ++kept;
    EXPECT_EQ(last, PMP_kNoMemory);
    EXPECT_EQ(kept, static_cast<int>(PMP_kRuleAreaSize / big.size()));
    pmp_tInfo info;
    ASSERT_EQ(pmp_GetInfo(op->handle, &info), 0);
    EXPECT_EQ(info.free_rule_bytes, PMP_kRuleAreaSize - kept * static_cast<int>(big.size()));
  });
}

TEST(RuleArea, CombinedWalkAndExclusionModes) {
  struct Case {
    uint16_t flags;
    const char* pattern;
    uint8_t mode;
  };
  const Case cases[] = {
      {0x0023, "WS1PUMP<8>C<2>dos<3>x.bat", 0},         // no wildcard
      {0x0023, "WS1PUMP<8>C<2>dos<3><7>.bat", PMP_kModeOneWalk},
      {0x0023, "WS1PUMP<8>C<2>dos<3><7>", PMP_kModeOneWalk},
      {0x0023, "WS1PUMP<8>C<2>dos<3>a<6>", PMP_kModeOneWalk},
      {0x0033, "WS1PUMP<8>C<2>dos<3>x.txt", PMP_kModeOneWalk},   // a name at any depth
      {0x0037, "WS1PUMP<8>C<2>dos<3>", 0},                       // ends in a code
      {0x0022, "WS1PUMP<8>C<2>dos<3><7>", PMP_kModeExclusions},
  };
  for (const Case& c : cases) {
    WithOperation(PMP_kTypeBackup, [&](pmp_tOperation* op) {
      const auto r = Rule(c.flags, c.pattern);
      ASSERT_EQ(pmp_AddRule(op->handle, r.data(), static_cast<uint32_t>(r.size())), 0);
      EXPECT_EQ(op->mode, c.mode) << c.pattern;
    });
  }
  // A new include rule that an include already in the area matches.
  WithOperation(PMP_kTypeBackup, [](pmp_tOperation* op) {
    const auto dir = Rule(0x002F, "WS1PUMP<8>C<2>dos<3>");
    const auto file = Rule(0x0023, "WS1PUMP<8>C<2>dos<3>sub<3>x.txt");
    ASSERT_EQ(pmp_AddRule(op->handle, dir.data(), static_cast<uint32_t>(dir.size())), 0);
    EXPECT_EQ(op->mode, 0);
    ASSERT_EQ(pmp_AddRule(op->handle, file.data(), static_cast<uint32_t>(file.size())), 0);
    EXPECT_EQ(op->mode, PMP_kModeOneWalk);
  });
}

TEST(RuleVerdict, LastMatchingRuleDecidesAndLocalExclusionsWin) {
  WithOperation(
      PMP_kTypeBackup,
      [](pmp_tOperation* op) {
        const auto dir = Rule(0x002F, "WS1PUMP<8>C<2>data<3>");
        const auto not_b = Rule(0x0022, "WS1PUMP<8>C<2>data<3>b.txt");
        ASSERT_EQ(pmp_AddRule(op->handle, dir.data(), static_cast<uint32_t>(dir.size())), 0);
        ASSERT_EQ(pmp_AddRule(op->handle, not_b.data(), static_cast<uint32_t>(not_b.size())), 0);
        struct Case {
          const char* path;
          int16_t verdict, matched;
        };
        const Case cases[] = {
            {"WS1PUMP<8>C<2>data<3>a.txt", 1, 0},
            {"WS1PUMP<8>C<2>data<3>b.txt", 0, 1},
            {"WS1PUMP<8>C<2>data<3>c.tmp", 0, 1},   // the exclude file's C:\\DATA\\*.TMP
            {"WS1PUMP<8>C<2>other<3>a.txt", 0, 0},  // no rule matches
        };
        for (const Case& c : cases) {
          int16_t matched = -1;
          EXPECT_EQ(pmp_RuleVerdict(op, E(c.path).c_str(), nullptr, &matched), c.verdict) << c.path;
          EXPECT_EQ(matched, c.matched) << c.path;
        }
        EXPECT_EQ(pmp_HasExactInclude(op, E("WS1PUMP<8>C<2>").c_str()), 1);
        EXPECT_EQ(pmp_HasExactInclude(op, E("WS1PUMP<8>C<2>other<3>").c_str()), 0);
        // A stream recorded on another station still meets this station's exclusions.
        EXPECT_EQ(pmp_IsExcludedLocally(E("OTHER<8>C<2>data<3>x.tmp").c_str()), 0);
        EXPECT_EQ(pmp_IsExcludedLocallyAsOwn(E("OTHER<8>C<2>data<3>x.tmp").c_str()), 1);
        EXPECT_EQ(pmp_IsExcludedLocallyAsOwn(E("OTHER<8>C<2>data<3>x.txt").c_str()), 0);
      },
      "C:\\DATA\\*.TMP\r\n");
}

TEST(RuleVerdict, ValidEnumerationRules) {
  struct Case {
    uint16_t flags;
    const char* pattern;
    uint16_t len3;
    int16_t valid;
  };
  const Case cases[] = {
      {0x0023, "WS1PUMP<8>", 0, 1},
      {0x0025, "WS1PUMP<8>", 0, 1},
      {0x0022, "WS1PUMP<8>", 0, 0},    // not an include rule
      {0x0021, "WS1PUMP<8>", 0, 0},    // neither files nor directories
      {0x0003, "WS1PUMP<8>", 0, 0},    // no pattern, date or part 3 flag
      {0x0023, "", 0, 0},              // a pattern flag without a pattern
      {0x00A3, "WS1PUMP<8>", 0, 0},    // part 3 flagged but empty
      {0x0083, "", 4, 1},
  };
  WithOperation(PMP_kTypeEnumerate, [&](pmp_tOperation*) {
    for (const Case& c : cases) {
      EXPECT_EQ(pmp_IsValidRule(Rule(c.flags, c.pattern, c.len3).data()), c.valid)
          << std::hex << c.flags;
    }
  });
}

}  // namespace
KV_PROGRAM_END
