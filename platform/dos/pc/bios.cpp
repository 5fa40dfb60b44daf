// The ROM BIOS: power-on data area, the default interrupt handlers and the video services.
// The BIOS keeps its state in the BIOS data area and video memory only, so programs that
// write there directly (a resident program stuffing the keyboard buffer, a window painter
// writing cells) are seen by the next BIOS call.
#include "platform/dos/pc/bios.h"

#include <algorithm>

namespace dos {
namespace {

// --- Helpers over the BIOS data area ----------------------------------------------------------

uint8_t B8(const Pc& pc, uint16_t off) { return pc.mem().Read8(kBdaSeg, off); }
uint16_t B16(const Pc& pc, uint16_t off) { return pc.mem().Read16(kBdaSeg, off); }
void W8(Pc& pc, uint16_t off, uint8_t v) { pc.mem().Write8(kBdaSeg, off, v); }
void W16(Pc& pc, uint16_t off, uint16_t v) { pc.mem().Write16(kBdaSeg, off, v); }

// The next slot after `off` in the keyboard ring (start 0080h, end 0082h).
uint16_t KbdNext(const Pc& pc, uint16_t off) {
  off = static_cast<uint16_t>(off + 2);
  if (off >= B16(pc, kBdaKbdEnd)) off = B16(pc, kBdaKbdStart);
  return off;
}

// Stores a key word at the tail; false when the buffer is full (the new tail would equal
// the head).
bool KbdStore(Pc& pc, uint16_t word) {
  const uint16_t tail = B16(pc, kBdaKbdTail);
  const uint16_t next = KbdNext(pc, tail);
  if (next == B16(pc, kBdaKbdHead)) return false;
  W16(pc, tail, word);
  W16(pc, kBdaKbdTail, next);
  return true;
}

bool KbdEmpty(const Pc& pc) { return B16(pc, kBdaKbdHead) == B16(pc, kBdaKbdTail); }

uint16_t KbdTake(Pc& pc) {
  const uint16_t head = B16(pc, kBdaKbdHead);
  const uint16_t word = B16(pc, head);
  W16(pc, kBdaKbdHead, KbdNext(pc, head));
  return word;
}

void Eoi(Pc& pc) { pc.Out(0x20, 0x20); }

// --- INT 08h: the timer tick -----------------------------------------------------------------

void Int08(Pc& pc, Regs&) {
  uint32_t ticks = pc.mem().Read32(kBdaSeg, kBdaTicks) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    W8(pc, kBdaMidnight, 1);
  }
  pc.mem().Write32(kBdaSeg, kBdaTicks, ticks);
  Regs r;
  pc.Int(0x1C, r);
  Eoi(pc);
}

// --- INT 09h: a keystroke from the keyboard controller ---------------------------------------

constexpr uint32_t kFullBufferHz = 440;
constexpr sim::Nanos kFullBufferNs = 55'000'000;

// The shift flags at 0040:0017 from a key's make or break code.
void NoteShiftKey(Pc& pc, const KeyEvent& key) {
  uint8_t bit = 0, toggle = 0;
  switch (key.scan) {
    case 0x2A: bit = 0x02; break;   // left Shift
    case 0x36: bit = 0x01; break;   // right Shift
    case 0x1D: bit = 0x04; break;   // Ctrl
    case 0x38: bit = 0x08; break;   // Alt
    case 0x46: toggle = 0x10; break;   // Scroll Lock
    case 0x45: toggle = 0x20; break;   // Num Lock
    case 0x3A: toggle = 0x40; break;   // Caps Lock
    default: return;
  }
  uint8_t flags = B8(pc, kBdaShiftFlags);
  if (bit) flags = key.release ? static_cast<uint8_t>(flags & ~bit) : static_cast<uint8_t>(flags | bit);
  if (toggle && !key.release) flags ^= toggle;
  W8(pc, kBdaShiftFlags, flags);
}

void Int09(Pc& pc, Regs&) {
  const KeyEvent& key = pc.LatchedKey();
  uint16_t word = key.word;
  if (key.scan != 0) {
    NoteShiftKey(pc, key);
    if (word == 0 && !key.release) word = KeyWordForScan(key.scan, key.extended, B8(pc, kBdaShiftFlags));
  }
  if (!key.ctrl_break && (key.release || (key.scan != 0 && word == 0))) {
    // A release or a shift key: nothing for the buffer.
  } else if (key.ctrl_break) {
    // Ctrl-Break: empty the buffer, note the break, call INT 1Bh, then store 0000h.
    W16(pc, kBdaKbdHead, B16(pc, kBdaKbdTail));
    W8(pc, kBdaBreak, static_cast<uint8_t>(B8(pc, kBdaBreak) | 0x80));
    Regs r;
    pc.Int(0x1B, r);
    KbdStore(pc, 0x0000);
  } else if (!KbdStore(pc, word)) {
    pc.LogBeep(kFullBufferHz, kFullBufferNs);   // the key is dropped
  }
  Eoi(pc);
}

// --- INT 16h: keyboard services --------------------------------------------------------------

void Int16(Pc& pc, Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:   // wait for a key and remove it
      pc.Sti();
      while (KbdEmpty(pc)) {
        if (pc.machine().InInterrupt()) {   // nothing can arrive inside a hardware handler
          r.ax = 0;
          return;
        }
        pc.machine().IdlePoll();
      }
      r.ax = KbdTake(pc);
      break;
    case 0x01:
    case 0x11:   // is a key waiting? ZF set when none; else AX without removing it
      if (KbdEmpty(pc)) {
        r.SetZero(true);
      } else {
        r.SetZero(false);
        r.ax = B16(pc, B16(pc, kBdaKbdHead));
      }
      break;
    case 0x02:
      r.set_al(B8(pc, kBdaShiftFlags));
      break;
    case 0x12:
      r.set_al(B8(pc, kBdaShiftFlags));
      r.set_ah(B8(pc, kBdaShiftFlags2));
      break;
    case 0x05:   // stuff CH:CL into the buffer; AL 0 stored, 1 full
      r.set_al(KbdStore(pc, r.cx) ? 0 : 1);
      break;
    default:
      break;
  }
}

