// Stream buffers (see stm_stream.h).
#include "pump/stm_stream.h"

#include <cstring>

#include "common/threads/os_thread.h"
#include "pump/pmp_base.h"

// Passes bytes between two tasks through a ring of chunks without copying them from end to end. A
// side reserves a contiguous piece at its cursor with STM_Request, fills or reads it in place,
// then calls STM_Commit, which moves the cursor and may wake the other side. Each end's producer
// is the end whose progress it waits for, so the writer waits for space by the same code as the
// reader waits for data. Created for a remote caller, a stream has one end driven by LocalHelper
// on its own thread. Streams are found through a thread-local list.
KV_PROGRAM_BEGIN

namespace {

// A stream id is this high word and a counter; an end id is the tag, the counter shifted left by 2
// and the end's index. The first stream is 0x53540001 and its end 2 is 0x4E000006.
constexpr uint16_t kStreamIdHigh = 0x5354;
constexpr uint32_t kEndIdTag = 0x4E000000;

// While made is false the list head is not initialised, so list users test it first.
struct State {
  LST_tList streams{};
  bool made = false;
  uint16_t next_id = 0;
};
thread_local State g;

// The cast holds only while links is the first member of STM_tStream.
STM_tStream* S(LST_tNode* n) { return reinterpret_cast<STM_tStream*>(n); }

// STM_OpenEnd sets an end's magic and STM_CloseEnd clears it, so an end that is not open counts as
// bad too.
bool Bad(const STM_tEnd* e) { return e == nullptr || e->magic != STM_kMagic; }

// What end e may take: pointer, available bytes, bytes left in its chunk.
void Available(const STM_tEnd* e, uint8_t** ptr, uint16_t* avail, uint16_t* left) {
  const STM_tChunk* k = e->chunk;
  *ptr = k->data + e->position;
  *left = static_cast<uint16_t>(k->size - e->position);
  const STM_tEnd* p = e->producer;
  // The chunk's state tells a full chunk from an empty one when both cursors are equal. If the
  // producer was the last to finish the chunk, all the rest may be taken; otherwise only what lies
  // between the cursors. A writer at 0 in a full chunk whose reader has reached 100 gets 100
  // bytes.
  if (k->state == p->kind) {
    *avail = *left;
  } else if (p->chunk == k && p->position >= e->position) {
    *avail = static_cast<uint16_t>(p->position - e->position);
  } else {
    *avail = 0;
  }
}

// A waiter sets its semaphore and sleeps until it is cleared, so clearing is the wake-up.
void Wake(STM_tEnd* e) {
  if (e != nullptr && e->sem != 0) OS_ClearSem(e->sem);
}

// Needs n to be no more than what is left in the chunk, which STM_Commit ensures by capping it at
// the reservation.
void Advance(STM_tEnd* e, uint16_t n) {
  e->position = static_cast<uint16_t>(e->position + n);
  if (e->position >= e->chunk->size) {
    // The finished chunk must be stamped before the cursor leaves it, as the stamp is what lets
    // the consumer take the whole chunk.
    e->chunk->state = e->kind;
    e->chunk = e->chunk->next;
    e->position = 0;
  }
  STM_tEnd* c = e->consumer;
  uint8_t waiting = 0;
  // The consumer is woken only once its full request can be met. Waiting for 512 bytes with 300
  // there, it sleeps on.
  if (c != nullptr && c->sem != 0 && OS_GetSem(c->sem, &waiting) == 0 && waiting != 0) {
    uint8_t* p;
    uint16_t a, l;
    Available(c, &p, &a, &l);
    if (a >= c->wanted) OS_ClearSem(c->sem);
  }
}

void FreeRing(STM_tStream* s) {
  STM_tChunk* k = s->first;
  while (k != nullptr) {
    // The ring has no null link, so the walk ends where next leads back to the first chunk; next
    // is read before the chunk is freed.
    STM_tChunk* next = k->next == s->first ? nullptr : k->next;
    PMP_Free(k->data);
    PMP_Free(k);
    k = next;
  }
  s->first = nullptr;
}

// Chunks made; the ring is closed over those made.
int16_t AllocRing(STM_tStream* s, int16_t count, uint16_t size) {
  STM_tChunk* last = nullptr;
  int16_t made = 0;
  // Running out of memory ends the loop early with a shorter but usable ring; the caller decides
  // whether the number made is enough.
  for (; made < count; ++made) {
    auto* k = static_cast<STM_tChunk*>(PMP_Alloc(sizeof(STM_tChunk)));
    if (k == nullptr) break;
    k->data = static_cast<uint8_t*>(PMP_Alloc(size));
    if (k->data == nullptr) {
      PMP_Free(k);
      break;
    }
    k->size = size;
    k->state = 2;
    if (last == nullptr) {
      s->first = k;
    } else {
      last->next = k;
    }
    last = k;
  }
  if (last != nullptr) last->next = s->first;
  return made;
}

// The stream must be off the list by now, or never have been on it, since its links go with it.
// Semaphores equal to 0 were never allocated and are skipped.
void FreeObject(STM_tStream* s) {
  for (STM_tNotify* n = s->notify; n != nullptr;) {
    STM_tNotify* next = n->next;
    PMP_Free(n);
    n = next;
  }
  FreeRing(s);
  for (STM_tEnd& e : s->ends) {
    if (e.sem != 0) OS_FreeSem(e.sem);
  }
  PMP_Free(s);
}

// Rewinds all three cursors and marks every chunk free, but only if each other open end stands
// exactly at the writer's cursor. Otherwise nothing changes.
void ResetRing(STM_tStream* s) {
  STM_tEnd& w = s->ends[0];
  for (int i = 1; i < 3; ++i) {
    const STM_tEnd& e = s->ends[i];
    if ((e.flags & STM_kOpen) && (e.chunk != w.chunk || e.position != w.position)) return;
  }
  for (STM_tEnd& e : s->ends) {
    e.chunk = s->first;
    e.position = 0;
  }
  STM_tChunk* k = s->first;
  do {
    k->state = 2;
    k = k->next;
  } while (k != s->first);
}

}  // namespace

