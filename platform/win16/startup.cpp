// Starting and ending Windows (see startup.h).
#include "platform/win16/startup.h"

#include "platform/win16/profile.h"
#include "platform/win16/user.h"

namespace win {

namespace {

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    size_t e = i;
    while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != ',') ++e;
    if (e > i) out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

}  // namespace

std::vector<StartedProgram> StartWindows(sim::Machine& machine, const Settings& settings, DosSide* dos) {
  StartSession(machine, settings, dos);
  std::vector<StartedProgram> started;
  char line[512];
  for (const auto& [key, show] : {std::pair<const char*, int>{"load", SW_SHOWMINNOACTIVE},
                                  std::pair<const char*, int>{"run", SW_SHOWNORMAL}}) {
    GetProfileString("windows", key, "", line, sizeof line);
    for (const std::string& name : Words(line)) {
      started.push_back(StartedProgram{name, WinExec(name.c_str(), show)});
    }
  }
  return started;
}

bool ExitWindows() {
  bool done = false, agreed = false;
  StartTask("exit", [&] {
    agreed = QueryEndSession() != FALSE;
    done = true;
  });
  WaitFromOutside([&] { return done; });
  if (agreed) EndSession();
  return agreed;
}

}  // namespace win
