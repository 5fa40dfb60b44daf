// The Logs window and the log viewer (see log_files.h).
#include "admin/monitor/log_files.h"

#include <cstring>
#include <new>

KV_PROGRAM_BEGIN

LogFileData* LOG_NewLogFileData(uint32_t log_id, const char* name, bool live) {
  auto* d = static_cast<LogFileData*>(xvt::GuiAlloc(sizeof(LogFileData)));
  if (d == nullptr) return nullptr;
  new (d) LogFileData{};
  d->log_id = log_id;
  if (name != nullptr) std::strncpy(d->name, name, LOG_kNameSize);
  d->live = live ? 1 : 0;
  return d;
}
void LOG_FreeLogFileData(LogFileData* data) { xvt::GuiFree(data); }

uintptr_t LOG_OpenLogsWindow(uintptr_t) { return 0; }
uintptr_t LOG_OpenLogViewer(uintptr_t data) {
  LOG_FreeLogFileData(reinterpret_cast<LogFileData*>(data));
  return 0;
}
xvt::WINDOW LOG_CreateViewerWindow(LogFileData*, const char*) { return 0; }
int16_t LOG_OpenLogFile(xvt::WINDOW, LogFileData*) { return 1332; }
LogTextLayout* LOG_NewTextLayout() { return nullptr; }
void LOG_MeasureLines(LogFileData*, xvt::WINDOW) {}
void LOG_MeasureColumns(LogFileData*, xvt::WINDOW) {}
void LOG_CloseLogFile(LogFileData*) {}
int16_t LOG_ScrollShift(uint32_t) { return 0; }
int LOG_SetupScrolling(xvt::WINDOW) { return 0; }
void LOG_Scroll(xvt::WINDOW, int, int, int) {}
void LOG_DrawLines(xvt::WINDOW, const xvt::Rect*, int16_t, LogFileData*, const char*) {}
int16_t LOG_SaveLogFile(const xvt::FILE_SPEC*, LogFileData*) { return 0; }
bool LOG_PrintLogFile(long) { return true; }
int16_t LOG_DeleteLogFile(LogFileData*, uint32_t, int) { return 1332; }
int16_t LOG_RefreshLogList(xvt::WINDOW, int, LST_tList*) { return 2851; }
long LOG_LogsWindowEvent(xvt::WINDOW, xvt::Event*) { return 0; }
void LOG_LogsWindowControl(xvt::WINDOW, int, xvt::Event*) {}
long LOG_ViewerEvent(xvt::WINDOW, xvt::Event*) { return 0; }
long LOG_ViewerToolbarEvent(xvt::WINDOW, xvt::Event*) { return 0; }
void LOG_ViewerCommand(xvt::WINDOW, int) {}
xvt::WINDOW LOG_LogsWindow() { return 0; }
xvt::WINDOW LOG_Viewer() { return 0; }
xvt::WINDOW LOG_ViewerToolbar() { return 0; }

KV_PROGRAM_END
