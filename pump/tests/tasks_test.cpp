// The backup, restore, compare and data-potential tasks end to end: the test peer on a second
// workstation plays the Tape Server (procedures 400 to 405, 4096 and the pump procedures) and
// receives the backup stream, or sends a restore or compare stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/util/checksum.h"
#include "common/threads/os_thread.h"
#include "platform/dos/crt/crt.h"
#include "pump/pcp_xfer.h"
#include "pump/pmp_client.h"
#include "pump/pmp_engine.h"
#include "pump/stm_stream.h"
#include "pump/tests/pcp_peer.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

// Tests run a pump world in which a Session, acting as the remote peer, starts one operation and
// moves its stream, while results are captured by reference and checked after `w.Run()` returns.
// For backups, `Receive` collects raw bytes that `Units` cuts into 512-byte units, and `Outline`
// and `Find` turn those into something comparable. For restore and compare, StreamBuilder makes
// the units and `SendStream` delivers them. A session needs its calls in order: `Open`, the data
// transfer if there is one, `WaitEnded`, then `Close`. Error records are gathered by `Drain` along
// the way, since the task can stall while they are left untaken.
KV_PROGRAM_BEGIN
namespace {

using pcppeer::Peer;
using pumptest::E;
using pumptest::R;
using pumptest::Rule;

uint32_t G32(const uint8_t* p) { return pcppeer::G32(p); }
uint16_t G16(const uint8_t* p) { return pcppeer::G16(p); }

// One 512-byte unit of a stream. `flags` and `name` are filled in only when the unit begins with
// the record magic; otherwise they keep their defaults and just `bytes` counts.
struct Unit {
  std::string tag;       // "" for a unit without the record magic
  uint32_t flags = 0;
  std::string name;      // readable
  std::vector<uint8_t> bytes;
};

std::vector<Unit> Units(const std::vector<uint8_t>& s) {
  std::vector<Unit> out;
  // Steps by whole units, so a tail shorter than 512 bytes is dropped. Classification rests on the
  // first four bytes alone: a data unit whose contents began with the magic would be listed as a
  // record, so backup test files must not start that way.
  for (size_t off = 0; off + 512 <= s.size(); off += 512) {
    Unit u;
    u.bytes.assign(s.begin() + static_cast<long>(off), s.begin() + static_cast<long>(off + 512));
    const uint8_t* p = u.bytes.data();
    if (p[0] == 0xCC && p[1] == 0x33 && p[2] == 0x54 && p[3] == 0x4D) {
      u.tag.assign(reinterpret_cast<const char*>(p + 4), 4);
      u.flags = G32(p + 16);
      // The length at offset 30 is zero for a record without a name; the name bytes at offset 32
      // are converted to readable form only when there is one.
      if (G16(p + 30)) u.name = R(reinterpret_cast<const char*>(p + 32));
    }
    out.push_back(u);
  }
  return out;
}

std::string Outline(const std::vector<Unit>& units) {
  std::string o;
  for (const Unit& u : units) {
    if (u.tag.empty()) {
      o += "data ";
    } else {
      // Bit 0 of the flags marks a trailer and bit 2 an aborted end. A file's trailer therefore
      // prints as "ZQFH/t " and an aborted end unit as "PPDN/a ", with the space kept so that
      // searches can match a complete word.
      o += u.tag + (u.flags & 1 ? "/t" : "") + (u.flags & 4 ? "/a" : "") + " ";
    }
  }
  return o;
}

// The record of a type in a unit's chain, or null.
const uint8_t* Find(const Unit& u, const char* type) {
  const uint8_t* p = u.bytes.data();
  // The chain starts right behind the name, whose stored length includes its terminating zero: an
  // encoded name of 20 characters stores 21, so the first record is at 53. The count at offset 28
  // bounds the walk, and each record's own length at +8 leads to the next. The 12-byte check
  // covers only the type and length read here, not the fields a caller reads from the result.
  size_t off = 32 + G16(p + 30);
  for (uint16_t i = 0; i < G16(p + 28) && off + 12 <= 512; ++i) {
    if (std::memcmp(p + off + 4, type, 4) == 0) return p + off;
    off += G16(p + off + 8);
  }
  return nullptr;
}

// Holds the password as a fixed 32-byte field: the text without its last byte, the terminator, and
// zeros behind it.
struct Pump {
  uint8_t password[32] = {};
  Pump() { std::memcpy(password, pumptest::kPassword, sizeof pumptest::kPassword - 1); }
};

// The Tape Server's side of one operation: the transfer, the stream, the operation with its
// rules and options, started; then `run` moves the data, and the operation and stream are
// closed once the task has ended.
struct Session {
  Peer peer;
  // `stream` is the handle this side destroys later, while `end` is what the operation receives in
  // its parameters. `size` goes in as the wanted piece size and may come back changed.
  uint32_t stream = 0, end = 0, size = 16384, op = 0;
  // The -1 shows that a call was not reached, since `Open` can return before either is set.
  int16_t opened = -1, started = -1;
  bool Open(int16_t type, const std::vector<std::vector<uint8_t>>& rules, uint32_t options,
            uint32_t busy = 0) {
    if (peer.Connect() != 0) return false;
    PCP_tTransfer t = peer.Transfer();
    // The direction follows the task: 0 where the pump produces the data (backup and potential), 2
    // where it consumes a stream (restore and compare).
    if (rSTM_CreateStream(peer.desc(), type == PMP_kTypeBackup || type == PMP_kTypePotential ? 0 : 2,
                          &t, &stream, &end, &size) != 0) {
      return false;
    }
    Pump p;
    char req[48] = "TAPESERVER";
    opened = rPMP_Open(peer.desc(), req, &op, p.password, type);
    for (const auto& r : rules) rPMP_AddRule(peer.desc(), op, static_cast<int16_t>(r.size()), r.data());
    // The stream's end ties the operation to the stream created above, so the stream must exist
    // first, and both rules and parameters must be in place before the start.
    pmp_tParams params{end, options, busy, 0};
    rPMP_SetParams(peer.desc(), op, &params);
    started = rPMP_StartOperation(peer.desc(), op);
    return opened == 0 && started == 0;
  }
  // Receives pieces until the end unit arrives.
  std::vector<uint8_t> Receive() {
    std::vector<uint8_t> all;
    // Never reset, so this counts all failed receives of the call, not consecutive ones. The 121st
    // gives up and returns what has arrived, leaving the caller's checks to fail on the incomplete
    // stream.
    int idle = 0;
    for (int i = 0; i < 5000; ++i) {
      std::vector<uint8_t> piece;
      uint16_t flags = 0;
      // Between pieces the Tape Server takes the task's error records (a full ring holds the
      // task).
      if (!peer.ReceivePiece(&piece, &flags, 1000)) {
        Drain();
        if (++idle > 120) break;
        continue;
      }
      all.insert(all.end(), piece.begin(), piece.end());
      bool end_seen = false;
      // The end unit can stand anywhere in a piece, because the rest of its chunk is filled up
      // behind it. Every unit is therefore examined, and the piece has already been kept whole.
      for (size_t off = 0; off + 512 <= piece.size(); off += 512) {
        if (std::memcmp(piece.data() + off + 4, "PPDN", 4) == 0 && piece[off] == 0xCC) end_seen = true;
      }
      if (end_seen) break;
    }
    return all;
  }
  // Waits for the task's end, taking its error records meanwhile (as the Tape Server does:
  // a task whose ring is full waits for them).
  void WaitEnded() {
    // Bounded to 600 polls so that a stuck task cannot hang the test. A failing status call also
    // ends the wait, and neither case is reported to the caller.
    for (int i = 0; i < 600; ++i) {
      Drain();
      char st[2] = {};
      if (rPMP_GetStatus(peer.desc(), op, st) != 0) break;
      if (st[0] == 1) break;
      Peer::Pass(200);
    }
    // Takes records the task added between the last drain and the status that showed its end.
    Drain();
  }
  void Drain() {
    // At most 20 records per call; any left over wait for the next call, which is why the waiting
    // loops call this repeatedly.
    for (int i = 0; i < 20; ++i) {
      uint32_t found = 0;
      pmp_tErrorRec e{};
      if (rPMP_GetErrorRec(peer.desc(), op, &found, &e) != 0 || found == 0) break;
      errors.push_back(e);
    }
  }
  std::vector<pmp_tErrorRec> errors;
  std::vector<pmp_tErrorRec> Errors() { return errors; }
  void Close() {
    // The operation goes before the stream it uses, and the peer last, because both calls still go
    // through its descriptor.
    rPMP_Close(peer.desc(), op);
    rSTM_DestroyStream(peer.desc(), stream);
    peer.Free();
  }
};

TEST(Tasks, BackupStreamOfFilesOfZeroAnd513Bytes) {
  pumptest::PumpWorld w;
  w.network = true;
  // The 513 bytes need two data units: 512 times 'x', then a unit holding a single 'y' and zero
  // padding.
  std::string big(513, 'x');
  big[512] = 'y';
  w.Put("C/DATA/A.TXT", "");
  w.Put("C/DATA/B.TXT", big);
  std::vector<uint8_t> stream;
  bool noted = false;
  w.client = [&] {
    Session s;
    // A failed ASSERT inside the lambda leaves only the lambda. The checks after `w.Run()` still
    // execute, then on an empty stream.
    ASSERT_TRUE(s.Open(PMP_kTypeBackup, {Rule(0x003F, "WS1PUMP<8>C<2>data<3>")}, 0));
    EXPECT_EQ(s.size, 16384u);
    stream = s.Receive();
    s.WaitEnded();
    s.Close();
  };
  w.Run();
  (void)noted;
  const std::vector<Unit> u = Units(stream);
  const std::string outline = Outline(u);
  // Pump header and trailer, the volume and the directory (headers and trailers once, before
  // the files), A with no data, B with two data units, the second pump trailer, the end unit;
  // the end unit fills the rest of its chunk.
  EXPECT_EQ(outline.substr(0, outline.find("PPDN") + 4),
            "ZQPH ZQPH/t ZQVH ZQVH/t ZQDH ZQDH/t ZQFH ZQFH/t ZQFH data data ZQFH/t ZQPH/t PPDN")
      << "seed " << w.seed();
  // The outline names 14 units, indexes 0 to 13, with the end unit at 13. A fifteenth must exist
  // because the 16384-byte chunk holds 32 units.
  ASSERT_GE(u.size(), 15u);
  EXPECT_EQ(u[4].name, "WS1PUMP<8>C<2>data<3>");
  EXPECT_EQ(u[6].name, "WS1PUMP<8>C<2>data<3>a.txt");
  const uint8_t* t0 = Find(u[7], "TRLR");
  ASSERT_NE(t0, nullptr);
  EXPECT_EQ(G32(t0 + 12), 0u);      // checksum
  EXPECT_EQ(G32(t0 + 16), 0u);      // status
  EXPECT_EQ(G32(t0 + 24), 512u);    // bytes written
  EXPECT_EQ(G32(t0 + 32), 0u);      // size
  const uint8_t* t1 = Find(u[11], "TRLR");
  ASSERT_NE(t1, nullptr);
  // The sum is carried from one unit into the next and runs over both full 512-byte units, so the
  // zero padding behind 'y' is part of it.
  uint32_t sum = 0;
  CHK_Sum32(u[9].bytes.data(), 512, 0, &sum);
  CHK_Sum32(u[10].bytes.data(), 512, 0, &sum);
  EXPECT_EQ(G32(t1 + 12), sum);
  // One header unit plus two data units: 512 + 2 * 512 = 1536. The empty file above has its header
  // only, hence 512; the trailer itself is not counted.
  EXPECT_EQ(G32(t1 + 24), 1536u);
  EXPECT_EQ(G32(t1 + 32), 513u);
  EXPECT_EQ(u[10].bytes[0], 'y');
  EXPECT_EQ(u[10].bytes[1], 0);
  EXPECT_EQ(u[13].flags & 4, 0u);
  EXPECT_EQ(stream.size() % 16384, 0u) << "the end unit fills its chunk";
}

TEST(Tasks, OneDeepFileWritesEachMissingParentOnceBeforeIt) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/A/B/C.TXT", "hello");
  w.Put("C/A/B/D.TXT", "world");
  std::vector<uint8_t> stream;
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypeBackup, {Rule(0x0023, "WS1PUMP<8>C<2>a<3>b<3>c.txt"),
                                         Rule(0x0023, "WS1PUMP<8>C<2>a<3>b<3>d.txt")}, 0));
    stream = s.Receive();
    s.WaitEnded();
    s.Close();
  };
  w.Run();
  const std::vector<Unit> u = Units(stream);
  std::vector<std::string> heads;
  for (const Unit& x : u) {
    // Leaves the volume, directory and file headers in stream order; data, trailers, the pump's
    // own records and the end unit are dropped. A parent written twice would show up as an extra
    // entry.
    if (!x.tag.empty() && !(x.flags & 1) && x.tag != "ZQPH" && x.tag != "PPDN") heads.push_back(x.tag + " " + x.name);
  }
  EXPECT_EQ(heads, (std::vector<std::string>{"ZQVH WS1PUMP<8>C<2>", "ZQDH WS1PUMP<8>C<2>a<3>",
                                             "ZQDH WS1PUMP<8>C<2>a<3>b<3>",
                                             "ZQFH WS1PUMP<8>C<2>a<3>b<3>c.txt",
                                             "ZQFH WS1PUMP<8>C<2>a<3>b<3>d.txt"}))
      << Outline(u) << " seed " << w.seed();
}

