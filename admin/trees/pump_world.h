// A pump's workstation beside the console, as "kvsim admin --script" and the tree tests use
// it: KVPumpW serving the registered pump WS1PUMP with C: on a folder of the caller's (only
// read), and the stand-in's job runner, whose browse lists that pump's tree from the pump and
// which runs the backups the console submits.
//
//   PumpWorld::Start(world, inet, server, tape, C: folder, work folder) ──► the workstation
//   boots ──► KVPumpW serves and advertises ──► Ready() ──► the console browses ──► Finish()
//   ──► KVPumpW exits, the workstation's shell returns ──► Done().
#pragma once

#include <memory>
#include <string>

#include "platform/net/internetwork.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/world.h"

namespace tapeserver {
class TapeServer;
class JobRunner;
namespace demo {
struct PumpStation;
}
}  // namespace tapeserver

namespace kvadmin {

class PumpWorld {
 public:
  PumpWorld();
  ~PumpWorld();
  // "" when the workstation was added and the pump registered; else why not. The work folder
  // (the pump's system disk, the runner's media) must exist.
  // `drive_e` (when given, an existing folder) is the pump's E:, where restores can be
  // redirected.
  std::string Start(sim::World& world, net::Internetwork& inet, nw::FileServer& server,
                    tapeserver::TapeServer& tape, const std::string& drive_c, const std::string& work,
                    const std::string& drive_e = "");
  // From a workstation's steps: waits until the pump serves and the file server has heard it.
  bool WaitReady(sim::Nanos limit);
  // Lets the pump's workstation end (KVPumpW exits, then Windows).
  void Finish();
  bool Done() const;
  // The stand-in's job runner that serves the pump (after Start).
  tapeserver::JobRunner* runner() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kvadmin