// --- Objects ---------------------------------------------------------------------------------------

int16_t STM_CreateObject(STM_tStream** out, int16_t min_chunks, int16_t chunks, uint16_t size) {
  *out = nullptr;
  if (!g.made) {
    LST_Init(&g.streams);
    g.made = true;
  }
  // The notify list, error, destroyed flag and thread numbers are not set in this function, so it
  // needs PMP_Alloc to hand out zeroed memory.
  auto* s = static_cast<STM_tStream*>(PMP_Alloc(sizeof(STM_tStream)));
  if (s == nullptr) return STM_kNoMemory;
  if (AllocRing(s, chunks, size) < min_chunks) {
    FreeRing(s);
    PMP_Free(s);
    return STM_kNoMemory;
  }
  for (int i = 0; i < 3; ++i) {
    s->ends[i].sem = OS_AllocSem();
    if (s->ends[i].sem == 0) {
      FreeObject(s);
      return STM_kNoMemory;
    }
  }
  s->magic = STM_kMagic;
  for (uint16_t i = 0; i < 3; ++i) {
    STM_tEnd& e = s->ends[i];
    e.kind = i;
    e.flags = STM_kNotOpened;
    e.stream = s;
    e.chunk = s->first;
    e.position = 0;
  }
  // Writer and reader are each other's producer and consumer: one makes data, the other makes
  // space. End 1 gets its links when it is opened.
  s->ends[0].producer = s->ends[0].consumer = &s->ends[2];
  s->ends[2].producer = s->ends[2].consumer = &s->ends[0];
  // The counter runs from 1 to 0xFFFE and then starts again at 1.
  if (++g.next_id == 0xFFFF) g.next_id = 1;
  s->id = (static_cast<uint32_t>(kStreamIdHigh) << 16) | g.next_id;
  LST_AddTail(&g.streams, &s->links);
  *out = s;
  return 0;
}