TEST(Tasks, AnAbortedBackupEndsWithATrailerAndAnAbortedEndUnit) {
  pumptest::PumpWorld w;
  w.network = true;
  // A file of 3000 bytes takes 6 data units, a header and a trailer, 4096 bytes in all. Forty of
  // them make about ten pieces, so after the first piece the backup still has most of its work
  // ahead when the abort comes.
  for (int i = 0; i < 40; ++i) w.Put("C/MANY/F" + std::to_string(i) + ".TXT", std::string(3000, 'a'));
  std::vector<uint8_t> stream;
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypeBackup, {Rule(0x003F, "WS1PUMP<8>C<2>many<3>")}, 0));
    std::vector<uint8_t> piece;
    uint16_t flags = 0;
    // Waiting for one piece proves that the task is under way. It is kept and joined with the
    // rest, so that the outline covers the stream from its start.
    ASSERT_TRUE(s.peer.ReceivePiece(&piece, &flags));
    stream = piece;
    rPMP_Abort(s.peer.desc(), s.op);
    const std::vector<uint8_t> rest = s.Receive();
    stream.insert(stream.end(), rest.begin(), rest.end());
    s.WaitEnded();
    s.Close();
  };
  w.Run();
  const std::vector<Unit> u = Units(stream);
  const std::string o = Outline(u);
  const size_t end = o.find("PPDN");
  ASSERT_NE(end, std::string::npos) << o;
  // The file being written still gets its trailer, then the pump trailer follows, then the end
  // unit with the abort flag.
  EXPECT_NE(o.find("ZQFH/t ZQPH/t PPDN/a "), std::string::npos) << o << " seed " << w.seed();
  // Among the outline's words only ZQFH contains an 'F', once in the header and once in the
  // trailer, so a complete walk of 40 files would give 80.
  EXPECT_LT(std::count(o.begin(), o.end(), 'F'), 80) << "the walk stopped early";
}

