// The printer: WIN.INI's [windows] device= ("name,driver,port") names the default printer.
// CreateDC with that driver (or device name) gives a printer DC: a page of kPageWidth x
// kPageHeight pixels at 100 per inch, colour, RC_BANDING. Escape takes STARTDOC, NEXTBAND
// (the whole page as one band, then an empty band that ends the page), NEWFRAME (ends the
// page), ENDDOC and ABORTDOC. Each ended page is recorded: its picture and every text drawn
// on it with its coordinates, for tests and for rendering a page as PNG.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/win16/gdi.h"
#include "platform/win16/types.h"

namespace win {

constexpr int kPageWidth = 850;
constexpr int kPageHeight = 1100;
constexpr int kPrinterDpi = 100;

constexpr int STARTDOC = 10;
constexpr int NEWFRAME = 1;
constexpr int ABORTDOC = 2;
constexpr int NEXTBAND = 3;
constexpr int ENDDOC = 11;
constexpr int SP_ERROR = -1;
constexpr int DT_RASPRINTER = 2;

// Escape: `in` and `out` as the escape needs them (STARTDOC: the document's name as
// LPCSTR; NEXTBAND: out a RECT*). Positive on success, SP_ERROR otherwise.
int Escape(HDC hdc, int escape, int count, const void* in, void* out);

// The default printer from WIN.INI: false when device= is empty or malformed.
struct PrinterName {
  std::string device, driver, port;
};
bool DefaultPrinter(PrinterName* out);

// What was printed (pages of ended documents and of the one open).
struct PrintedText {
  int x = 0, y = 0;
  std::string text;
};
struct PrintedPage {
  std::string document;
  std::vector<PrintedText> texts;
  gfx::Image image;
};
const std::vector<PrintedPage>& PrintedPages();
void ClearPrintedPages();
bool WritePrintedPage(size_t index, const std::string& png_path);

namespace internal {
// For GDI: whether a DC is a printer DC, its page, and text drawn on it.
bool IsPrinterDc(HDC hdc);
void PrinterText(HDC hdc, int x, int y, const std::string& text);
HDC CreatePrinterDc(LPCSTR driver, LPCSTR device);
void PrinterDcDeleted(HDC hdc);
void ResetPrinter();   // a session's start and end: no jobs (printed pages stay for tests)
}  // namespace internal

}  // namespace win
