// Marshalling buffers: initialisation, reserving room in the caller's and in the run time's
// data, the call context, registration of decoded blocks and the release modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/tests/rpc_leak_check.h"

using namespace common_rpc_testprog;

namespace {

class RpcBufferTest : public rpctest::LeakCheckedTest {
 protected:
  // An empty buffer as the client call routine starts one, with a context.
  RPC_tBuffer CallBuffer() {
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
    b.context = nullptr;
    EXPECT_EQ(RPC_InitCall(&b, 0, 0), 0);
    return b;
  }
};

// --- Initialisation and state ----------------------------------------------------------------

TEST_F(RpcBufferTest, InitBufferSetsTheLimitByTheData) {
  uint8_t data[100];
  struct Case {
    uint8_t* data;
    uint16_t size, limit;
    uint8_t* want_data;
    uint16_t want_size, want_limit;
  };
  const Case cases[] = {
      {data, 100, 0, data, 100, 100},       // no limit: the size
      {data, 100, 500, data, 100, 100},     // above the size: the size
      {data, 100, 40, data, 100, 40},       // below the size: kept
      {nullptr, 100, 40, nullptr, 0, 40},   // no data: empty, the limit as given
      {data, 0, 0, nullptr, 0, 0},          // no size: empty
  };
  for (const Case& c : cases) {
    RPC_tBuffer b{};
    b.owned = 1;
    auto* marker = reinterpret_cast<RPC_tCallContext*>(&b);
    b.context = marker;
    RPC_InitBuffer(&b, c.data, c.size, c.limit, 5);
    EXPECT_EQ(b.data, c.want_data);
    EXPECT_EQ(b.size, c.want_size);
    EXPECT_EQ(b.limit, c.want_limit);
    EXPECT_EQ(b.owned, 0);
    EXPECT_EQ(b.mode, 5);
    EXPECT_EQ(b.context, marker) << "the context is not touched";
  }
}

TEST_F(RpcBufferTest, CheckBufferStateRepairsOrRejectsAnInconsistentPair) {
  uint8_t data[4];
  struct Case {
    uint8_t* data;
    uint16_t size, mode;
    int16_t result;
    uint8_t* want_data;
    uint16_t want_size, want_mode;
  };
  const Case cases[] = {
      {nullptr, 10, 0, 1, nullptr, 10, 0},     // size without data: rejected, untouched
      {data, 0, 0, 1, data, 0, 0},             // data without size: rejected
      {nullptr, 10, 1, 0, nullptr, 0, 3},      // repaired to empty, may allocate
      {data, 0, 1, 0, nullptr, 0, 3},
      {data, 4, 3, 0, data, 4, 1},             // the caller's data: the run time keeps off
      {nullptr, 0, 0, 0, nullptr, 0, 2},       // empty: the run time may allocate
  };
  for (const Case& c : cases) {
    RPC_tBuffer b{c.data, c.size, 0, 0, c.mode, nullptr};
    EXPECT_EQ(RPC_CheckBufferState(&b), c.result);
    EXPECT_EQ(b.data, c.want_data);
    EXPECT_EQ(b.size, c.want_size);
    EXPECT_EQ(b.mode, c.want_mode);
  }
  uint8_t one = 0;
  RPC_tBuffer b{&one, 1, 0, 0, 0, nullptr};
  EXPECT_EQ(RPC_CheckBuffer(&b), 0);
  b.size = 0;
  EXPECT_EQ(RPC_CheckBuffer(&b), RPC_kNoBuffer);
  EXPECT_EQ(RPC_CheckBuffer(nullptr), RPC_kNoBuffer);
}

// --- Call context ----------------------------------------------------------------------------

TEST_F(RpcBufferTest, ContextIsAttachedOnceAndSurvivesShortMemory) {
  RPC_tBuffer b = CallBuffer();
  ASSERT_NE(b.context, nullptr);
  EXPECT_EQ(b.context->nptrs, 0);
  EXPECT_EQ(b.context->ptrs, nullptr);
  EXPECT_EQ(RPC_AttachCallContext(&b, 0, 0), RPC_kNoBuffer) << "attached twice";
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  EXPECT_EQ(b.context, nullptr);

  EXPECT_EQ(RPC_InitCall(nullptr, 0, 0), RPC_kNoBuffer);

  // No memory for the context, then none for its pointer table: nothing stays allocated.
  for (const int32_t allowed : {0, 1}) {
    RPC_tBuffer c{};
    RPC_InitBuffer(&c, nullptr, 0, 0, RPC_kModeClientCall);
    c.context = nullptr;
    RPC_FailAllocationsAfter(allowed);
    EXPECT_EQ(RPC_InitCall(&c, 0, 3), RPC_kNoMemory) << allowed;
    EXPECT_EQ(c.context, nullptr);
    RPC_FailAllocationsAfter(-1);
  }

  // With entries and a new limit.
  RPC_tBuffer d{};
  RPC_InitBuffer(&d, nullptr, 0, 0, RPC_kModeClientCall);
  d.context = nullptr;
  ASSERT_EQ(RPC_InitCall(&d, 200, 3), 0);
  EXPECT_EQ(d.limit, 200);
  EXPECT_EQ(d.context->nptrs, 3);
  ASSERT_NE(d.context->ptrs, nullptr);
  EXPECT_EQ(d.context->ptrs[2].flags, 0);
  RPC_ReleaseCall(&d, RPC_kReleaseEnd);
}

// --- Reserving room --------------------------------------------------------------------------

TEST_F(RpcBufferTest, CallersDataNeverGrows) {
  uint8_t data[10];
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, data, sizeof data, 0, 0);
  uint8_t* cur = nullptr;
  EXPECT_EQ(RPC_Reserve(&b, &cur, 11, 1024), -1) << "null cursor: limit below need";
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(RPC_Reserve(&b, &cur, 10, 1024), 0);
  EXPECT_EQ(cur, data);
  cur = data + 4;
  EXPECT_EQ(RPC_Reserve(&b, &cur, 6, 1024), 0) << "exactly the bytes left";
  EXPECT_EQ(RPC_Reserve(&b, &cur, 7, 1024), -1) << "one more than left";
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(b.size, 10);
  EXPECT_EQ(b.owned, 0);
  uint8_t elsewhere[4];
  cur = elsewhere;
  EXPECT_EQ(RPC_Reserve(&b, &cur, 0, 0), -1) << "a cursor outside the data";
}