TEST(Tasks, ABusyFileIsWaitedForThenRetriedAtTheEnd) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/BUSY/A.TXT", "free");
  w.Put("C/BUSY/B.TXT", "held");
  bool held = false;
  std::vector<uint8_t> stream;
  std::vector<pmp_tErrorRec> errors;
  w.setup.body = [&] {
    // Another program holds B.TXT open without sharing for the whole backup.
    const int fd = dos::crt::sopen("C:\\BUSY\\B.TXT", dos::crt::O_RDWR | dos::crt::O_BINARY,
                                   dos::crt::SH_DENYRW);
    // Recorded so that the test can insist the file really was held; without that, the backup
    // would have nothing to wait for and the later checks would mean nothing.
    held = fd >= 0;
    while (!w.stop_requested()) OS_Sleep(100);
    if (fd >= 0) dos::crt::close(fd);
  };
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypeBackup, {Rule(0x003F, "WS1PUMP<8>C<2>busy<3>")},
                       PMP_kOptWaitBusy | PMP_kOptRetryBusy, 3));
    stream = s.Receive();
    s.WaitEnded();
    errors = s.Errors();
    s.Close();
  };
  w.Run();
  ASSERT_TRUE(held);
  const std::vector<Unit> u = Units(stream);
  std::vector<uint32_t> bits;
  for (const Unit& x : u) {
    // Collects the status of b.txt's trailers only, in stream order. Each attempt at the file
    // leaves a trailer of its own, so the list shows how often it was tried.
    if (x.tag == "ZQFH" && (x.flags & 1) && x.name == "WS1PUMP<8>C<2>busy<3>b.txt") {
      const uint8_t* t = Find(x, "TRLR");
      if (t) bits.push_back(G32(t + 20));
    }
  }
  // Once in the walk (0x11: retry applies) and once more at the end as its own retry (0x01).
  EXPECT_EQ(bits, (std::vector<uint32_t>{0x11, 0x01})) << Outline(u) << " seed " << w.seed();
  const size_t wait = w.log.find("Waiting on file b.txt ");
  EXPECT_NE(wait, std::string::npos) << w.log;
  // Searching from `wait` ties the two progress dots to this file's message. If the message is
  // missing, `wait` is npos and this check fails too.
  EXPECT_NE(w.log.find(".\n.\n", wait), std::string::npos) << w.log;
  int busy_records = 0;
  for (const auto& e : errors) busy_records += e.kind == PMP_kErrBusyWait;
  EXPECT_EQ(busy_records, 2);
}

