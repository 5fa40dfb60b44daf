// The PC core: handler addresses, the vector table, calls with INT semantics, the PIC, the
// PIT's channel 2 and the speaker, the keyboard controller, and the machine's current PC.
#include "platform/dos/pc/pc.h"

#include <cassert>
#include <cstdio>
#include <memory>

#include "platform/dos/pc/bios.h"

namespace dos {
namespace {

thread_local std::unique_ptr<Pc> tl_pc;

constexpr uint32_t kPitHz = 1'193'182;
constexpr uint16_t kBiosHandlerBase = 0xE000;
constexpr uint16_t kProgramHandlerBase = 0x0100;

std::string Hex(FarPtr p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", p.seg, p.off);
  return buf;
}

}  // namespace

Pc::Pc(sim::Machine& machine, const PcConfig& config) : machine_(machine), config_(config) {}

Pc::~Pc() = default;

// --- Handlers ----------------------------------------------------------------------------------

FarPtr Pc::RegisterHandler(uint16_t seg, Handler fn, uint16_t owner_psp) {
  auto [it, fresh] = next_offset_.try_emplace(
      seg, seg == kBiosSeg ? kBiosHandlerBase : kProgramHandlerBase);
  uint16_t off = it->second;
  for (;;) {
    auto h = handlers_.find(Linear(seg, off));
    if (h == handlers_.end() || !h->second.live) break;
    off = static_cast<uint16_t>(off + 1);
    assert(off != it->second && "segment full of handlers");
  }
  it->second = static_cast<uint16_t>(off + 1);
  return RegisterHandlerAt(FarPtr{off, seg}, std::move(fn), owner_psp);
}

FarPtr Pc::RegisterHandlerAt(FarPtr at, Handler fn, uint16_t owner_psp) {
  handlers_[Linear(at)] = Entry{at, std::move(fn), owner_psp, true};
  return at;
}

void Pc::ReleaseHandlers(uint16_t owner_psp) {
  if (owner_psp == 0) return;
  for (auto& [lin, e] : handlers_) {
    if (e.owner_psp != owner_psp || !e.live) continue;
    e.live = false;
    e.fn = nullptr;               // drops whatever host state the handler held
    next_offset_.erase(e.at.seg);  // the segment's memory may be handed out again
  }
}

bool Pc::IsLiveHandler(FarPtr at) const {
  auto it = handlers_.find(Linear(at));
  return it != handlers_.end() && it->second.live;
}

// --- Vectors -----------------------------------------------------------------------------------

FarPtr Pc::GetVector(uint8_t n) const { return mem_.ReadFar(0, static_cast<uint16_t>(n * 4)); }

void Pc::SetVector(uint8_t n, FarPtr p) { mem_.WriteFar(0, static_cast<uint16_t>(n * 4), p); }

// --- Calls -------------------------------------------------------------------------------------

void Pc::Int(uint8_t n, Regs& r) {
  machine_.DeliveryPoint();
  Dispatch(GetVector(n), n, r);
}

void Pc::CallFar(FarPtr handler, Regs& r) { Dispatch(handler, -1, r); }

void Pc::Dispatch(FarPtr at, int vector, Regs& r) {
  auto it = handlers_.find(Linear(at));
  if (it == handlers_.end()) {
    faults_.push_back(Fault{at, vector, 0, "call to " + Hex(at) + ": no handler there"});
    return;
  }
  if (!it->second.live) {
    faults_.push_back(Fault{at, vector, it->second.owner_psp,
                            "call to " + Hex(at) + ": its program has ended"});
    return;
  }
  // As INT: the flags pushed carry the CPU's IF; the handler starts with IF clear; the IF bit
  // it leaves in r.flags is the CPU's IF after the return. r.flags keeps the caller's own IF
  // bit, so a chain of calls restores each level's view.
  const uint16_t caller_if = r.flags & kFlagInterrupt;
  r.SetFlag(kFlagInterrupt, machine_.InterruptsEnabled());
  machine_.Disable();
  Handler fn = it->second.fn;   // a copy: the handler may replace or release itself
  fn(r);
  const bool ret_if = r.Interrupt();
  r.flags = static_cast<uint16_t>((r.flags & ~kFlagInterrupt) | caller_if);
  if (ret_if) {
    machine_.Enable();
  } else {
    machine_.Disable();
  }
}

// --- PIC ---------------------------------------------------------------------------------------

namespace {
// The lowest set bit (the highest priority line), 8 when none.
int LowestBit(uint8_t v) {
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) return i;
  return 8;
}
}  // namespace

void Pc::Irq(int line) {
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  if ((pic_imr_ & bit) || LowestBit(pic_isr_) <= line) {
    // Held: the request register keeps one; a second while held is lost.
    if (pic_irr_ & bit) {
      if (line == 0) ++lost_ticks_;
    } else {
      pic_irr_ |= bit;
    }
    return;
  }
  pic_isr_ |= bit;
  Regs r;
  if (line == 0) {
    Dispatch(GetVector(0x08), 0x08, r);
  } else if (line == 1) {
    if (!key_fifo_.empty()) {
      latched_key_ = key_fifo_.front();
      key_fifo_.pop_front();
    }
    Dispatch(GetVector(0x09), 0x09, r);
    KbcKick();
  } else {
    Dispatch(GetVector(static_cast<uint8_t>(0x08 + line)), 0x08 + line, r);
  }
}

void Pc::ReleaseHeld() {
  // Requests held by the mask or by a line in service are delivered as fresh hardware events.
  for (int line = 0; line < 8; ++line) {
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    if (!(pic_irr_ & bit) || (pic_imr_ & bit) || LowestBit(pic_isr_) <= line) continue;
    pic_irr_ &= static_cast<uint8_t>(~bit);
    machine_.Raise([this, line] { Irq(line); });
  }
}

