// File-selection rule matching (see rule.h).
#include "common/util/rule.h"

#include <cstring>

KV_PROGRAM_BEGIN

namespace {

using Byte = unsigned char;

constexpr Byte kEsc = 0x01;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

Byte At(const char* p, size_t i = 0) { return static_cast<Byte>(p[i]); }

bool IsSepCode(Byte c) { return c == 0x02 || c == 0x03 || c == 0x08; }

Byte Upper(Byte c) { return (c >= 'a' && c <= 'z') ? static_cast<Byte>(c - 'a' + 'A') : c; }

// The next byte position after p's character or code.
const char* Step(const char* p) { return (At(p) == kEsc && At(p, 1) != 0) ? p + 2 : p + 1; }

// The escape byte of the next separator code from p, or null; other codes are passed over.
const char* NextSep(const char* p) {
  while (At(p) != 0) {
    if (At(p) == kEsc) {
      if (At(p, 1) == 0) return nullptr;
      if (IsSepCode(At(p, 1))) return p;
    }
    p = Step(p);
  }
  return nullptr;
}

// The escape byte of the last separator code of any kind, or null.
const char* LastSep(const char* p) {
  const char* last = nullptr;
  for (const char* s = NextSep(p); s; s = NextSep(s + 2)) last = s;
  return last;
}

// The end of the current component for "*": the escape of the next 01 02 or 01 03, or the end.
const char* StarEnd(const char* p) {
  while (At(p) != 0) {
    if (At(p) == kEsc && (At(p, 1) == 0x02 || At(p, 1) == 0x03)) return p;
    p = Step(p);
  }
  return p;
}

// The end of the current component for "*." and "?": any separator code, or the end.
bool AtComponentEnd(const char* p) {
  return At(p) == 0 || (At(p) == kEsc && (At(p, 1) == 0 || IsSepCode(At(p, 1))));
}

// A rule's pattern (part 1); an absent or unterminated pattern reads as empty.
const char* Pattern(const uint8_t* rule) {
  const uint16_t len1 = Get16(rule + kRULE_OffLen1);
  const uint8_t* p = rule + kRULE_HeaderSize;
  if (len1 == 0 || std::memchr(p, 0, len1) == nullptr) return "";
  return reinterpret_cast<const char*>(p);
}

// A bounded writer for the encoder and decoder: keeps room for the terminating zero.
struct Out {
  char* buf;
  size_t size;
  size_t n = 0;
  bool full = false;
  bool Put(char c) {
    if (n + 1 >= size) {
      full = true;
      return false;
    }
    buf[n++] = c;
    return true;
  }
  void End() {
    if (size > 0) buf[n] = '\0';
  }
};

}  // namespace

// --- Encoded paths -------------------------------------------------------------------------

int16_t RULE_EncodePath(const char* station, const char* text, int16_t kind, char* out,
                        size_t out_size) {
  Out o{out, out_size};
  for (const char* s = station; *s; ++s) o.Put(*s);
  o.Put(kRULE_Esc);
  o.Put(kRULE_CodeStation);
  const char* t = text;
  if (const char* colon = std::strchr(text, ':'); *text && colon) {
    for (; t < colon; ++t) o.Put(static_cast<char>(Upper(At(t))));
    o.Put(kRULE_Esc);
    o.Put(kRULE_CodeVolume);
    t = colon + 1;
    if (*t == '\\' || *t == '/') ++t;
  }
  for (; *t; ++t) {
    const Byte c = At(t);
    if (c >= 'A' && c <= 'Z') {
      o.Put(static_cast<char>(c - 'A' + 'a'));
    } else if (c == '*') {
      o.Put(kRULE_Esc);
      o.Put(kRULE_CodeAnyName);
    } else if (c == '\\' || c == '/') {
      o.Put(kRULE_Esc);
      o.Put(kRULE_CodeDir);
    } else if (c == '?') {
      o.Put(kRULE_Esc);
      o.Put(kRULE_CodeAnyChar);
    } else {
      o.Put(static_cast<char>(c));
    }
  }
  const bool ends_with_code = o.n >= 2 && out[o.n - 2] == kRULE_Esc;
  if (!ends_with_code && (kind == kRULE_KindDir || kind == kRULE_KindVolume)) {
    o.Put(kRULE_Esc);
    o.Put(kind == kRULE_KindDir ? kRULE_CodeDir : kRULE_CodeVolume);
  }
  o.End();
  return o.full ? kRULE_ErrBadPath : 0;
}

