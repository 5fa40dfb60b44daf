// The media tests' console: on a workstation beside the file server with the stand-in, attached
// as the supervisor to database 1; the fixture fills the stand-in before the console starts.
#ifndef KV_ADMIN_MEDIA_TESTS_MEDIA_CONSOLE_H
#define KV_ADMIN_MEDIA_TESTS_MEDIA_CONSOLE_H

#include <cstdint>
#include <functional>
#include <string>

#include "admin/monitor/tests/standin_console.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/tests/console_testing.h"

namespace kvadmin::media_test {

class Console {
 public:
  explicit Console(uint64_t fallback_seed) : world_(fallback_seed) {}
  const sim::testing::TempFolder& dir() const { return world_.dir(); }
  uint64_t seed() const { return world_.seed(); }
  tapeserver::TapeServer* tape = nullptr;   // while Run runs
  std::function<void(tapeserver::TapeServer&)> fixture;
  // False: the Attach dialog stays open and the body attaches from a task of its own.
  bool attach_by_dialog = true;

  void Run(const std::function<void()>& body) {
    world_.attach_by_dialog = attach_by_dialog;
    world_.Run(
        [&] {
          if (attach_by_dialog) {
            console_test::InTask([] {
              if (PRF_Working()->database_id == 0) PRF_Working()->database_id = 1;
            });
          }
          body();
        },
        [&] {
          tape = world_.tape();
          if (fixture) fixture(*tape);
        });
    tape = nullptr;
  }

  // The screen against its golden picture of the media tests (KV_UPDATE_GOLDEN=1 rewrites it).
  void CheckGolden(const std::string& name) const {
    console_test::ExpectScreen(dir().File(name), std::string(KV_ADMIN_GOLDEN) + "/" + name);
  }

 private:
  monitor_test::StandInConsole world_;
};

}  // namespace kvadmin::media_test

#endif  // KV_ADMIN_MEDIA_TESTS_MEDIA_CONSOLE_H
