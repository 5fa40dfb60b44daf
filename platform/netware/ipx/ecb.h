// The event control block: the record through which programs post every IPX and SPX
// request, and the completion codes the driver leaves in it.
//
// Host form
//   Programs on this platform hold ECBs in host memory with the named fields below. The
//   driver owns a block from the posting call until completion: it sets completionCode,
//   clears inUseFlag and only then calls the event service routine (ESR), at interrupt time.
//   After completion it never touches the block again until the block is posted anew, so a
//   program may keep its own marks in the workspaces of completed blocks.
//
// The 48-byte form
//   Structures that embed a block size it at 48 bytes (the system's arithmetic on them
//   depends on it), and blocks in DOS memory have exactly this layout, little-endian, far
//   pointers as offset then segment:
//
//   offset size field
//   0      4    link address (the program's)
//   4      4    ESR address (0: none)
//   8      1    in-use flag            9  1  completion code
//   10     2    socket (wire bytes in memory order)
//   12     4    IPX workspace          16 12 driver workspace
//   28     6    immediate address      34  2 fragment count
//   36     6n   fragment descriptors: address (4), size (2)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nw {

// --- Completion codes -------------------------------------------------------------------------
constexpr uint8_t kEcbOk = 0x00;
constexpr uint8_t kEcbConnectionEnded = 0xEC;       // SPX: the peer ended the connection
constexpr uint8_t kEcbConnectionFailed = 0xED;      // SPX: no answer, watchdog, abort
constexpr uint8_t kEcbInvalidConnection = 0xEE;     // SPX: no such connection
constexpr uint8_t kEcbConnectionTableFull = 0xEF;   // SPX
constexpr uint8_t kEcbCannotCancel = 0xF9;          // cancel: the block is past cancelling
constexpr uint8_t kEcbNoPath = 0xFA;                // get local target: no route
constexpr uint8_t kEcbCancelled = 0xFC;             // cancel, close socket
constexpr uint8_t kEcbMalformed = 0xFD;             // bad size or fragments; receive overflow
constexpr uint8_t kEcbUndeliverable = 0xFE;
constexpr uint8_t kEcbSocketNotOpen = 0xFF;         // also: cancel of a block not in use

// In-use values while pending (any non-zero value means pending to programs).
constexpr uint8_t kInUseSending = 0xFF;
constexpr uint8_t kInUseListening = 0xFE;
constexpr uint8_t kInUseScheduled = 0xFD;           // an IPX event waiting for its tick
constexpr uint8_t kInUseSpx = 0xFA;                 // held by SPX
constexpr uint8_t kInUseCompleting = 0xFB;          // done, completion on its way

// --- The host block ----------------------------------------------------------------------------

struct ECB;
using EsrFn = void (*)(ECB* ecb);     // called at interrupt time with the completed block

struct ECBFragment {
  void* address = nullptr;
  uint16_t size = 0;
};

constexpr uint16_t kMaxFragments = 2;

struct ECB {
  ECB* linkAddress = nullptr;          // the program's own chaining; never read by the driver
  EsrFn ESRAddress = nullptr;           // nullptr: complete without a call
  uint8_t inUseFlag = 0;               // non-zero from posting until completion
  uint8_t completionCode = 0;          // valid once inUseFlag is 0
  uint16_t socketNumber = 0;           // socket word (wire bytes in memory order)
  uint8_t IPXWorkspace[4] = {};
  uint8_t driverWorkspace[12] = {};
  uint8_t immediateAddress[6] = {};    // next hop out; last hop in
  uint16_t fragmentCount = 0;          // 1 or 2
  ECBFragment fragmentDescriptor[kMaxFragments] = {};
};

// The 16 bytes of IPX and driver workspace read as one run (offset 0 is IPXWorkspace[0]),
// as SPX fills them on a listen-for-connection completion.
uint8_t EcbWorkspaceByte(const ECB& ecb, size_t i);
void SetEcbWorkspaceByte(ECB& ecb, size_t i, uint8_t v);
// The first workspace word (little-endian, as the program reads it).
uint16_t EcbWorkspaceWord(const ECB& ecb);

// Total size of the block's fragments.
size_t EcbFragmentBytes(const ECB& ecb);
// Gathers the fragments in order into `out` (at most out.size() bytes); returns the count.
size_t EcbGather(const ECB& ecb, std::span<uint8_t> out);
// Scatters `in` over the fragments by position; bytes beyond `in` stay untouched. Returns
// the count written (less than in.size() when the fragments are too small).
size_t EcbScatter(ECB& ecb, std::span<const uint8_t> in);
// True when the fragment count and descriptors are usable (1..kMaxFragments, addresses set
// where sizes are non-zero).
bool EcbFragmentsValid(const ECB& ecb);

// --- The 48-byte layout -----------------------------------------------------------------------
constexpr size_t kEcbSize = 48;              // with two fragment descriptors
constexpr size_t kEcbOffLink = 0;
constexpr size_t kEcbOffEsr = 4;
constexpr size_t kEcbOffInUse = 8;
constexpr size_t kEcbOffCompletion = 9;
constexpr size_t kEcbOffSocket = 10;
constexpr size_t kEcbOffIpxWorkspace = 12;
constexpr size_t kEcbOffDriverWorkspace = 16;
constexpr size_t kEcbOffImmediate = 28;
constexpr size_t kEcbOffFragmentCount = 34;
constexpr size_t kEcbOffFragments = 36;
constexpr size_t kEcbFragmentDescSize = 6;   // far address (4), size (2)
constexpr size_t kEcbWorkspaceSize = 16;
static_assert(kEcbOffIpxWorkspace + 4 == kEcbOffDriverWorkspace);
static_assert(kEcbOffDriverWorkspace + 12 == kEcbOffImmediate);
static_assert(kEcbOffImmediate + 6 == kEcbOffFragmentCount);
static_assert(kEcbOffFragments + kMaxFragments * kEcbFragmentDescSize == kEcbSize);

}  // namespace nw
