// The templates of the tree windows' button panes (541, 545, 501, 502, 542) and of the bare
// Backup strip (519) above the Network window's rows.
#include "admin/trees/res_window.h"

#include <utility>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN

namespace {

using win::DialogItemSpec;
using win::WORD;

constexpr win::DWORD kVisible = win::WS_VISIBLE;
constexpr win::DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr win::DWORD kChild = win::WS_CHILD | kVisible;

DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 44) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), kPush, x, y, cx, 14};
}
DialogItemSpec Label(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, 8};
}

// A strip of buttons from the left, 20 dialog units high.
win::DialogSpec Pane(std::vector<DialogItemSpec> buttons) {
  win::DialogSpec d;
  d.style = kChild;
  d.x = 0;
  d.y = 0;
  d.cx = 300;
  d.cy = 20;
  d.items = std::move(buttons);
  return d;
}

win::DialogSpec BackupStrip() {
  win::DialogSpec d;
  d.style = kChild;
  d.x = 0;
  d.y = 0;
  d.cx = 300;
  d.cy = 32;
  const win::DWORD drop = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kVisible | win::WS_TABSTOP;
  d.items = {
      Button("Se&lect...", 1, 2, 2, 40),
      Button("&Options...", 2, 44, 2, 40),
      Button("Sc&hedule...", 3, 86, 2, 40),
      Button("&Estimate", 4, 128, 2, 40),
      Button("&Run...", 5, 170, 2, 40),
      Button("Cancel", 6, 212, 2, 40),
      Label("&Media Set:", 7, 2, 20, 36),
      DialogItemSpec{"ComboBox", "", 8, drop, 40, 18, 70, 60},
      Label("&Device Set:", 9, 114, 20, 40),
      DialogItemSpec{"ComboBox", "", 10, drop, 156, 18, 60, 60},
      Label("&Name:", 11, 220, 20, 22),
      DialogItemSpec{"Edit", "", 12, win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP, 244, 18,
                     54, 12},
  };
  return d;
}

}  // namespace

void SEL_AddWindowResources(win::ResourceSet* set) {
  set->dialogs["#541"] = Pane({Button("&Select...", 1, 2, 3), Button("&Close", 2, 48, 3)});
  set->dialogs["#545"] = Pane({Button("&Select...", 1, 2, 3), Button("&Redirect...", 2, 48, 3), Button("&Close", 3, 94, 3)});
  set->dialogs["#501"] = Pane({Button("&Close", 1, 2, 3)});
  set->dialogs["#502"] = Pane({Button("&Redirect...", 1, 2, 3), Button("&Close", 2, 48, 3)});
  set->dialogs["#542"] = Pane({Button("&Close", 1, 2, 3)});
  set->dialogs["#519"] = BackupStrip();
}

KV_PROGRAM_END
