// Faults swept over a browse and an open-read-close: each allocation and each DOS file call
// failing in turn gives a clean result (one of the engine's codes, or the call routine's
// failure code), never a crash or a hang, and leaves the pump serving.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/threads/os_thread.h"
#include "platform/fault/fault.h"
#include "platform/fault/sweep.h"
#include "platform/win16/memory.h"
#include "pump/lfs.h"
#include "pump/pmp_client.h"
#include "pump/pmp_engine.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

KV_PROGRAM_BEGIN
namespace {

using pumptest::E;
using pumptest::Rule;

// A browse and an open-read-close inside the pump; the first result other than 0 and the end.
// *listed: the entries the browse delivered.
int16_t LocalScenario(int* listed) {
  uint32_t h = 0;
  int16_t r = pmp_OpenOperation(nullptr, &h, PMP_kTypeEnumerate, nullptr);
  if (r != 0) return r;
  const auto rule = Rule(0x003F, "WS1PUMP<8>C<2>data<3>");
  uint8_t item[512];
  int16_t len = 0;
  int items = 0;
  for (r = pmp_ItemGetFirst(h, rule.data(), static_cast<uint32_t>(rule.size()), &len, item); r == 0;
       r = pmp_ItemGetNext(h, &len, item)) {
    ++items;
  }
  *listed = items;
  const int16_t closed = pmp_CloseOperation(h);
  if (r != PMP_kNoMore) return r;
  if (closed != 0) return closed;
  r = pmp_OpenOperation(nullptr, &h, PMP_kTypeBackup, nullptr);
  if (r != 0) return r;
  uint32_t f = 0;
  r = LFS_OpenFile(pmp_FindOperation(h), &f, nullptr, 0, E("WS1PUMP<8>C<2>data<3>a.txt").c_str());
  if (r == 0) {
    char buf[8];
    uint16_t n = sizeof buf;
    r = LFS_ReadFile(f, &n, buf);
    if (r == 0 && std::string(buf, n) != "alpha") r = -1;
    const int16_t c = LFS_CloseFile(f);
    if (r == 0) r = c;
  }
  pmp_CloseOperation(h);
  return r;
}

TEST(FaultSweep, EachAllocationAndFileCallFailingInTurnGivesACleanResult) {
  pumptest::PumpWorld w;
  w.Put("C/DATA/A.TXT", "alpha");
  w.Put("C/DATA/SUB/B.TXT", "beta");
  fault::SweepResult result;
  int clean_items = 0;
  w.setup.body = [&] {
    fault::Plan base;
    base.sites = fault::kAllocations | fault::kFileCalls;
    result = fault::Sweep(base, [&](const fault::Plan& plan, fault::Report* report) -> std::string {
      fault::Arm(plan);
      int listed = 0;
      const int16_t r = LocalScenario(&listed);
      *report = fault::Stats();
      fault::Disarm();
      if (report->fired == 0) {
        clean_items = listed;
        return r == 0 ? "" : "result " + std::to_string(r) + " without a fault";
      }
      // The engine's own codes: out of memory, no resources, not found, busy, read failed,
      // no more, disk full, file system error, no volume.
      static const std::set<int16_t> kClean = {0, 2305, 2339, 2340, 2341, 2342, 2346, 2353, 2354, 2356};
      return kClean.count(r) ? "" : "result " + std::to_string(r);
    });
  };
  w.Run();
  EXPECT_TRUE(result.finished) << "seed " << w.seed();
  EXPECT_GT(result.faulted_runs, 5u);
  EXPECT_EQ(result.bad_runs, 0u);
  EXPECT_EQ(clean_items, 4);
}

TEST(FaultSweep, EachRunTimeAllocationOfTheServerFailingInTurn) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/DATA/A.TXT", "alpha");
  int request = -2, applied = -2;
  std::vector<int16_t> results;
  bool served_after = false;
  int sweeps = 0;
  w.setup.body = [&] {
    while (!w.stop_requested()) {
      if (request != applied) {
        RPC_FailAllocationsAfter(request);
        applied = request;
      }
      OS_Sleep(50);
    }
    RPC_FailAllocationsAfter(-1);
  };
  w.client = [&] {
    uint8_t a[12];
    pumptest::PumpWorld::PumpAddress(a);
    uint8_t pw[32] = {};
    std::memcpy(pw, pumptest::kPassword, sizeof pumptest::kPassword - 1);
    const RPC_tAddrDesc pump{12, a};
    const auto rule = Rule(0x003F, "WS1PUMP<8>C<2>data<3>");
    for (int n = 0; n < 400; ++n) {
      request = n;
      while (applied != n) pumptest::Pass(20);
      NL_tConnId conn = -1;
      uint32_t h = 0;
      uint8_t item[512];
      int16_t len = 0;
      int16_t r = rPMP_OpenItemGetFirst(pump, &conn, &h, pw, PMP_kTypeEnumerate);
      if (r == 0) {
        r = rPMP_ItemGetFirst(&conn, h, static_cast<int16_t>(rule.size()), rule.data(), &len, item);
        while (r == 0) r = rPMP_ItemGetNext(&conn, h, &len, item);
        if (r == PMP_kNoMore) r = 0;
        const int16_t c = rPMP_CloseItemGetNext(&conn, h);
        if (r == 0) r = c;
        if (conn != -1 && r != 0) NL_ABORT(conn);
      }
      request = -1;
      while (applied != -1) pumptest::Pass(20);
      if (h != 0) rPMP_Close(pump, h);   // an operation left open by a failed call
      results.push_back(r);
      ++sweeps;
      if (r == 0) break;
    }
    char name[48] = {};
    served_after = rPMP_GetName(pump, name) == 0 && std::strcmp(name, "WS1PUMP") == 0;
  };
  w.Run();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back(), 0) << "seed " << w.seed();
  EXPECT_GT(sweeps, 3);
  EXPECT_TRUE(served_after);
  for (int16_t r : results) {
    // The remote call's failures (bit 15) or the engine's own codes.
    EXPECT_TRUE(r == 0 || (static_cast<uint16_t>(r) & 0x8000) != 0 || (r >= 2305 && r <= 2356))
        << "result " << r;
  }
}

}  // namespace
KV_PROGRAM_END
