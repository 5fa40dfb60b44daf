// A DOS machine booted for a test, with lines typed at its prompt by a typist that hands the
// keyboard a few keys at a time (so its buffer never overflows); the run ends once every key
// is used up and the interpreter is back at its prompt. Shared by the command tests and the
// fault sweeps.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/screen.h"
#include "platform/dos/shell/command.h"
#include "platform/sim/world.h"

namespace dos::testing {

struct TypedSession {
  BootConfig cfg;
  std::string keys;                        // typed at the prompt ("\r" ends a line)
  std::function<void(Pc&)> setup;          // after boot, before AUTOEXEC.BAT
  std::function<void(Pc&)> before_typing;  // at the first prompt
  std::function<void(Pc&)> after_typing;   // at the last prompt, still on the machine
  sim::Nanos limit_ns = sim::Sec(600);
};

struct TypedResult {
  bool finished = false;                   // the keys were used up within the limit
  std::string screen;                      // ScreenText of the last screen
};

// The text of a screen dump, one line per row without trailing blanks, blank rows at the end
// dropped.
inline std::string ScreenText(const std::string& dump) {
  std::istringstream in(dump);
  std::string row, out;
  std::getline(in, row);   // the header line
  while (std::getline(in, row)) {
    const size_t bar = row.rfind('|');
    if (row.size() < 4 || bar == std::string::npos || bar < 4) continue;
    std::string text = row.substr(4, bar - 4);
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\n";
  }
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out;
}

// Types `keys` on a machine's keyboard a few keys at a time. It must outlive the machine's
// fibers (keep it beside the world).
class Typist {
 public:
  explicit Typist(std::string keys) : keys_(std::move(keys)) {}
  // Spawns the typing fiber (on the machine's thread).
  void Start(sim::Machine* m, Pc* pc) {
    m->Spawn("typist", [this, m, pc] {
      while (sent_ < keys_.size()) {
        if (Buffered(pc) + pc->PendingKeys() + (sent_ - delivered_) < 8) {
          const uint16_t word = KeyWordFor(keys_[sent_++]);
          m->Raise([this, pc, word] {
            pc->KeyboardInput(KeyEvent{word, false});
            ++delivered_;
          });
        }
        m->IdlePoll();
      }
    });
  }
  // Every key typed and taken from the keyboard.
  bool Done(Pc* pc) const { return delivered_ == keys_.size() && pc->PendingKeys() == 0 && Buffered(pc) == 0; }

 private:
  static size_t Buffered(Pc* pc) {
    uint16_t head = pc->mem().Read16(kBdaSeg, kBdaKbdHead), tail = pc->mem().Read16(kBdaSeg, kBdaKbdTail);
    return static_cast<size_t>(((tail - head) / 2 + 16) % 16);
  }
  std::string keys_;
  size_t sent_ = 0, delivered_ = 0;
};

inline TypedResult RunTyped(const TypedSession& s, uint64_t seed) {
  Typist typist(s.keys);   // outlives the machine's fibers
  TypedResult result;
  Pc* booted = nullptr;
  sim::World w(sim::WorldConfig{.seed = seed});
  sim::Machine* m = w.AddMachine({.name = "pc"});
  m->Spawn("command", [&] {
    {
      Pc* pc = Boot(*m, s.cfg);
      booted = pc;
      if (s.setup) s.setup(*pc);
      ShellOptions opts;
      opts.after_autoexec = [&, pc] {
        Regs cls;   // a clean screen for the typed lines
        cls.ax = 0x0003;
        pc->Int(0x10, cls);
        if (s.before_typing) s.before_typing(*pc);
        typist.Start(m, pc);
      };
      opts.stop = [&, pc] { return typist.Done(pc); };
      ShellRun(opts);
      if (s.after_typing) s.after_typing(*pc);
      result.screen = ScreenText(ScreenDump(*pc));
      result.finished = true;
    }
    m->Exit();
  });
  w.RunUntil([&] { return result.finished; }, s.limit_ns);
  if (!result.finished && booted) result.screen = ScreenText(ScreenDump(*booted));   // where it stuck
  return result;
}

}  // namespace dos::testing
