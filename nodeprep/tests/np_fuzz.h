// Feeding outside input to NODEPREP's decoders (NODEPREP.CFG, the message file) on one booted
// DOS workstation kept between inputs: its test program waits for each input, decodes it and
// reports back. Shared by the fuzz targets and the test that runs them on a few inputs.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "nodeprep/nodeprep.h"
#include "nodeprep/np_msg.h"
#include "nodeprep/tests/np_bench.h"
#include "platform/dos/crt/crt.h"
#include "platform/sys/sys.h"

namespace nodeprep::testing {

enum class Decoder { kConfig, kMessages };

class FuzzHost {
 public:
  FuzzHost() : bench_(38) {
    boot::DosWorkstationSettings s;
    s.autoexec = "@ECHO OFF\r\nC:\\TEST.EXE\r\n";
    s.programs.push_back({"C:\\TEST.EXE", "TEST", [this] {
      dos::RegisterProgram("TEST", [this](const dos::ProgramArgs&) {
        Loop();
        return 0;
      });
    }});
    ws_ = &bench_.Boot(s, false);
  }
  // The test program ends first, so that nothing of it is left when the machine goes.
  ~FuzzHost() {
    stop_ = true;
    bench_.world().RunUntil([&] { return ws_->finished(); }, sim::Sec(60));
  }
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  // The decoder's result for `input` (written as the file it reads).
  int Decode(Decoder d, const std::string& input) {
    input_ = input;
    decoder_ = d;
    done_ = false;
    pending_ = true;
    bench_.world().RunUntil([&] { return done_.load(); }, sim::Sec(3600));
    return result_;
  }

 private:
  void Loop() {
    for (;;) {
      while (!pending_ && !stop_) sys::Idle();
      if (stop_) return;
      pending_ = false;
      namespace crt = dos::crt;
      crt::FILE* out = crt::fopen("C:\\IN.TXT", "wb");
      if (out) {
        crt::fwrite(input_.data(), 1, input_.size(), out);
        crt::fclose(out);
      }
      INIT_DATA("C:\\IN.EXE");   // its configuration file: C:\IN.CFG
      INIT_DEFAULT_STRINGS();
      PARSE_STRINGS();
      NP_Config().pause = false;
      NP_Config().quiet = true;
      if (decoder_ == Decoder::kConfig) {
        crt::remove("C:\\IN.CFG");
        crt::rename("C:\\IN.TXT", "C:\\IN.CFG");
        result_ = READ_CONFIG_FILE();
      } else {
        result_ = INIT_STRINGS("C:\\IN.TXT");
        if (result_ == 0) {
          // Every text must print within its buffer whatever the file said.
          for (int i = 0; i < nodeprep_texts::kStringCount; ++i) {
            char buf[64];
            NP_Format(buf, sizeof buf, NP_Text(i), {"s", 1, 2, 3, 4});
          }
        }
      }
      done_ = true;
    }
  }

  Bench bench_;
  boot::Workstation* ws_ = nullptr;
  std::string input_;
  Decoder decoder_ = Decoder::kConfig;
  std::atomic<bool> pending_{false}, done_{false}, stop_{false};
  int result_ = 0;
};

}  // namespace nodeprep::testing
