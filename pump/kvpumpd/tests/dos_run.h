// Running test code as a DOS program of a booted workstation, and starting KVPumpD there with
// keys typed from outside (the tests' fixtures).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/pc/screen.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace kvpumpd::testing {

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000033);

// A world with one network and a DOS workstation on it.
class Bench {
 public:
  explicit Bench(uint64_t seed_fallback)
      : trace_(sim::testing::TestSeed(seed_fallback)),
        world_(sim::WorldConfig{.seed = trace_.seed()}),
        inet_(&world_) {
    inet_.AddNetwork(kNet);
  }

  sim::World& world() { return world_; }
  net::Internetwork& inet() { return inet_; }
  uint64_t seed() const { return trace_.seed(); }

  // Boots a workstation with `s` (network and node filled in when left empty); `pc` is set at
  // boot. The workstation is kept until the bench goes.
  boot::Workstation& Boot(boot::DosWorkstationSettings s, bool network = true) {
    if (network && s.network == net::NetworkNumber{}) {
      s.network = kNet;
      s.node = 0x1B0001 + static_cast<uint64_t>(stations_.size());
    }
    auto on_boot = s.on_boot;
    s.on_boot = [this, on_boot] {
      pc_ = dos::ThisPc();
      if (on_boot) on_boot();
    };
    stations_.push_back(std::make_unique<boot::Workstation>(world_, network ? &inet_ : nullptr, s));
    return *stations_.back();
  }

  // Runs `body` as the program TEST.EXE started by AUTOEXEC.BAT, until the machine is back at
  // its prompt. `settings` may set the PC and DOS version.
  bool RunProgram(std::function<void()> body, boot::DosWorkstationSettings settings = {},
                  bool network = false) {
    settings.autoexec = "@ECHO OFF\r\nC:\\TEST.EXE\r\n";
    settings.programs.push_back({"C:\\TEST.EXE", "TEST", [body] {
      dos::RegisterProgram("TEST", [body](const dos::ProgramArgs&) {
        body();
        return 0;
      });
    }});
    boot::Workstation& ws = Boot(settings, network);
    if (!ws.ok()) return false;
    world_.RunUntil([&] { return ws.finished(); }, sim::Sec(3600));
    return ws.finished();
  }

  dos::Pc* pc() const { return pc_; }
  std::string Screen() const { return pc_ ? dos::ScreenDump(*pc_) : std::string(); }
  bool Shows(const std::string& text) const { return Screen().find(text) != std::string::npos; }
  // Runs until the screen shows `text` (or `limit` of virtual time passed).
  bool WaitFor(const std::string& text, sim::Nanos limit = sim::Sec(120)) {
    world_.RunUntil([&] { return Shows(text); }, limit);
    return Shows(text);
  }
  void Type(const std::string& keys) { pc_->InjectText(keys); }

 private:
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::vector<std::unique_ptr<boot::Workstation>> stations_;
  dos::Pc* pc_ = nullptr;
};

}  // namespace kvpumpd::testing
