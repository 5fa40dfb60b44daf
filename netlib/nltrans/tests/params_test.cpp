// The configuration file next to the library, configuration pairs and their checks.
#include <gtest/gtest.h>

#include <string>

#include "netlib/nltrans/internal.h"
#include "netlib/nltrans/nltrans.h"
#include "netlib/nltrans/tests/nl_fixture.h"
#include "platform/win16/kernel.h"

namespace nltrans {
namespace {

using testing::Files;
using testing::RunLoader;

constexpr const char* kDll = "C:\\WINDOWS\\SYSTEM\\NLTRANS.DLL";
constexpr const char* kCfg = "C:\\WINDOWS\\SYSTEM\\Vorura.Cfg";

struct FileCase {
  const char* name;
  std::string text;
  NL_tResult result;
  int32_t detail;     // the line number on failure
};

TEST(ConfigFile, Cases) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "nopost 1\n";
  const FileCase cases[] = {
      {"comments, blanks, capitals, alias", "# tuning\n\n  \tNUMLISTEN 4 trailing words\nwatchdog 1\n",
       NL_kOk, 0},
      {"a per-task key", "numlisten 3\n# x\nretrycnt 5\n", NL_kBadParamName, 3},
      {"an unknown key on line 3", "\n\nnosuchkey 1\n", NL_kBadParamName, 3},
      {"a value below its minimum", "numasync 2\n", NL_kBadParamValue, 1},
      {"twenty entries", twenty, NL_kBadParamName, 20},
      {"actmin above the default actmax", "actmin 6000\n", NL_kBadParamValue, 1},
      {"actmin with actmax", "actmin 6000\nactmax 7000\n", NL_kOk, 0},
      {"nineteen entries", twenty.substr(0, 19 * 9), NL_kOk, 0},
      // numconn follows a global pool: no numconn of 16 is held against a pool under 16.
      {"a pool under 16", "conn_pool_size 8\n", NL_kOk, 0},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunLoader(
        [&](nw::ClientStack&) {
          EXPECT_EQ(_NL_WIN3_LIBINIT_(), c.result);
          int32_t detail = -1;
          NL_GETERROR(&detail);
          if (c.result != 0) {
            EXPECT_EQ(detail, c.detail);
          } else {
            EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
          }
        },
        {}, {}, Files{{kDll, "stub"}, {kCfg, c.text}});
  }
}

TEST(ConfigFile, ValuesTakeEffectAndNoFileIsNoError) {
  const win::testing::NotStrict keep("the second start leaves the library loaded with its blocks");
  RunLoader(
      [](nw::ClientStack&) {
        ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
        EXPECT_EQ(nlw::L().params[nlw::kNumListen].value, 4);
        EXPECT_EQ(nlw::L().params[nlw::kKeepAlive].value, 1);
        EXPECT_EQ(nlw::L().ctl_pool.size(), 18u);   // 4 x 4 + 2
        int32_t one = 1;
        const void* again[] = {"nopost", &one, nullptr};
        EXPECT_EQ(_NL_WIN3_GLOBAL_CONFIG_(again), NL_kConfigured23);
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
      {}, {}, Files{{kDll, "stub"}, {kCfg, "numlisten 4\nwatchdog 1\n"}});
  // The library's file is found, its configuration file is not.
  RunLoader([](nw::ClientStack&) { EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk); }, {}, {},
            Files{{kDll, "stub"}});
}

// Replaces the configuration file's text, as an administrator's editor would.
void EditConfig(const std::string& text) {
  const win::HFILE f = win::_lcreat(kCfg, 0);
  ASSERT_NE(f, win::HFILE_ERROR);
  ASSERT_EQ(win::_lwrite(f, text.data(), static_cast<win::UINT>(text.size())), text.size());
  win::_lclose(f);
}

// A start refused by its file leaves none of the file's values behind: once the file is mended
// the next start reads it afresh, and what the mended file no longer sets has its default.
TEST(ConfigFile, ARefusedStartLeavesNoValuesBehind) {
  RunLoader(
      [](nw::ClientStack&) {
        EXPECT_EQ(_NL_WIN3_LIBINIT_(), NL_kBadParamValue);   // above the default actmax
        EditConfig("numlisten 3\n");
        ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
        EXPECT_EQ(nlw::L().params[nlw::kActMin].value, 500);
        EXPECT_EQ(nlw::L().params[nlw::kNoActMax].value, 50000);
        EXPECT_EQ(nlw::L().params[nlw::kNumListen].value, 3);
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
      {}, {}, Files{{kDll, "stub"}, {kCfg, "noactmax 60000\nactmin 6000\n"}});
}

TEST(ConfigPairs, ChecksAndOnlyTheLastCallCounts) {
  RunLoader([](nw::ClientStack&) {
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    testing::AsTask([] {
      int32_t twenty = 20, three = 3, five = 5;
      int32_t d = 0;
      // numconn above the global conn_pool_size: the cross check, value index 1.
      const void* cross[] = {"numconn", &twenty, nullptr};
      EXPECT_EQ(NL_CONFIG(cross), NL_kBadParamValue);
      NL_GETERROR(&d);
      EXPECT_EQ(d, 1);
      // A global key per task: the key's index.
      const void* global[] = {"retrycnt", &three, "numasync", &three, nullptr};
      EXPECT_EQ(NL_CONFIG(global), NL_kBadParamName);
      NL_GETERROR(&d);
      EXPECT_EQ(d, 2);
      char key[] = "RetryCnt";
      const void* first[] = {key, &three, "acctimout", &five, nullptr};
      EXPECT_EQ(NL_CONFIG(first), NL_kOk);
      EXPECT_STREQ(key, "RetryCnt");   // the caller's text is not folded
      EXPECT_EQ(nlw::TaskParam(nlw::kRetryCnt), 3);
      const void* second[] = {"rectimout", &three, nullptr};
      EXPECT_EQ(NL_CONFIG(second), NL_kOk);
      EXPECT_EQ(nlw::TaskParam(nlw::kRetryCnt), 20);
      EXPECT_EQ(nlw::TaskParam(nlw::kAccTimOut), 3);
      const void* none[] = {nullptr};
      EXPECT_EQ(NL_CONFIG(none), NL_kBadArgument);
      ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
      EXPECT_EQ(NL_CONFIG(second), NL_kConfigAfterInit);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

TEST(ConfigPairs, QuotaGivenOutIsDeductedAndGivenBack) {
  // The library keeps the handle of a copy block that went with its task and gives it back
  // again when it ends: two calls with a stale handle.
  const win::testing::NotStrict stale("the library frees a block that went with its task");
  RunLoader([](nw::ClientStack&) {
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    bool first_in = false, release = false, first_done = false;
    win::StartTask("first", [&] {
      int32_t ten = 10;
      const void* p[] = {"numconn", &ten, nullptr};
      EXPECT_EQ(NL_CONFIG(p), NL_kOk);
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      first_in = true;
      while (!release) win::Yield();
      EXPECT_EQ(NL_RESET(), NL_kOk);
      first_done = true;
    });
    while (!first_in) win::Yield();
    // A refused global configuration while the quota is given out leaves what is left alone.
    int32_t four = 4;
    const void* global[] = {"numlisten", &four, nullptr};
    EXPECT_EQ(_NL_WIN3_GLOBAL_CONFIG_(global), NL_kConfigAfterInit);
    EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 6);
    int32_t ten = 10;
    const void* p[] = {"numconn", &ten, nullptr};
    testing::AsTask([&] {
      EXPECT_EQ(NL_CONFIG(p), NL_kOk);
      EXPECT_EQ(NL_INIT(nullptr), NL_kBadParamValue);   // 6 left of 16
      int32_t d = 0;
      NL_GETERROR(&d);
      EXPECT_EQ(d, 3);
    });
    release = true;
    while (!first_done) win::Yield();
    testing::AsTask([&] {
      EXPECT_EQ(NL_CONFIG(p), NL_kOk);
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);   // given back by the first task's end
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

// A stop gives back the quota that tasks took at NL_INIT: after a new start a task gets the
// whole of it again, and a task of the earlier start cannot give its part back a second time.
TEST(ConfigPairs, StopGivesBackTheQuotaTasksHold) {
  RunLoader([](nw::ClientStack&) {
    int32_t ten = 10;
    const void* p[] = {"numconn", &ten, nullptr};
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    bool in = false, restarted = false, done = false;
    win::StartTask("holder", [&] {
      EXPECT_EQ(NL_CONFIG(p), NL_kOk);
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      in = true;
      while (!restarted) win::Yield();
      EXPECT_EQ(NL_RESET(), NL_kNotInitialized);   // its slot went with the stop
      done = true;
    });
    while (!in) win::Yield();
    EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 6);
    ASSERT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
    EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 16);
    ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
    testing::AsTask([&] {
      EXPECT_EQ(NL_CONFIG(p), NL_kOk);
      EXPECT_EQ(NL_INIT(nullptr), NL_kOk);
      restarted = true;
      while (!done) win::Yield();
      EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 6);
      EXPECT_EQ(NL_RESET(), NL_kOk);
    });
    EXPECT_EQ(nlw::L().params[nlw::kNumConn].saved, 16);
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

}  // namespace
}  // namespace nltrans
