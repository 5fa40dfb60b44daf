// The printer and its recording surface (see printer.h).
#include "platform/win16/printer.h"

#include <map>
#include <memory>

#include "platform/gfx/png.h"
#include "platform/win16/profile.h"
#include "platform/win16/text.h"

namespace win {

namespace {

// Records printed pages in memory instead of sending them to a device. CreatePrinterDc makes a
// memory DC with a white page bitmap and ties a job to it, so ordinary drawing lands in that
// bitmap, while PrinterText also notes text and its position. Escape drives the document from
// STARTDOC through NEXTBAND or NEWFRAME to ENDDOC. Each finished page goes through EndPage into a
// per-thread list, which outlives the DC and can be read or written as PNG.
struct Job {
  HBITMAP page = 0;
  HGDIOBJ old_bitmap = 0;
  bool in_doc = false;
  bool page_open = false;       // drawn on since the last page ended
  int band = 0;                 // NEXTBAND calls on this page
  PrintedPage current;
};

struct PrinterState {
  std::map<HDC, Job> jobs;
  std::vector<PrintedPage> pages;
};
thread_local std::unique_ptr<PrinterState> t_printer;

PrinterState& P() {
  if (!t_printer) t_printer = std::make_unique<PrinterState>();
  return *t_printer;
}

void ClearPage(HDC hdc) {
  RECT r;
  SetRect(&r, 0, 0, kPageWidth, kPageHeight);
  FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Pixels and texts are copied out before the bitmap is whitened for the next page. The document
// name stays in the job, so later pages carry it too.
void EndPage(HDC hdc, Job& job) {
  PrintedPage page = job.current;
  const std::vector<COLORREF> px = BitmapPixels(job.page);
  page.image = gfx::Image(kPageWidth, kPageHeight);
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x) {
      const COLORREF c = px[static_cast<size_t>(y) * kPageWidth + x];
      page.image.Set(x, y, gfx::Rgb{GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  }
  P().pages.push_back(std::move(page));
  job.current.texts.clear();
  job.page_open = false;
  job.band = 0;
  ClearPage(hdc);
}

}  // namespace

// Splits the "device" entry at its first two commas. "Printer,DRV,LPT1:" has them at 7 and 11,
// giving "Printer", "DRV" and "LPT1:". Fewer than two commas or an empty device or driver name
// fails; an empty port passes.
bool DefaultPrinter(PrinterName* out) {
  char buf[256] = {};
  GetProfileString("windows", "device", "", buf, sizeof buf);
  const std::string s = buf;
  const size_t a = s.find(','), b = a == std::string::npos ? a : s.find(',', a + 1);
  if (s.empty() || a == std::string::npos || b == std::string::npos || a == 0) return false;
  out->device = s.substr(0, a);
  out->driver = s.substr(a + 1, b - a - 1);
  out->port = s.substr(b + 1);
  return !out->driver.empty();
}

int Escape(HDC hdc, int escape, int, const void* in, void* out) {
  auto it = P().jobs.find(hdc);
  if (it == P().jobs.end()) return SP_ERROR;
  Job& job = it->second;
  switch (escape) {
    case STARTDOC:
      if (job.in_doc) return SP_ERROR;
      job.in_doc = true;
      job.current.document = in ? static_cast<const char*>(in) : "";
      return 1;
    case NEXTBAND: {
      if (!job.in_doc || !out) return SP_ERROR;
      auto* r = static_cast<RECT*>(out);
      // The whole page is one band. The first call hands out the full rectangle; the second hands
      // out an empty one, which tells the program the page is over, and ends the page. EndPage
      // sets the count back to 0 for the next page.
      if (job.band++ == 0) {
        job.page_open = true;
        SetRect(r, 0, 0, kPageWidth, kPageHeight);
      } else {
        SetRectEmpty(r);
        EndPage(hdc, job);
      }
      return 1;
    }
    case NEWFRAME:
      if (!job.in_doc) return SP_ERROR;
      EndPage(hdc, job);
      return 1;
    case ENDDOC:
      if (!job.in_doc) return SP_ERROR;
      // A page already ended by NEWFRAME or the empty band is no longer open, so no blank page is
      // added after it.
      if (job.page_open) EndPage(hdc, job);
      job.in_doc = false;
      return 1;
    // Discards only the current page; pages already finished stay in the list.
    case ABORTDOC:
      job.in_doc = false;
      job.page_open = false;
      job.current.texts.clear();
      ClearPage(hdc);
      return 1;
    default: return SP_ERROR;
  }
}

const std::vector<PrintedPage>& PrintedPages() { return P().pages; }
void ClearPrintedPages() { P().pages.clear(); }

bool WritePrintedPage(size_t index, const std::string& png_path) {
  if (index >= P().pages.size()) return false;
  return gfx::WritePng(png_path, P().pages[index].image);
}

namespace internal {

// Drops the jobs but keeps the recorded pages.
void ResetPrinter() {
  if (t_printer) t_printer->jobs.clear();
}

// Tests the pointer itself, so that asking does not create the printer state.
bool IsPrinterDc(HDC hdc) { return t_printer && t_printer->jobs.count(hdc) != 0; }

// Does nothing for a DC without a job. Noting text marks the page as open, so ENDDOC will still
// output it.
void PrinterText(HDC hdc, int x, int y, const std::string& text) {
  auto it = P().jobs.find(hdc);
  if (it == P().jobs.end()) return;
  it->second.page_open = true;
  it->second.current.texts.push_back(PrintedText{x, y, text});
}

HDC CreatePrinterDc(LPCSTR driver, LPCSTR device) {
  PrinterName name;
  if (!DefaultPrinter(&name)) return 0;
  // Either name is enough, and case does not matter.
  const bool match = (driver && lstrcmpi(driver, name.driver.c_str()) == 0) ||
                     (device && lstrcmpi(device, name.device.c_str()) == 0);
  if (!match) return 0;
  const HDC hdc = CreateCompatibleDC(0);
  if (!hdc) return 0;
  const std::vector<COLORREF> white(static_cast<size_t>(kPageWidth) * kPageHeight, RGB(255, 255, 255));
  Job job;
  job.page = CreateBitmapFromPixels(kPageWidth, kPageHeight, white.data());
  job.old_bitmap = SelectObject(hdc, job.page);
  P().jobs[hdc] = std::move(job);
  return hdc;
}

// Needs the DC still alive, since the original bitmap is selected back into it; only then can the
// page bitmap be deleted. Its handle is copied out because erasing the job destroys it.
void PrinterDcDeleted(HDC hdc) {
  auto it = P().jobs.find(hdc);
  if (it == P().jobs.end()) return;
  const HBITMAP page = it->second.page;
  SelectObject(hdc, it->second.old_bitmap);
  P().jobs.erase(it);
  DeleteObject(page);
}

}  // namespace internal

}  // namespace win
