// KVTSR (see kvtsr.h). The resident state lives in one DOS memory block of its own (the event
// control blocks, packets, information block, station record and the text to type); the
// handlers are C++ handlers owned by KVTSR's PSP, kept by DOS 31h.
#include "pump/kvpumpd/kvtsr.h"

#include <cstring>
#include <string>

#include "common/station/pcp_wire.h"
#include "common/util/pwd.h"
#include "platform/dos/crt/crt.h"
#include "platform/dos/kernel/layout.h"
#include "platform/dos/pc/pc.h"
#include "pump/pmp_base.h"

// Stays resident beside the DOS shell, answers identify requests over IPX in the pump's place and,
// when a tape server asks for a start, types the pump's command at the prompt. TSR_Run checks,
// configures and installs; after that the work happens in interrupt handlers sharing the record t.
// The IPX event routines only count or set a flag, Int1C notices that and runs Poll, and typing is
// left to Int28 because it needs DOS calls. Int2F lets the pump or Windows silence the station
// through Settle, and carries out Unload. The block, station record and SAP packet must be ready
// before GoActive posts the first listen.
KV_PROGRAM_BEGIN

namespace {

namespace crt = dos::crt;

// --- Layout of the resident block ------------------------------------------------------------
constexpr uint16_t kEcbSize = 48;
// Byte offsets within an IPX event control block. The fragment list at 36 takes 6 bytes for each
// entry, a far pointer and a length, so 36 + 2 * 6 fills the 48 bytes and a third fragment would
// run into what follows.
constexpr uint16_t kEcbEsr = 4, kEcbInUse = 8, kEcbCompletion = 9, kEcbSocket = 10;
constexpr uint16_t kEcbImmediate = 28, kEcbFragCount = 34, kEcbFrags = 36;
// A listen or reply block is its control block, the header fragment and the data fragment back to
// back; the blocks are spaced 110h apart.
constexpr uint16_t kBlockSize = kEcbSize + PCP_kHeaderFragmentBytes + PCP_kDatagramDataBytes;
constexpr int kListens = 4, kReplies = 2;
constexpr uint16_t kOffListen = 0;
// Each offset builds on the one before: replies start at 4 * 110h = 440h, the SAP control block at
// 660h, its packet at 690h, the timer at 6F0h, the information block at 720h, the address at 740h
// and the text at 750h. Inserting a field moves all that follow.
constexpr uint16_t kOffReply = kOffListen + kListens * 0x110;
constexpr uint16_t kOffSapEcb = kOffReply + kReplies * 0x110;
constexpr uint16_t kOffSapPacket = kOffSapEcb + kEcbSize;
// An IPX header of 30 bytes, a 2-byte SAP operation and one 64-byte server entry.
constexpr uint16_t kSapBytes = 96;
constexpr uint16_t kOffTimer = kOffSapPacket + kSapBytes;
constexpr uint16_t kOffInfo = kOffTimer + kEcbSize;
constexpr uint16_t kOffAddress = kOffInfo + 32;       // 10 bytes: network and node
constexpr uint16_t kOffStuff = kOffAddress + 16;      // up to 200 bytes
constexpr uint16_t kStuffMax = 200;
constexpr uint16_t kDataBytes = kOffStuff + kStuffMax;
static_assert(0x110 >= kBlockSize);
// Rounded up to whole paragraphs, the unit DOS allocates in: 2072 bytes give 130.
constexpr uint16_t kDataParas = (kDataBytes + 15) / 16;
constexpr uint16_t kSocket = PCP_kStationSocket;      // 83 D3 in memory order

constexpr const char* kVersion = "1.20 (0494)-26";
constexpr const char* kUsage =
    "Usage:  KVTSR  [options]\n\r"
    "  where 'options' are:\n\r"
    "   /H or /?    -  Usage information\n\r"
    "   /D          -  Debug mode.  Also starts Pump in debug mode\n\r"
    "   /P          -  Reprompt for Pump name, etc.\n\r"
    "   /R          -  Read-only (forbid restores).\n\r"
    "   /U          -  Unload\n\r"
    "  When the TSR is loaded, only the /U, /H and /? are valid\n\r"
    "\n\r";

// State the handlers share. Whatever IPX reaches by address lives in the DOS block at seg instead,
// as the driver needs real segment addresses.
struct Resident {
  bool resident = false;
  uint16_t psp = 0, seg = 0;            // KVTSR's PSP and the resident block
  // Tells this program from others answering on the same multiplex number; Int2F serves only calls
  // that carry it in CX.
  uint16_t handle = 0;
  dos::FarPtr ipx{};                    // the driver's entry
  dos::FarPtr prev2f{}, prev1c{}, prev28{};
  dos::FarPtr h2f{}, h1c{}, h28{}, esr_rx{}, esr_sap{};
  // Two independent reasons to be quiet; Settle turns them into active.
  bool pump_runs = false, windows_runs = false;
  bool active = false;
  // Set while the work of Int1C or Int28 is going on, so that an interrupt arriving in the middle
  // does not enter it again.
  bool poll_busy = false, stuff_busy = false;
  bool sap_due = false, start_requested = false, stuffing = false;
  // Counts of datagrams completed and datagrams dealt with. They are compared only for equality,
  // so wrapping past 65535 does no harm.
  uint16_t received = 0, handled = 0;
  uint16_t stuff_len = 0, stuff_next = 0;
  // Zero when no shell was found; then nothing is typed.
  uint16_t shell_psp = 0;
  uint8_t record[PCP_kStationBytes] = {};
  TSR_tCounters counters{};
};
thread_local Resident t;

dos::Pc* Pc() { return dos::ThisPc(); }
dos::Memory& Mem() { return Pc()->mem(); }

void Say(const char* text) { crt::write(1, text, static_cast<unsigned>(std::strlen(text))); }

// --- IPX ---------------------------------------------------------------------------------------
uint8_t Ipx(dos::Regs& r) {
  // Before a driver entry is known the call is answered with F0h rather than jumping to 0000:0000.
  if (t.ipx.seg == 0 && t.ipx.off == 0) {
    r.set_al(0xF0);
    return 0xF0;
  }
  Pc()->CallFar(t.ipx, r);
  return r.al();
}
// Runs IPX function fn with ES:SI on something in the resident block: a control block for 03h, 04h
// and 06h, the address buffer for 09h.
uint8_t IpxBlock(uint16_t fn, uint16_t off) {
  dos::Regs r;
  r.bx = fn;
  r.es = t.seg;
  r.si = off;
  return Ipx(r);
}
void IpxSimple(uint16_t fn) {
  dos::Regs r;
  r.bx = fn;
  Ipx(r);
}
// Nonzero while the driver owns the block. Its fields and buffers may be reused only once this
// reads zero.
bool InUse(uint16_t off) { return Mem().Read8(t.seg, static_cast<uint16_t>(off + kEcbInUse)) != 0; }
uint16_t ListenAt(int i) { return static_cast<uint16_t>(kOffListen + i * 0x110); }
uint16_t ReplyAt(int i) { return static_cast<uint16_t>(kOffReply + i * 0x110); }

// Wipes the block and fills it again, so it must not be called on one the driver still holds. The
// immediate address is cleared too and has to be set afterwards by those who send. The timer uses
// no fragments, the SAP one, listens and replies two.
void FormatEcb(uint16_t off, dos::FarPtr esr, int frags, uint16_t f0, uint16_t n0, uint16_t f1,
               uint16_t n1) {
  Mem().Fill(t.seg, off, kEcbSize, 0);
  Mem().WriteFar(t.seg, static_cast<uint16_t>(off + kEcbEsr), esr);
  Mem().Write16(t.seg, static_cast<uint16_t>(off + kEcbSocket), kSocket);
  Mem().Write16(t.seg, static_cast<uint16_t>(off + kEcbFragCount), static_cast<uint16_t>(frags));
  if (frags >= 1) {
    Mem().WriteFar(t.seg, static_cast<uint16_t>(off + kEcbFrags), dos::FarPtr{f0, t.seg});
    Mem().Write16(t.seg, static_cast<uint16_t>(off + kEcbFrags + 4), n0);
  }
  if (frags >= 2) {
    Mem().WriteFar(t.seg, static_cast<uint16_t>(off + kEcbFrags + 6), dos::FarPtr{f1, t.seg});
    Mem().Write16(t.seg, static_cast<uint16_t>(off + kEcbFrags + 10), n1);
  }
}

// Also used to post a block again after a datagram. Block 1, for example, sits at 110h with its
// header buffer at 140h.
void PostListen(int i) {
  const uint16_t off = ListenAt(i);
  FormatEcb(off, t.esr_rx, 2, off + kEcbSize, PCP_kHeaderFragmentBytes,
            off + kEcbSize + PCP_kHeaderFragmentBytes, PCP_kDatagramDataBytes);
  IpxBlock(0x04, off);
}

// AL = FFh asks for a socket that stays open until it is closed explicitly; an ordinary one would
// be closed when the installing program ends.
bool OpenSocket() {
  dos::Regs r;
  r.bx = 0x00;
  r.set_al(0xFF);
  r.dx = kSocket;
  return Ipx(r) == 0;
}
void CloseSocket() {
  dos::Regs r;
  r.bx = 0x01;
  r.dx = kSocket;
  Ipx(r);
}

// The hop count is the last word of the SAP entry, high byte first. 1 announces the pump as
// reachable and 16 tells listeners that it is gone.
void SetHops(uint16_t hops) {
  Mem().Write8(t.seg, kOffSapPacket + 94, static_cast<uint8_t>(hops >> 8));
  Mem().Write8(t.seg, kOffSapPacket + 95, static_cast<uint8_t>(hops));
}
void SendSap() {
  if (InUse(kOffSapEcb)) return;   // a busy SAP block skips this one
  FormatEcb(kOffSapEcb, dos::FarPtr{}, 1, kOffSapPacket, kSapBytes, 0, 0);
  // Broadcast on the local network; it has to follow FormatEcb, which clears this field.
  Mem().Fill(t.seg, kOffSapEcb + kEcbImmediate, 6, 0xFF);
  IpxBlock(0x03, kOffSapEcb);
  ++t.counters.saps_sent;
}
// The timer fires once. Its event routine only sets sap_due, and Poll sends the SAP and calls this
// again to keep the cycle going.
void ScheduleSap() {
  FormatEcb(kOffTimer, t.esr_sap, 0, 0, 0, 0, 0);
  dos::Regs r;
  r.bx = 0x05;
  r.ax = TSR_kSapTicks;
  r.es = t.seg;
  r.si = kOffTimer;
  Ipx(r);
}

void BuildSapPacket() {
  const uint16_t p = kOffSapPacket;
  Mem().Fill(t.seg, p, kSapBytes, 0);
  // IPX header: length 96, packet type 0, to every node of this network, socket 0452h.
  Mem().Write8(t.seg, p + 2, 0);
  Mem().Write8(t.seg, p + 3, kSapBytes);
  Mem().Fill(t.seg, p + 10, 6, 0xFF);
  Mem().Write8(t.seg, p + 16, 0x04);
  Mem().Write8(t.seg, p + 17, 0x52);
  // SAP operation 2, a response, which is how servers announce themselves unasked.
  Mem().Write8(t.seg, p + 30, 0x00);
  Mem().Write8(t.seg, p + 31, 0x02);
  Mem().Write8(t.seg, p + 32, static_cast<uint8_t>(TSR_kSapServerType >> 8));
  Mem().Write8(t.seg, p + 33, static_cast<uint8_t>(TSR_kSapServerType));
  // Function 09h stores this machine's network and node at kOffAddress; the name and the entry's
  // address below both read them from there.
  IpxBlock(0x09, kOffAddress);
  static const char kHex[] = "0123456789ABCDEF";
  // The 12 characters here plus two hex digits for each of the 10 address bytes make 32, well
  // within the 48-byte name field that ends where the address starts (34 + 48 = 82). A node byte
  // of 1Bh adds "1B".
  std::string name = "KVPUMP_0120_";
  for (int i = 0; i < 10; ++i) {
    const uint8_t b = Mem().Read8(t.seg, static_cast<uint16_t>(kOffAddress + i));
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  Mem().WriteString(t.seg, p + 34, name);
  for (int i = 0; i < 10; ++i) {
    Mem().Write8(t.seg, static_cast<uint16_t>(p + 82 + i),
                 Mem().Read8(t.seg, static_cast<uint16_t>(kOffAddress + i)));
  }
  Mem().Write8(t.seg, p + 92, 0x83);
  Mem().Write8(t.seg, p + 93, 0xD3);
  SetHops(1);
}

// --- Going active and inactive -------------------------------------------------------------------
void GoActive() {
  t.active = true;
  t.counters.active = true;
  // A start request left over from before the quiet period is forgotten.
  t.start_requested = false;
  t.handled = t.received;   // listens cancelled on going inactive count as handled
  OpenSocket();
  for (int i = 0; i < kListens; ++i) PostListen(i);
  SendSap();
  ScheduleSap();
}

uint32_t Ticks() { return static_cast<uint32_t>(Mem().Read16(dos::kBdaSeg, dos::kBdaTicks)) |
                          (static_cast<uint32_t>(Mem().Read16(dos::kBdaSeg, dos::kBdaTicks + 2)) << 16); }

void GoInactive() {
  // Cleared before the cancels so that Int1C stays out of Poll, which would post the cancelled
  // listens again.
  t.active = false;
  t.counters.active = false;
  for (int i = 0; i < kListens; ++i) IpxBlock(0x06, ListenAt(i));
  for (int i = 0; i < kReplies; ++i) IpxBlock(0x06, ReplyAt(i));
  SetHops(16);
  SendSap();
  // The going-down SAP should leave before the socket closes; the wait is bounded so a driver
  // that never completes the send cannot hang the caller.
  const uint32_t start = Ticks();
  for (int spins = 0; InUse(kOffSapEcb) && spins < 100000; ++spins) {
    // The subtraction is unsigned. If the BIOS count restarts at midnight during the wait, the
    // difference becomes huge and the wait merely ends early.
    if (Ticks() - start > TSR_kGoingDownTicks) break;
    // Gives the driver time to work; without it the in-use byte might not change while this loop
    // runs.
    IpxSimple(0x0A);
  }
  // Put back so that the next GoActive announces the pump as reachable again.
  SetHops(1);
  IpxBlock(0x06, kOffSapEcb);
  IpxBlock(0x06, kOffTimer);
  CloseSocket();
}

// Active only while neither reason to be quiet holds; acts on a change only.
void Settle() {
  // If Windows starts while the pump runs, nothing changes, as the station is already quiet. When
  // the pump then ends, windows_runs still holds it quiet until Windows exits.
  const bool want = !t.pump_runs && !t.windows_runs;
  if (want == t.active) return;
  if (want) GoActive();
  else GoInactive();
}

// --- Received datagrams and the poll ------------------------------------------------------------
void HandleRequest(uint16_t off) {
  uint8_t header[PCP_kHeaderFragmentBytes], data[PCP_kDatagramDataBytes];
  Mem().ReadBytes(t.seg, static_cast<uint16_t>(off + kEcbSize), header);
  Mem().ReadBytes(t.seg, static_cast<uint16_t>(off + kEcbSize + PCP_kHeaderFragmentBytes), data);
  // A completion code other than zero means that the listen was cancelled or failed, so its
  // buffers hold no request.
  if (Mem().Read8(t.seg, static_cast<uint16_t>(off + kEcbCompletion)) != 0) return;
  const TSR_tAction action = TSR_ReadRequest(header, data);
  // Only noted here, because this runs inside a timer tick, where DOS may be in the middle of a
  // call. Int28 picks it up.
  if (action == TSR_kStart) t.start_requested = true;
  if (action != TSR_kAnswer) return;
  int free_block = -1;
  for (int i = 0; i < kReplies && free_block < 0; ++i) {
    if (!InUse(ReplyAt(i))) free_block = i;
  }
  if (free_block < 0) return;   // no reply block free: the request is dropped
  const uint16_t r = ReplyAt(free_block);
  const uint16_t h = r + kEcbSize, d = h + PCP_kHeaderFragmentBytes;
  FormatEcb(r, dos::FarPtr{}, 2, h, PCP_kHeaderFragmentBytes, d, PCP_kDatagramDataBytes);
  // The immediate address of the received block is the node that delivered it, the sender or a
  // router, so the reply goes back the same way without a route lookup.
  for (int i = 0; i < 6; ++i) {
    Mem().Write8(t.seg, static_cast<uint16_t>(r + kEcbImmediate + i),
                 Mem().Read8(t.seg, static_cast<uint16_t>(off + kEcbImmediate + i)));
  }
  uint8_t out_h[PCP_kHeaderFragmentBytes] = {}, out_d[PCP_kDatagramDataBytes] = {};
  out_h[PCP_kOffPacketType] = PCP_kPacketType;
  // The 12 bytes are network, node and socket: the reply goes to the address and socket the
  // request came from.
  std::memcpy(out_h + PCP_kOffDestination, header + PCP_kOffSource, 12);
  PCP_Put16(out_h + PCP_kOffDatagramVersion, PCP_kDatagramVersion);
  out_d[PCP_kDataKind] = PCP_kMsgReply;
  out_d[PCP_kDataRpcSocket] = 0x85;
  out_d[PCP_kDataRpcSocket + 1] = 0x39;
  // The query id is echoed from the request, so the reply carries the asker's own number.
  out_d[PCP_kDataQueryId] = data[PCP_kDataQueryId];
  out_d[PCP_kDataQueryId + 1] = data[PCP_kDataQueryId + 1];
  std::memcpy(out_d + PCP_kDataRecord, t.record, PCP_kStationBytes);
  Mem().WriteBytes(t.seg, h, out_h);
  Mem().WriteBytes(t.seg, d, out_d);
  IpxBlock(0x03, r);
  ++t.counters.replies_sent;
}

// Called from Int1C with poll_busy set. It makes IPX calls but no DOS calls, which is why it may
// run on a timer tick.
void Poll() {
  IpxSimple(0x0A);
  for (int i = 0; i < kListens; ++i) {
    if (InUse(ListenAt(i))) continue;
    // One count for each completed listen. A datagram that lands in a block this loop has already
    // passed leaves received ahead of handled, and the next tick polls again.
    ++t.handled;
    HandleRequest(ListenAt(i));
    // Must come after HandleRequest has copied the buffers: posting wipes the control block and
    // lets the driver write into them.
    PostListen(i);
  }
  if (t.sap_due) {
    t.sap_due = false;
    SendSap();
    ScheduleSap();
  }
}

// --- Typing the command ---------------------------------------------------------------------------
bool PutKey(uint8_t ch) {
  // Returns false when the key cannot go in yet; StuffKeys then keeps its place and tries the same
  // character at a later INT 28h.
  dos::Memory& m = Mem();
  const uint16_t start = m.Read16(dos::kBdaSeg, dos::kBdaKbdStart);
  const uint16_t end = m.Read16(dos::kBdaSeg, dos::kBdaKbdEnd);
  uint16_t head = m.Read16(dos::kBdaSeg, dos::kBdaKbdHead);
  const uint16_t tail = m.Read16(dos::kBdaSeg, dos::kBdaKbdTail);
  const uint8_t brk = m.Read8(dos::kBdaSeg, dos::kBdaBreak);
  // Character 0 stands for Ctrl-Break and imitates the BIOS: empty the buffer, set bit 7 of the
  // break flag, call INT 1Bh, then store a zero word as below.
  if (ch == 0) {
    head = tail;
    m.Write16(dos::kBdaSeg, dos::kBdaKbdHead, head);
    m.Write8(dos::kBdaSeg, dos::kBdaBreak, static_cast<uint8_t>(brk | 0x80));
    dos::Regs r;
    Pc()->Int(0x1B, r);
  } else if (brk & 0x80) {
    // After a break, nothing more is typed until the shell has taken the zero word out of the
    // buffer; characters put in earlier could be thrown away with the break.
    if (head != tail) return false;
    m.Write8(dos::kBdaSeg, dos::kBdaBreak, static_cast<uint8_t>(brk & 0x7F));
  }
  uint16_t next = static_cast<uint16_t>(tail + 2);
  // The buffer is a ring of words. With the usual bounds 1Eh and 3Eh, a tail of 3Ch moves to 3Eh
  // and so back to 1Eh. A tail that would meet the head means full, so one slot stays unused.
  if (next >= end) next = start;
  if (next == m.Read16(dos::kBdaSeg, dos::kBdaKbdHead)) return false;
  m.Write16(dos::kBdaSeg, tail, ch);
  m.Write16(dos::kBdaSeg, dos::kBdaKbdTail, next);
  return true;
}

// Starts typing when a start was requested and the shell is the current program, then continues
// over as many INT 28h calls as it takes, since the text is longer than the keyboard buffer
// usually holds. stuff_next remembers the place between calls.
void StuffKeys() {
  if (!t.stuffing && t.start_requested) {
    dos::Regs r;
    r.ax = 0x6200;
    Pc()->Int(0x21, r);
    // The current PSP equals the shell's only while no other program is running, so the command
    // cannot end up as input to an application.
    if (r.bx == t.shell_psp && t.shell_psp != 0) {
      t.stuffing = true;
      t.stuff_next = 0;
      dos::Regs d;
      d.ax = 0x1900;
      Pc()->Int(0x21, d);
      // Drives 0 and 1 are A: and B:. Selecting the current drive again changes nothing but
      // returns the number of drives; with more than 2, C: is made current before the command is
      // typed.
      if (d.al() <= 1) {
        dos::Regs s;
        s.ax = 0x0E00;
        s.set_dl(d.al());
        Pc()->Int(0x21, s);
        if (s.al() > 2) {
          s.ax = 0x0E00;
          s.set_dl(2);
          Pc()->Int(0x21, s);
        }
      }
    }
  }
  if (t.stuffing) {
    const bool was = Pc()->InterruptsEnabled();
    // Interrupts stay off so that real keystrokes cannot land between the typed characters or move
    // the buffer pointers halfway.
    Pc()->Cli();
    while (t.stuff_next < t.stuff_len &&
           PutKey(Mem().Read8(t.seg, static_cast<uint16_t>(kOffStuff + t.stuff_next)))) {
      ++t.stuff_next;
    }
    if (was) Pc()->Sti();
    if (t.stuff_next >= t.stuff_len) {
      t.stuffing = false;
      ++t.counters.stuffed;
    }
  }
  t.start_requested = false;   // a request that found another program current is dropped
}

// --- Handlers ----------------------------------------------------------------------------------------
bool Unload();

// The earlier handler goes first, so others on the tick are served even when this one has nothing
// to do. The comparison of counters keeps an idle tick short.
void Int1C(dos::Regs& r) {
  Pc()->CallFar(t.prev1c, r);
  if (t.poll_busy || !t.active) return;
  if (!t.sap_due && t.received == t.handled) return;
  t.poll_busy = true;
  Poll();
  t.poll_busy = false;
}

// DOS issues INT 28h while it waits for console input. Functions above 0Ch may be called then,
// which covers the 62h, 19h and 0Eh that StuffKeys uses.
void Int28(dos::Regs& r) {
  Pc()->CallFar(t.prev28, r);
  if (t.stuff_busy || !t.active) return;
  if (!t.start_requested && !t.stuffing) return;
  t.stuff_busy = true;
  StuffKeys();
  t.stuff_busy = false;
}

void Int2F(dos::Regs& r) {
  // Windows announces its start with 1605h and its end with 1606h. Both are passed on with their
  // registers as they came, since other residents need to see them too.
  if (r.ax == 0x1605 || r.ax == 0x1606) {
    const dos::Regs in = r;
    t.windows_runs = r.ax == 0x1605;
    Settle();
    r = in;
    Pc()->CallFar(t.prev2f, r);
    return;
  }
  if (r.ax != TSR_kMultiplex) {
    Pc()->CallFar(t.prev2f, r);
    return;
  }
  // Install check. A caller with this signature gets FFFFh and the handle; for any other caller CX
  // is raised by one on the way down the chain, so it learns how many users of this number are
  // ahead of it.
  if (r.bx == 0) {
    if (Mem().ReadString(r.ds, r.si, 8) == TSR_kSignature) {
      r.ax = 0xFFFF;
      r.cx = t.handle;
      return;
    }
    r.cx = static_cast<uint16_t>(r.cx + 1);
    r.ax = TSR_kMultiplex;
    Pc()->CallFar(t.prev2f, r);
    return;
  }
  if (r.cx != t.handle) {
    Pc()->CallFar(t.prev2f, r);
    return;
  }
  switch (r.bx) {
    case 0x0001:
      r.es = t.seg;
      r.bx = kOffInfo;
      r.ax = 0;
      break;
    // 0010h ends the pump's quiet period and 0011h begins it. Repeating either does nothing,
    // because Settle acts only on a change.
    case 0x0010:
      t.pump_runs = false;
      Settle();
      r.ax = 0;
      break;
    case 0x0011:
      t.pump_runs = true;
      Settle();
      r.ax = 0;
      break;
    case 0x0012:
      r.ax = Unload() ? 0 : 0xFFFF;
      break;
    default:
      r.ax = 0;
      break;
  }
}

bool Same(dos::FarPtr a, dos::FarPtr b) { return a.seg == b.seg && a.off == b.off; }

bool Unload() {
  const bool was = Pc()->InterruptsEnabled();
  Pc()->Cli();
  // All three vectors are compared before any is changed. If a program loaded later has hooked
  // one, restoring it would cut that program off, so the call fails with everything left in place.
  if (!Same(Pc()->GetVector(0x2F), t.h2f) || !Same(Pc()->GetVector(0x1C), t.h1c) ||
      !Same(Pc()->GetVector(0x28), t.h28)) {
    if (was) Pc()->Sti();
    return false;
  }
  Pc()->SetVector(0x2F, t.prev2f);
  Pc()->SetVector(0x1C, t.prev1c);
  Pc()->SetVector(0x28, t.prev28);
  if (was) Pc()->Sti();
  // Has to run before the memory is freed, because the farewell SAP and the cancelled blocks lie
  // in it. With the vectors already restored, Poll can no longer start.
  if (t.active) GoInactive();
  const uint16_t psp = t.psp, seg = t.seg;
  for (uint16_t block : {seg, psp}) {
    dos::Regs f;
    f.ax = 0x4900;
    f.es = block;
    Pc()->Int(0x21, f);
  }
  t.resident = false;
  t.counters.resident = false;
  // Comes last, as the IPX event routines are among these handlers and must exist until GoInactive
  // has cancelled the blocks that use them.
  Pc()->ReleaseHandlers(psp);
  return true;
}

// --- Installation -----------------------------------------------------------------------------------

// The install check through the multiplex chain: the handle, or -1 when not installed.
int InstallCheck(uint16_t* count) {
  // The signature is passed by DS:SI and so has to lie in DOS memory; one paragraph is borrowed
  // for the call. Without it the answer is -1 and count is left as it was.
  dos::Regs m;
  m.ax = 0x4800;
  m.bx = 1;
  Pc()->Int(0x21, m);
  if (m.Carry()) return -1;
  const uint16_t seg = m.ax;
  Mem().Fill(seg, 0, 16, 0);
  Mem().WriteString(seg, 0, TSR_kSignature);
  dos::Regs r;
  r.ax = TSR_kMultiplex;
  r.bx = 0;
  r.cx = 0;
  r.ds = seg;
  r.si = 0;
  Pc()->Int(0x2F, r);
  dos::Regs f;
  f.ax = 0x4900;
  f.es = seg;
  Pc()->Int(0x21, f);
  // When nobody claims the signature, CX holds the number of other users that passed the call on.
  // TSR_Run takes that as its own handle: 0 when alone, 1 behind one other.
  if (count) *count = r.cx;
  return r.ax == 0xFFFF ? r.cx : -1;
}

// The program's full path from the end of its environment block.
std::string OwnPath(uint16_t psp) {
  const uint16_t env = Mem().Read16(psp, dos::kPspEnv);
  for (uint32_t i = 0; i + 3 < 0x7FFF; ++i) {
    // An environment is a run of zero-terminated strings closed by an empty one, so two zero bytes
    // mark the end. A word of 1 and the full program path follow; any other word gives an empty
    // path.
    if (Mem().Read8(env, static_cast<uint16_t>(i)) == 0 && Mem().Read8(env, static_cast<uint16_t>(i + 1)) == 0) {
      if (Mem().Read16(env, static_cast<uint16_t>(i + 2)) != 1) return std::string();
      return Mem().ReadString(env, static_cast<uint16_t>(i + 4), 128);
    }
  }
  return std::string();
}

// "C:\KV\KVTSR.EXE" with "KVPump.CFG" gives "C:\KV\KVPump.CFG". A path without a backslash gives
// the bare name, which DOS looks up in the current directory.
std::string Beside(const std::string& path, const char* name) {
  const size_t slash = path.rfind('\\');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

// One line from the console (DOS 08h): upper case, backspace, Escape, bell when full or empty.
std::string ReadLine(size_t limit, bool hidden) {
  std::string line;
  for (;;) {
    dos::Regs r;
    r.ax = 0x0800;
    Pc()->Int(0x21, r);
    const uint8_t ch = r.al();
    // A zero announces a function or arrow key. The second read takes its scan code, which would
    // otherwise be entered as a character.
    if (ch == 0) {
      r.ax = 0x0800;
      Pc()->Int(0x21, r);
      continue;
    }
    if (ch == '\r' || ch == '\n') return line;
    if (ch == 8) {
      if (line.empty()) {
        Say("\a");
      } else {
        line.pop_back();
        Say("\b \b");
      }
      continue;
    }
    if (ch == 27) {
      while (!line.empty()) {
        line.pop_back();
        Say("\b \b");
      }
      continue;
    }
    if (line.size() >= limit) {
      Say("\a");
      continue;
    }
    const char c = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : static_cast<char>(ch);
    line += c;
    const char echo[2] = {hidden ? '*' : c, 0};
    Say(echo);
  }
}

bool PromptParams(const std::string& cfg_path, pmp_tConfig* cfg) {
  // Zeroing first pads the fields, so the shorter texts copied in below end with a zero byte.
  std::memset(cfg, 0, sizeof *cfg);
  std::string name;
  for (;;) {
    Say("Enter Pump Name: ");
    name = ReadLine(32, false);
    if (!name.empty()) break;
    Say("\n\rInvalid pump name.\n\r");
  }
  Say("\n\rEnter Pump Password: ");
  const std::string pw = ReadLine(32, true);
  Say("\n\rEnter Pump Preferred Server: ");
  const std::string server = ReadLine(32, false);
  Say("\n\r");
  cfg->format = PMP_kConfigFormat;
  std::memcpy(cfg->name, name.data(), name.size());
  std::memcpy(cfg->password, pw.data(), pw.size());
  char key[PMP_kNameSize + 1] = {};
  // The scrambling key is made from the pump's name, so the name must already be in cfg. The whole
  // password field is scrambled, padding included, and cfg returns with it in that form, just as
  // ReadConfig delivers it.
  PWD_MakeKey(key, cfg->name);
  PWD_Scramble(cfg->password, PMP_kPasswordSize, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
  std::memcpy(cfg->server, server.data(), server.size());
  const int fd = crt::open(cfg_path.c_str(), crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY);
  if (fd < 0) {
    Say("Couldn't open configuration file\r\n");
    return false;
  }
  // The file image is put together field by field in the order ReadConfig takes it apart: two
  // format bytes, name, password, server. A change to one side needs the same change in the other.
  uint8_t raw[sizeof(pmp_tConfig)] = {};
  raw[0] = 0x01;
  raw[1] = 0x01;
  std::memcpy(raw + 2, cfg->name, PMP_kNameSize);
  std::memcpy(raw + 2 + PMP_kNameSize, cfg->password, PMP_kPasswordSize);
  std::memcpy(raw + 2 + PMP_kNameSize + PMP_kPasswordSize, cfg->server, PMP_kNameSize);
  const int n = crt::write(fd, raw, sizeof raw);
  crt::close(fd);
  if (n != static_cast<int>(sizeof raw)) {
    Say("Couldn't write configuration file\r\n");
    return false;
  }
  return true;
}

// KVPump.CFG as KVPumpD reads it: all 130 bytes, format 0101h, names ending within their fields.
bool ReadConfig(const std::string& cfg_path, pmp_tConfig* cfg) {
  // A missing, short or differently formatted file returns false, which makes TSR_Run prompt for
  // the values. cfg is not touched until the file has been accepted.
  const int fd = crt::open(cfg_path.c_str(), crt::O_RDONLY | crt::O_BINARY);
  if (fd < 0) return false;
  uint8_t raw[sizeof(pmp_tConfig)] = {};
  const int n = crt::read(fd, raw, sizeof raw);
  crt::close(fd);
  if (n < 0) {
    Say("Couldn't read configuration file\r\n");
    return false;
  }
  if (n != static_cast<int>(sizeof raw) || raw[0] != 0x01 || raw[1] != 0x01) return false;
  std::memset(cfg, 0, sizeof *cfg);
  cfg->format = PMP_kConfigFormat;
  // One byte less than the field, so the zero from memset always ends the name. The password is
  // scrambled data rather than text and is copied whole.
  std::memcpy(cfg->name, raw + 2, PMP_kNameSize - 1);
  std::memcpy(cfg->password, raw + 2 + PMP_kNameSize, PMP_kPasswordSize);
  std::memcpy(cfg->server, raw + 2 + PMP_kNameSize + PMP_kPasswordSize, PMP_kNameSize - 1);
  return true;
}

// The command interpreter's PSP: the first memory block whose owner's saved Ctrl-Break
// address lies in that PSP's own segment.
uint16_t FindShellPsp() {
  dos::Regs r;
  r.ax = 0x5200;
  Pc()->Int(0x21, r);
  // DOS function 52h returns ES:BX, and the word just before it holds the segment of the first
  // memory block.
  uint16_t mcb = Mem().Read16(r.es, static_cast<uint16_t>(r.bx - 2));
  for (int guard = 0; guard < 4096; ++guard) {
    const uint8_t type = Mem().Read8(mcb, 0);
    const uint16_t owner = Mem().Read16(mcb, 1);
    if (owner != 0 && Mem().ReadFar(owner, dos::kPspInt23).seg == owner) return owner;
    if (type == 'Z' || type != 'M') return 0;
    // The next block header follows the current block: a header at 1000h with a size of 20h
    // paragraphs leads to 1021h. The loop's limit ends the walk if a damaged chain runs in
    // circles.
    mcb = static_cast<uint16_t>(mcb + Mem().Read16(mcb, 3) + 1);
  }
  return 0;
}

}  // namespace

// Depends only on its two arguments, so it needs no resident state. Version and length are checked
// before the data is read, because a shorter datagram would leave bytes of an earlier one in the
// buffer. A start is accepted only from a tape server, an identify only when it asks for a pump.
TSR_tAction TSR_ReadRequest(const uint8_t* header, const uint8_t* data) {
  if (PCP_Get16(header + PCP_kOffDatagramVersion) != PCP_kDatagramVersion) return TSR_kIgnore;
  const auto length = static_cast<uint16_t>((header[2] << 8) | header[3]);
  if (length < PCP_kHeaderFragmentBytes + PCP_kDatagramDataBytes) return TSR_kIgnore;
  if (data[PCP_kDataKind] == PCP_kMsgStartIdentify) {
    return data[PCP_kDataRecord + PCP_kRecKind] == PCP_kTapeServer ? TSR_kStart : TSR_kIgnore;
  }
  if (data[PCP_kDataKind] == PCP_kMsgIdentify && data[PCP_kDataAskedKind] == PCP_kPump) return TSR_kAnswer;
  return TSR_kIgnore;
}

TSR_tCounters TSR_Counters() { return t.counters; }

// Returns 0 only after a full installation, when the caller must stay resident. Every other way
// out returns 255, even help and a successful /U, so 255 does not by itself mean failure.
int TSR_Run(uint16_t psp, const char* tail_text) {
  dos::Pc* pc = Pc();
  // An empty Ctrl-C handler, so that the key does not end the program in the middle of the
  // prompts.
  pc->SetVector(0x23, pc->RegisterHandler(0xCA00, [](dos::Regs&) {}, psp));
  const std::string path = OwnPath(psp);
  Say("\n\r");
  Say("Kestrova KV Client TSR");
  Say("\n\r");
  Say(kVersion);
  Say("\n\r\n\r");
  bool debug = false, prompt = false, read_only = false, windows = false, unload = false,
       help = false, invalid = false;
  const std::string tail = tail_text;
  for (size_t i = 0; i < tail.size() && !invalid; ++i) {
    const char c = tail[i];
    if (c == ' ' || c == '\t') continue;
    if ((c != '/' && c != '-') || i + 1 >= tail.size()) {
      invalid = true;
      break;
    }
    // Clearing bit 5 folds lower case to upper, 'd' (64h) to 'D' (44h). It would also turn '?'
    // into 1Fh, which is why the next test looks at the raw character. Options may be run
    // together, as in /D/R.
    const char o = static_cast<char>(tail[++i] & ~0x20);
    if (tail[i] == '?') help = true;
    else if (o == 'H') help = true;
    else if (o == 'D') debug = true;
    else if (o == 'P') prompt = true;
    else if (o == 'R') read_only = true;
    else if (o == 'W') windows = true;
    else if (o == 'U') unload = true;
    else invalid = true;
  }
  if (invalid) Say("Invalid command line\n\r");
  if (invalid || help) {
    Say(kUsage);
    return 255;
  }
  dos::Regs x;
  x.ax = 0x7A00;
  pc->Int(0x2F, x);
  if (x.al() != 0xFF) {
    Say("IPX not installed!  You must load\n\r");
    Say("your IPX driver before running KVTSR.EXE\n\n\r");
    return 255;
  }
  const dos::FarPtr ipx{x.di, x.es};
  if (unload) {
    const int h = InstallCheck(nullptr);
    if (h < 0) {
      Say("KVTSR.EXE is not currently running.\n\r");
      return 255;
    }
    // This run only sends the request; the resident copy unloads itself, because it alone holds
    // the saved vectors and block addresses.
    dos::Regs u;
    u.ax = TSR_kMultiplex;
    u.bx = 0x0012;
    u.cx = static_cast<uint16_t>(h);
    pc->Int(0x2F, u);
    Say(u.ax == 0 ? "Successfully unloaded KVTSR.EXE\n\r" : "Unable to unload KVTSR.EXE.  Still active.\n\r");
    return 255;
  }
  uint16_t count = 0;
  if (InstallCheck(&count) >= 0) {
    Say("KVTSR.EXE is already installed.\n\r");
    Say("To unload, run \"KVTSR.EXE /U\".\n\r");
    Say("For help,  run \"KVTSR.EXE /H\".\n\r");
    return 255;
  }
  pmp_tConfig cfg{};
  const std::string cfg_path = Beside(path, "KVPump.CFG");
  // With /P the file is not read at all, and the prompts write a new one.
  if (prompt || !ReadConfig(cfg_path, &cfg)) {
    if (!PromptParams(cfg_path, &cfg)) return 255;
  }
  dos::Regs a;
  a.ax = 0x4800;
  a.bx = kDataParas;
  pc->Int(0x21, a);
  if (a.Carry()) return 255;
  // Must come before the assignments below: it clears whatever an earlier residency left in t.
  t = Resident{};
  t.seg = a.ax;
  t.psp = psp;
  t.handle = count;
  t.ipx = ipx;
  Mem().Fill(t.seg, 0, kDataParas * 16, 0);
  // The station record.
  PCP_tStation st{};
  st.kind = PCP_kPump;
  st.sub_kind = PCP_kSubDosPump;
  dos::Regs v;
  v.ax = 0x3000;
  pc->Int(0x21, v);
  // DOS returns the major version in AL and the minor in AH, and the record wants them the other
  // way round: 6.22 gives 6 * 256 + 22 = 1558.
  st.os_version = static_cast<uint16_t>(v.al() * 256 + (v.ax >> 8));
  std::memcpy(st.name, cfg.name, PCP_kNameBytes);
  std::memcpy(st.preferred, cfg.server, PCP_kNameBytes);
  std::memcpy(st.password, cfg.password, PCP_kPasswordBytes);
  st.mark = 1;
  // Encoded once, so replies keep these values until the program is loaded again, whatever happens
  // to the file.
  PCP_EncodeStation(st, t.record);
  // The text to type.
  std::string cmd = Beside(path, "KVPumpD");
  if (read_only) cmd += " /R";
  if (debug) cmd += " /DEBUG";
  if (windows) cmd += " /W";
  // The leading zero makes PutKey send a Ctrl-Break and the first return ends any half-typed line;
  // then comes the command with its own return. The zero is built as a string of length 1 because
  // a literal would stop at it.
  std::string stuff = std::string(1, '\0') + "\r" + cmd + "\r";
  if (stuff.size() > kStuffMax) stuff.resize(kStuffMax);
  Mem().WriteBytes(t.seg, kOffStuff, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stuff.data()), stuff.size()));
  t.stuff_len = static_cast<uint16_t>(stuff.size());
  t.shell_psp = FindShellPsp();
  // IPX, then the vectors.
  t.esr_rx = pc->RegisterHandler(0xCA00, [](dos::Regs&) { ++t.received; }, psp);
  t.esr_sap = pc->RegisterHandler(0xCA00, [](dos::Regs&) { t.sap_due = true; }, psp);
  BuildSapPacket();
  // Datagrams arriving from here on are only counted; they wait in their blocks until INT 1Ch is
  // hooked below and Poll runs.
  GoActive();
  // The old vectors are saved before any is replaced, since each handler passes calls on to them
  // and Unload puts them back.
  t.prev2f = pc->GetVector(0x2F);
  t.prev1c = pc->GetVector(0x1C);
  t.prev28 = pc->GetVector(0x28);
  t.h2f = pc->RegisterHandler(0xCA00, &Int2F, psp);
  t.h1c = pc->RegisterHandler(0xCA00, &Int1C, psp);
  t.h28 = pc->RegisterHandler(0xCA00, &Int28, psp);
  pc->SetVector(0x2F, t.h2f);
  pc->SetVector(0x1C, t.h1c);
  pc->SetVector(0x28, t.h28);
  Mem().WriteString(t.seg, kOffInfo, TSR_kSignature);
  Mem().Write16(t.seg, kOffInfo + 8, t.handle);
  Mem().Write16(t.seg, kOffInfo + 10, 0x0703);
  Mem().Write16(t.seg, kOffInfo + 12, 0x0001);
  t.resident = true;
  t.counters.resident = true;
  Say("Kestrova KV DOS TSR loaded. ");
  if (debug) Say(" [DEBUG Mode]");
  Say("\n\r       Pump Name: ");
  Say(cfg.name);
  if (read_only) Say(" (read-only)");
  Say("\n\rPreferred Server: ");
  if (cfg.server[0] != '\0') {
    Say(cfg.server);
    Say("\n\r");
  } else {
    Say("<NONE>\n\r");
  }
  Say("To unload, run \"KVTSR.EXE /U\".\n\r");
  Say("For help,  run \"KVTSR.EXE /H\".\n\r");
  // The environment block goes; the caller ends with DOS 31h.
  dos::Regs e;
  e.ax = 0x4900;
  // The path in this block was copied by OwnPath at the start; after this it can no longer be
  // read.
  e.es = Mem().Read16(psp, dos::kPspEnv);
  pc->Int(0x21, e);
  return 0;
}

KV_PROGRAM_END