// Tries two chunks of 16384 bytes, then halves the size down to 512 until both chunks can be had.
int16_t _STM_CreateForRPC(STM_tStream** out, uint16_t* size) {
  for (uint16_t sz = 16384; sz >= 512; sz = static_cast<uint16_t>(sz / 2)) {
    if (STM_CreateObject(out, 2, 2, sz) == 0) {
      *size = sz;
      return 0;
    }
  }
  return STM_kNoMemory;
}

// Compares addresses without reading through s, so a pointer to a stream already freed may be
// passed in.
int16_t _STM_FindStream(const STM_tStream* s) {
  if (!g.made) return STM_kNotStream;
  LST_tNode* n = nullptr;
  while (LST_Iterate(&g.streams, &n)) {
    if (S(n) == s) return 0;
  }
  return STM_kNotStream;
}

STM_tStream* STM_FindStreamId(uint32_t id) {
  if (!g.made || (id >> 16) != kStreamIdHigh) return nullptr;
  LST_tNode* n = nullptr;
  while (LST_Iterate(&g.streams, &n)) {
    if (S(n)->id == id) return S(n);
  }
  return nullptr;
}

uint32_t STM_EndId(const STM_tEnd* e) {
  return kEndIdTag | ((e->stream->id & 0xFFFF) << 2) | e->kind;
}

// Index 3 is refused before the lookup because ends has only three entries. An end that is not
// open gives null even if its stream is listed.
STM_tEnd* STM_FindEndId(uint32_t id) {
  if ((id & 0xFF000000u) != kEndIdTag || (id & 3) == 3) return nullptr;
  STM_tStream* s = STM_FindStreamId((static_cast<uint32_t>(kStreamIdHigh) << 16) | ((id >> 2) & 0xFFFF));
  if (s == nullptr) return nullptr;
  STM_tEnd* e = &s->ends[id & 3];
  return Bad(e) ? nullptr : e;
}

// Refuses while an end is open. Callbacks for the destroyed event run while the stream is still
// listed and its memory whole.
int16_t STM_DestroyObject(STM_tStream* s) {
  if (_STM_FindStream(s) != 0) return STM_kNotStream;
  for (const STM_tEnd& e : s->ends) {
    if (e.magic == STM_kMagic) return STM_kEndOpen;
  }
  s->magic = 0;
  _STM_Notify(s, STM_kEvDestroyed);
  LST_Remove(&s->links);
  // A running pump thread still uses the stream, so here it is only flagged and LocalHelper frees
  // it.
  if (s->ends[0].pump_thread != 0 || s->ends[2].pump_thread != 0) {
    s->destroyed = true;    // the pump thread frees it as it leaves
    return 0;
  }
  FreeObject(s);
  return 0;
}

int16_t STM_Destroy(STM_tStream* s) {
  if (_STM_FindStream(s) != 0) return STM_kNotStream;
  // The pump thread may wait inside the transfer: halting makes it leave at its next wait.
  for (int i : {0, 2}) {
    STM_tEnd& e = s->ends[i];
    if (e.pump_thread != 0) {
      PCP_Halt(e.transfer.control);
      PCP_Halt(e.transfer.data);
      break;
    }
  }
  // STM_DestroyObject needs the ends closed. Closing one that is not open returns STM_kNotStream,
  // which does not matter here.
  STM_CloseEnd(&s->ends[0]);
  STM_CloseEnd(&s->ends[2]);
  return STM_DestroyObject(s);
}

void STM_DestroyAll() {
  if (!g.made) return;
  while (!LST_IsEmpty(&g.streams)) STM_Destroy(S(LST_Head(&g.streams)));
}

// --- Ends --------------------------------------------------------------------------------------------

