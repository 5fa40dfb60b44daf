// KVTSR on a DOS workstation: its transcripts (install, reinstall, unload, a refused unload, an
// invalid option), its advertising and identify answers on the wire, the multiplex interface
// KVPumpD uses and Windows' broadcasts, and the command typed at the prompt on a start request.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/station/pcp_wire.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/stack.h"
#include "pump/kvpumpd/install.h"
#include "pump/kvpumpd/kvtsr.h"
#include "pump/kvpumpd/tests/dos_run.h"
#include "pump/pmp_base.h"

namespace kvpumpd {
namespace {

using testing::Bench;

// The same path places the file before boot and reads it back after the prompts, so both tests
// look at the file KVTSR itself uses.
constexpr char kCfg[] = "C:\\KV\\KVPUMP.CFG";

// An empty `cfg` leaves KVPUMP.CFG out of the workstation altogether instead of creating an empty
// file; the "missing" case relies on that. `autoexec` must bring its own line ends, since only the
// ECHO line is added here.
boot::DosWorkstationSettings Settings(const std::string& autoexec, const std::string& cfg) {
  boot::DosWorkstationSettings s;
  s.autoexec = "@ECHO OFF\r\n" + autoexec;
  if (!cfg.empty()) s.files = {{kCfg, cfg}};
  s.programs.push_back(KvTsrProgram());
  return s;
}

TEST(Kvtsr, Transcripts) {
  const std::string cfg = ConfigFile("WSPUMP", "PW", "FS1");
  struct Case {
    const char* what;
    std::string autoexec, cfg;
    std::vector<std::string> shows, hides;
    bool resident;
  };
  const Case cases[] = {
      {"install", "C:\\KV\\KVTSR.EXE /R\r\n", cfg,
       {"Kestrova KV Client TSR", "1.20 (0494)-26", "Kestrova KV DOS TSR loaded. ",
        "       Pump Name: WSPUMP (read-only)", "Preferred Server: FS1",
        "To unload, run \"KVTSR.EXE /U\".", "For help,  run \"KVTSR.EXE /H\"."},
       {"Invalid"}, true},
      {"no preferred server, debug", "C:\\KV\\KVTSR.EXE -d\r\n", ConfigFile("WSPUMP", "", ""),
       {"loaded.  [DEBUG Mode]", "Preferred Server: <NONE>"}, {}, true},
      {"reinstall", "C:\\KV\\KVTSR.EXE\r\nC:\\KV\\KVTSR.EXE /R\r\n", cfg,
       {"KVTSR.EXE is already installed.", "To unload, run \"KVTSR.EXE /U\"."}, {"(read-only)"}, true},
      {"/DEBUG is not an option", "C:\\KV\\KVTSR.EXE /DEBUG\r\n", cfg,
       {"Invalid command line", "Usage:  KVTSR  [options]", "   /U          -  Unload",
        "  When the TSR is loaded, only the /U, /H and /? are valid"},
       {"DOS TSR loaded"}, false},
      {"help", "C:\\KV\\KVTSR.EXE /?\r\n", cfg, {"Usage:  KVTSR  [options]"}, {"Invalid", "DOS TSR loaded"}, false},
      {"unload", "C:\\KV\\KVTSR.EXE\r\nC:\\KV\\KVTSR.EXE /u\r\n", cfg,
       {"Successfully unloaded KVTSR.EXE"}, {}, false},
      {"unload when not loaded", "C:\\KV\\KVTSR.EXE /U\r\n", cfg,
       {"KVTSR.EXE is not currently running."}, {}, false},
      {"unload twice, then load again",
       "C:\\KV\\KVTSR.EXE\r\nC:\\KV\\KVTSR.EXE /U\r\nC:\\KV\\KVTSR.EXE /U\r\nC:\\KV\\KVTSR.EXE\r\n", cfg,
       {"Successfully unloaded", "is not currently running.", "DOS TSR loaded."}, {}, true},
      {"unload after another program hooked INT 28h",
       "C:\\KV\\KVTSR.EXE\r\nC:\\HOOK28.EXE\r\nC:\\KV\\KVTSR.EXE /U\r\nC:\\KV\\KVTSR.EXE\r\n", cfg,
       {"Unable to unload KVTSR.EXE.  Still active.", "KVTSR.EXE is already installed."},
       {"Successfully"}, true},
  };
  // Each case boots a workstation of its own, so nothing left resident by one case reaches the
  // next. The checks read the final screen after the whole AUTOEXEC.BAT has run: each `shows` text
  // must be somewhere on it and no `hides` text may be.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(401);
    boot::DosWorkstationSettings st = Settings(c.autoexec, c.cfg);
    // A program that hooks INT 28h after KVTSR and leaves its hook in place.
    st.programs.push_back({"C:\\HOOK28.EXE", "HOOK28", [] {
      dos::RegisterProgram("HOOK28", [](const dos::ProgramArgs&) {
        dos::Pc* pc = dos::ThisPc();
        // The old vector is kept and called from the new handler, so KVTSR still gets its INT 28h
        // calls. The vector itself no longer leads to KVTSR, which is the state in which the case
        // expects /U to be refused and KVTSR to stay installed.
        const dos::FarPtr prev = pc->GetVector(0x28);
        pc->SetVector(0x28, pc->RegisterHandler(0xCC00, [prev](dos::Regs& r) {
          dos::ThisPc()->CallFar(prev, r);
        }));
        return 0;
      });
    }});
    boot::Workstation& ws = bench.Boot(st);
    ASSERT_TRUE(ws.ok()) << ws.status();
    bench.world().RunUntil([&] { return ws.finished(); }, sim::Sec(60));
    ASSERT_TRUE(ws.finished()) << "seed " << bench.seed();
    for (const std::string& s : c.shows) EXPECT_NE(ws.screen().find(s), std::string::npos) << s << "\n" << ws.screen() << "seed " << bench.seed();
    for (const std::string& s : c.hides) EXPECT_EQ(ws.screen().find(s), std::string::npos) << s << "\n" << ws.screen();
    // The streamed message is evaluated only when the check fails, so `front()` is never called on
    // an empty fault list.
    EXPECT_TRUE(bench.pc()->Faults().empty()) << bench.pc()->Faults().front().what;
  }
}

// KVPump.CFG as KVPumpD reads it: all 130 bytes with format 0101h, else the parameters are
// asked for and the file written (the password scrambled as KVPumpD scrambles it).
TEST(Kvtsr, AsksForTheParametersWhenKVPumpCfgIsMissingShortOrForced) {
  const std::string good = ConfigFile("FILEPUMP", "PW", "FS9");
  struct Case {
    const char* what;
    std::string args, cfg;
    bool prompts;
  };
  // The variants are cut from one good file of 130 bytes: one byte short, the first byte changed
  // from 01 to 02, and one byte too long. The long one still counts as valid, because only the
  // first 130 bytes matter.
  const Case cases[] = {
      {"missing", "", "", true},
      {"129 bytes", "", good.substr(0, 129), true},
      {"wrong format", "", std::string("\x02\x01", 2) + good.substr(2), true},
      {"131 bytes", "", good + "X", false},
      {"forced with /P", " /P", good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(421);
    boot::Workstation& ws = bench.Boot(Settings("C:\\KV\\KVTSR.EXE" + c.args + "\r\n", c.cfg));
    ASSERT_TRUE(ws.ok()) << ws.status();
    if (c.prompts) {
      ASSERT_TRUE(bench.WaitFor("Enter Pump Name: ")) << bench.Screen() << " seed " << bench.seed();
      // Each key is typed only after the matching prompt is on the screen, so the keys answer the
      // question they are meant for.
      bench.Type("\r");   // empty: asked again
      ASSERT_TRUE(bench.WaitFor("Invalid pump name.")) << bench.Screen();
      // Eight letters, a backspace and Enter make 10 keys, and the next go has 11; together they
      // would overrun the 15 the buffer holds. The backspace takes the x away and the name is
      // stored in capitals, giving WS2PUMP.
      bench.Type("ws2pumpx\b\r");   // the keyboard buffer holds 15 keys: typed in two goes
      ASSERT_TRUE(bench.WaitFor("Enter Pump Password: ")) << bench.Screen();
      bench.Type("secret\rfs1\r");
      bench.world().RunUntil([&] { return ws.finished(); }, sim::Sec(60));
      ASSERT_TRUE(ws.finished()) << bench.Screen();
      // One asterisk stands for each of the six letters typed.
      EXPECT_NE(ws.screen().find("Enter Pump Password: ******"), std::string::npos) << ws.screen();
      EXPECT_EQ(ws.screen().find("SECRET"), std::string::npos) << "the password is never shown";
      // The space after the name matters: WS2PUMPX would not match, so this also proves that the
      // backspace worked.
      EXPECT_NE(ws.screen().find("       Pump Name: WS2PUMP "), std::string::npos) << ws.screen();
      // Compares the whole file, so the format bytes, the padding and the scrambled password must
      // all equal what ConfigFile builds from the capitalised answers.
      EXPECT_EQ(ws.ReadFile(kCfg), ConfigFile("WS2PUMP", "SECRET", "FS1"));
    } else {
      bench.world().RunUntil([&] { return ws.finished(); }, sim::Sec(60));
      ASSERT_TRUE(ws.finished());
      EXPECT_EQ(ws.screen().find("Enter Pump Name"), std::string::npos) << ws.screen();
      EXPECT_NE(ws.screen().find("Pump Name: FILEPUMP"), std::string::npos) << ws.screen();
      // A file that was accepted must stay untouched; in the 131-byte case even the extra X has to
      // survive.
      EXPECT_EQ(ws.ReadFile(kCfg), c.cfg);
    }
  }
}

// --- On the wire -----------------------------------------------------------------------------------

constexpr uint64_t kPeerNode = 0x1B00FF;
// The socket fields of the IPX calls hold the number in wire order, so on a little-endian machine
// the word looks swapped: 0x5204 lies in memory as 04 52, the SAP socket 0452h. The destination in
// Send is different: there 0x83D3 is the plain number and EncodeIpxHeader lays out its bytes.
constexpr uint16_t kPeerSocketWord = 0x0040;   // 40 00
constexpr uint16_t kSapSocketWord = 0x5204;    // 04 52

// A Tape Server's side of the station datagrams, on a machine of its own: it hears SAP
// broadcasts and identify replies and sends requests to the workstation's socket 83 D3.
struct Peer {
  // `bytes` keeps the first 96 bytes of the packet: 30 of IPX header, 2 of SAP operation and one
  // 64-byte server entry. `hops` is the last word of that entry, high byte first.
  struct Sap {
    uint64_t tick;
    uint16_t hops;
    std::vector<uint8_t> bytes;
  };
  struct Reply {
    uint64_t tick;
    std::vector<uint8_t> header, data;
  };
  sim::Machine* m = nullptr;
  std::vector<Sap> saps;
  std::vector<Reply> replies;

  // Two listens per socket, so that one can still take a packet while the other is being
  // collected. IPX works on these blocks and buffers while a listen is posted, so a started Peer
  // must stay at its address.
  nw::ECB sap_ecb[2], rx_ecb[2];
  std::vector<uint8_t> sap_buf[2], rx_head[2], rx_data[2];

  // Has to run on the peer's own machine, before Wait or Send. The sockets are opened first
  // because the listens name them, and each buffer gets its size before its address is handed to
  // IPX.
  void Start() {
    uint16_t s = kSapSocketWord;
    nw::nwipxspx::IPXOpenSocket(0, &s, 0);
    s = kPeerSocketWord;
    nw::nwipxspx::IPXOpenSocket(0, &s, 0);
    for (int i = 0; i < 2; ++i) {
      sap_buf[i].assign(576, 0);
      rx_head[i].assign(PCP_kHeaderFragmentBytes, 0);
      rx_data[i].assign(PCP_kDatagramDataBytes, 0);
      PostSap(i);
      PostRx(i);
    }
  }
  // A single fragment takes the IPX header and the SAP data together, so offsets into `sap_buf`
  // count from the start of the IPX header.
  void PostSap(int i) {
    sap_ecb[i] = nw::ECB{};
    sap_ecb[i].socketNumber = kSapSocketWord;
    sap_ecb[i].fragmentCount = 1;
    sap_ecb[i].fragmentDescriptor[0] = {sap_buf[i].data(), 576};
    nw::nwipxspx::IPXListenForPacket(0, &sap_ecb[i]);
  }
  // Two fragments split the datagram where the station format does: the header part goes to
  // `rx_head` and the data area to `rx_data`, so the PCP_kData offsets apply to the latter
  // directly.
  void PostRx(int i) {
    rx_ecb[i] = nw::ECB{};
    rx_ecb[i].socketNumber = kPeerSocketWord;
    rx_ecb[i].fragmentCount = 2;
    rx_ecb[i].fragmentDescriptor[0] = {rx_head[i].data(), PCP_kHeaderFragmentBytes};
    rx_ecb[i].fragmentDescriptor[1] = {rx_data[i].data(), PCP_kDatagramDataBytes};
    nw::nwipxspx::IPXListenForPacket(0, &rx_ecb[i]);
  }
  // Lets `ticks` of the peer's clock pass, collecting what arrives.
  void Wait(uint64_t ticks) {
    // The loop must keep giving way: IPXRelinquishControl lets the stack work and IdlePoll lets
    // the machine's clock move on. Without them the tick count would not reach `until`.
    const uint64_t until = m->Ticks() + ticks;
    while (m->Ticks() < until) {
      nw::nwipxspx::IPXRelinquishControl();
      for (int i = 0; i < 2; ++i) {
        // A cleared in-use flag means the listen has ended. The contents are copied before the
        // listen is posted again, since the next packet goes into the same buffer. The tick noted
        // is the one of this poll, which can be slightly later than the arrival.
        if (!sap_ecb[i].inUseFlag) {
          const std::vector<uint8_t>& b = sap_buf[i];
          saps.push_back({m->Ticks(), static_cast<uint16_t>((b[94] << 8) | b[95]),
                          std::vector<uint8_t>(b.begin(), b.begin() + 96)});
          PostSap(i);
        }
        if (!rx_ecb[i].inUseFlag) {
          replies.push_back({m->Ticks(), rx_head[i], rx_data[i]});
          PostRx(i);
        }
      }
      m->IdlePoll();
    }
  }
  // A station datagram to the workstation's 83 D3.
  void Send(uint8_t kind, uint8_t asked, uint8_t sender_kind, uint16_t version, uint16_t query) {
    std::vector<uint8_t> head(PCP_kHeaderFragmentBytes, 0), data(PCP_kDatagramDataBytes, 0);
    nw::IpxHeader h;
    h.packet_type = PCP_kPacketType;
    // Node 1B0001 is the one Bench::Boot gives the first workstation, so the workstation under
    // test must be the first one booted on the bench.
    h.dest = nw::IpxAddress{testing::kNet.b, net::Node::FromU64(0x1B0001).b, 0x83D3};
    nw::EncodeIpxHeader(h, head);
    PCP_Put16(head.data() + PCP_kOffDatagramVersion, version);
    data[PCP_kDataKind] = kind;
    data[PCP_kDataAskedKind] = asked;
    PCP_Put16(data.data() + PCP_kDataQueryId, query);
    // The sender's kind decides whether a start request counts: KVTSR acts on it only when this
    // byte says Tape Server.
    data[PCP_kDataRecord + PCP_kRecKind] = sender_kind;
    data[PCP_kDataRecord + PCP_kRecMark] = 1;
    nw::ECB e;
    e.socketNumber = kPeerSocketWord;
    // Both machines are on the same network, so the packet goes straight to the destination node
    // and no router address is needed.
    std::memcpy(e.immediateAddress, h.dest.node.data(), 6);
    e.fragmentCount = 2;
    e.fragmentDescriptor[0] = {head.data(), static_cast<uint16_t>(head.size())};
    e.fragmentDescriptor[1] = {data.data(), static_cast<uint16_t>(data.size())};
    nw::nwipxspx::IPXSendPacket(0, &e);
    // The block and both buffers are locals of this function, so it may not return before IPX has
    // finished with them.
    while (e.inUseFlag) {
      nw::nwipxspx::IPXRelinquishControl();
      m->IdlePoll();
    }
  }
};

// A workstation running KVTSR from AUTOEXEC.BAT and staying at its prompt, and a peer.
struct Scene {
  // The bench comes first because the stack and the workstation live in its world; members are
  // destroyed in reverse order, so it also goes last.
  Bench bench{431};
  std::unique_ptr<nw::ClientStack> stack;
  Peer peer;
  boot::Workstation* ws = nullptr;

  explicit Scene(const std::string& autoexec, std::vector<boot::Program> more = {},
                 const std::string& floppy = "") {
    boot::DosWorkstationSettings s = Settings(autoexec, ConfigFile("WSPUMP", "SECRET", "FS1"));
    for (boot::Program& p : more) s.programs.push_back(std::move(p));
    if (!floppy.empty()) s.drives.push_back({'A', dos::DriveKind::kRemovable, floppy});
    // Never asks the workstation to stop, so it stays at its prompt after AUTOEXEC.BAT and KVTSR
    // goes on advertising and answering.
    s.stop = [] { return false; };
    ws = &bench.Boot(s);
    peer.m = bench.world().AddMachine({.name = "ts"});
    stack = std::make_unique<nw::ClientStack>(
        bench.inet(), *bench.inet().Attach(peer.m, testing::kNet, net::Node::FromU64(kPeerNode)));
    // Must be done before the peer's script runs, as the IPX calls in Peer name no stack of their
    // own.
    nw::InstallClient(stack.get());
  }
  // Runs `script` on the peer until it ends.
  void Run(std::function<void(Peer&)> script, sim::Nanos limit = sim::Sec(600)) {
    // Drives the world until the script has set `done` or the limit of virtual time is reached. A
    // failed ASSERT here leaves only this method; the calling test goes on to its own checks.
    bool done = false;
    peer.m->Spawn("peer", [&] {
      peer.Start();
      script(peer);
      done = true;
    });
    bench.world().RunUntil([&] { return done; }, limit);
    ASSERT_TRUE(done) << "seed " << bench.seed();
  }
};

TEST(KvtsrWire, AdvertisesEvery1092TicksAndAnswersPumpIdentifiesOnly) {
  Scene sc("C:\\KV\\KVTSR.EXE\r\n");
  struct Ask {
    const char* what;
    uint8_t kind, asked;
    uint16_t version;
    bool answered;
  };
  const Ask asks[] = {
      {"identify for a pump", PCP_kMsgIdentify, PCP_kPump, PCP_kDatagramVersion, true},
      {"identify for a Tape Server", PCP_kMsgIdentify, PCP_kTapeServer, PCP_kDatagramVersion, false},
      {"another datagram version", PCP_kMsgIdentify, PCP_kPump, 0x0121, false},
      {"a reply", PCP_kMsgReply, PCP_kPump, PCP_kDatagramVersion, false},
  };
  std::vector<size_t> replies_after;
  sc.Run([&](Peer& p) {
    // 2384 ticks leave room for the advertisement at installation and the two that follow at 1092
    // and 2184 ticks.
    p.Wait(2 * 1092 + 200);
    for (size_t i = 0; i < std::size(asks); ++i) {
      p.Send(asks[i].kind, asks[i].asked, PCP_kTapeServer, asks[i].version, static_cast<uint16_t>(0x7101 + i));
      // Twenty ticks let a reply arrive before the next request goes out, so the count noted
      // afterwards can be tied to this request.
      p.Wait(20);
      replies_after.push_back(p.replies.size());
    }
  });
  // SAP: one at installation, then every 1092 ticks, hops 1, the name from the address.
  ASSERT_GE(sc.peer.saps.size(), 3u) << "seed " << sc.bench.seed();
  for (size_t i = 1; i < 3; ++i) {
    const int64_t gap = static_cast<int64_t>(sc.peer.saps[i].tick - sc.peer.saps[i - 1].tick);
    EXPECT_NEAR(gap, 1092, 2) << i;
    EXPECT_EQ(sc.peer.saps[i].hops, 1);
  }
  // Offsets count from the IPX header: 30 is the SAP operation (2, a response), 32 the server
  // type, 34 the zero-terminated name and 92 the socket. The name ends with the network in 8 hex
  // digits and the node in 12: 00000033, then 0000001B0001.
  const std::vector<uint8_t>& sap = sc.peer.saps[0].bytes;
  EXPECT_EQ(sap[30], 0x00);
  EXPECT_EQ(sap[31], 0x02);
  EXPECT_EQ(sap[32], 0x05);
  EXPECT_EQ(sap[33], 0x99);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sap[34])), "KVPUMP_0120_00000033000000" "1B0001");
  EXPECT_EQ(sap[92], 0x83);
  EXPECT_EQ(sap[93], 0xD3);
  // Only the pump identify is answered.
  ASSERT_EQ(replies_after.size(), std::size(asks));
  size_t before = 0;
  for (size_t i = 0; i < std::size(asks); ++i) {
    // The counts are running totals, so the difference belongs to one request: totals of 1, 1, 1,
    // 1 give 1, 0, 0, 0.
    EXPECT_EQ(replies_after[i] - before, asks[i].answered ? 1u : 0u) << asks[i].what;
    before = replies_after[i];
  }
  ASSERT_EQ(sc.peer.replies.size(), 1u);
  const Peer::Reply& r = sc.peer.replies[0];
  EXPECT_EQ(PCP_Get16(r.header.data() + PCP_kOffDatagramVersion), PCP_kDatagramVersion);
  EXPECT_EQ(r.header[PCP_kOffPacketType], PCP_kPacketType);
  // The last two bytes are the query id of the first request, 0x7101, low byte first; it comes
  // back so that the asker can match the reply.
  const uint8_t want_head[] = {PCP_kMsgReply, 0, 0x85, 0x39, 0x01, 0x71};
  EXPECT_EQ(std::vector<uint8_t>(r.data.begin(), r.data.begin() + 6),
            std::vector<uint8_t>(std::begin(want_head), std::end(want_head)));
  PCP_tStation st;
  PCP_DecodeStation(r.data.data() + PCP_kDataRecord, &st);
  EXPECT_EQ(st.kind, PCP_kPump);
  EXPECT_EQ(st.sub_kind, PCP_kSubDosPump);
  EXPECT_EQ(st.os_version, 0x0500);
  EXPECT_STREQ(st.name, "WSPUMP");
  EXPECT_STREQ(st.preferred, "FS1");
  EXPECT_EQ(st.mark, 1);
  const std::string cfg = ConfigFile("WSPUMP", "SECRET", "FS1");
  // In the file the password follows the 2 format bytes and the name field. The reply must carry
  // the same scrambled bytes, not the plain text.
  EXPECT_EQ(std::memcmp(st.password, cfg.data() + 2 + PMP_kNameSize, PMP_kPasswordSize), 0);
}

