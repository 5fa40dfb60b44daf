// Runs a toolkit program as a Windows task inside a session: its resources registered for
// instance 0, its task handler given to the start call, and a body on the outside (the
// person at the machine) that drives it with operator scripts and waits.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/xvt/xvt.h"

namespace xvt::testing {

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.
inline std::vector<std::string>* g_log = nullptr;
inline void Log(const std::string& s) {
  if (g_log) g_log->push_back(s);
}

inline win::DialogItemSpec Item(const char* cls, const char* text, win::WORD id, win::DWORD style, int x, int y,
                                int cx, int cy) {
  return win::DialogItemSpec{cls,
                             text,
                             id,
                             style | win::WS_VISIBLE,
                             static_cast<int16_t>(x),
                             static_cast<int16_t>(y),
                             static_cast<int16_t>(cx),
                             static_cast<int16_t>(cy)};
}

struct AppRun {
  win::ResourceSet resources;
  EventHandler task_handler = nullptr;
  AppDescription app{.menu_bar_rid = 1000, .about_box_rid = 0, .base_name = "VURODE", .app_name = "VURODE",
                     .task_title = "Kestrova KV Administrator", .instance = 0};
  // Runs outside the program once its task window exists (or at once when null).
  std::function<void()> outside;
};

// Runs the program to its end; false when it did not end in time.
inline bool RunApp(const AppRun& run) {
  bool ended = false;
  win::RegisterResources("", run.resources);
  win::StartTask("APP", [&] {
    Start(0, nullptr, run.task_handler, run.app);
    ended = true;
  });
  if (run.outside) {
    win::WaitFromOutside([] { return GetAttr(ATTR_TASK_WINDOW) != 0; }, sim::Sec(10));
    run.outside();
  }
  return win::WaitFromOutside([&] { return ended; }, sim::Sec(600));
}

// Runs a script and waits for it; its failure text ("" when fine).
inline std::string Drive(const win::Script& s) {
  win::RunScript(s);
  win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(600));
  return win::ScriptFailure();
}

}  // namespace xvt::testing
