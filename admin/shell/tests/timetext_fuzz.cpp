// Fuzz target: a time-entry text as a person may type it, read and spun under any form.
// Input: two bytes of form flags, two of allowed "*" parts, one of regional choices (date
// order, 12-hour clock, seconds preference), two bytes of selection, then the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "admin/shell/gui_timeedit.h"

namespace {
namespace ka = KV_PROGRAM_NS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  uint8_t head[7] = {};
  std::memcpy(head, in, size < sizeof head ? size : sizeof head);
  const std::string text(reinterpret_cast<const char*>(in) + (size < sizeof head ? size : sizeof head),
                         size < sizeof head ? 0 : size - sizeof head);
  ka::GUI_tTimeForm form;
  form.flags = static_cast<uint16_t>(head[0] | head[1] << 8);
  form.allowed = static_cast<uint16_t>(head[2] | head[3] << 8);
  form.date_order = static_cast<uint8_t>(head[4] % 3);
  form.twelve_hour = (head[4] & 0x10) != 0;
  form.seconds_pref = (head[4] & 0x20) != 0;
  form.date_sep = (head[4] & 0x40) ? '.' : '/';

  // A text that does not read leaves the value and the state as they were.
  ka::ZNT_tDateTime value{};
  value.day = 7;
  uint16_t state = 0x5A5A;
  const std::string typed = text.c_str();   // the control's text ends at a NUL
  if (!ka::GUI_ParseTimeText(form, typed.c_str(), &value, &state)) {
    if (value.day != 7 || state != 0x5A5A) __builtin_trap();
  } else {
    // What was read shows again as a text.
    (void)ka::GUI_FormatTimeText(form, value, state);
  }

  // Spinning keeps the length and a selection inside the text.
  std::string spun = typed;
  int a = head[5], b = head[6];
  if (ka::GUI_SpinTimeText(form, &spun, &a, &b, (head[4] & 0x80) ? -1 : 1)) {
    if (spun.size() != typed.size() || a < 0 || a > b || b > static_cast<int>(spun.size())) __builtin_trap();
  }
  return 0;
}