// Runs on the DOS machine: lets `ticks` pass as a program busy at DOS idle would.
void IdleTicks(uint64_t ticks) {
  dos::Pc* pc = dos::ThisPc();
  const uint64_t until = pc->machine().Ticks() + ticks;
  while (pc->machine().Ticks() < until) pc->machine().IdlePoll();
}

// MUX.EXE: each word of its tail one call, then 100 ticks: W5 and W6 Windows' start and exit
// broadcasts, S and R KVTSR's suspend and resume with the handle the install check gives.
boot::Program MuxProgram() {
  return {"C:\\MUX.EXE", "MUX", [] {
    dos::RegisterProgram("MUX", [](const dos::ProgramArgs& a) {
      dos::Pc* pc = dos::ThisPc();
      dos::Regs m;
      // INT 21h function 48h allocates one paragraph, 16 bytes, and returns its segment in AX. The
      // signature goes to offset 0 there, and DS points to it for the install check, which returns
      // the handle in CX.
      m.ax = 0x4800;
      m.bx = 1;
      pc->Int(0x21, m);
      pc->mem().Fill(m.ax, 0, 16, 0);
      pc->mem().WriteString(m.ax, 0, "KESTSR");
      dos::Regs c;
      c.ax = 0x5453;
      c.ds = m.ax;
      pc->Int(0x2F, c);
      const uint16_t handle = c.cx;
      for (size_t i = 1; i < a.argv.size(); ++i) {
        dos::Regs r;
        const std::string& w = a.argv[i];
        if (w == "W5" || w == "W6") {
          r.ax = w == "W5" ? 0x1605 : 0x1606;
        } else {
          // Any word other than W5, W6 and S ends up here as a resume, BX 0010h; suspend is 0011h.
          // Both pass the handle from the install check.
          r.ax = 0x5453;
          r.bx = w == "S" ? 0x0011 : 0x0010;
          r.cx = handle;
        }
        pc->Int(0x2F, r);
        IdleTicks(100);
      }
      return 0;
    });
  }};
}