void Pc::EndOfInterrupt() {
  const int line = LowestBit(pic_isr_);
  if (line < 8) pic_isr_ &= static_cast<uint8_t>(~(1u << line));
  ReleaseHeld();
}

// --- Keyboard controller ---------------------------------------------------------------------

void Pc::KbcKick() {
  if (key_fifo_.empty() || kbc_raised_) return;
  kbc_raised_ = true;
  machine_.Raise([this] {
    kbc_raised_ = false;
    Irq(1);
  });
}

void Pc::KeyboardInput(const KeyEvent& key) {
  key_fifo_.push_back(key);
  KbcKick();
}

void Pc::InjectKey(uint16_t word, sim::Nanos delay_ns) {
  machine_.Raise([this, word] { KeyboardInput(KeyEvent{word, false}); }, delay_ns);
}

void Pc::InjectCtrlBreak(sim::Nanos delay_ns) {
  machine_.Raise([this] { KeyboardInput(KeyEvent{0, true}); }, delay_ns);
}

void Pc::InjectText(std::string_view text, sim::Nanos delay_ns) {
  for (char c : text) {
    const uint16_t w = KeyWordFor(c);
    if (w != 0) InjectKey(w, delay_ns);
  }
}

// --- Ports -------------------------------------------------------------------------------------

uint8_t Pc::In(uint16_t port) {
  switch (port) {
    case 0x20: return pic_read_ == 0x0B ? pic_isr_ : pic_irr_;
    case 0x21: return pic_imr_;
    case 0x60:
      if (latched_key_.ctrl_break) return 0x46;
      return static_cast<uint8_t>(latched_key_.word >> 8);
    case 0x61:
      port61_ ^= 0x10;   // the refresh toggle that delay loops watch
      return port61_;
    default: return 0xFF;
  }
}

void Pc::Out(uint16_t port, uint8_t v) {
  switch (port) {
    case 0x20:
      if (v & 0x10) {                     // ICW1: the ICW2.. bytes follow on port 21h
        pic_icw_left_ = (v & 0x01) ? 3 : 2;
        pic_imr_ = 0;
        pic_isr_ = 0;
        pic_irr_ = 0;
      } else if ((v & 0x18) == 0x08) {    // OCW3: select the register read at port 20h
        if (v & 0x02) pic_read_ = (v & 0x01) ? 0x0B : 0x0A;
      } else if (v == 0x20) {             // OCW2: non-specific end of interrupt
        EndOfInterrupt();
      } else if ((v & 0xE0) == 0x60) {    // OCW2: specific end of interrupt
        pic_isr_ &= static_cast<uint8_t>(~(1u << (v & 7)));
        ReleaseHeld();
      }
      break;
    case 0x21:
      if (pic_icw_left_ > 0) {
        --pic_icw_left_;
      } else {
        pic_imr_ = v;
        ReleaseHeld();
      }
      break;
    case 0x43:
      if ((v >> 6) == 2) pit2_low_next_ = true;   // channel 2: low byte, then high byte
      break;
    case 0x42:
      if (pit2_low_next_) {
        pit2_count_ = static_cast<uint16_t>((pit2_count_ & 0xFF00) | v);
      } else {
        pit2_count_ = static_cast<uint16_t>((pit2_count_ & 0x00FF) | (v << 8));
        if (speaker_on_at_ >= 0) {        // a new tone while sounding: a new beep
          SpeakerOff();
          speaker_on_at_ = machine_.Now();
        }
      }
      pit2_low_next_ = !pit2_low_next_;
      break;
    case 0x61: {
      const bool was_on = (port61_ & 0x03) == 0x03;
      port61_ = static_cast<uint8_t>((port61_ & 0x10) | (v & ~0x10));
      const bool on = (port61_ & 0x03) == 0x03;
      if (on && !was_on) speaker_on_at_ = machine_.Now();
      if (!on && was_on) SpeakerOff();
      break;
    }
    default: break;
  }
}

// --- Speaker -----------------------------------------------------------------------------------

void Pc::SpeakerOff() {
  const uint32_t count = pit2_count_ == 0 ? 65536u : pit2_count_;
  beeps_.push_back(Beep{(kPitHz + count / 2) / count, speaker_on_at_,
                        machine_.Now() - speaker_on_at_});
  speaker_on_at_ = -1;
}

void Pc::LogBeep(uint32_t freq_hz, sim::Nanos length_ns) {
  beeps_.push_back(Beep{freq_hz, machine_.Now(), length_ns});
}

// --- Video -------------------------------------------------------------------------------------

uint16_t Pc::VideoSegment() const {
  return mem_.Read8(kBdaSeg, kBdaVideoMode) == 7 ? kMonoVideoSeg : kColorVideoSeg;
}

int Pc::Columns() const { return mem_.Read16(kBdaSeg, kBdaColumns); }

int Pc::Rows() const { return mem_.Read8(kBdaSeg, kBdaRowsLess1) + 1; }

// --- Power -------------------------------------------------------------------------------------

Pc* PowerOn(sim::Machine& machine, const PcConfig& config) {
  tl_pc = std::make_unique<Pc>(machine, config);
  Pc* pc = tl_pc.get();
  BiosInstall(*pc);
  if (config.timer) machine.SetTickHandler([pc] { pc->Irq(0); });
  return pc;
}

void PowerOff() {
  if (tl_pc) tl_pc->machine().SetTickHandler(nullptr);
  tl_pc.reset();
}

Pc* ThisPc() { return tl_pc.get(); }

}  // namespace dos
