// Formatting (see fmt.h).
#include "common/util/fmt.h"

#include <cstdio>
#include <cstring>

// Builds display text with snprintf, taking the sign off first so that the rest of the work is on
// a magnitude. FMT_Size and FMT_U64 change only local copies of the caller's U64. A value too wide
// for 32 bits is cut in two by FMT_U64, and FMT_U64Parts prints the halves side by side.
KV_PROGRAM_BEGIN

namespace {

// Each function has its own buffer per thread, so a duration and a size can be held together, but
// two durations cannot.
thread_local char t_duration[kFMT_DurationSize];
thread_local char t_size[kFMT_SizeSize];
thread_local char t_u64[kFMT_U64Size];

constexpr char kUnits[] = {' ', 'K', 'M', 'G', 'T', 'P', 'E'};
constexpr int kUnitCount = sizeof(kUnits);

}  // namespace

char* FMT_Duration(int32_t seconds, char* out, int16_t with_suffix) {
  if (!out) out = t_duration;
  // Widened before the negation, as the lowest int32_t has no positive counterpart in 32 bits:
  // -2147483648 gives "-596523:14:08".
  int64_t s = seconds;
  size_t n = 0;
  if (s < 0) {
    out[n++] = '-';
    s = -s;
  }
  n += static_cast<size_t>(std::snprintf(out + n, kFMT_DurationSize - n, "%02ld:%02ld:%02ld",
                                         static_cast<long>(s / 3600),
                                         static_cast<long>(s / 60 % 60),
                                         static_cast<long>(s % 60)));
  if (with_suffix) std::snprintf(out + n, kFMT_DurationSize - n, " (hh:mm:ss)");
  return out;
}

char* FMT_Size(const U64* value, char* out) {
  if (!out) out = t_size;
  U64 v = *value;
  size_t n = 0;
  if (U64_CompareLong(&v, 0) < 0) {
    out[n++] = '-';
    U64_Negate(&v);
  }
  int unit = 0;
  // 200000000 becomes 195312, then 190, and prints "190 M"; 99999 is not divided at all. Once
  // below 100000 the value fits the low word read next.
  while (U64_CompareLong(&v, 100000) >= 0 && unit < kUnitCount - 1) {
    U64_DivLong(&v, 1024);
    ++unit;
  }
  const uint32_t low = U64_Low(&v);
  const long t = static_cast<long>(low / 1000);
  const int r = static_cast<int>(low % 1000);
  // The remainder is padded to three digits only after a comma: 5007 gives "5,007", while 7 stays
  // "7".
  if (t != 0) {
    n += static_cast<size_t>(std::snprintf(out + n, kFMT_SizeSize - n, "%ld,%03d ", t, r));
  } else {
    n += static_cast<size_t>(std::snprintf(out + n, kFMT_SizeSize - n, "%d ", r));
  }
  std::snprintf(out + n, kFMT_SizeSize - n, "%c", kUnits[unit]);
  return out;
}

void FMT_U64Parts(char* out, size_t out_size, uint64_t high, int width, bool zero_fill,
                  char letter, uint32_t low) {
  const auto h = static_cast<unsigned long>(high);
  int n;
  // A width of 0 or less must not reach "*": printf takes a negative one as left-justified, which
  // would put blanks between the two halves.
  if (letter == 'X') {
    if (zero_fill && width > 0) n = std::snprintf(out, out_size, "%0*lX", width, h);
    else if (width > 0) n = std::snprintf(out, out_size, "%*lX", width, h);
    else n = std::snprintf(out, out_size, "%lX", h);
  } else {
    if (zero_fill && width > 0) n = std::snprintf(out, out_size, "%0*lu", width, h);
    else if (width > 0) n = std::snprintf(out, out_size, "%*lu", width, h);
    else n = std::snprintf(out, out_size, "%lu", h);
  }
  // Stops when the high part failed or was cut short; otherwise the remaining size below would
  // wrap around.
  if (n < 0 || static_cast<size_t>(n) >= out_size) return;
  std::snprintf(out + n, out_size - static_cast<size_t>(n), letter == 'X' ? "%08lX" : "%08lu",
                static_cast<unsigned long>(low));
}

char* FMT_U64(char* out, size_t out_size, const char* format, const U64* value) {
  if (!out) {
    out = t_u64;
    out_size = kFMT_U64Size;
  }
  if (out_size == 0) return out;
  // A format with neither u nor X leaves this empty text for a value above 32 bits.
  out[0] = '\0';
  if (U64_High(value) == 0) {
    std::snprintf(out, out_size, format, static_cast<unsigned long>(U64_Low(value)));
    return out;
  }
  int width = 0;
  bool has_width = false;
  bool zero_fill = false;
  for (const char* f = format; *f; ++f) {
    const char c = *f;
    if (c >= '0' && c <= '9') {
      // A 0 before any other digit asks for zero filling, a later one belongs to the width:
      // "%010lu" gives filling and width 10.
      if (c == '0' && width == 0) zero_fill = true;
      else width = width * 10 + (c - '0');
      has_width = true;
      continue;
    }
    if (c == 'X') {
      // Hexadecimal splits at 32 bits, so the low part takes eight digits of the width.
      FMT_U64Parts(out, out_size, U64_High(value), width - 8, zero_fill, 'X', U64_Low(value));
      return out;
    }
    if (c == 'u') {
      U64 v = *value;
      size_t n = 0;
      if (U64_CompareLong(&v, 0) < 0) {
        if (out_size < 2) return out;
        out[n++] = '-';
        out[n] = '\0';
        U64_Negate(&v);
        --width;
      }
      char* rest = out + n;
      const size_t room = out_size - n;
      // Small negative values arrive here, their high word being nonzero until negated: -5 with
      // "%05lu" has width 4 left after the sign and gives "-0005".
      if (U64_High(&v) == 0) {
        const auto low = static_cast<unsigned long>(U64_Low(&v));
        if (!has_width) std::snprintf(rest, room, format, low);
        else if (zero_fill) std::snprintf(rest, room, "%0*lu", width, low);
        else std::snprintf(rest, room, "%*lu", width, low);
        return out;
      }
      // Split at 10^8 by two divisions by 10000; the high part keeps every digit.
      const uint32_t r1 = U64_DivShort(&v, 10000);
      const uint32_t r2 = U64_DivShort(&v, 10000);
      // For 1234567890123, r1 is 123, r2 is 6789 and high is 12345, so the parts are "12345" and
      // "67890123".
      const uint64_t high = (uint64_t{U64_High(&v)} << 32) | U64_Low(&v);
      FMT_U64Parts(rest, room, high, width - 8, zero_fill, 'u', r2 * 10000 + r1);
      return out;
    }
    // Other characters (%, l, ...) are passed over.
  }
  return out;
}

KV_PROGRAM_END