TEST(KvtsrWire, QuietOnlyBetweenTransitionsOfThePumpAndWindows) {
  // The first MUX run takes 500 ticks, quiet for the first 400 (S S W5 W6) until R; the second
  // takes 200, quiet between W5 and W6.
  Scene sc("C:\\KV\\KVTSR.EXE\r\nC:\\MUX.EXE S S W5 W6 R\r\nC:\\MUX.EXE W5 W6\r\n", {MuxProgram()});
  size_t replies_quiet = 0;
  sc.Run([&](Peer& p) {
    p.Wait(150);   // inside the first suspend
    p.Send(PCP_kMsgIdentify, PCP_kPump, PCP_kTapeServer, PCP_kDatagramVersion, 1);
    p.Wait(20);
    replies_quiet = p.replies.size();
    // Goes well past the 700 ticks of both MUX runs, so the second identify finds KVTSR active
    // again.
    p.Wait(900);
    p.Send(PCP_kMsgIdentify, PCP_kPump, PCP_kTapeServer, PCP_kDatagramVersion, 2);
    p.Wait(20);
  });
  std::vector<uint16_t> hops;
  for (const Peer::Sap& s : sc.peer.saps) {
    // Repeats of the same hop count are folded into one, so the list shows changes only and does
    // not depend on how many regular advertisements fell in between.
    if (hops.empty() || hops.back() != s.hops) hops.push_back(s.hops);
  }
  // Installed, the pump runs (suspend twice, Windows comes and goes meanwhile), resumed;
  // Windows alone.
  EXPECT_EQ(hops, (std::vector<uint16_t>{1, 16, 1, 16, 1})) << "seed " << sc.bench.seed();
  size_t down = 0;
  for (const Peer::Sap& s : sc.peer.saps) down += s.hops == 16 ? 1 : 0;
  // Counts the packets themselves: one for each of the two quiet periods. The second S and the W5
  // inside the suspension must not announce the shutdown again.
  EXPECT_EQ(down, 2u);
  EXPECT_EQ(replies_quiet, 0u);
  EXPECT_EQ(sc.peer.replies.size(), 1u);   // active again at the end
}

