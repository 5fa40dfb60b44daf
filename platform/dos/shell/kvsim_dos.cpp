#include "platform/dos/shell/kvsim_dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/screen.h"
#include "platform/dos/pc/terminal.h"
#include "platform/dos/shell/command.h"
#include "platform/sim/world.h"
#include "tools/kvsim/args.h"

namespace dos {

int KvsimDosMain(int argc, char** argv) {
  std::string drive_c, screenshot;
  kvsim::Options opts("kvsim dos",
                      "Boots a DOS machine with C: on the folder DIR, runs its AUTOEXEC.BAT and takes the\n"
                      "lines typed on standard input at its prompt (DIR, TYPE, COPY, DEL, REN, MD, RD, VOL,\n"
                      "DATE, TIME, programs on C:); at the end of input it prints the screen when standard\n"
                      "output is not a terminal.");
  opts.Folder("--drive-c", "the host folder that is drive C:", &drive_c);
  opts.Required();
  opts.OutputFile("--screenshot", "a PNG of the screen after AUTOEXEC.BAT", &screenshot);
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  const bool tty_in = ::isatty(0), tty_out = ::isatty(1);

  // Keys from the reader thread wait here until the keyboard buffer has room for them.
  std::mutex mu;
  std::deque<KeyEvent> keys;
  std::atomic<bool> eof{false}, finished{false}, shot_ok{true};

  sim::World world(sim::WorldConfig{.seed = 1, .runtime = sim::Runtime::kHost});
  sim::Machine* m = world.AddMachine({.name = "dos"});
  m->Spawn("command", [&] {
    BootConfig cfg;
    cfg.dos.drives[2].kind = DriveKind::kFixed;
    cfg.dos.drives[2].host_dir = drive_c;
    Pc* pc = Boot(*m, cfg);
    // The terminal feeder: hands queued keys to the keyboard a few at a time, draws the screen.
    m->Spawn("terminal", [&, pc] {
      std::string last;
      for (;;) {
        uint16_t head = pc->mem().Read16(kBdaSeg, kBdaKbdHead), tail = pc->mem().Read16(kBdaSeg, kBdaKbdTail);
        int queued = ((tail - head) / 2 + 16) % 16;
        {
          std::lock_guard<std::mutex> lock(mu);
          // At most a few keys per tick, so the 15-key buffer never overflows.
          int room = 8 - queued - static_cast<int>(pc->PendingKeys());
          for (; room > 0 && !keys.empty(); --room) {
            if (keys.front().ctrl_break) pc->InjectCtrlBreak();
            else pc->InjectKey(keys.front().word);
            keys.pop_front();
          }
        }
        if (tty_out) {
          std::string now = ScreenDump(*pc);
          if (now != last) {
            TerminalDraw(1, *pc);
            last = now;
          }
        }
        m->IdlePoll();
      }
    });
    ShellOptions opts;
    opts.after_autoexec = [&, pc] {
      if (!screenshot.empty()) shot_ok = SaveScreenshot(*pc, screenshot);
    };
    opts.stop = [&, pc] {
      std::lock_guard<std::mutex> lock(mu);
      bool empty = pc->mem().Read16(kBdaSeg, kBdaKbdHead) == pc->mem().Read16(kBdaSeg, kBdaKbdTail);
      if (eof && keys.empty() && pc->PendingKeys() == 0 && empty) {
        if (!tty_out) std::fputs(ScreenDump(*pc).c_str(), stdout);
        finished = true;
        return true;
      }
      return false;
    };
    ShellRun(opts);
  });

  if (tty_in) TerminalSetRaw(0, true);
  std::thread reader([&] {
    TerminalKeys decoder;
    char buf[256];
    bool ended = false;
    while (!ended) {
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) break;
      std::vector<KeyEvent> got;
      decoder.Feed(std::string_view(buf, static_cast<size_t>(n)), &got);
      std::lock_guard<std::mutex> lock(mu);
      for (const KeyEvent& k : got) {
        if (tty_in && k.word == 0x2E03) keys.push_back(KeyEvent{0, true});   // ^C as Ctrl-Break
        else if (tty_in && k.word == 0x2004) { ended = true; break; }        // ^D ends
        else keys.push_back(k);
      }
    }
    // A last Enter takes the interpreter back to its prompt, where it sees the end of input
    // (and runs a last line that had no line end).
    std::lock_guard<std::mutex> lock(mu);
    keys.push_back(KeyEvent{0x1C0D, false});
    eof = true;
  });
  world.RunUntil([&] { return finished.load(); });
  if (tty_in) TerminalSetRaw(0, false);
  reader.detach();   // it may still block in read() on a terminal; the process ends anyway
  if (!shot_ok) std::fprintf(stderr, "kvsim dos: the screenshot could not be written to %s\n", screenshot.c_str());
  return shot_ok ? 0 : 1;
}

}  // namespace dos
