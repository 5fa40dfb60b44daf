// The emulated PC of one machine: its memory, the interrupt vector table with handlers written
// in C++, the PIC, the timer tick, the keyboard controller, the speaker and the BIOS services.
//
// Handlers
//   A C++ handler gets a stable, unique seg:off address (RegisterHandler); the vector table in
//   memory (0000:0000) holds these addresses and is the only copy, so a program can compare a
//   vector with its own handler, hook it and chain to the previous one. Int() dispatches through
//   the table; CallFar() calls an address directly. A handler owned by a program is marked dead
//   when the program ends (ReleaseHandlers); a later call to it is recorded in Faults() and
//   never runs. A call to an address with no handler is recorded the same way.
//
// Flags and IF
//   CallFar() acts as INT: the handler starts with the CPU's IF clear (Sti() enables it) and
//   sees in r.flags the caller's flags with the caller's IF; when it returns, the CPU's IF
//   becomes the IF bit it left in r.flags (so an untouched bit restores the caller's state).
//   Every other flag the handler leaves in r.flags comes back to the caller (CF, ZF, ...), as
//   DOS-style handlers return them. The CPU's IF is the machine's interrupt flag.
//
// Hardware interrupts
//   The tick (IRQ 0, INT 08h) and keystrokes (IRQ 1, INT 09h) arrive through sim::Machine's
//   event queue at delivery points and are dispatched through the vector table. An IRQ line
//   stays in service in the PIC until an end of interrupt (Out(0x20, 0x20)); the BIOS's own
//   INT 08h and 09h send it. OCW3 0Bh to port 20h makes the next read of port 20h return the
//   in-service register (0Ah: the request register).
//
// Threading: everything runs on the machine's own thread (or from the controller while the
// machine does not run).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/memory.h"
#include "platform/dos/pc/regs.h"
#include "platform/sim/machine.h"
#include "platform/sim/time.h"

namespace dos {

// --- Types ---------------------------------------------------------------------------------

struct PcConfig {
  bool mono = false;                 // monochrome adapter (mode 7 at B000h) instead of colour
  uint8_t text_rows = 25;            // rows of the text screen (25, 43 or 50)
  uint16_t memory_kb = 640;          // conventional memory reported at 0040:0013
  uint8_t floppy_drives = 2;         // in the equipment word
  uint8_t fixed_disks = 1;           // INT 13h 08h with DL = 80h, and 0040:0075
  uint8_t fixed_disk_status = 0;     // non-zero: INT 13h 08h fails with this status in AH
  uint32_t initial_ticks = 0;        // 0040:006C at power-on (the DOS kernel may set it)
  bool timer = true;                 // the 18.2 Hz tick runs from power-on
};

// A call that could not run: an address with no handler, or a handler whose program ended.
struct Fault {
  FarPtr at;                         // the address called
  int vector = -1;                   // the vector it came through, -1 for a direct CallFar
  uint16_t owner_psp = 0;            // the dead handler's owner, 0 when none was found
  std::string what;                  // a short description for test output
};

// One beep of the speaker: frequency from PIT channel 2 while port 61h bits 0 and 1 were set.
struct Beep {
  uint32_t freq_hz = 0;
  sim::Nanos start_ns = 0;           // world time the speaker went on
  sim::Nanos length_ns = 0;
};

// A keystroke as the keyboard controller hands it to INT 09h.
struct KeyEvent {
  uint16_t word = 0;                 // scan code high byte, character low byte
  bool ctrl_break = false;           // Ctrl-Break (the BIOS stores 0000h for it)
  // The key itself, when the keystroke comes from a keyboard with make and break codes (a
  // window on the host): its set 1 scan code, the E0h prefix of the grey keys, and whether
  // it is the release. 0: a keystroke known only by its word. A release, or a make with word
  // 0 (Shift, Ctrl, Alt, the locks), stores nothing in the buffer; the BIOS keeps the shift
  // flags from them.
  uint8_t scan = 0;
  bool extended = false;
  bool release = false;
};

using Handler = std::function<void(Regs&)>;

// --- The machine's PC -------------------------------------------------------------------------

class Pc {
 public:
  Pc(sim::Machine& machine, const PcConfig& config);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Memory& mem() { return mem_; }
  const Memory& mem() const { return mem_; }
  sim::Machine& machine() { return machine_; }
  const PcConfig& config() const { return config_; }

  // --- Handlers ----------------------------------------------------------------------------
  // A fresh address inside segment `seg` for `fn` (offsets handed out upward, from E000h in
  // F000h and from 0100h in other segments; never one that a live handler holds). owner_psp
  // 0 means the BIOS or DOS (never released).
  FarPtr RegisterHandler(uint16_t seg, Handler fn, uint16_t owner_psp = 0);
  // The same at an address the caller chooses (replaces whatever handler was there).
  FarPtr RegisterHandlerAt(FarPtr at, Handler fn, uint16_t owner_psp = 0);
  // Marks every handler of owner_psp dead: their addresses stay known, so a call is flagged.
  void ReleaseHandlers(uint16_t owner_psp);
  // True when a live handler sits at this address (by linear address).
  bool IsLiveHandler(FarPtr at) const;

  // --- Vectors -----------------------------------------------------------------------------
  FarPtr GetVector(uint8_t n) const;
  void SetVector(uint8_t n, FarPtr p);

