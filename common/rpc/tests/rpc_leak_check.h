// A test fixture that checks that every test frees what the RPC run time allocated for it, and
// that no test leaves the allocator failing for the next one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "platform/sim/program.h"

KV_PROGRAM_BEGIN
namespace rpctest {

class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = RPC_LiveBlocks(); }
  void TearDown() override {
    RPC_FailAllocationsAfter(-1);
    EXPECT_EQ(RPC_LiveBlocks(), live_) << "blocks leaked";
  }

 private:
  int32_t live_ = 0;
};

}  // namespace rpctest
KV_PROGRAM_END
