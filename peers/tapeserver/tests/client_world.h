// The world of the client tests: a Windows workstation on the other network runs NLTRANS and
// the client program's stubs against the stand-in on the file server (compiled into the
// client program's namespace, tsdemo). Included by each client test file, in its anonymous
// namespace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/rpc/rpc_call.h"
#include "netlib/nlimport/nlimport.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/tests/fixture.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_records.h"
#include "tsiface/demo/tsdemo.h"

KV_PROGRAM_BEGIN
namespace {

using tapeserver::ArrivalFault;
using tapeserver::CallFault;
using tapeserver::CallLogEntry;
using tapeserver::ReplyFault;
using tapeserver::TapeServer;
using tapeserver::testing::kNet2;

constexpr int16_t kFailed = static_cast<int16_t>(RPC_kRemoteFailure);
constexpr int32_t kDetailPeerTerminated = 201;   // NLTRANS: the receive saw the peer's termination

int16_t Failed(int16_t code) { return static_cast<int16_t>(kFailed | code); }

class ClientTest : public tapeserver::testing::StandInWorld {
 protected:
  void StartStandIn(tapeserver::TapeServerConfig config = {}) {
    ts_ = std::make_unique<TapeServer>(inet_, *server_, std::move(config));
    ASSERT_TRUE(ts_->ok()) << ts_->status();
  }
  void TearDown() override { ts_.reset(); }

  // Runs `body` as a Windows task on a workstation of the second network, once WIN.INI's
  // load= line has had NLSTART start the network library there; the task leaves the library
  // (NL_RESET) and Windows ends afterwards.
  void AsClient(const std::function<void()>& body) { AsClients({body}); }

  // The same on one workstation per body, all at once: Windows workstations booted from DOS
  // with the network library installed, AUTOEXEC.BAT starting WIN.
  void AsClients(const std::vector<std::function<void()>>& bodies) {
    size_t done = 0;
    for (size_t i = 0; i < bodies.size(); ++i) {
      boot::WindowsWorkstationSettings s = netlib::NetworkLibraryWorkstation();
      // Each session's workstations are new machines of their own.
      const size_t station = stations_++;
      s.dos.name = "ws" + std::to_string(station + 1);
      s.dos.network = kNet2;
      s.dos.node = 0x00001B00C001 + station;
      const std::function<void()>* body = &bodies[i];
      s.win.on_started = [&done, body] {
        Session(*body);
        if (win::SessionRunning()) win::EndSession();
        ++done;
      };
      AddMachine(s);
    }
    world_.RunUntil([&] { return done == bodies.size(); }, world_.Now() + sim::Sec(7200));
    ASSERT_EQ(done, bodies.size()) << "a client's session did not end";
  }

  // On WIN's operator, once WIN.INI's load= line has started NLSTART.
  static void Session(const std::function<void()>& body) {
    const std::vector<win::StartedProgram>& started = win::LastWinRun().started;
    ASSERT_FALSE(started.empty());
    ASSERT_GT(started[0].result, 32u) << "NLSTART did not start";
    ASSERT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(30)));
    bool ended = false;
    win::StartTask("client", [&] {
      body();
      NL_RESET();
      ended = true;
    });
    EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
    EXPECT_TRUE(win::ExitWindows());
  }

  // On one client: finds the stand-in, opens a connection (its result in *open), runs `body`
  // on it when that succeeded and closes it (the result in *close).
  void OverConnection(int16_t* open, int16_t* close,
                      const std::function<void(NL_tConnId& conn)>& body) {
    AsClient([&] {
      uint8_t address[12];
      if (!Find(address)) return;
      NL_tConnId conn = -1;
      *open = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
      if (*open != 0) return;
      body(conn);
      *close = ADM_CloseConn(&conn);
    });
  }

  // The stand-in's address as the client's bindery lookup gives it (on the client's task).
  static bool Find(uint8_t address[12]) {
    char name[48] = {};
    const int r = TSDEMO_FindTapeServer(address, name);
    EXPECT_EQ(r, 0) << "the Tape Server was not found";
    return r == 0;
  }

  std::unique_ptr<TapeServer> ts_;
  size_t stations_ = 0;
};

// The identity the console sends: the name (empty for the supervisor), the password as
// typed, upper-cased and scrambled with the server's or the pump's name, kind word 1 for a
// client pump.
ADM_tPumpRec Identity(const std::string& name, const std::string& password, const std::string& server) {
  ADM_tPumpRec who{};
  std::memcpy(who.name, name.data(), std::min(name.size(), sizeof who.name - 1));
  const auto bytes = TapeServer::ScramblePassword(password, name.empty() ? server : name);
  std::memcpy(who.password, bytes.data(), bytes.size());
  who.kind = name.empty() ? 0 : ADM_kPumpClient;
  return who;
}

}  // namespace
KV_PROGRAM_END
