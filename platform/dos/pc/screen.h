// The PC's text screen as the adapter shows it: taken from video memory and the BIOS data
// area, dumped as text with attributes, saved as a PNG picture.
#pragma once

#include <string>

#include "platform/dos/pc/pc.h"
#include "platform/gfx/text_screen.h"

namespace dos {

// The active page of the current text mode, with the cursor from the BIOS data area.
gfx::TextScreen CaptureScreen(const Pc& pc);
// gfx::DumpText of the screen (for golden tests).
std::string ScreenDump(const Pc& pc);
// Writes the screen as a PNG file; false when the file cannot be written.
bool SaveScreenshot(const Pc& pc, const std::string& path);

}  // namespace dos