TEST_F(RpcBufferTest, EmptyBufferGetsAFirstBlock) {
  struct Case {
    uint16_t limit;
    int16_t need, hint;
    int16_t result;
    uint16_t size;
  };
  const Case cases[] = {
      {0, 0, 1024, 0, 1024},     // the stubs' first reservation
      {0, 32, 32, 0, 32},
      {0, 6, 1024, 0, 1024},
      {0, 0, 0, -1, 0},          // nothing asked for: nothing to allocate
      {0, -5, -5, -1, 0},        // below 0 counts as 0
      {100, 0, 1024, 0, 100},    // the hint lowered to the limit
      {100, 101, 1024, -1, 0},   // the limit below need
      {0, 40, 10, 0, 40},        // a hint below need: need
  };
  for (const Case& c : cases) {
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, c.limit, RPC_kModeClientCall);
    uint8_t* cur = nullptr;
    EXPECT_EQ(RPC_Reserve(&b, &cur, c.need, c.hint), c.result)
        << c.limit << " " << c.need << " " << c.hint;
    EXPECT_EQ(b.size, c.size);
    if (c.result == 0) {
      EXPECT_EQ(b.owned, 1);
      EXPECT_EQ(cur, b.data);
      EXPECT_EQ(b.data[c.size - 1], 0) << "new blocks are zero-filled";
      RPC_Free(b.data, RPC_kTagBuffer);
    }
  }
  // Out of memory for the hint: need alone is tried; with none left, -1.
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  uint8_t* cur = nullptr;
  RPC_FailAllocationsAfter(0);
  EXPECT_EQ(RPC_Reserve(&b, &cur, 6, 1024), -1);
  EXPECT_EQ(b.data, nullptr);
}

TEST_F(RpcBufferTest, OwnedDataGrowsAndTheCursorKeepsItsOffset) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  uint8_t* cur = nullptr;
  ASSERT_EQ(RPC_Reserve(&b, &cur, 0, 16), 0);
  ASSERT_EQ(b.size, 16);
  for (int i = 0; i < 16; ++i) *cur++ = static_cast<uint8_t>(i + 1);
  // Room left is 0: growing by the hint keeps the bytes written and the offset.
  EXPECT_EQ(RPC_Reserve(&b, &cur, 6, 1024), 0);
  EXPECT_EQ(b.size, 16 + 1024);
  EXPECT_EQ(cur, b.data + 16);
  EXPECT_EQ(b.data[15], 16);
  EXPECT_EQ(b.data[16], 0) << "bytes gained are zero-filled";
  // Enough room: nothing changes.
  uint8_t* before = b.data;
  EXPECT_EQ(RPC_Reserve(&b, &cur, 1024, 1024), 0);
  EXPECT_EQ(b.data, before);
  EXPECT_EQ(b.size, 16 + 1024);
  RPC_Free(b.data, RPC_kTagBuffer);
}