TEST(Tasks, TheCombinedWalkWalksTheCommonRootOnce) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/ROOT/A.TXT", "a");
  w.Put("C/ROOT/SUB/B.TXT", "b");
  // No rule names this file. It must be absent from the result although the walk passes through
  // its directory.
  w.Put("C/ROOT/SUB/C.TXT", "c");
  std::vector<uint8_t> stream;
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypeBackup, {Rule(0x0023, "WS1PUMP<8>C<2>root<3>a.txt"),
                                         Rule(0x0023, "WS1PUMP<8>C<2>root<3>sub<3>b.txt")},
                       PMP_kOptOneWalk));
    stream = s.Receive();
    s.WaitEnded();
    s.Close();
  };
  w.Run();
  std::vector<std::string> heads;
  for (const Unit& x : Units(stream)) {
    if (!x.tag.empty() && !(x.flags & 1) && x.tag != "ZQPH" && x.tag != "PPDN") heads.push_back(x.tag + " " + x.name);
  }
  // Each directory once, the selected files only.
  EXPECT_EQ(heads, (std::vector<std::string>{"ZQVH WS1PUMP<8>C<2>", "ZQDH WS1PUMP<8>C<2>root<3>",
                                             "ZQFH WS1PUMP<8>C<2>root<3>a.txt",
                                             "ZQDH WS1PUMP<8>C<2>root<3>sub<3>",
                                             "ZQFH WS1PUMP<8>C<2>root<3>sub<3>b.txt"}))
      << " seed " << w.seed();
}

