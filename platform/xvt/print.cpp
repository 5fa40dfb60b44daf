// Printing: print records of the default printer, the print run, print windows drawing into
// the printer's device context page by page and band by band.
#include "platform/xvt/xvt_internal.h"

namespace xvt {

namespace detail {
AttrValue PrinterAttr(int) { return 0; }
}  // namespace detail

PRINT_RCD* _GET_PRINT_RCD() { return nullptr; }
void _FREE_PRINT_RCD(PRINT_RCD*) {}
bool _START_PRINT_THREAD(PrintFn, long) { return false; }
WINDOW GUI_NewPrintWindow(PRINT_RCD*, const std::string&) { return 0; }
bool _START_PAGE(WINDOW) { return false; }
bool _NEXT_BAND(WINDOW, Rect*) { return false; }
bool _FINISH_PAGE(WINDOW) { return false; }
void _CLOSE_PRINT_WINDOW(WINDOW) {}
bool _SAVE_FILE_DLG(FILE_SPEC*, const std::string&) { return false; }

}  // namespace xvt