int16_t RULE_DecodePath(const char* encoded, char* out, size_t out_size) {
  Out o{out, out_size};
  for (const char* p = encoded; *p && !o.full; p = Step(p)) {
    if (At(p) != kEsc) {
      o.Put(*p);
      continue;
    }
    const char* text;
    switch (At(p, 1)) {
      case 0x08: text = "\\"; break;
      case 0x02: text = ":\\"; break;
      case 0x03: text = "\\"; break;
      case 0x06: text = "?"; break;
      case 0x07: text = "*"; break;
      case 0x09: text = "..."; break;
      default:
        o.End();
        return kRULE_ErrBadPath;
    }
    for (; *text; ++text) o.Put(*text);
  }
  o.End();
  return o.full ? kRULE_ErrBadPath : 0;
}

int16_t RULE_IsFilePattern(const char* encoded) {
  const size_t n = std::strlen(encoded);
  return (n >= 2 && At(encoded, n - 2) == kEsc) ? 0 : 1;
}

// --- Components ----------------------------------------------------------------------------

const char* RULE_FindSeparator(const char* encoded) {
  const char* last_dir = nullptr;
  const char* last_vol = nullptr;
  const char* first_station = nullptr;
  for (const char* s = NextSep(encoded); s; s = NextSep(s + 2)) {
    switch (At(s, 1)) {
      case 0x03: last_dir = s; break;
      case 0x02: last_vol = s; break;
      default: if (!first_station) first_station = s; break;
    }
  }
  return last_dir ? last_dir : (last_vol ? last_vol : first_station);
}

const char* RULE_NextComponent(const char* pos) {
  const char* s = NextSep(pos);
  return s ? s + 2 : nullptr;
}

void RULE_SplitComponent(const char** pos, int16_t* length, int16_t* kind) {
  *length = 0;
  *kind = kRULE_SepNone;
  const char* start = RULE_NextComponent(*pos);
  *pos = start;
  if (!start) return;
  const char* next = NextSep(start);
  if (!next) {
    *length = static_cast<int16_t>(std::strlen(start));
    return;
  }
  *length = static_cast<int16_t>(next - start);
  switch (At(next, 1)) {
    case 0x02: *kind = kRULE_SepVolume; break;
    case 0x03: *kind = kRULE_SepDir; break;
    default: *kind = kRULE_SepStation; break;
  }
}

int16_t RULE_TrimPath(const uint8_t* rule, char* text, size_t text_size) {
  const char* pat = Pattern(rule);
  if (text_size == 0) return kRULE_ErrBadPath;
  if (text[0] == '\0') {
    const char* sep = LastSep(pat);
    if (!sep) return 0;
    const size_t n = static_cast<size_t>(sep - pat) + 2;
    if (n + 1 > text_size) return kRULE_ErrBadPath;
    std::memcpy(text, pat, n);
    text[n] = '\0';
    return 0;
  }
  if (text[0] == kRULE_Esc && text[1] == kRULE_CodeStation) return 0;
  size_t n = std::strlen(text);
  while (n > 0 && std::strncmp(pat, text, n) != 0) {
    if (n <= 2) {
      text[0] = '\0';
      break;
    }
    text[n - 2] = '\0';
    const char* sep = LastSep(text);
    if (!sep) {
      text[0] = '\0';
      break;
    }
    text[sep - text + 2] = '\0';
    n = std::strlen(text);
  }
  return 0;
}

// --- Matching ------------------------------------------------------------------------------

int16_t RULE_MatchComponent(const char* q, const char* p, int count, const char** stop) {
  auto set_stop = [stop](const char* at) {
    if (stop) *stop = at;
  };
  int i = 0;
  while (i < count) {
    const Byte c = At(q, i);
    if (c == 0) break;   // the pattern ended before count bytes
    if (c == kEsc && At(q, i + 1) == 0x07 && !(i + 2 < count && q[i + 2] == '.')) {
      // "*": the rest of the component, whatever follows in the pattern.
      if (stop) *stop = StarEnd(p);
      return 0;
    }
    if (c == kEsc && At(q, i + 1) == 0x07) {
      // "*.": the path's first "." in this component.
      const int dot = i + 2;
      const bool dot_last = dot + 1 >= count || At(q, dot + 1) == 0;
      const char* s = p;
      while (!AtComponentEnd(s) && *s != '.') s = Step(s);
      if (*s == '.') {
        if (dot_last || (At(q, dot + 1) == kEsc && (At(q, dot + 2) == 0x02 || At(q, dot + 2) == 0x03))) {
          set_stop(s);
          return 1;
        }
        i = dot;
        p = s;
        continue;
      }
      set_stop(s);   // the component ended first: "*." and "*.*" match a name without a dot
      return (dot_last || At(q, dot + 1) == kEsc) ? 0 : 1;
    }
    if (c == kEsc && At(q, i + 1) == 0x06) {
      // "?": one character that is neither the end nor a separator.
      const char* s = p;
      if (At(s) == kEsc) {
        if (At(s, 1) == 0 || IsSepCode(At(s, 1))) {
          set_stop(p);
          return 1;
        }
        ++s;
      }
      if (At(s) == 0) {
        set_stop(p);
        return 1;
      }
      p = s + 1;
      i += 2;
      continue;
    }
    if (c == kEsc && At(q, i + 1) != 0) {
      // Another code: the path must hold an escape here; the code bytes then compare as bytes.
      if (At(p) != kEsc) return 1;
      ++p;
      ++i;
      continue;
    }
    if (Upper(c) != Upper(At(p))) {
      set_stop(p);
      return 1;
    }
    ++p;
    ++i;
  }
  set_stop(p);
  if (At(q, i) != 0 || At(p) == 0 || (At(p) == kEsc && At(p, 1) == 0x03)) return 0;
  return 1;
}