TEST(Tasks, AStreamDestroyedUnderARunningBackupEndsItsTask) {
  pumptest::PumpWorld w;
  w.network = true;
  for (int i = 0; i < 40; ++i) w.Put("C/MANY/F" + std::to_string(i) + ".TXT", std::string(3000, 'a'));
  char ended = 0;
  int16_t again = 0, empty = 0;
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypeBackup, {Rule(0x003F, "WS1PUMP<8>C<2>many<3>")}, 0));
    std::vector<uint8_t> piece;
    uint16_t flags = 0;
    // One 16384-byte piece of roughly 160 KB has been taken, so the task still has data to send
    // when its stream disappears.
    ASSERT_TRUE(s.peer.ReceivePiece(&piece, &flags));
    // The stream goes while the task and the stream's thread still use it.
    EXPECT_EQ(rSTM_DestroyStream(s.peer.desc(), s.stream), 0);
    // The operation has its own handle and can still be queried without the stream. The loop stops
    // at status 1, or after 100 polls if the task never ends.
    for (int i = 0; i < 100 && ended != 1; ++i) {
      char st[2] = {};
      rPMP_GetStatus(s.peer.desc(), s.op, st);
      ended = st[0];
      Peer::Pass(200);
    }
    again = rSTM_DestroyStream(s.peer.desc(), s.stream);
    char e = 0;
    empty = rSTM_IsEmpty(s.peer.desc(), s.stream, &e);
    // `Session::Close` is not used because it would destroy the stream again; just the operation
    // and the peer remain to be released.
    rPMP_Close(s.peer.desc(), s.op);
    s.peer.Free();
  };
  w.Run();
  EXPECT_EQ(ended, 1) << w.log << " seed " << w.seed();
  EXPECT_EQ(again, STM_kNotStream);
  EXPECT_EQ(empty, STM_kNotStream);
}

// --- Restore and compare -------------------------------------------------------------------------

