// NLSTART's resources: the About dialog and the loader's icon, our own drawing.
#include <string>

#include "netlib/nlstart/internal.h"
#include "netlib/nlstart/nlstart.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"

// Builds the loader's two resources in memory: an About dialog template and a 32 by 32 icon
// computed pixel by pixel. WinMain registers the returned set under "NLSTART" when there is no
// previous instance, before the window class loads the icon by name. The dialog's static icon item
// names the same icon, so the key "LoaderIcon" has to match in all three places.
KV_PROGRAM_BEGIN
namespace {

// The loader's icon, 32x32: a workstation (gray case, blue screen with a green link trace)
// standing on a red network cable.
win::PictureSpec LoaderIcon() {
  win::PictureSpec p;
  for (int y = 0; y < 32; ++y) {
    std::string row(32, '.');
    for (int x = 0; x < 32; ++x) {
      // The tests below run in painting order: a later one overwrites what an earlier one set, and
      // a pixel that none of them claims keeps '.'.
      char& c = row[static_cast<size_t>(x)];
      const bool in_case = x >= 4 && x <= 27 && y >= 3 && y <= 20;
      if (in_case) {
        const bool edge = x == 4 || x == 27 || y == 3 || y == 20;
        const bool screen = x >= 7 && x <= 24 && y >= 6 && y <= 17;
        c = edge ? '0' : screen ? '1' : '7';
        // The sum test leaves a gap at every fourth pixel, shifted from row to row: at y = 9 the
        // gaps fall on x = 11, 15 and 19, at y = 12 on 12, 16 and 20.
        if (screen && (y == 9 || y == 12 || y == 15) && (x + y) % 4 != 0 && x >= 9 && x <= 22) c = 'A';
      }
      if (y >= 21 && y <= 23 && x >= 13 && x <= 18) c = (x == 13 || x == 18) ? '0' : '8';
      if (y >= 24 && y <= 25 && x >= 8 && x <= 23) c = y == 24 ? '7' : '0';
      if (y >= 26 && y <= 27 && x >= 15 && x <= 16) c = '4';
      if (y >= 28 && y <= 29 && x >= 1 && x <= 30) c = 'C';
      // This must follow the cable's own line, which has already painted both end pixels 'C'.
      if (y >= 28 && y <= 29 && (x == 1 || x == 30)) c = '4';
    }
    p.rows.push_back(row);
  }
  return p;
}

win::DialogItemSpec Centred(const char* text, int16_t y) {
  // The text is centred within x 30 to 148, right of the icon, not across the whole 154 units of
  // the dialog.
  return win::DialogItemSpec{"Static", text, 0xFFFF, win::SS_CENTER | win::WS_VISIBLE | win::WS_GROUP, 30, y, 118, 8};
}

}  // namespace

win::ResourceSet NLSTART_Resources() {
  win::ResourceSet r;
  win::DialogSpec about;
  about.style = win::DS_MODALFRAME | win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU;
  about.x = 20;
  about.y = 20;
  about.cx = 154;
  about.cy = 75;
  about.caption = "About NLSTART";
  about.items = {
      win::DialogItemSpec{"Static", "LoaderIcon", 0xFFFF, win::SS_ICON | win::WS_VISIBLE, 8, 10, 18, 20},
      Centred("Kelvan RPC Network Loader", 6),
      Centred("Kelvan RPC: SPX", 18),
      Centred("Version 2.3.0", 30),
      Centred("A Kestrova KV component", 42),
      win::DialogItemSpec{"Button", "Ok", win::IDOK, win::BS_DEFPUSHBUTTON | win::WS_TABSTOP | win::WS_VISIBLE |
                          win::WS_GROUP, 59, 56, 36, 14},
  };
  // The "#1" key is the text form of a numeric resource name, matching the MAKEINTRESOURCE number
  // that WM_SYSCOMMAND passes to DialogBox.
  r.dialogs["#" + std::to_string(NLSTART_kAboutDialog)] = about;
  r.icons["LoaderIcon"] = LoaderIcon();
  return r;
}

KV_PROGRAM_END