TEST_F(RpcBufferTest, OwnedDataStaysWithin16BitsAndTheLimit) {
  struct Case {
    uint16_t limit;
    uint16_t off;        // where the cursor stands; the block holds exactly off bytes
    int16_t need, hint;
    int16_t result;
    uint32_t size;
  };
  const Case cases[] = {
      {0, 65000, 100, 1024, 0, 65100},   // off + hint passes 65535: only the minimum
      {0, 65500, 35, 1024, 0, 65535},    // the minimum is the largest block
      {0, 65500, 36, 1024, -1, 65500},   // off + need passes 65535
      {2000, 1000, 6, 1024, 0, 2000},    // the preferred size lowered to the limit
      {1003, 1000, 6, 1024, -1, 1000},   // the limit below the minimum
  };
  for (const Case& c : cases) {
    RPC_tBuffer b{};
    RPC_InitBuffer(&b, nullptr, 0, c.limit, RPC_kModeClientCall);
    uint8_t* cur = nullptr;
    ASSERT_EQ(RPC_Reserve(&b, &cur, static_cast<int16_t>(std::min<int>(c.off, 32767)),
                          static_cast<int16_t>(std::min<int>(c.off, 32767))),
              0);
    // Grow to exactly `off` bytes with the cursor at the end.
    while (b.size < c.off) {
      cur = b.data + b.size;
      const int step = std::min<int>(c.off - b.size, 32767);
      ASSERT_EQ(RPC_Reserve(&b, &cur, static_cast<int16_t>(step), static_cast<int16_t>(step)),
                0);
    }
    ASSERT_EQ(b.size, c.off);
    cur = b.data + c.off;
    EXPECT_EQ(RPC_Reserve(&b, &cur, c.need, c.hint), c.result) << c.off << " " << c.need;
    EXPECT_EQ(b.size, c.size) << c.off << " " << c.need;
    if (c.result == 0) {
      EXPECT_EQ(cur, b.data + c.off);
    }
    RPC_Free(b.data, RPC_kTagBuffer);
  }
}

TEST_F(RpcBufferTest, FailedGrowthKeepsTheOldData) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  uint8_t* cur = nullptr;
  ASSERT_EQ(RPC_Reserve(&b, &cur, 4, 4), 0);
  std::memcpy(cur, "\x30\x80\x00\x00", 4);
  cur += 4;
  uint8_t* old = b.data;
  RPC_FailAllocationsAfter(0);
  EXPECT_EQ(RPC_Reserve(&b, &cur, 6, 1024), -1);
  EXPECT_EQ(b.data, old);
  EXPECT_EQ(b.size, 4);
  EXPECT_EQ(cur, old + 4);
  EXPECT_EQ(std::memcmp(b.data, "\x30\x80\x00\x00", 4), 0);
  RPC_FailAllocationsAfter(-1);
  RPC_Free(b.data, RPC_kTagBuffer);
}

// --- Registration and release ----------------------------------------------------------------

// Decodes `n` blocks for the caller as a reply decoder would: allocated "USER_DATA" and
// registered with index 0.
std::vector<void*> DecodeBlocks(RPC_tBuffer* b, int n) {
  std::vector<void*> blocks;
  for (int i = 0; i < n; ++i) {
    void* p = RPC_Alloc(8, RPC_kTagUserData);
    EXPECT_EQ(RPC_RegisterAllocation(b, 0, p), 0);
    blocks.push_back(p);
  }
  return blocks;
}

TEST_F(RpcBufferTest, SuccessLeavesTheDecodedBlocksWithTheCaller) {
  const int32_t before = RPC_LiveBlocks();
  RPC_tBuffer b = CallBuffer();
  std::vector<void*> blocks = DecodeBlocks(&b, 20);  // grows the table past 16 entries
  EXPECT_EQ(b.context->alloc_count, 20);
  EXPECT_EQ(b.context->alloc_capacity, 32);
  RPC_ReleaseCall(&b, RPC_kReleaseSucceeded);
  EXPECT_EQ(b.context->allocs, nullptr);
  EXPECT_EQ(b.context->alloc_capacity, 0);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  EXPECT_EQ(b.context, nullptr);
  EXPECT_EQ(RPC_LiveBlocks(), before + 20) << "the caller's blocks stay";
  for (void* p : blocks) RPC_Free(p, RPC_kTagUserData);
}