int16_t STM_OpenEnd(STM_tStream* s, STM_tEnd** out, uint16_t index) {
  OS_BeginCritical();
  int16_t r = 0;
  // The lookup comes first, so that ends is not read through a pointer that is not on the list.
  if (_STM_FindStream(s) != 0 || index > 2) {
    r = STM_kNotStream;
  } else if (s->ends[index].flags & STM_kOpen) {
    r = STM_kAlreadyOpen;
  } else {
    STM_tEnd* e = &s->ends[index];
    e->magic = STM_kMagic;
    e->flags = static_cast<uint16_t>((e->flags & ~STM_kNotOpened) | STM_kOpen);
    // End 1 is put between writer and reader at the reader's cursor, so bytes not yet read pass
    // through it first. The writer's producer stays the reader, which still frees the space.
    if (index == 1) {
      STM_tEnd* w = &s->ends[0];
      STM_tEnd* rd = &s->ends[2];
      e->chunk = rd->chunk;
      e->position = rd->position;
      e->producer = w;
      e->consumer = rd;
      w->consumer = e;
      rd->producer = e;
    } else if (index == 0) {
      ResetRing(s);
    }
    *out = e;
  }
  OS_EndCritical();
  return r;
}

int16_t STM_CloseEnd(STM_tEnd* e) {
  if (Bad(e)) return STM_kNotStream;
  e->magic = 0;
  e->flags &= static_cast<uint16_t>(~(STM_kOpen | STM_kReserving));
  // A task waiting on this end wakes, finds the magic gone and gets STM_kNotStream from
  // STM_Request.
  Wake(e);
  if (e->kind == 1) {
    OS_BeginCritical();
    STM_tStream* s = e->stream;
    STM_tChunk* k = s->first;
    do {
      // The reader takes from end 0 again and looks for state 0, so chunks passed by end 1 are
      // relabelled or they would look unfinished.
      if (k->state == 1) k->state = 0;
      k = k->next;
    } while (k != s->first);
    s->ends[0].consumer = &s->ends[2];
    s->ends[2].producer = &s->ends[0];
    OS_EndCritical();
  }
  Wake(e->consumer);
  return 0;
}

// On entry size is the least the caller needs; on success it is all that is available, which may
// be more. Both outputs are left alone on failure. The reservation lasts until STM_Commit or
// STM_CloseEnd.
int16_t STM_Request(STM_tEnd* e, uint16_t flags, uint16_t* size, uint8_t** ptr) {
  if (Bad(e)) return STM_kNotStream;
  if (e->flags & STM_kReserving) return STM_kReserved;
  uint16_t w = *size;
  while (true) {
    // Error and magic are tested again after each wake-up, since either may have changed during
    // the wait.
    if (e->stream->error != 0) return static_cast<int16_t>(e->stream->error);
    if (Bad(e)) return STM_kNotStream;
    uint8_t* p;
    uint16_t avail, left;
    Available(e, &p, &avail, &left);
    if ((flags & STM_kReqRestOfChunk) && w <= left) w = left;
    if (avail >= w) {
      e->flags |= STM_kReserving;
      e->reserved = avail;
      *size = avail;
      *ptr = p;
      return 0;
    }
    const STM_tEnd* prod = e->producer;
    // A producer that has not been opened yet may still deliver, so only end of file or a closed
    // producer ends the stream. Remaining bytes too few for the request give STM_kShortEnd, and a
    // smaller request can fetch them.
    if ((prod->flags & STM_kEOF) || !(prod->flags & (STM_kOpen | STM_kNotOpened))) {
      return avail > 0 ? STM_kShortEnd : STM_kEnded;
    }
    // A piece cannot cross chunks, so waiting would not help: with 384 bytes left, a request for
    // 512 is refused.
    if (w > left) return STM_kPastChunk;
    if (!(flags & STM_kReqBlock)) return STM_kWouldBlock;
    // Must be set before the wait, as Advance compares it with what is available.
    e->wanted = w;
    OS_SetSem(e->sem);
    OS_WaitSem(e->sem, -1);
    OS_Yield();
  }
}

// Committing less than was reserved leaves the rest to be offered again. Committing more is cut to
// the reservation and still carried out, with STM_kOverCommit as the result.
int16_t STM_Commit(STM_tEnd* e, uint16_t count) {
  if (Bad(e)) return STM_kNotStream;
  if (!(e->flags & STM_kReserving)) return STM_kNoReservation;
  int16_t r = 0;
  if (count > e->reserved) {
    count = e->reserved;
    r = STM_kOverCommit;
  }
  e->flags &= static_cast<uint16_t>(~STM_kReserving);
  Advance(e, count);
  return r;
}

