// The tests' fixtures: a world with a network, a file server when asked for, and DOS
// workstations that run test code as a DOS program (TEST.EXE from AUTOEXEC.BAT) or NODEPREP
// itself with keys typed at its prompts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nodeprep/install.h"
#include "nodeprep/nodeprep.h"
#include "platform/boot/boot.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/pc/screen.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace nodeprep::testing {

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000038);

class Bench {
 public:
  explicit Bench(uint64_t seed_fallback = 38)
      : trace_(sim::testing::TestSeed(seed_fallback)),
        world_(sim::WorldConfig{.seed = trace_.seed()}),
        inet_(&world_) {
    inet_.AddNetwork(kNet);
  }

  sim::World& world() { return world_; }
  uint64_t seed() const { return trace_.seed(); }
  const std::string& dir() const { return tmp_.path(); }

  // A file server with SYS on a folder of this bench, user ANN without a password.
  boot::FileServerMachine& StartServer(std::string login_script = "") {
    std::filesystem::create_directories(tmp_.path() + "/sys");
    boot::FileServerSettings s{.networks = {kNet}};
    s.config.volumes = {{"SYS", tmp_.path() + "/sys"}};
    s.config.users = {{"ANN", "", {}}};
    s.config.login_script = std::move(login_script);
    server_ = std::make_unique<boot::FileServerMachine>(inet_, s);
    return *server_;
  }

  boot::Workstation& Boot(boot::DosWorkstationSettings s, bool network) {
    if (network) {
      s.network = kNet;
      s.node = 0x1B0001 + static_cast<uint64_t>(stations_.size());
      if (server_) s.server = &server_->server();
    }
    auto on_boot = s.on_boot;
    s.on_boot = [this, on_boot] {
      pc_ = dos::ThisPc();
      if (on_boot) on_boot();
    };
    stations_.push_back(std::make_unique<boot::Workstation>(world_, network ? &inet_ : nullptr, s));
    return *stations_.back();
  }

  // Runs `body` as TEST.EXE from AUTOEXEC.BAT until the machine is back at its prompt.
  bool RunProgram(std::function<void()> body, boot::DosWorkstationSettings settings = {},
                  bool network = false) {
    settings.autoexec = settings.autoexec + "@ECHO OFF\r\nC:\\TEST.EXE\r\n";
    settings.programs.push_back({"C:\\TEST.EXE", "TEST", [body] {
      dos::RegisterProgram("TEST", [body](const dos::ProgramArgs&) {
        body();
        return 0;
      });
    }});
    boot::Workstation& ws = Boot(settings, network);
    if (!ws.ok()) return false;
    world_.RunUntil([&] { return ws.finished(); }, sim::Sec(3600));
    screen_ = ws.screen();
    return ws.finished();
  }

  // Runs `body` as TEST.EXE from AUTOEXEC.BAT until the machine is back at its prompt,
  // typing the keys of each answer once its prompt shows (one more time on the screen than
  // it was answered before).
  struct Answer {
    std::string prompt;
    std::string keys;
  };
  bool RunAnswering(std::function<void()> body, std::vector<Answer> answers,
                    boot::DosWorkstationSettings settings = {}, bool network = false) {
    settings.autoexec = settings.autoexec + "@ECHO OFF\r\nC:\\TEST.EXE\r\n";
    settings.programs.push_back({"C:\\TEST.EXE", "TEST", [body] {
      dos::RegisterProgram("TEST", [body](const dos::ProgramArgs&) {
        body();
        return 0;
      });
    }});
    boot::Workstation& ws = Boot(settings, network);
    if (!ws.ok()) return false;
    std::map<std::string, size_t> answered;
    for (const Answer& a : answers) {
      world_.RunUntil([&] { return ws.finished() || Count(a.prompt) > answered[a.prompt]; }, sim::Sec(600));
      if (ws.finished()) break;
      ++answered[a.prompt];
      pc_->InjectText(a.keys);
    }
    world_.RunUntil([&] { return ws.finished(); }, sim::Sec(3600));
    screen_ = ws.screen();
    return ws.finished();
  }

  // NODEPREP run from C:\NP\NODEPREP.EXE with these arguments: its exit code.
  int RunNodePrep(std::vector<std::string> args, std::vector<Answer> answers = {},
                  boot::DosWorkstationSettings settings = {}, bool network = false) {
    int code = -1000;
    const bool ran = RunAnswering(
        [&] {
          std::vector<const char*> argv = {"C:\\NP\\NODEPREP.EXE"};
          for (const std::string& a : args) argv.push_back(a.c_str());
          code = NODEPREP_Main(static_cast<int>(argv.size()), argv.data());
        },
        std::move(answers), std::move(settings), network);
    return ran ? code : -1000;
  }
  const std::string& screen() const { return screen_; }

  size_t Count(const std::string& text) const {
    if (!pc_) return 0;
    const std::string screen = dos::ScreenDump(*pc_);
    size_t n = 0;
    for (size_t at = 0; (at = screen.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
  }
  dos::Pc* pc() const { return pc_; }

 private:
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  sim::testing::TempFolder tmp_;
  std::unique_ptr<boot::FileServerMachine> server_;
  std::vector<std::unique_ptr<boot::Workstation>> stations_;
  dos::Pc* pc_ = nullptr;
  std::string screen_;
};

}  // namespace nodeprep::testing