TEST_F(RpcBufferTest, FailureModesFreeTheDecodedBlocks) {
  for (const int16_t mode : {RPC_kReleaseFailed, RPC_kReleaseDecodeFailed}) {
    RPC_tBuffer b = CallBuffer();
    const int32_t before = RPC_LiveBlocks();
    DecodeBlocks(&b, 17);
    RPC_ReleaseCall(&b, mode);
    EXPECT_EQ(b.context->allocs, nullptr);
    EXPECT_EQ(b.context->alloc_count, 0);
    RPC_ReleaseCall(&b, RPC_kReleaseEnd);
    EXPECT_EQ(RPC_LiveBlocks(), before - 1) << "mode " << mode << ": the context went too";
  }
}

TEST_F(RpcBufferTest, RegistrationThatCannotGrowKeepsTheEntries) {
  RPC_tBuffer b = CallBuffer();
  DecodeBlocks(&b, 16);
  void* extra = RPC_Alloc(8, RPC_kTagUserData);
  RPC_FailAllocationsAfter(0);
  EXPECT_EQ(RPC_RegisterAllocation(&b, 0, extra), -1);
  RPC_FailAllocationsAfter(-1);
  EXPECT_EQ(b.context->alloc_count, 16);
  RPC_Free(extra, RPC_kTagUserData);  // as the pointer decoder does before returning 306
  RPC_ReleaseCall(&b, RPC_kReleaseDecodeFailed);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
}

TEST_F(RpcBufferTest, PointerEntriesAreMarkedFreedAndCleared) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  ASSERT_EQ(RPC_InitCall(&b, 0, 3), 0);
  RPC_tPtrEntry* e = b.context->ptrs;
  int a = 0, c = 0;
  void* owned = RPC_Alloc(4, RPC_kTagUserData);
  e[0] = {nullptr, &a, 1, RPC_kPtrTrace | RPC_kPtrKept};
  e[1] = {nullptr, owned, 2, RPC_kPtrFreeOnFail};
  e[2] = {nullptr, &c, 2, 0};  // holds the wrong index

  EXPECT_EQ(RPC_RegisterAllocation(&b, 1, &a), 0);
  EXPECT_EQ(e[0].flags & RPC_kPtrSeen, RPC_kPtrSeen);
  EXPECT_EQ(RPC_RegisterAllocation(&b, 1, &c), -1) << "another pointer";
  EXPECT_EQ(RPC_RegisterAllocation(&b, 3, &c), -1) << "another index";
  EXPECT_EQ(RPC_RegisterAllocation(&b, 4, &c), -1) << "beyond the table";

  RPC_ReleaseCall(&b, RPC_kReleaseServerKeep);
  EXPECT_EQ(e[0].flags, RPC_kPtrSeen) << "bits 1 and 3 cleared";
  EXPECT_EQ(e[1].flags, RPC_kPtrFreeOnFail);

  RPC_ReleaseCall(&b, RPC_kReleaseFailed);  // frees the flagged pointer, then the table
  EXPECT_EQ(b.context->nptrs, 0);
  EXPECT_EQ(b.context->ptrs, nullptr);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
}

TEST_F(RpcBufferTest, EncodingFailureFreesOnlyTheRunTimesData) {
  // The run time's data is freed.
  RPC_tBuffer b = CallBuffer();
  uint8_t* cur = nullptr;
  ASSERT_EQ(RPC_Reserve(&b, &cur, 0, 1024), 0);
  RPC_ReleaseCall(&b, RPC_kReleaseEncodeFailed);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);

  // The caller's data is only forgotten, whatever the mode says.
  uint8_t data[16];
  RPC_InitBuffer(&b, data, sizeof data, 0, RPC_kModeClientCall);
  RPC_ReleaseCall(&b, RPC_kReleaseEncodeFailed);
  EXPECT_EQ(b.data, nullptr);

  // Run-time data without mode bit 1 is not freed by the release: its owner frees it.
  RPC_InitBuffer(&b, nullptr, 0, 0, 0);
  cur = nullptr;
  ASSERT_EQ(RPC_Reserve(&b, &cur, 0, 64), 0);
  uint8_t* kept = b.data;
  RPC_ReleaseCall(&b, RPC_kReleaseServerKeep);
  EXPECT_EQ(b.data, nullptr);
  RPC_Free(kept, RPC_kTagBuffer);

  // Unknown modes do nothing.
  RPC_tBuffer d = CallBuffer();
  RPC_tCallContext* ctx = d.context;
  RPC_ReleaseCall(&d, 7);
  EXPECT_EQ(d.context, ctx);
  RPC_ReleaseCall(&d, RPC_kReleaseEnd);
}

}  // namespace
