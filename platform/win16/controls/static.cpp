// The "Static" class: texts (left, centred, right, word-wrapped, "&" prefixes), icons, and the
// rectangles and frames (see controls.h). Statics let clicks through to the window beneath.
#include "platform/win16/controls/control_util.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/resource.h"

namespace win::internal {

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  if (FontMessage(h, msg, wp, lp, &r)) return r;
  const DWORD kind = CtlStyle(h) & SS_TYPEMASK;
  switch (msg) {
    case WM_CREATE: {
      StaticState st;
      if (kind == SS_ICON) {
        Window* w = FindWindowRec(h);
        const std::string name = w ? w->title : std::string();
        // The title of an SS_ICON control names its icon resource. "#12" is loaded by the number
        // 12, other names by the string itself.
        if (name.size() > 1 && name[0] == '#') {
          st.icon = LoadIcon(w->instance, MAKEINTRESOURCE(static_cast<UINT>(std::stoul(name.substr(1)))));
        } else if (!name.empty()) {
          st.icon = LoadIcon(w->instance, name.c_str());
        }
      }
      Ui().statics[h] = st;
      return 0;
    }
    // Both maps are keyed by window handle, so the entries must go before a later window can get
    // the same handle.
    case WM_NCDESTROY: Ui().statics.erase(h); Ui().fonts.erase(h); return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case STM_SETICON: {
      StaticState& st = Ui().statics[h];
      // The old icon goes back to the sender and is not destroyed here.
      const HICON old = st.icon;
      st.icon = wp;
      RepaintControl(h);
      return old;
    }
    case STM_GETICON: return Ui().statics[h].icon;
    case WM_SETTEXT: {
      // DefWindowProc has to store the new text first, or the repaint would draw the old one.
      const LRESULT res = DefWindowProc(h, msg, wp, lp);
      RepaintControl(h);
      return res;
    }
    case WM_ENABLE: RepaintControl(h); return 0;
    case WM_PAINT: PaintControl(h); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace win::internal
