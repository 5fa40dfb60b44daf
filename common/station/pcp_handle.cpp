// The console build's station handle (see pcp_handle.h).
#include "common/station/pcp_handle.h"

#include <cstring>

#include "common/ipx/gspxhlp.h"
#include "common/station/pcp_wire.h"
#include "common/threads/os_memory.h"
#include "common/threads/os_thread.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"

// Pairs an IPX socket with a fixed pool of request blocks and keeps the live handles on a list
// private to the thread. Making a handle takes its memory, socket, blocks and helper attachment in
// that order, undoes what it has on a failure, and lists the handle only at the end. A block then
// circulates: taken cleared from the free list, formatted, passed to the GSPXHLP calls, picked off
// the completed list, and returned or posted again. Teardown unlinks the handle before it cancels
// and frees the blocks and closes the socket.
KV_PROGRAM_BEGIN

namespace {

thread_local PCP_tHandle* t_handles = nullptr;   // the module's handles, newest first

// Shared, locked global memory.
void* MemAlloc(size_t size) {
  return OS_AllocLocked(win::GMEM_MOVEABLE | win::GMEM_SHARE, static_cast<uint32_t>(size));
}
void MemFree(void* block) { OS_FreeLocked(block); }

// The low byte comes first: own[10] = 0x34 and own[11] = 0x12 give 0x1234, the reverse of the
// split in _PCP_AllocHandle.
uint16_t SocketOf(const PCP_tHandle* h) {
  return static_cast<uint16_t>(h->own[10] | (h->own[11] << 8));
}

void FreeBlock(PCP_tECB* b) {
  // A nonzero in-use flag means that IPX still holds the block, so it is cancelled before its
  // memory goes.
  if (b->ecb.inUseFlag != 0) GSPXHLP_CancelEvent(b);
  MemFree(b);
}

void FreeBlocks(PCP_tHandle* h) {
  h->flags |= PCP_kClosing;
  PCP_tECB* b = h->all;
  while (b != nullptr) {
    PCP_tECB* next = b->all_link;
    FreeBlock(b);
    b = next;
  }
  h->all = h->free_list = h->posted = h->completed = nullptr;
}

void Destroy(PCP_tHandle* h) {
  h->magic = 0;
  GSPXHLP_DetachHandle(h);
  FreeBlocks(h);
  // The socket number is read out of the handle, so the handle's own memory has to go last.
  GSPXHLP_CloseSocket(SocketOf(h));
  MemFree(h);
}

int16_t AllocBlocks(PCP_tHandle* h, uint16_t count, uint16_t data_size) {
  h->all = h->free_list = h->posted = h->completed = nullptr;
  h->block_count = count;
  h->data_size = data_size;
  for (uint16_t i = 0; i < count; ++i) {
    auto* b = static_cast<PCP_tECB*>(MemAlloc(sizeof(PCP_tECB) + data_size));
    if (b == nullptr) {
      // Only blocks already on the list of all blocks are freed, so a half-built pool is no
      // problem. FreeBlocks also sets the closing flag, which is taken off again because the
      // handle itself still exists.
      FreeBlocks(h);
      h->flags &= static_cast<uint16_t>(~PCP_kClosing);
      return PCP_kNoMemory;
    }
    // Descriptor and data share one allocation, the data right behind the descriptor, so a single
    // free releases both.
    b->data = reinterpret_cast<uint8_t*>(b + 1);
    b->owner = h;
    b->all_link = h->all;
    h->all = b;
    PCP_ListPush(&h->free_list, b, &PCP_ECBLink);
  }
  return 0;
}

}  // namespace

int16_t _PCP_AllocHandle(uint16_t count, uint16_t data_size, uint16_t* socket, PCP_tHandle** out) {
  *out = nullptr;
  if (*socket != 0) GSPXHLP_CloseSocket(*socket);
  auto* h = static_cast<PCP_tHandle*>(MemAlloc(sizeof(PCP_tHandle)));
  if (h == nullptr) return PCP_kNoMemory;
  uint16_t s = *socket;
  if (GSPXHLP_OpenSocket(&s) != 0) {
    MemFree(h);
    return PCP_kSocketFailed;
  }
  if (AllocBlocks(h, count, data_size) != 0) {
    GSPXHLP_CloseSocket(s);
    MemFree(h);
    return PCP_kNoMemory;
  }
  if (GSPXHLP_AttachHandle(h) != 0) {
    FreeBlocks(h);
    GSPXHLP_CloseSocket(s);
    MemFree(h);
    return PCP_kNoMemory;
  }
  GSPXHLP_GetInternetAddress(h->own);
  h->own[10] = static_cast<uint8_t>(s);
  h->own[11] = static_cast<uint8_t>(s >> 8);
  *socket = s;
  h->magic = PCP_kHandleMagic;
  h->next = t_handles;
  t_handles = h;
  *out = h;
  return 0;
}