  // --- Calls ---------------------------------------------------------------------------------
  // A software interrupt through the vector table; a delivery point.
  void Int(uint8_t n, Regs& r);
  // Calls `handler` as an interrupt handler (see "Flags and IF" above).
  void CallFar(FarPtr handler, Regs& r);
  const std::vector<Fault>& Faults() const { return faults_; }

  // --- CPU interrupt flag ----------------------------------------------------------------
  void Cli() { machine_.Disable(); }
  void Sti() { machine_.Enable(); }   // a delivery point
  bool InterruptsEnabled() const { return machine_.InterruptsEnabled(); }

  // --- I/O ports ---------------------------------------------------------------------------
  // 20h/21h PIC, 40h..43h PIT, 60h keyboard data, 61h speaker control. Other ports read FFh.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t v);

  // --- Keyboard ----------------------------------------------------------------------------
  // Queues a keystroke for the keyboard controller: after delay_ns it raises IRQ 1, and
  // INT 09h (through the vector table) takes it. Keys queued together arrive in order.
  void InjectKey(uint16_t word, sim::Nanos delay_ns = 0);
  void InjectCtrlBreak(sim::Nanos delay_ns = 0);
  // Each character as the key of a US keyboard would give it ('\r' Enter, '\n' Ctrl-Enter).
  void InjectText(std::string_view text, sim::Nanos delay_ns = 0);
  // A keystroke arriving at the keyboard controller now, from inside a hardware event (the
  // host terminal's reader uses World::Inject, see terminal.h).
  void KeyboardInput(const KeyEvent& key);
  // The keystroke that INT 09h is serving now (read by the BIOS's INT 09h).
  const KeyEvent& LatchedKey() const { return latched_key_; }
  size_t PendingKeys() const { return key_fifo_.size(); }

  // --- Speaker -------------------------------------------------------------------------------
  const std::vector<Beep>& Beeps() const { return beeps_; }
  // Records a beep directly (the BIOS's BEL; programs use the ports instead).
  void LogBeep(uint32_t freq_hz, sim::Nanos length_ns);

  // --- Video -------------------------------------------------------------------------------
  uint16_t VideoSegment() const;     // B800h colour, B000h mono (from the current mode)
  int Columns() const;               // from the BIOS data area
  int Rows() const;                  // 0040:0084 + 1

  // --- Timer -------------------------------------------------------------------------------
  uint64_t LostTicks() const { return lost_ticks_; }   // ticks dropped while IR0 in service

  // --- Lower layer: the BIOS and the PIC (used by the BIOS module) ------------------------
  void EndOfInterrupt();                  // non-specific EOI: clears the highest in-service bit
  uint8_t InService() const { return pic_isr_; }
  uint8_t Requests() const { return pic_irr_; }
  uint8_t Mask() const { return pic_imr_; }
  // A request on IRQ line 0..7, made from a hardware event (the tick, the keyboard
  // controller): dispatched through vector 08h + line unless masked or a line of the same or
  // higher priority is in service, in which case it is held (one per line).
  void Irq(int line);

 private:
  struct Entry {
    FarPtr at;
    Handler fn;
    uint16_t owner_psp = 0;
    bool live = true;
  };

  void Dispatch(FarPtr at, int vector, Regs& r);
  void ReleaseHeld();
  void KbcKick();
  void SpeakerOff();

  sim::Machine& machine_;
  PcConfig config_;
  Memory mem_;
  std::map<uint32_t, Entry> handlers_;          // by linear address
  std::map<uint16_t, uint16_t> next_offset_;    // per segment: next offset to try
  std::vector<Fault> faults_;

  // PIC
  uint8_t pic_isr_ = 0;
  uint8_t pic_irr_ = 0;
  uint8_t pic_imr_ = 0;
  uint8_t pic_read_ = 0x0A;       // what a read of port 20h returns: 0Ah IRR, 0Bh ISR
  int pic_icw_left_ = 0;          // initialisation words still expected on port 21h
  // PIT channel 2 and the speaker
  uint16_t pit2_count_ = 0;
  bool pit2_low_next_ = true;
  uint8_t port61_ = 0;
  sim::Nanos speaker_on_at_ = -1;
  std::vector<Beep> beeps_;
  uint64_t lost_ticks_ = 0;
  // Keyboard controller
  std::deque<KeyEvent> key_fifo_;
  KeyEvent latched_key_;
  bool kbc_raised_ = false;       // an IRQ 1 event is queued for the head of key_fifo_
};

// --- Power and the current machine ---------------------------------------------------------

// Builds the PC on `machine` (called on the machine's thread): memory, BIOS data area,
// default handlers for every vector, video mode, the timer. Becomes ThisPc(); the PC lives
// until PowerOff() or the end of the machine's thread.
Pc* PowerOn(sim::Machine& machine, const PcConfig& config = {});
void PowerOff();
// The PC of the machine whose thread this is; nullptr when none was powered on.
Pc* ThisPc();

// The key word (scan code << 8 | character) that a US keyboard gives for a character;
// 0 for a character no key gives.
uint16_t KeyWordFor(char c);
// The key word that the BIOS stores for a key's make code under the shift flags of 0040:0017
// (Shift, Ctrl, Alt, Num Lock, Caps Lock); 0 for a key that stores nothing (the shift and
// lock keys themselves).
uint16_t KeyWordForScan(uint8_t scan, bool extended, uint8_t shift_flags);

}  // namespace dos