// Bytes already committed stay readable, because STM_Request looks at what is available before it
// looks at this flag.
int16_t STM_SetEOF(STM_tEnd* e) {
  if (Bad(e)) return STM_kNotStream;
  e->flags |= STM_kEOF;
  Wake(e->consumer);
  return 0;
}

// The code belongs to the whole stream and is tested before any data, so bytes still in the ring
// are no longer handed out.
int16_t STM_SetError(STM_tEnd* e, uint16_t code) {
  if (Bad(e)) return STM_kNotStream;
  e->stream->error = code;
  Wake(e->consumer);
  return 0;
}

// New entries go to the front, so the latest callback runs first. FreeObject frees them.
int16_t STM_AddCallback(STM_tStream* s, uint16_t mask, STM_tCallback cb, uint32_t user) {
  if (_STM_FindStream(s) != 0) return STM_kNotStream;
  auto* n = static_cast<STM_tNotify*>(PMP_Alloc(sizeof(STM_tNotify)));
  if (n == nullptr) return STM_kNoMemory;
  n->callback = cb;
  n->user = user;
  n->mask = mask;
  n->next = s->notify;
  s->notify = n;
  return 0;
}

// Returns how many callbacks ran; LocalHelper takes 0 to mean that nobody handled the error.
int _STM_Notify(STM_tStream* s, uint16_t event) {
  int called = 0;
  for (STM_tNotify* n = s->notify; n != nullptr; n = n->next) {
    if (n->mask & event) {
      n->callback(s, event, n->user);
      ++called;
    }
  }
  return called;
}

// --- The stream pump thread ------------------------------------------------------------------------

namespace {

constexpr char kTerminating[12] = "TERMINATING";

// Serves one end: end 2 sends what the ring holds, end 0 fills the ring from the network. It polls
// without blocking and yields on each pass, testing destroyed after every call that may let others
// run.
void LocalHelper(void* arg) {
  auto* e = static_cast<STM_tEnd*>(arg);
  STM_tStream* s = e->stream;
  e->pump_thread = OS_GetThreadId();
  while (!s->destroyed) {
    OS_Yield();
    if (s->destroyed) break;
    uint16_t n = e->piece_limit > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(e->piece_limit);
    // A receiving end asks for no more than the rest of its chunk: after a short piece (the
    // sender's stream ended a buffer early) its cursor is no longer at a piece boundary, and
    // a request past the chunk would be refused for ever.
    if (e->kind == 0 && e->chunk->size - e->position < n) {
      n = static_cast<uint16_t>(e->chunk->size - e->position);
    }
    uint8_t* p = nullptr;
    const int16_t r = STM_Request(e, 0, &n, &p);
    if (r == STM_kEnded) {
      if (e->kind == 2) {
        _PCP_SendBuffer(&e->transfer, PCP_kEndOfStream | PCP_kNotStreamData,
                        reinterpret_cast<const uint8_t*>(kTerminating), sizeof kTerminating);
      }
      break;
    }
    if (r != 0) continue;
    // STM_Request may grant a whole chunk. With 16384 granted and a limit of 4096, one piece goes
    // now and the rest on later passes.
    if (n > e->piece_limit) n = static_cast<uint16_t>(e->piece_limit);
    int16_t err = 0;
    if (e->kind == 0) {
      uint16_t flags = 0;
      uint32_t total = 0;
      err = _PCP_ReceiveBuffer(&e->transfer, &flags, p, n, &total);
      if (s->destroyed) break;
      // A packet that is not stream data adds nothing to the ring, but the commit of 0 is still
      // needed to end the reservation.
      if (flags & PCP_kNotStreamData) {
        n = 0;
      } else if (total < n) {
        n = static_cast<uint16_t>(total);
      }
      STM_Commit(e, n);
      // The last packet may carry data as well, so it is committed before end of file is set.
      if (err == 0 && (flags & PCP_kEndOfStream)) {
        _STM_Notify(s, STM_kEvEOF);
        STM_SetEOF(e);
        break;
      }
    } else {
      err = _PCP_SendBuffer(&e->transfer, 0, p, n);
      if (s->destroyed) break;
      // After a failed send the bytes stay in the ring and only the reservation ends.
      STM_Commit(e, err == 0 ? n : 0);
    }
    if (err != 0) {
      if (_STM_Notify(s, STM_kEvError) == 0) STM_SetError(e, static_cast<uint16_t>(err));
      break;
    }
  }
  // The thread's own number is cleared first, so that the last one to leave a destroyed stream
  // frees it. Neither e nor s may be used afterwards.
  e->pump_thread = 0;
  if (s->destroyed && s->ends[0].pump_thread == 0 && s->ends[2].pump_thread == 0) FreeObject(s);
}

// The largest power of two not above any of the limits, and at least 512.
uint32_t PieceLimit(uint32_t asked, uint16_t chunk) {
  uint32_t cap = asked < chunk ? asked : chunk;
  if (cap > PCP_kMaxPiece) cap = PCP_kMaxPiece;
  // With a cap of 5000 this goes 512, 1024, 2048, 4096 and stops, as 8192 is above it; a cap of
  // 100 still gives 512. Being a power of two no larger than the chunk, a piece divides it evenly.
  uint32_t l = 512;
  while (l * 2 <= cap) l *= 2;
  return l;
}

}  // namespace

