// The packet-transfer module's handles and request blocks as the adapter sees them, and the
// list operations on their free, posted and completed lists.
//
// Every request block is on its handle's list of all blocks and on exactly one of its free,
// posted (owned by IPX/SPX) or completed (waiting for a thread) lists. The event service
// routine moves a block from posted to completed at interrupt time; the thread side of every
// change of those lists runs with interrupts disabled. While a handle is closing (flag
// PCP_kClosing) completions leave its blocks alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/netware/ipx/ecb.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types ------------------------------------------------------------------------------------

struct PCP_tHandle;

// Request block kinds (the use a block was formatted for).
constexpr uint16_t PCP_kKindSpxReceive = 1;
constexpr uint16_t PCP_kKindIpxReceive = 2;
constexpr uint16_t PCP_kKindSpxSend = 3;
constexpr uint16_t PCP_kKindIpxSend = 4;
constexpr uint16_t PCP_kKindSpxListenConn = 5;
constexpr uint16_t PCP_kKindSpxEstablish = 6;

// Handle flags.
constexpr uint16_t PCP_kClosing = 1;           // completions are ignored
constexpr uint16_t PCP_kHalted = 2;            // waits end with 1072
constexpr uint16_t PCP_kDynamicsChanged = 4;   // sent once in the next Get-Received-Mask

constexpr uint16_t PCP_kHandleMagic = 0xFADE;
constexpr uint16_t PCP_kThrottleMagic = 0xABCD;
constexpr size_t PCP_kHeaderBytes = 58;        // the header fragment
constexpr size_t PCP_kBlockOverheadBytes = 142;   // a block's memory beyond its data area

// Request block: the event control block first, so that the block the driver hands back to
// the event service routine is the request block itself.
struct PCP_tECB {
  nw::ECB ecb;                     // the IPX/SPX event control block (host form)
  uint16_t kind;                   // PCP_kKind*, 0 while unformatted
  uint8_t header[PCP_kHeaderBytes];   // the header fragment (wire form)
  uint8_t* data;                   // the data area after the block
  PCP_tHandle* owner;
  PCP_tECB* link;                  // the block's place in its free, posted or completed list
  PCP_tECB* all_link;              // its place in the list of all blocks
};

static_assert(offsetof(PCP_tECB, ecb) == 0, "the driver hands back the block's ECB");

// The per-handle throttle (all fields u16).
struct PCP_tThrottle {
  uint16_t magic;                  // PCP_kThrottleMagic once used
  uint16_t estimate_ms;            // estimated additional time per packet
  uint16_t packets;                // in the current buffer
  uint16_t retransmissions;        // passes of the current buffer
  uint16_t missed;                 // in the current buffer
  uint16_t cumulative_packets;
  uint16_t cumulative_retransmissions;
  uint16_t cumulative_missed;
  uint16_t clean_packets;          // since the last buffer with a miss
  uint16_t delay_level;            // 0-15
  uint16_t since_pause;            // packets sent since the last pause
};

// Station or transfer handle (zero-filled when made).
struct PCP_tHandle {
  uint16_t magic;                  // PCP_kHandleMagic while valid, 0 once destroyed
  uint16_t sequence;               // buffer sequence of a data handle
  uint16_t flags;                  // PCP_kClosing, PCP_kHalted, PCP_kDynamicsChanged
  uint8_t peer[12];                // network 4, node 6, socket 2 (network byte order)
  uint8_t own[12];
  uint16_t spx_connection;
  uint16_t block_count;
  uint16_t data_size;              // each block's data area; a data handle's packet size
  uint32_t adapter_word;           // handed to GSPXHLP_AttachHandle; not used
  PCP_tECB* all;                   // every block (through all_link)
  PCP_tECB* free_list;             // the lists below run through `link`
  PCP_tECB* posted;
  PCP_tECB* completed;
  PCP_tThrottle throttle;
  PCP_tHandle* next;               // the module's list of handles
};

// The link field of a node, for the list operations.
using PCP_tLinkFn = PCP_tECB** (*)(PCP_tECB* node);

// --- Lists ----------------------------------------------------------------------------------------
// A list is a pointer to its first node. Push, append and remove run with interrupts disabled
// (when they were enabled, restored after); drain runs inside a critical section.
PCP_tECB** PCP_ECBLink(PCP_tECB* node);       // `link`
PCP_tECB** PCP_ECBAllLink(PCP_tECB* node);    // `all_link`
void PCP_ListPush(PCP_tECB** list, PCP_tECB* node, PCP_tLinkFn link);
void PCP_ListAppend(PCP_tECB** list, PCP_tECB* node, PCP_tLinkFn link);
// Removes `node`, or the first node when it is null; the node removed, or null.
PCP_tECB* PCP_ListRemove(PCP_tECB** list, PCP_tECB* node, PCP_tLinkFn link);
// Hands every node to `fn` (which may free it), then empties the list.
void PCP_ListDrain(PCP_tECB** list, void (*fn)(PCP_tECB* node, void* ctx), void* ctx,
                   PCP_tLinkFn link);
// The first node for which `test` returns non-zero, or null.
PCP_tECB* PCP_ListFind(PCP_tECB** list, int (*test)(PCP_tECB* node, void* ctx), void* ctx,
                       PCP_tLinkFn link);

// --- Posted and completed blocks (the adapter's calls) --------------------------------------------
void _PCP_TrackECB(PCP_tECB* block);            // onto its owner's posted list
void _PCP_UntrackECB(PCP_tECB* block);          // off it (nothing while closing)
// Onto the completed list: IPX blocks (kinds 2, 4) at the head, SPX blocks at the tail, so that
// SPX messages keep their order (nothing while closing).
void _PCP_QueueCompletedECB(PCP_tECB* block);

KV_PROGRAM_END