// Compares addresses without reading through the argument, so a stale pointer can be passed.
bool _PCP_IsHandle(const PCP_tHandle* handle) {
  for (const PCP_tHandle* h = t_handles; h != nullptr; h = h->next) {
    if (h == handle) return true;
  }
  return false;
}

int16_t _PCP_FreeHandle(PCP_tHandle* handle) {
  // The list is searched first, so that the magic is read only from memory that is still a handle.
  if (!_PCP_IsHandle(handle) || handle->magic != PCP_kHandleMagic) return PCP_kNoSuchHandle;
  for (PCP_tHandle** p = &t_handles; *p != nullptr; p = &(*p)->next) {
    if (*p == handle) {
      *p = handle->next;
      break;
    }
  }
  Destroy(handle);
  return 0;
}

void _PCP_FreeAllHandles() {
  for (PCP_tHandle* h = t_handles; h != nullptr; h = h->next) h->flags |= PCP_kHalted;
  for (int i = 0; i < 20; ++i) OS_Yield();
  while (t_handles != nullptr) {
    PCP_tHandle* h = t_handles;
    // The link is read before Destroy frees the memory that holds it.
    t_handles = h->next;
    Destroy(h);
  }
}

PCP_tECB* _PCP_TryFreeECB(PCP_tHandle* handle) {
  PCP_tECB* b = PCP_ListRemove(&handle->free_list, nullptr, &PCP_ECBLink);
  if (b == nullptr) return nullptr;
  // Clearing drops the socket and fragments, so a block must go through _PCP_FormatECBs before
  // each use. The all_link stays, since teardown finds the block by it.
  b->ecb = nw::ECB{};
  std::memset(b->header, 0, sizeof b->header);
  b->owner = handle;
  b->link = nullptr;
  b->kind = 0;
  return b;
}

PCP_tECB* _PCP_GetFreeECB(PCP_tHandle* handle) {
  for (;;) {
    if (PCP_tECB* b = _PCP_TryFreeECB(handle)) return b;
    OS_Yield();
  }
}

void _PCP_ReturnECB(PCP_tHandle* handle, PCP_tECB* block) {
  PCP_ListPush(&handle->free_list, block, &PCP_ECBLink);
}

PCP_tECB* _PCP_TakeCompleted(PCP_tHandle* handle) {
  return PCP_ListRemove(&handle->completed, nullptr, &PCP_ECBLink);
}

int16_t _PCP_FormatECBs(PCP_tHandle* handle, PCP_tECB* block, uint16_t kind) {
  if (kind != PCP_kKindIpxReceive && kind != PCP_kKindIpxSend) return 1;
  PCP_Put16(block->header + PCP_kOffDatagramVersion, PCP_kDatagramVersion);
  block->ecb.socketNumber = SocketOf(handle);
  block->ecb.fragmentDescriptor[0] = {block->header, static_cast<uint16_t>(PCP_kHeaderFragmentBytes)};
  block->ecb.fragmentCount = 1;
  if (handle->data_size != 0) {
    block->ecb.fragmentDescriptor[1] = {block->data, handle->data_size};
    block->ecb.fragmentCount = 2;
  }
  block->header[PCP_kOffPacketType] = PCP_kPacketType;
  block->kind = kind;
  return 0;
}

int16_t _PCP_SubmitECBs(PCP_tHandle* handle, uint16_t kind, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    PCP_tECB* b = _PCP_GetFreeECB(handle);
    if (_PCP_FormatECBs(handle, b, kind) != 0) {
      // A kind that cannot be formatted costs no block: it goes back and the loop carries on.
      _PCP_ReturnECB(handle, b);
      continue;
    }
    if (kind == PCP_kKindIpxReceive) {
      GSPXHLP_ListenForPacket(b);
    } else {
      GSPXHLP_SendPacket(b, GSPXHLP_kSendPosted);
    }
  }
  return 0;
}

KV_PROGRAM_END
