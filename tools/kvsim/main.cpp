// kvsim: runs scenarios of Kestrova KV's emulated platform. One subcommand a function.
#include <cstdio>
#include <cstring>

#include "netlib/demo/kvsim_nl.h"
#include "peers/tapeserver/demo/kvsim_demo.h"
#include "platform/dos/shell/kvsim_dos.h"
#include "platform/netware/spx/kvsim_spx.h"
#include "platform/win16/kvsim_win.h"
#include "platform/xvt/demo.h"
#include "pump/demo/kvsim_browse.h"
#include "tools/kvsim/scenarios.h"
#include "tsiface/demo/kvsim_tapeserver.h"

namespace {

struct Command {
  const char* name;
  int (*main)(int argc, char** argv);
  const char* help;
};

constexpr Command kCommands[] = {
    {"echo", kvsim::EchoMain,
     "[--seed N] [--capture FILE | --no-capture] [--count N] [--loss P] [--host]\n"
     "      three machines, two networks, a router: IPX echoes in a simulated world"},
    {"echo-host", kvsim::EchoHostMain,
     "[--seed N] [--count N] [--loss P]\n"
     "      the echo scenario as separate processes through a relay"},
    {"echo-member", kvsim::EchoMemberMain,
     "--relay HOST:PORT --role server|client-a|client-b [--count N] [--loss P] [--seed N]\n"
     "      one machine of echo-host (started by echo-host)"},
    {"relay", kvsim::RelayMain,
     "[--listen HOST:PORT] [--router NAME:NET=NODE,NET=NODE...] [--lifetime-ms N]\n"
     "      the host-mode relay; port 0 picks a free port and prints it"},
    {"dos", dos::KvsimDosMain,
     "--drive-c DIR [--screenshot FILE] [--window [--scale N]]\n"
     "      a DOS machine on the wall clock: C: is DIR, AUTOEXEC.BAT runs, then the prompt\n"
     "      takes commands from the terminal until the end of input (--window: its screen in\n"
     "      a window, typed at there, until the window is closed)"},
    {"spx", nw::KvsimSpxMain,
     "[--seed N] [--loss P] [--bytes N] [--window N] [--capture FILE]\n"
     "      one SPX message between two machines on two networks through the file server"},
    {"nl", netlib::KvsimNlMain,
     "[--seed N] [--screenshot FILE]\n"
     "      two Windows workstations and a file server: NLSTART on each, a name registered and\n"
     "      found, the handshake, messages of 0, 534, 535 and 65,000 bytes with their round trips"},
    {"tapeserver", tsiface::KvsimTapeServerMain,
     "[--seed N]\n"
     "      a file server with the Tape Server stand-in and a Windows workstation with NLSTART:\n"
     "      a small client finds the Tape Server in the bindery, calls procedures 0, 528 and 1,\n"
     "      and prints the server's time and the stand-in's call log"},
    {"xvt", xvt::demo::KvsimXvtMain,
     "[--seed N] --screenshot FILE\n"
     "      a GUI toolkit program on a Windows workstation: its task window with the menu bar,\n"
     "      a document window and a dialog with every control type, as a PNG"},
    {"browse", pumpdemo::KvsimBrowseMain,
     "[--drive-c DIR] [--seed N] [--trace]\n"
     "      a Windows workstation over DOS with C: on DIR (a sample tree when not given) serves\n"
     "      the pump; a client on another workstation lists its volumes and trees through\n"
     "      procedures 802, 814, 815, 816, 801 and 803"},
    {"demo", tapeserver::demo::KvsimDemoMain,
     "[--drive-c DIR] [--seed N] [--keep DIR]\n"
     "      the main job: a file server with the Tape Server stand-in backs up a Windows\n"
     "      workstation's C: (a sample tree, or DIR), restores it into another folder and\n"
     "      compares it; progress, then a summary ending in \"no differences\""},
    {"win", win::KvsimWinMain,
     "[--screenshot FILE] | --window [--scale N] [--host] [--screenshot FILE]\n"
     "      starts Windows and a small program from WIN.INI's run= line that logs its messages;\n"
     "      --window: a notepad on the workstation, its screen in a window with its keyboard and\n"
     "      mouse (in the simulated world paced to the wall clock: the run is not deterministic)"},
};

int Usage(std::FILE* to) {
  std::fprintf(to, "usage: kvsim COMMAND [options]\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %s %s\n", c.name, c.help);
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) return Usage(stdout);
  for (const Command& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.main(argc - 1, argv + 1);
  std::fprintf(stderr, "kvsim: unknown command '%s'\n", argv[1]);
  return Usage(stderr);
}