// --- Video -----------------------------------------------------------------------------------

struct ModeInfo {
  uint8_t mode;
  uint16_t cols;
  bool mono;
  uint8_t mode_select;   // the value kept at 0040:0065
};
constexpr ModeInfo kModes[] = {
    {0, 40, false, 0x2C}, {1, 40, false, 0x28}, {2, 80, false, 0x2D},
    {3, 80, false, 0x29}, {7, 80, true, 0x29},
};

uint16_t PageOffset(const Pc& pc, uint8_t page) {
  return static_cast<uint16_t>(page * B16(pc, kBdaPageSize));
}

uint16_t CellOffset(const Pc& pc, uint8_t page, int row, int col) {
  return static_cast<uint16_t>(PageOffset(pc, page) + (row * pc.Columns() + col) * 2);
}

void WriteCell(Pc& pc, uint8_t page, int row, int col, uint8_t ch, int attr) {
  const uint16_t off = CellOffset(pc, page, row, col);
  pc.mem().Write8(pc.VideoSegment(), off, ch);
  if (attr >= 0) pc.mem().Write8(pc.VideoSegment(), static_cast<uint16_t>(off + 1),
                                 static_cast<uint8_t>(attr));
}

void ScrollPage(Pc& pc, uint8_t page, bool up, int lines, uint8_t attr, int top, int left,
                int bottom, int right) {
  const int rows = pc.Rows(), cols = pc.Columns();
  bottom = std::min(bottom, rows - 1);
  right = std::min(right, cols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  Memory& m = pc.mem();
  const uint16_t seg = pc.VideoSegment();
  for (int i = 0; i < height; ++i) {
    const int dst = up ? top + i : bottom - i;
    const int src = up ? dst + lines : dst - lines;
    const bool blank = up ? src > bottom : src < top;
    for (int c = left; c <= right; ++c) {
      const uint16_t d = CellOffset(pc, page, dst, c);
      const uint16_t word = blank ? static_cast<uint16_t>((attr << 8) | ' ')
                                  : m.Read16(seg, CellOffset(pc, page, src, c));
      m.Write16(seg, d, word);
    }
  }
}

void WriteString(Pc& pc, Regs& r) {
  // AL bit 0: move the cursor; bit 1: the string holds (char, attr) pairs.
  const uint8_t page = r.bh();
  int row = r.dh(), col = r.dl();
  const uint16_t saved = VideoCursor(pc, page);
  uint16_t src = r.bp;
  for (uint16_t i = 0; i < r.cx; ++i) {
    const uint8_t ch = pc.mem().Read8(r.es, src++);
    int attr = r.bl();
    if (r.al() & 0x02) attr = pc.mem().Read8(r.es, src++);
    VideoSetCursor(pc, page, row, col);
    if (ch == '\r' || ch == '\n' || ch == 0x08 || ch == 0x07) {
      VideoTeletype(pc, ch);
    } else {
      WriteCell(pc, page, row, col, ch, attr);
      if (++col >= pc.Columns()) {
        col = 0;
        if (++row >= pc.Rows()) {
          ScrollPage(pc, page, true, 1, static_cast<uint8_t>(attr), 0, 0, pc.Rows() - 1,
                     pc.Columns() - 1);
          row = pc.Rows() - 1;
        }
      }
      VideoSetCursor(pc, page, row, col);
    }
    const uint16_t cur = VideoCursor(pc, page);
    row = cur >> 8;
    col = cur & 0xFF;
  }
  if (!(r.al() & 0x01)) VideoSetCursor(pc, page, saved >> 8, saved & 0xFF);
}

void Int10(Pc& pc, Regs& r) {
  const uint8_t page = r.bh() & 7;
  switch (r.ah()) {
    case 0x00:   // set mode (bit 7 of AL: keep the screen)
      VideoSetMode(pc, r.al() & 0x7F, !(r.al() & 0x80));
      break;
    case 0x01:   // cursor shape: CH start line (bit 5 hides), CL end line
      W8(pc, kBdaCursorStart, r.ch());
      W8(pc, kBdaCursorEnd, r.cl());
      break;
    case 0x02:   // cursor position of page BH: DH row, DL column
      VideoSetCursor(pc, page, r.dh(), r.dl());
      break;
    case 0x03: {  // read the cursor: DH/DL position, CH/CL shape
      r.dx = VideoCursor(pc, page);
      r.set_ch(B8(pc, kBdaCursorStart));
      r.set_cl(B8(pc, kBdaCursorEnd));
      break;
    }
    case 0x05:   // select the active page
      if (r.al() < 8) {
        W8(pc, kBdaActivePage, r.al());
        W16(pc, kBdaPageStart, PageOffset(pc, r.al()));
      }
      break;
    case 0x06:
    case 0x07:   // scroll the window CH,CL..DH,DL up/down by AL lines with attribute BH
      ScrollPage(pc, B8(pc, kBdaActivePage), r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(),
                 r.dh(), r.dl());
      break;
    case 0x08: {  // read the character and attribute at the cursor
      const uint16_t cur = VideoCursor(pc, page);
      r.ax = pc.mem().Read16(pc.VideoSegment(), CellOffset(pc, page, cur >> 8, cur & 0xFF));
      break;
    }
    case 0x09:
    case 0x0A: {  // write AL (with attribute BL for 09h) CX times at the cursor
      const uint16_t cur = VideoCursor(pc, page);
      const int start = (cur >> 8) * pc.Columns() + (cur & 0xFF);
      const int end = std::min<int>(start + r.cx, pc.Rows() * pc.Columns());
      for (int i = start; i < end; ++i)
        WriteCell(pc, page, i / pc.Columns(), i % pc.Columns(), r.al(),
                  r.ah() == 0x09 ? r.bl() : -1);
      break;
    }
    case 0x0E:   // teletype output
      VideoTeletype(pc, r.al());
      break;
    case 0x0F:   // current mode: AL mode, AH columns, BH page
      r.set_al(B8(pc, kBdaVideoMode));
      r.set_ah(static_cast<uint8_t>(pc.Columns()));
      r.set_bh(B8(pc, kBdaActivePage));
      break;
    case 0x12:   // BL = 10h: adapter information (BH 0 colour, 1 mono; BL memory)
      if (r.bl() == 0x10) {
        r.set_bh(pc.config().mono ? 1 : 0);
        r.set_bl(3);
        r.cx = 0;
      }
      break;
    case 0x13:
      WriteString(pc, r);
      break;
    case 0x1A:   // AL = 00h: display combination (VGA with colour or mono display)
      if (r.al() == 0x00) {
        r.set_al(0x1A);
        r.set_bl(pc.config().mono ? 0x07 : 0x08);
        r.set_bh(0);
      }
      break;
    default:
      break;
  }
}

// --- Equipment, memory, disks, time of day ---------------------------------------------------

void Int11(Pc& pc, Regs& r) { r.ax = B16(pc, kBdaEquipment); }

void Int12(Pc& pc, Regs& r) { r.ax = B16(pc, kBdaMemoryKb); }

void Int13(Pc& pc, Regs& r) {
  const PcConfig& cfg = pc.config();
  switch (r.ah()) {
    case 0x00:   // reset
      r.set_ah(0);
      r.SetCarry(false);
      break;
    case 0x08: {  // drive parameters; DL = number of drives of that kind
      if (r.dl() & 0x80) {
        if (cfg.fixed_disk_status != 0) {
          r.set_ah(cfg.fixed_disk_status);
          r.SetCarry(true);
          break;
        }
        if ((r.dl() & 0x7F) >= cfg.fixed_disks && cfg.fixed_disks != 0) {
          r.set_ah(0x07);
          r.set_dl(cfg.fixed_disks);
          r.SetCarry(true);
          break;
        }
        // 615 cylinders, 4 heads, 17 sectors: a 20 MB disk.
        r.ax = 0;
        r.cx = 0x6691;
        r.dx = static_cast<uint16_t>(0x0300 | cfg.fixed_disks);
        r.SetCarry(false);
      } else {
        if (r.dl() >= cfg.floppy_drives) {
          r.set_ah(0x07);
          r.SetCarry(true);
          break;
        }
        r.ax = 0;
        r.set_bl(4);        // 1.44 MB
        r.cx = 0x4F12;      // 80 cylinders, 18 sectors
        r.dx = static_cast<uint16_t>(0x0100 | cfg.floppy_drives);
        r.SetCarry(false);
      }
      break;
    }
    default:     // no other service: invalid function
      r.set_ah(0x01);
      r.SetCarry(true);
      break;
  }
}

void Int1A(Pc& pc, Regs& r) {
  switch (r.ah()) {
    case 0x00: {  // CX:DX ticks since midnight, AL the midnight flag (cleared by the read)
      const uint32_t t = pc.mem().Read32(kBdaSeg, kBdaTicks);
      r.cx = static_cast<uint16_t>(t >> 16);
      r.dx = static_cast<uint16_t>(t);
      r.set_al(B8(pc, kBdaMidnight));
      W8(pc, kBdaMidnight, 0);
      break;
    }
    case 0x01:
      pc.mem().Write32(kBdaSeg, kBdaTicks, (static_cast<uint32_t>(r.cx) << 16) | r.dx);
      W8(pc, kBdaMidnight, 0);
      break;
    default:     // no real-time clock services
      r.SetCarry(true);
      break;
  }
}

// INT 25h/26h absolute disk read/write: no sectors behind the host-folder drives, so they
// fail with "sector not found"; the flags come back to the caller as the call returns them.
void Int25_26(Pc&, Regs& r) {
  r.ax = 0x0408;
  r.SetCarry(true);
}

// INT 15h: no system services (CF set, AH = 86h "unsupported").
void Int15(Pc&, Regs& r) {
  r.set_ah(0x86);
  r.SetCarry(true);
}

}  // namespace

