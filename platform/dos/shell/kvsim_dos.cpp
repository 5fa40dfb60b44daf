#include "platform/dos/shell/kvsim_dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/display/display.h"
#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/screen.h"
#include "platform/dos/pc/terminal.h"
#include "platform/dos/shell/command.h"
#include "platform/sim/world.h"
#include "tools/kvsim/args.h"

namespace dos {

namespace {

// What the window's feeder keeps from round to round.
struct WindowFeed {
  std::deque<display::Input> keys;   // make and break codes not yet handed to the keyboard
  std::string last;                  // the screen last shown
  bool enter_sent = false;
};

// One round of the feeder: keys to the keyboard (a few at a time, so the BIOS buffer never
// overflows), the screen to the window when it changed.
void FeedWindow(display::Window& win, sim::Machine& m, Pc& pc, WindowFeed* f) {
  for (const display::Input& in : win.TakeInput())
    if (in.kind == display::Input::kKey) f->keys.push_back(in);
  if (win.closed() && f->keys.empty() && !f->enter_sent) {
    // A last Enter takes the interpreter back to its prompt, where it sees the window gone.
    f->enter_sent = true;
    pc.InjectKey(0x1C0D);
  }
  const uint16_t head = pc.mem().Read16(kBdaSeg, kBdaKbdHead), tail = pc.mem().Read16(kBdaSeg, kBdaKbdTail);
  int room = 8 - ((tail - head) / 2 + 16) % 16 - static_cast<int>(pc.PendingKeys());
  for (; room > 0 && !f->keys.empty(); --room) {
    KeyEvent k;
    k.scan = f->keys.front().scan;
    k.extended = f->keys.front().extended;
    k.release = !f->keys.front().down;
    m.Raise([p = &pc, k] { p->KeyboardInput(k); });
    f->keys.pop_front();
  }
  std::string now = ScreenDump(pc);
  if (now != f->last) {
    win.Show(gfx::RenderScreen(CaptureScreen(pc)));
    f->last = std::move(now);
  }
}

// The DOS machine with its screen in a window: the picture redrawn from video memory, the
// window's make and break codes to the keyboard controller (the BIOS turns them into key
// words under its shift flags).
int WindowMain(const std::string& drive_c, const std::string& screenshot, int scale) {
  if (std::string why = display::Unavailable(); !why.empty()) {
    std::fprintf(stderr, "kvsim dos: %s\n", why.c_str());
    return 2;
  }
  std::string error;
  std::unique_ptr<display::Window> win = display::Window::Open("dos", 640, 400, scale, &error);
  if (!win) {
    std::fprintf(stderr, "kvsim dos: %s\n", error.c_str());
    return 2;
  }
  const bool tty_out = ::isatty(1);
  std::atomic<bool> finished{false}, shot_ok{true};
  WindowFeed feed;
  sim::World world(sim::WorldConfig{.seed = 1, .runtime = sim::Runtime::kHost});
  sim::Machine* m = world.AddMachine({.name = "dos"});
  m->Spawn("command", [&] {
    BootConfig cfg;
    cfg.dos.drives[2].kind = DriveKind::kFixed;
    cfg.dos.drives[2].host_dir = drive_c;
    Pc* pc = Boot(*m, cfg);
    // The window's feeder (FeedWindow). It is ended from outside when the run ends: what it keeps across its yields
    // lives outside it (feed), and each round's temporaries end before the yield.
    m->Spawn("window", [&, pc] {
      for (;;) {
        FeedWindow(*win, *m, *pc, &feed);
        m->IdlePoll();
      }
    });
    ShellOptions opts;
    opts.after_autoexec = [&, pc] {
      if (!screenshot.empty()) shot_ok = SaveScreenshot(*pc, screenshot);
    };
    opts.stop = [&, pc] {
      const bool empty = pc->mem().Read16(kBdaSeg, kBdaKbdHead) == pc->mem().Read16(kBdaSeg, kBdaKbdTail);
      if (win->closed() && empty && pc->PendingKeys() == 0) {
        if (!tty_out) std::fputs(ScreenDump(*pc).c_str(), stdout);
        finished = true;
        return true;
      }
      return false;
    };
    ShellRun(opts);
  });
  world.RunUntil([&] { return finished.load(); });
  return shot_ok ? 0 : 1;
}

}  // namespace

int KvsimDosMain(int argc, char** argv) {
  std::string drive_c, screenshot;
  bool window = false;
  uint64_t scale = 1;
  kvsim::Options opts("kvsim dos",
                      "Boots a DOS machine with C: on the folder DIR, runs its AUTOEXEC.BAT and takes the\n"
                      "lines typed on standard input at its prompt (DIR, TYPE, COPY, DEL, REN, MD, RD, VOL,\n"
                      "DATE, TIME, programs on C:); at the end of input it prints the screen when standard\n"
                      "output is not a terminal. With --window the screen is in a window of the host's\n"
                      "display (X11 or Wayland) with the code page 437 font, typed at with its keyboard;\n"
                      "closing the window ends the run at the next prompt.");
  opts.Folder("--drive-c", "the host folder that is drive C:", &drive_c);
  opts.Required();
  opts.OutputFile("--screenshot", "a PNG of the screen after AUTOEXEC.BAT", &screenshot);
  opts.Flag("--window", "the screen in a window, typed at there, instead of the terminal", &window);
  opts.Number("--scale", "N", "with --window: the window N times the screen's size", &scale, 1, 4);
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  if (window) return WindowMain(drive_c, screenshot, static_cast<int>(scale));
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
