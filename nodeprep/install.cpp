// The installation helper (see install.h).
#include "nodeprep/install.h"

#include <vector>

#include "nodeprep/nodeprep.h"
#include "nodeprep/np_texts.h"
#include "platform/dos/kernel/kernel.h"

namespace nodeprep {

// Ties the name NODEPREP to NODEPREP_Main through a registration callback, whose entry passes argv
// pointers into the caller's strings, valid during the call. Both MessageFile forms leave the
// scrambling to nodeprep_texts, the first with the built-in entries.
boot::Program NodePrepProgram(const std::string& path) {
  return {path, "NODEPREP", [] {
    dos::RegisterProgram("NODEPREP", [](const dos::ProgramArgs& a) {
      std::vector<const char*> argv;
      for (const std::string& s : a.argv) argv.push_back(s.c_str());
      return NODEPREP_Main(static_cast<int>(argv.size()), argv.data());
    });
  }};
}

std::string MessageFile() { return nodeprep_texts::MessageFile(nodeprep_texts::BuiltInMessageText()); }

std::string MessageFile(const std::string& plain) { return nodeprep_texts::MessageFile(plain); }

}  // namespace nodeprep
