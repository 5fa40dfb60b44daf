// The templates of the tree windows' button panes (541, 545, 501, 502, 542).
#include "admin/trees/res_window.h"

#include <utility>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Fills a resource set with five dialog templates, keyed by "#" and a number, each a child window
// strip of 300 by 20 dialog units that holds one row of push buttons.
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

}  // namespace

void SEL_AddWindowResources(win::ResourceSet* set) {
  // Button ids restart at 1 in each pane, so an id means something only together with its
  // template: 2 is Close in #541 but Redirect in #545. Positions step by 46, the default width of
  // 44 plus a gap of 2.
  set->dialogs["#541"] = Pane({Button("&Select...", 1, 2, 3), Button("&Close", 2, 48, 3)});
  set->dialogs["#545"] = Pane({Button("&Select...", 1, 2, 3), Button("&Redirect...", 2, 48, 3), Button("&Close", 3, 94, 3)});
  set->dialogs["#501"] = Pane({Button("&Close", 1, 2, 3)});
  set->dialogs["#502"] = Pane({Button("&Redirect...", 1, 2, 3), Button("&Close", 2, 48, 3)});
  set->dialogs["#542"] = Pane({Button("&Close", 1, 2, 3)});
}

KV_PROGRAM_END
