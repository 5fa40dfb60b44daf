// kvsim: runs scenarios of Kestrova KV's emulated platform. One subcommand a function.
#include <cstdio>
#include <cstring>

#include "admin/shell/kvsim_admin.h"
#include "netlib/demo/kvsim_nl.h"
#include "nodeprep/kvsim_nodeprep.h"
#include "peers/tapeserver/demo/kvsim_demo.h"
#include "peers/tapeserver/demo/kvsim_host.h"
#include "platform/dos/shell/kvsim_dos.h"
#include "platform/netware/spx/kvsim_spx.h"
#include "platform/win16/kvsim_win.h"
#include "platform/xvt/demo.h"
#include "pump/demo/kvsim_browse.h"
#include "pump/kvpumpd/kvsim_dospump.h"
#include "setup/kvsim_setup.h"
#include "tools/kvsim/scenarios.h"
#include "tsiface/demo/kvsim_tapeserver.h"

namespace {

// Hands the program's first argument to one of the scenario functions through a constant table of
// names, functions and help lines. The same table feeds the usage text, so an entry added there
// can be run and is listed too. main deals with a missing command and a request for help before it
// searches the table for an exact match. The chosen function's result becomes the exit status; a
// missing or unknown command gives 2.
struct Command {
  const char* name;
  int (*main)(int argc, char** argv);
  const char* help;
};

// The usage text lists the entries in this order. The lookup stops at the first match, so names
// have to be unique.
constexpr Command kCommands[] = {
    {"echo", kvsim::EchoMain, "three machines, two networks, a router: IPX echoes in a simulated world"},
    {"echo-host", kvsim::EchoHostMain, "the echo scenario as separate processes through a relay"},
    {"echo-member", kvsim::EchoMemberMain, "one machine of echo-host (started by echo-host)"},
    {"relay", kvsim::RelayMain, "the host-mode relay"},
    {"dos", dos::KvsimDosMain, "a DOS machine on the wall clock, its prompt on the terminal"},
    {"spx", nw::KvsimSpxMain, "one SPX message between two machines through the file server"},
    {"nl", netlib::KvsimNlMain, "two Windows workstations with NLSTART exchange messages"},
    {"tapeserver", tsiface::KvsimTapeServerMain, "a Windows workstation calls the Tape Server stand-in"},
    {"xvt", xvt::demo::KvsimXvtMain, "a GUI toolkit program's windows and controls, as a PNG"},
    {"browse", pumpdemo::KvsimBrowseMain, "a client lists a pump's volumes and trees"},
    {"dospump", kvpumpd::KvsimDosPumpMain, "a DOS workstation runs the DOS pump and shows its status screen"},
    {"nodeprep", nodeprep::KvsimNodePrepMain, "the login script runs NODEPREP, which installs the DOS pump on C:"},
    {"demo", tapeserver::demo::KvsimDemoMain, "the main job: back up, restore and compare a workstation's C:"},
    {"tapeserver-host", tapeserver::demo::KvsimTapeServerHostMain, "the file server with the stand-in, joined to a relay"},
    {"pump-host", tapeserver::demo::KvsimPumpHostMain, "a workstation serving KVPumpW, joined to a relay"},
    {"tapeserver-job", tapeserver::demo::KvsimTapeJobMain, "queues a job for tapeserver-host, or lists its jobs"},
    {"win", win::KvsimWinMain, "Windows starts a small program from WIN.INI's run= line"},
    {"setup", kvsetup::KvsimSetupMain, "KVSetup installs the Tape Server from the distribution disks"},
    {"admin", kvadmin::KvsimAdminMain, "the console starts on a workstation with the stand-in, as a PNG"},
};

// Help that was asked for goes to stdout and counts as success; any other stream gives 2, the
// status of a usage error. The name column is 16 wide, and a longer name would push its help text
// out of line.
int Usage(std::FILE* to) {
  std::fprintf(to, "usage: kvsim COMMAND [options]   (kvsim COMMAND --help shows its options)\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %-16s %s\n", c.name, c.help);
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes ahead of the dispatch so that it covers each subcommand, whichever one the host runtime
  // started.
  kvsim::EndWithParent();
  if (argc < 2) {
    std::fprintf(stderr, "kvsim: no command given (kvsim --help lists them)\n");
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0)
    return Usage(stdout);
  // Shifts the arguments by one, so that the subcommand finds its own name in argv[0]: "kvsim echo
  // --count 2" reaches EchoMain with argc 3 and "echo", "--count", "2".
  for (const Command& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.main(argc - 1, argv + 1);
  std::fprintf(stderr, "kvsim: unknown command '%s' (kvsim --help lists them)\n", argv[1]);
  return 2;
}
