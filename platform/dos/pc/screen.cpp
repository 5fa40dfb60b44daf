// Reading the text screen out of video memory.
#include "platform/dos/pc/screen.h"

#include "platform/dos/pc/bios.h"
#include "platform/gfx/png.h"

namespace dos {

gfx::TextScreen CaptureScreen(const Pc& pc) {
  const Memory& m = pc.mem();
  gfx::TextScreen s;
  s.cols = pc.Columns();
  s.rows = pc.Rows();
  s.mode = m.Read8(kBdaSeg, kBdaVideoMode);
  s.mono = s.mode == 7;
  const uint8_t page = m.Read8(kBdaSeg, kBdaActivePage);
  const uint16_t start = m.Read16(kBdaSeg, kBdaPageStart);
  const uint16_t seg = pc.VideoSegment();
  s.cells.resize(static_cast<size_t>(s.cols) * s.rows);
  for (int i = 0; i < s.cols * s.rows; ++i) {
    const uint16_t off = static_cast<uint16_t>(start + i * 2);
    s.cells[i] = gfx::TextCell{m.Read8(seg, off), m.Read8(seg, static_cast<uint16_t>(off + 1))};
  }
  const uint16_t cur = VideoCursor(pc, page);
  s.cursor_row = cur >> 8;
  s.cursor_col = cur & 0xFF;
  // Cursor lines are kept in the 8-line form (06h/07h colour, 0Bh/0Ch mono); a VGA scales
  // them to the 16-line cell. Bit 5 of the start line, or a start after the end, hides it.
  const uint8_t first = m.Read8(kBdaSeg, kBdaCursorStart);
  const uint8_t last = m.Read8(kBdaSeg, kBdaCursorEnd);
  const int lines = s.mono ? 14 : 8;
  s.cursor_visible = !(first & 0x20) && (first & 0x1F) <= (last & 0x1F) &&
                     s.cursor_row < s.rows && s.cursor_col < s.cols;
  s.cursor_first_line = std::min(15, (first & 0x1F) * 16 / lines);
  s.cursor_last_line = std::min(15, ((last & 0x1F) + 1) * 16 / lines - 1);
  return s;
}

std::string ScreenDump(const Pc& pc) { return gfx::DumpText(CaptureScreen(pc)); }

bool SaveScreenshot(const Pc& pc, const std::string& path) {
  return gfx::WritePng(path, gfx::RenderScreen(CaptureScreen(pc)));
}

}  // namespace dos