// --- Video services ----------------------------------------------------------------------------

uint16_t VideoCursor(const Pc& pc, uint8_t page) {
  return B16(pc, static_cast<uint16_t>(kBdaCursorPos + 2 * (page & 7)));
}

void VideoSetCursor(Pc& pc, uint8_t page, int row, int col) {
  W16(pc, static_cast<uint16_t>(kBdaCursorPos + 2 * (page & 7)),
      static_cast<uint16_t>((row << 8) | (col & 0xFF)));
}

bool VideoSetMode(Pc& pc, uint8_t mode, bool clear) {
  const ModeInfo* info = nullptr;
  for (const ModeInfo& m : kModes)
    if (m.mode == mode) info = &m;
  if (info == nullptr) return false;
  const int rows = info->cols == 80 ? pc.config().text_rows : 25;
  const uint16_t page_bytes = static_cast<uint16_t>(
      ((info->cols * rows * 2 + 0xFF) & ~0xFF) <= 0x800 ? 0x800
      : ((info->cols * rows * 2 + 0xFFF) & ~0xFFF));
  W8(pc, kBdaVideoMode, mode);
  W16(pc, kBdaColumns, info->cols);
  W16(pc, kBdaPageSize, page_bytes);
  W16(pc, kBdaPageStart, 0);
  for (int p = 0; p < 8; ++p) VideoSetCursor(pc, static_cast<uint8_t>(p), 0, 0);
  W8(pc, kBdaCursorStart, info->mono ? 0x0B : 0x06);
  W8(pc, kBdaCursorEnd, info->mono ? 0x0C : 0x07);
  W8(pc, kBdaActivePage, 0);
  W16(pc, kBdaCrtcPort, info->mono ? 0x3B4 : 0x3D4);
  W8(pc, kBdaModeSelect, info->mode_select);
  W8(pc, kBdaPalette, 0x30);
  W8(pc, kBdaRowsLess1, static_cast<uint8_t>(rows - 1));
  W16(pc, kBdaCharHeight, rows > 25 ? 8 : 16);
  if (clear) {
    const size_t bytes = info->mono ? 0x1000 : 0x8000;
    const uint16_t seg = pc.VideoSegment();
    for (size_t i = 0; i < bytes; i += 2) pc.mem().Write16(seg, static_cast<uint16_t>(i), 0x0720);
  }
  return true;
}