int16_t RULE_DateEqual(const ZNT_tDateTime* a, const ZNT_tDateTime* b, uint16_t mask) {
  if (!(mask & kRULE_IgnoreYear) && a->years != b->years) return 0;
  if (!(mask & kRULE_IgnoreMonth) && a->month != b->month) return 0;
  if (!(mask & kRULE_IgnoreDay) && a->day != b->day) return 0;
  if (!(mask & kRULE_IgnoreHour) && a->hours != b->hours) return 0;
  if (!(mask & kRULE_IgnoreMinute) && a->minutes != b->minutes) return 0;
  if (!(mask & kRULE_IgnoreSecond) && a->seconds != b->seconds) return 0;
  return 1;
}

int16_t RULE_DateBefore(const ZNT_tDateTime* a, const ZNT_tDateTime* b, uint16_t mask) {
  const struct {
    uint16_t ignore;
    int16_t a, b;
  } fields[] = {
      {kRULE_IgnoreYear, a->years, b->years},   {kRULE_IgnoreMonth, a->month, b->month},
      {kRULE_IgnoreDay, a->day, b->day},        {kRULE_IgnoreHour, a->hours, b->hours},
      {kRULE_IgnoreMinute, a->minutes, b->minutes},
  };
  for (const auto& f : fields) {
    if (mask & f.ignore) continue;
    if (f.b < f.a) return 0;
    if (f.a < f.b) return 1;
  }
  if (mask & kRULE_IgnoreSecond) return 1;
  return a->seconds <= b->seconds ? 1 : 0;
}

int16_t RULE_MatchDate(const uint8_t* rule, const RULE_tItemDates* dates) {
  if (dates->date[0].years == 0) return 0;   // no date recorded
  const uint16_t cond = Get16(rule + kRULE_OffDateCond);
  int which;
  switch (cond & kRULE_DateWhich) {
    case 0x1: which = 0; break;
    case 0x2: which = 1; break;
    case 0x4: which = 2; break;
    case 0x8: which = 3; break;
    default: return -1;
  }
  if (dates->present[which] == 0) return -1;
  const ZNT_tDateTime* item = &dates->date[which];
  // The date values are part 2; a condition needs as many as it compares with.
  const uint16_t len2 = Get16(rule + kRULE_OffLen2);
  const uint8_t* values = rule + kRULE_HeaderSize + Get16(rule + kRULE_OffLen1);
  if (len2 < kZNT_DateTimeSize) return -1;
  ZNT_tDateTime first;
  DT_Load(values, &first);
  switch (cond & kRULE_DateCompare) {
    case kRULE_DateEqual: return RULE_DateEqual(item, &first, cond);
    case kRULE_DateOnOrBefore: return RULE_DateBefore(item, &first, cond);
    case kRULE_DateOnOrAfter: return RULE_DateBefore(&first, item, cond);
    case kRULE_DateBetween: {
      if (len2 < 2 * kZNT_DateTimeSize) return -1;
      ZNT_tDateTime second;
      DT_Load(values + kZNT_DateTimeSize, &second);
      return (RULE_DateBefore(item, &second, cond) && RULE_DateBefore(&first, item, cond)) ? 1 : 0;
    }
    default: return -1;
  }
}