// --- Remote procedures ------------------------------------------------------------------------------

int16_t _STM_rCreateStream(int16_t direction, const PCP_tTransfer* t, uint32_t* stream,
                           uint32_t* end, uint32_t* size) {
  *stream = 0;
  *end = 0;
  if (direction != 0 && direction != 2) return STM_kNotStream;
  STM_tStream* s = nullptr;
  uint16_t chunk = 0;
  if (const int16_t r = _STM_CreateForRPC(&s, &chunk)) return r;
  STM_tEnd* e0 = nullptr;
  STM_tEnd* e2 = nullptr;
  STM_OpenEnd(s, &e0, 0);
  STM_OpenEnd(s, &e2, 2);
  // The caller gets the end it named and the pump thread the opposite one: direction 0 means the
  // caller writes and the thread sends.
  STM_tEnd* mine = direction == 0 ? e0 : e2;
  STM_tEnd* pump = direction == 0 ? e2 : e0;
  const uint32_t limit = PieceLimit(*size, chunk);
  // The limit and the transfer must be in place before the thread starts, as it reads them from
  // its end.
  pump->piece_limit = limit;
  pump->transfer = *t;
  *size = limit;
  *stream = s->id;
  *end = STM_EndId(mine);
  const int16_t id = OS_CreateThread(&LocalHelper, STM_kPumpStackWords, pump);
  if (id == 0) {
    // Both ends have to be closed first, or STM_DestroyObject would refuse and the stream would
    // stay listed.
    STM_CloseEnd(e0);
    STM_CloseEnd(e2);
    STM_DestroyObject(s);
    *stream = *end = 0;
    return STM_kNoMemory;
  }
  return 0;
}

// Once the stream is off the list its id finds nothing, so a repeated call gets STM_kNotStream.
int16_t _STM_rDestroyStream(uint32_t stream) {
  STM_tStream* s = STM_FindStreamId(stream);
  if (s == nullptr) return STM_kNotStream;
  STM_Destroy(s);
  return 0;
}

int16_t _STM_rIsEmpty(uint32_t stream, char* empty) {
  *empty = 0;
  STM_tStream* s = STM_FindStreamId(stream);
  if (s == nullptr) return STM_kNotStream;
  // Equal cursors alone could also mean a full ring. State 2 shows that the reader, not the
  // writer, finished the chunk last.
  const STM_tEnd& a = s->ends[0];
  const STM_tEnd& b = s->ends[2];
  *empty = (a.chunk == b.chunk && a.position == b.position && a.chunk->state == 2) ? 1 : 0;
  return 0;
}

KV_PROGRAM_END