// Builds the units of a stream as the backup writes them.
struct StreamBuilder {
  // Grows by whole 512-byte units only, so each record stays aligned where a reader expects it.
  std::vector<uint8_t> s;
  // Fills the fixed part, then the name, then the chain of records behind it, tracking the
  // position in `off`. The encoded name must leave room for everything in one unit: a file header
  // adds 18 + 24 bytes of records, so at most 437 characters fit (32 + 437 + 1 + 42 = 512).
  void Head(const char* tag, const std::string& readable, uint32_t flags, uint32_t size, bool file,
            uint16_t attr = 0x20, uint32_t time = 0x5E000000) {
    std::vector<uint8_t> u(512, 0);
    const std::string name = E(readable);
    uint8_t* p = u.data();
    p[0] = 0xCC; p[1] = 0x33; p[2] = 0x54; p[3] = 0x4D;
    std::memcpy(p + 4, tag, 4);
    p[10] = 5;
    pcppeer::P32(p + 16, flags);
    pcppeer::P16(p + 30, static_cast<uint16_t>(name.size() + 1));
    std::memcpy(p + 32, name.c_str(), name.size() + 1);
    size_t off = 32 + name.size() + 1;
    uint16_t count = 0;
    uint32_t types = 0;
    // Trailers get no chained records here, so `size`, `file`, `attr` and `time` have no effect
    // when bit 0 of the flags is set.
    if (!(flags & 1)) {
      uint8_t* d = p + off;
      d[0] = 0xCC; d[1] = 0x33; d[2] = 0x54; d[3] = 0x4D;
      std::memcpy(d + 4, "DOS1", 4);
      pcppeer::P16(d + 8, 18);
      pcppeer::P32(d + 12, time);
      pcppeer::P16(d + 16, attr);
      off += 18;
      ++count;
      types |= 1;
      if (file) {
        uint8_t* k = p + off;
        k[0] = 0xCC; k[1] = 0x33; k[2] = 0x54; k[3] = 0x4D;
        std::memcpy(k + 4, "DATA", 4);
        pcppeer::P16(k + 8, 24);
        pcppeer::P32(k + 12, 1);
        pcppeer::P32(k + 16, size);
        off += 24;
        ++count;
        types |= 0x20;
        pcppeer::P32(p + 20, 1);
      }
    }
    // The type mask, count and used length are known only after the chain is built. A file header
    // ends with mask 0x21 and count 2; with a 20-character encoded name its used length is 53 + 18
    // + 24 = 95.
    pcppeer::P32(p + 24, types);
    pcppeer::P16(p + 28, count);
    pcppeer::P16(p + 8, static_cast<uint16_t>(off));
    s.insert(s.end(), u.begin(), u.end());
  }
  void Data(const std::string& bytes) {
    // Empty contents add no unit at all, and a short last part is padded with zeros. The true
    // length is carried only by the header's DATA record, as with 600 bytes spread over two units.
    for (size_t off = 0; off < bytes.size(); off += 512) {
      std::vector<uint8_t> u(512, 0);
      std::memcpy(u.data(), bytes.data() + off, std::min<size_t>(512, bytes.size() - off));
      s.insert(s.end(), u.begin(), u.end());
    }
  }
  void File(const std::string& readable, const std::string& bytes, uint16_t attr = 0x20,
            uint32_t time = 0x5E000000) {
    Head("ZQFH", readable, 0, static_cast<uint32_t>(bytes.size()), true, attr, time);
    Data(bytes);
    Head("ZQFH", readable, 1, 0, true);
  }
  void Message(uint16_t code, const std::string& readable_or_offset, uint32_t offset = 0) {
    std::vector<uint8_t> u(512, 0);
    std::memcpy(u.data(), "PUMP_MSG", 8);
    pcppeer::P16(u.data() + 8, code);
    pcppeer::P16(u.data() + 10, 0x504D);
    // Code 0x5001 carries a name at offset 12; other codes carry a 32-bit offset in the same
    // place.
    if (code == 0x5001) {
      const std::string t = E(readable_or_offset);
      std::memcpy(u.data() + 12, t.c_str(), t.size() + 1);
    } else {
      pcppeer::P32(u.data() + 12, offset);
    }
    s.insert(s.end(), u.begin(), u.end());
  }
};

// Sends a stream in pieces of the stream's size and then "TERMINATING"-style end.
void SendStream(Session* s, const std::vector<uint8_t>& bytes) {
  // The last piece may be shorter: 20480 bytes go out as 16384 and 4096. An empty stream sends
  // just the closing piece.
  for (size_t off = 0; off < bytes.size(); off += s->size) {
    const size_t n = std::min<size_t>(s->size, bytes.size() - off);
    s->peer.SendPiece(std::vector<uint8_t>(bytes.begin() + static_cast<long>(off),
                                           bytes.begin() + static_cast<long>(off + n)), 0);
  }
  // Eleven letters and the terminating zero fill the array exactly, and all 12 bytes are sent. The
  // closing piece differs from data by its flags, 3 instead of 0.
  const char kEnd[12] = "TERMINATING";
  s->peer.SendPiece(std::vector<uint8_t>(kEnd, kEnd + 12), 3);
}