TEST(KvtsrWire, StartRequestTypesThePumpCommandAtThePromptOnly) {
  const sim::testing::TempFolder folder;
  const std::string floppy = folder.path();
  int starts = 0, drive = -1, waited = 0;
  std::string tail = "?";
  boot::Program pump{"C:\\KV\\KVPUMPD.EXE", "FAKEPUMP", [&] {
    dos::RegisterProgram("FAKEPUMP", [&](const dos::ProgramArgs& a) {
      ++starts;
      tail = a.tail;
      dos::Regs r;
      r.ax = 0x1900;
      // Function 19h returns the current drive in AL, counted from 0 for A:, so 2 means C:.
      dos::ThisPc()->Int(0x21, r);
      drive = r.al();
      return 0;
    });
  }};
  // WAIT.EXE reads one key: while it runs, a start request finds another program current.
  boot::Program wait{"C:\\WAIT.EXE", "WAITKEY", [&] {
    dos::RegisterProgram("WAITKEY", [&](const dos::ProgramArgs&) {
      dos::Regs r;
      // Function 08h waits for a key without echoing it, which keeps WAIT.EXE the running program
      // until the test types one.
      r.ax = 0x0800;
      dos::ThisPc()->Int(0x21, r);
      ++waited;
      return 0;
    });
  }};
  Scene sc("C:\\KV\\KVTSR.EXE /R\r\nA:\r\nC:\\WAIT.EXE\r\n", {pump, wait}, floppy);
  bool sent_first = false, go = false;
  bool done = false;
  // Spawned by hand instead of through Scene::Run, because the test has to type a key and check
  // counters halfway through the script. `sent_first` and `go` are the two meeting points.
  sc.peer.m->Spawn("peer", [&] {
    Peer& p = sc.peer;
    p.Start();
    p.Wait(100);
    p.Send(PCP_kMsgStartIdentify, PCP_kPump, PCP_kTapeServer, PCP_kDatagramVersion, 1);
    sent_first = true;
    while (!go) p.Wait(5);
    p.Send(PCP_kMsgStartIdentify, PCP_kPump, PCP_kPump, PCP_kDatagramVersion, 2);   // not a Tape Server
    p.Wait(100);
    p.Send(PCP_kMsgStartIdentify, PCP_kPump, PCP_kTapeServer, PCP_kDatagramVersion, 3);
    p.Wait(200);
    done = true;
  });
  sim::World& w = sc.bench.world();
  w.RunUntil([&] { return sent_first; }, sim::Sec(60));
  // Three seconds give KVTSR time to act on the request if it were going to; `waited` still being
  // 0 proves that WAIT.EXE was running throughout.
  w.RunFor(sim::Sec(3));
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(waited, 0);
  sc.bench.Type("x");
  w.RunUntil([&] { return waited == 1; }, sim::Sec(10));
  // Time at the free prompt, where a request that had merely been put off would now start the
  // pump.
  w.RunFor(sim::Sec(2));
  EXPECT_EQ(starts, 0) << "the request made while WAIT.EXE ran was dropped; seed " << sc.bench.seed();
  go = true;
  w.RunUntil([&] { return done; }, sim::Sec(120));
  ASSERT_TRUE(done);
  // Exactly one start out of three requests: the first came while WAIT.EXE ran, the second named a
  // pump as its sender, and only the third met both conditions.
  EXPECT_EQ(starts, 1) << sc.bench.Screen() << "seed " << sc.bench.seed();
  EXPECT_EQ(drive, 2);   // A: was current: C: became current before the command was typed
  EXPECT_EQ(tail, " /R");
  EXPECT_TRUE(sc.bench.Shows("C:\\KV\\KVPumpD /R")) << sc.bench.Screen();
}

}  // namespace
}  // namespace kvpumpd