void VideoScroll(Pc& pc, bool up, int lines, uint8_t attr, int top, int left, int bottom,
                 int right) {
  ScrollPage(pc, B8(pc, kBdaActivePage), up, lines, attr, top, left, bottom, right);
}

void VideoTeletype(Pc& pc, uint8_t ch) {
  const uint8_t page = B8(pc, kBdaActivePage);
  const uint16_t cur = VideoCursor(pc, page);
  int row = cur >> 8, col = cur & 0xFF;
  const int rows = pc.Rows(), cols = pc.Columns();
  switch (ch) {
    case 0x07:
      pc.LogBeep(kBellHz, kBellNs);
      return;
    case 0x08:
      if (col > 0) --col;
      break;
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    default:
      WriteCell(pc, page, row, col, ch, -1);
      if (++col >= cols) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row >= rows) {
    // Scroll with the attribute of the cell at the cursor, as the BIOS does.
    const uint8_t attr = pc.mem().Read8(
        pc.VideoSegment(), static_cast<uint16_t>(CellOffset(pc, page, rows - 1, col) + 1));
    ScrollPage(pc, page, true, 1, attr, 0, 0, rows - 1, cols - 1);
    row = rows - 1;
  }
  VideoSetCursor(pc, page, row, col);
}

// --- Power-on ----------------------------------------------------------------------------------