TEST(Tasks, RestoreWithMessagesForgedHeadsInDataAndAFileWithoutData) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/OLD/KEEP.TXT", "old contents");
  // File contents that look like a record head and like a message: restored as data.
  std::string forged(600, '\0');
  const std::string head = "\xCC\x33\x54\x4DZQFH";
  std::memcpy(&forged[0], head.data(), head.size());
  // Offset 512 puts the false message at the start of the second data unit, exactly where a real
  // one would stand. Its bytes 01 50 and 4D 50 read as 0x5001 and 0x504D, low byte first. The
  // restore has to go by the header's size of 600 to take both units as data.
  std::memcpy(&forged[512], "PUMP_MSG\x01\x50\x4D\x50", 12);
  StreamBuilder b;
  b.Head("ZQPH", "WS1PUMP<8>", 0, 0, false);
  b.Head("ZQDH", "WS1PUMP<8>C<2>new<3>", 0, 0, false, 0x10);
  b.Head("ZQDH", "WS1PUMP<8>C<2>new<3>", 1, 0, false);
  // Applies to the file that follows: the contents of orig.txt must land in moved.txt, and the
  // name in the file's own header must not be created.
  b.Message(0x5001, "WS1PUMP<8>C<2>new<3>moved.txt");
  b.File("WS1PUMP<8>C<2>src<3>orig.txt", "redirected", 0x21, 0x5E000000);
  b.File("WS1PUMP<8>C<2>new<3>forged.bin", forged);
  b.Message(0x5003, "", 100);
  b.Head("ZQFH", "WS1PUMP<8>C<2>new<3>offset.txt", 0, 4, true);   // data from byte 100 on
  // The 104 bytes share one unit. With the offset 100 from the message and a size of 4 in the
  // header, just "tail" is to be written.
  b.Data(std::string(100, '-') + "tail");
  b.Head("ZQFH", "WS1PUMP<8>C<2>new<3>offset.txt", 1, 0, true);
  b.File("WS1PUMP<8>C<2>old<3>keep.txt", "NEW");            // exists: skipped
  // The header promises 700 bytes but the trailer comes next, which must give a read error and no
  // file. The empty file below also has no data units, yet its size is 0, so it must be created.
  b.Head("ZQFH", "WS1PUMP<8>C<2>new<3>unread.txt", 0, 700, true);   // carried no data
  b.Head("ZQFH", "WS1PUMP<8>C<2>new<3>unread.txt", 1, 0, true);
  b.File("WS1PUMP<8>C<2>new<3>empty.txt", "");
  b.File("WS1PUMP<8>C<2>..<3>escape.txt", "x");              // outside its drive: refused
  std::vector<pmp_tErrorRec> errors;
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypeRestore, {}, 0));
    SendStream(&s, b.s);
    s.WaitEnded();
    errors = s.Errors();
    s.Close();
  };
  w.Run();
  EXPECT_EQ(w.Read("C/NEW/MOVED.TXT"), "redirected") << w.log << " seed " << w.seed();
  EXPECT_FALSE(std::filesystem::exists(w.Host("C/SRC/ORIG.TXT")));
  EXPECT_EQ(w.Read("C/NEW/FORGED.BIN"), forged);
  EXPECT_EQ(w.Read("C/NEW/OFFSET.TXT"), "tail");
  EXPECT_EQ(w.Read("C/OLD/KEEP.TXT"), "old contents");
  EXPECT_FALSE(std::filesystem::exists(w.Host("C/NEW/UNREAD.TXT")));
  EXPECT_TRUE(std::filesystem::exists(w.Host("C/NEW/EMPTY.TXT")));
  EXPECT_NE(w.log.find("File exists, will skip: "), std::string::npos) << w.log;
  std::vector<std::pair<int16_t, int32_t>> kinds;
  for (const auto& e : errors) kinds.push_back({e.code, e.kind});
  // The records come in stream order: keep.txt skipped with code 0, unread.txt failed, escape.txt
  // refused. The exact list also shows that the redirected, forged, offset and empty files raised
  // no error.
  EXPECT_EQ(kinds, (std::vector<std::pair<int16_t, int32_t>>{
                       {0, PMP_kErrSkipped}, {PMP_kReadFailed, 0}, {PMP_kBadArgument, 0}}));
}