int16_t RULE_Match(const uint8_t* rule, const char* path, const RULE_tItemDates* dates) {
  const uint16_t flags = Get16(rule + kRULE_OffFlags);

  // 1. The date condition.
  if (flags & kRULE_FlagDate) {
    if (!dates) return 0;
    const int16_t d = RULE_MatchDate(rule, dates);
    if (d < 0) return 0;
    if (d != ((flags & kRULE_FlagDateInverted) ? 0 : 1)) return 0;
  }

  // 2. The path needs a separator; it names a file when a name follows its last one.
  const char* psep = RULE_FindSeparator(path);
  if (!psep) return 0;
  const bool file = At(psep, 2) != 0;

  // 3. The station.
  const char* q = Pattern(rule);
  const char* p = path;
  if (At(q) == kEsc && At(q, 1) == 0x08) {
    if (At(q, 2) == 0) {
      if ((flags & kRULE_FlagDirs) && (flags & kRULE_FlagBelow)) return 1;
      if (file ? (flags & kRULE_FlagFiles) : (flags & kRULE_FlagDirs)) return 1;
      return 0;
    }
  }
  // 4. The pattern needs a separator (counting its station code).
  if (!RULE_FindSeparator(q)) return 0;
  if (At(q) == kEsc && At(q, 1) == 0x08) {   // any station: pass over both station parts
    q += 2;
    const char* s = NextSep(p);
    while (s && At(s, 1) != 0x08) s = NextSep(s + 2);
    if (!s) return 0;
    p = s + 2;
  }
  const char* qsep = RULE_FindSeparator(q);
  const char* name = qsep ? qsep + 2 : q;
  const bool has_name = At(name) != 0;

  // 5. The directory part.
  const char* dir_end;
  if (qsep) {
    const char* stop = p;
    if (RULE_MatchComponent(q, p, static_cast<int>(qsep - q) + 1, &stop) != 0) return 0;
    dir_end = stop;
    // A separator matched code by code leaves the stop on its code byte: step back to its
    // escape, where a "*" stops. A "*" that ran to the path's end stops on the terminator,
    // which stays even after a lone escape byte: the walk below must not start past it.
    if (At(dir_end) != 0 && At(dir_end) != kEsc && dir_end > p && At(dir_end - 1) == kEsc)
      --dir_end;
  } else {
    dir_end = RULE_FindSeparator(p);
    if (!dir_end) return 0;
  }

  // 6. The path is the pattern's directory.
  if (At(dir_end) == kEsc && At(dir_end, 1) != 0 && At(dir_end, 2) == 0 && qsep && !has_name)
    return 1;

  // 7. A pattern without a name covers its directory's contents by the flags only.
  if (!has_name) {
    if (flags & kRULE_FlagBelow) return 1;
    if (!file && (flags & kRULE_FlagDirs)) return 1;
    return 0;
  }

  // 8. Levels below the matched directory, level 1 the innermost name.
  // From the matched directory's own separator, or else from the next one; a lone escape at
  // the path's end is no separator.
  const char* from =
      (At(dir_end) == kEsc && IsSepCode(At(dir_end, 1))) ? dir_end : NextSep(dir_end);
  int levels = 0;
  for (const char* s = from; s; s = NextSep(s + 2))
    if (!AtComponentEnd(s + 2)) ++levels;
  const int name_len = static_cast<int>(std::strlen(name));
  int level = levels;
  int highest = 0;
  bool level1 = false;
  for (const char* s = from; s; s = NextSep(s + 2)) {
    if (AtComponentEnd(s + 2)) continue;
    if (RULE_MatchComponent(name, s + 2, name_len, nullptr) == 0) {
      if (level > highest) highest = level;
      if (level == 1) level1 = true;
    }
    --level;
  }

  // 9. No level matched.
  if (highest == 0) return 0;

  // 10. A recursive rule.
  if (flags & kRULE_FlagRecursive) {
    if (highest > 1 && (flags & kRULE_FlagDirs) && (flags & kRULE_FlagBelow)) return 1;
    if (!level1) return 0;
    return (file ? (flags & kRULE_FlagFiles) : (flags & kRULE_FlagDirs)) ? 1 : 0;
  }

  // 11. Other rules: the name directly inside the pattern's directory.
  if (highest != levels) return 0;
  if (flags & kRULE_FlagBelow) return 1;
  if (file) {
    if (highest == 1 && (flags & kRULE_FlagFiles)) return 1;
    if (highest == 2 && (flags & (kRULE_FlagFiles | kRULE_FlagDirs))) return 1;
    return 0;
  }
  return (highest == 1 && (flags & kRULE_FlagDirs)) ? 1 : 0;
}

// --- Stored forms --------------------------------------------------------------------------

void RULE_LoadItemDates(const uint8_t* raw, RULE_tItemDates* out) {
  for (size_t i = 0; i < kRULE_ItemDateCount; ++i) {
    DT_Load(raw + i * kZNT_DateTimeSize, &out->date[i]);
    out->present[i] = raw[kRULE_OffPresent + i];
  }
}

KV_PROGRAM_END