void BiosInstall(Pc& pc) {
  const PcConfig& cfg = pc.config();
  // Vectors: every one an IRET until a service takes it.
  pc.RegisterHandlerAt(kBiosIret, [](Regs&) {});
  for (int n = 0; n < 256; ++n) pc.SetVector(static_cast<uint8_t>(n), kBiosIret);
  struct Service {
    uint8_t vector;
    void (*fn)(Pc&, Regs&);
  };
  constexpr Service kServices[] = {
      {0x08, Int08}, {0x09, Int09}, {0x10, Int10}, {0x11, Int11}, {0x12, Int12},
      {0x13, Int13}, {0x15, Int15}, {0x16, Int16}, {0x1A, Int1A}, {0x25, Int25_26},
      {0x26, Int25_26},
  };
  Pc* p = &pc;
  for (const Service& s : kServices)
    pc.SetVector(s.vector, pc.RegisterHandler(kBiosSeg, [p, fn = s.fn](Regs& r) { fn(*p, r); }));

  // The BIOS data area.
  uint16_t equipment = 0;
  if (cfg.floppy_drives > 0)
    equipment = static_cast<uint16_t>(0x0001 | ((cfg.floppy_drives - 1) & 3) << 6);
  equipment |= cfg.mono ? 0x0030 : 0x0020;
  W16(pc, kBdaEquipment, equipment);
  W16(pc, kBdaMemoryKb, cfg.memory_kb);
  W16(pc, kBdaKbdHead, kBdaKbdBuffer);
  W16(pc, kBdaKbdTail, kBdaKbdBuffer);
  W16(pc, kBdaKbdStart, kBdaKbdBuffer);
  W16(pc, kBdaKbdEnd, kBdaKbdBuffer + 32);
  W8(pc, kBdaFixedDisks, cfg.fixed_disks);
  W16(pc, kBdaComPorts, 0x3F8);
  W16(pc, kBdaLptPorts, 0x378);
  pc.mem().Write32(kBdaSeg, kBdaTicks, cfg.initial_ticks % kTicksPerDay);
  W8(pc, kBdaEgaInfo, 0x60);
  W8(pc, kBdaEgaSwitches, 0x09);
  W8(pc, kBdaVgaFlags, 0x11);
  VideoSetMode(pc, cfg.mono ? 7 : 3);
}

}  // namespace dos