TEST(Tasks, CompareFindsTheTenthByteAndAttributesAndTimesRestored) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/CMP/SAME.TXT", "identical!");
  w.Put("C/CMP/DIFF.TXT", "123456789X");
  StreamBuilder b;
  // Differs from the file on disk in the last character only, '0' against 'X'. The log counts
  // bytes from 1, so index 9 is reported as byte 10.
  b.File("WS1PUMP<8>C<2>cmp<3>diff.txt", "1234567890");
  std::vector<pmp_tErrorRec> errors;
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypeCompare, {}, 0));
    SendStream(&s, b.s);
    s.WaitEnded();
    errors = s.Errors();
    s.Close();
  };
  w.Run();
  EXPECT_NE(w.log.find("Mis-Compare, byte: 10\n"), std::string::npos) << w.log << " seed " << w.seed();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, PMP_kMisCompare);
  EXPECT_EQ(errors[0].detail, 0x02);
}

TEST(Tasks, AttributesAndTimesRestoredAsACompareThenFinds) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/ATT/OTHER.TXT", "same");
  StreamBuilder restore;
  // In DOS attributes, 0x21 is archive plus read-only, and 0x12 on the next entry is directory
  // plus hidden.
  restore.File("WS1PUMP<8>C<2>att<3>ro.txt", "read only", 0x21, 0x5E001234);
  restore.Head("ZQDH", "WS1PUMP<8>C<2>att<3>hid<3>", 0, 0, false, 0x12, 0x5E000000);
  StreamBuilder compare;
  compare.File("WS1PUMP<8>C<2>att<3>ro.txt", "read only", 0x21, 0x5E001234);
  // Same contents as on disk, so only the attributes and the time can differ. The expected detail
  // is then 0x04 | 0x08 = 0x0C, without the contents bit 0x02 seen in the previous test.
  compare.File("WS1PUMP<8>C<2>att<3>other.txt", "same", 0x21, 0x5E001234);
  std::vector<pmp_tErrorRec> errors;
  w.client = [&] {
    {
      // The inner scope finishes the restore and releases its peer before the compare connects, so
      // the compare sees the restored files in their final state.
      Session s;
      ASSERT_TRUE(s.Open(PMP_kTypeRestore, {}, 0));
      SendStream(&s, restore.s);
      s.WaitEnded();
      s.Close();
    }
    Session c;
    ASSERT_TRUE(c.Open(PMP_kTypeCompare, {}, 0));
    SendStream(&c, compare.s);
    c.WaitEnded();
    errors = c.Errors();
    c.Close();
  };
  w.Run();
  EXPECT_EQ(w.Read("C/ATT/RO.TXT"), "read only") << w.log << " seed " << w.seed();
  EXPECT_TRUE(std::filesystem::is_directory(w.Host("C/ATT/HID")));
  // The restored file compares equal (attributes and time included); the other file differs in
  // its attributes (read-only) and its time.
  ASSERT_EQ(errors.size(), 1u) << w.log;
  EXPECT_EQ(errors[0].code, PMP_kMisCompare);
  EXPECT_EQ(errors[0].detail, 0x04 | 0x08);
  // Identifies the single record as belonging to other.txt; the count alone would not show that
  // ro.txt compared equal.
  EXPECT_NE(std::string(errors[0].path).find("other.txt"), std::string::npos);
}

TEST(Tasks, DataPotentialOfADirectoryWithTwoFiles) {
  pumptest::PumpWorld w;
  w.network = true;
  w.Put("C/POT/ONE.TXT", "1");
  w.Put("C/POT/SIX.TXT", std::string(600, 's'));
  pmp_tPotential totals{};
  w.client = [&] {
    Session s;
    ASSERT_TRUE(s.Open(PMP_kTypePotential, {Rule(0x003F, "WS1PUMP<8>C<2>pot<3>")}, 0));
    // Nothing is received here, as the task only computes totals. They are read after its end,
    // when they are complete, and before `Close` gives up the operation's handle.
    s.WaitEnded();
    rPMP_GetPotentialData(s.peer.desc(), s.op, &totals);
    s.Close();
  };
  w.Run();
  EXPECT_EQ(totals.file_headers, 2) << "seed " << w.seed();
  EXPECT_EQ(totals.dir_headers, 1);
  // Data counts in whole units: 1 byte takes 512 and 600 bytes take 1024, together 1536.
  EXPECT_EQ(totals.data_low, 512u + 1024u);
  EXPECT_EQ(totals.data_high, 0u);
  // Equals the 1536 data bytes plus three header units, two for files and one for the directory:
  // 1536 + 3 * 512 = 3072.
  EXPECT_EQ(totals.stream_bytes, 3 * 1024);
}

}  // namespace
KV_PROGRAM_END
