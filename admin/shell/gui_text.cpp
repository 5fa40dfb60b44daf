// OEM and ANSI texts of controls (see gui_text.h).
#include "admin/shell/gui_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/win16/text.h"

// Carries text between the program's OEM strings and the controls, converting where a control
// wants ANSI. Each call asks the control itself for its character set, then either passes the
// bytes on unchanged or sends them through ToOem or ToAnsi. Reads end in Put, which fits the
// result to the caller's buffer.
KV_PROGRAM_BEGIN
namespace {

void Put(const std::string& text, char* buffer, size_t size) {
  // Without this test size - 1 would wrap round to a huge count for a size of 0.
  if (size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string ToOem(std::string s) {
  // Converts in place: one byte becomes one byte, so the length stays the same.
  if (!s.empty()) win::AnsiToOemBuff(s.data(), s.data(), static_cast<win::UINT>(s.size()));
  return s;
}

std::string ToAnsi(std::string s) {
  if (!s.empty()) win::OemToAnsiBuff(s.data(), s.data(), static_cast<win::UINT>(s.size()));
  return s;
}

}  // namespace

std::string GUI_ToAnsi(std::string text) { return ToAnsi(std::move(text)); }

bool GUI_IsOemControl(xvt::WINDOW ctl) { return xvt::ControlCharset(ctl) == xvt::CHARSET_OEM; }

void GUI_GetControlText(xvt::WINDOW window, int id, char* buffer, size_t size) {
  const xvt::WINDOW ctl = xvt::GetControl(window, id);
  if (ctl == 0) {
    Put("", buffer, size);
    return;
  }
  const std::string text = xvt::GetTitle(ctl);
  Put(GUI_IsOemControl(ctl) ? text : ToOem(text), buffer, size);
}

void GUI_SetControlText(xvt::WINDOW window, int id, const char* text) {
  const xvt::WINDOW ctl = xvt::GetControl(window, id);
  if (ctl == 0) return;
  const std::string t = text ? text : "";
  xvt::SetTitle(ctl, GUI_IsOemControl(ctl) ? t : ToAnsi(t));
}

bool GUI_ListAdd(xvt::WINDOW list, int position, const char* text, bool ansi) {
  const std::string t = text ? text : "";
  // The condition groups as (ansi || OEM control) ? t : ToAnsi(t).
  return xvt::ListAdd(list, position, ansi || GUI_IsOemControl(list) ? t : ToAnsi(t));
}

void GUI_ListGetItem(xvt::WINDOW list, int index, char* buffer, size_t size, bool ansi) {
  const std::string text = xvt::ListGet(list, index);
  Put(ansi || GUI_IsOemControl(list) ? text : ToOem(text), buffer, size);
}

KV_PROGRAM_END
