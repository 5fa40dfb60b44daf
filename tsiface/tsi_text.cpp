// Text forms of described values.
#include "tsiface/tsi_text.h"

#include <cstdio>

#include "platform/sys/program.h"

// Renders described records and procedure elements as one line of readable text. Body walks a
// record's field table and FieldText formats one field; they call each other for nested records,
// so the depth follows the descriptions. TSI_ElemText does the same for a parameter and hands
// records to Body. Secret fields and elements come out as TSI_kMasked instead of their characters.
KV_PROGRAM_BEGIN

namespace {

bool AllZero(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Printable characters are quoted, so 65 gives 'A'; control bytes, bytes from 0x7F up and the
// quote itself appear as numbers, so 39 gives 39.
std::string CharText(uint8_t c) {
  if (c >= 0x20 && c < 0x7F && c != '\'') return std::string("'") + static_cast<char>(c) + "'";
  return std::to_string(c);
}

std::string FieldText(const TSI_tField& f, const uint8_t* base);

// Produces {name=value name=value}, leaving out fields whose bytes are all zero; a record of zeros
// gives {}. `size` is the number of bytes available from `base` and bounds only the trailing
// records.
std::string Body(const TSI_tRecord& d, const uint8_t* base, uint32_t size) {
  std::string s = "{";
  for (uint16_t i = 0; i < d.nfields; ++i) {
    const TSI_tField& f = d.fields[i];
    std::string v;
    if (f.kind == TSI_kTrailing) {
      const int64_t count = TSI_TrailingCount(f, base);
      // A negative count becomes 0 here, as the cast alone would turn it into a huge unsigned
      // number.
      const auto n = static_cast<uint32_t>(count < 0 ? 0 : count);
      uint32_t shown = 0;
      v = "[";
      // Stops at the stated count or at the last record that fits whole. With offset 8, records of
      // 12 bytes, size 40 and a count of 5, records end at 20 and 32, the next would end at 44,
      // and two are shown.
      for (uint32_t k = 0; k < n && f.offset + (k + 1) * f.record->size <= size; ++k, ++shown) {
        v += (k ? " " : "") + Body(*f.record, base + f.offset + k * f.record->size, f.record->size);
      }
      v += "]";
      if (shown == 0) continue;
    } else {
      // The zero test comes before masking, so a secret field of zeros is left out like any other
      // field.
      if (AllZero(base + f.offset, TSI_FieldSize(f))) continue;
      v = (f.flags & TSI_kSecret) != 0 ? TSI_kMasked : FieldText(f, base);
    }
    // The opening brace is the first character, so a longer string means a field has already been
    // written and needs a separator.
    if (s.size() > 1) s += ' ';
    s += std::string(f.name) + "=" + v;
  }
  return s + "}";
}

std::string FieldText(const TSI_tField& f, const uint8_t* base) {
  const uint8_t* at = base + f.offset;
  switch (f.kind) {
    case TSI_kU16:
    // The cast makes values with the top bit set print as unsigned: 0xFFFFFFFF gives 4294967295,
    // not -1.
    case TSI_kU32: return std::to_string(static_cast<uint32_t>(TSI_ReadInt(base, f.offset, f.kind)));
    case TSI_kS16:
    case TSI_kS32: return std::to_string(TSI_ReadInt(base, f.offset, f.kind));
    case TSI_kChar: return CharText(*at);
    case TSI_kCharArray:
    case TSI_kString: return TSI_CharsText(at, f.count);
    case TSI_kRecord: return Body(*f.record, at, f.record->size);
    case TSI_kRecordList: {
      std::string s = "[";
      for (uint16_t k = 0; k < f.count; ++k) {
        s += (k ? " " : "") + Body(*f.record, at + k * f.record->size, f.record->size);
      }
      return s + "]";
    }
    // Body expands trailing records itself, since it alone knows the size that limits them.
    case TSI_kTrailing: return "";
  }
  return "?";
}

}  // namespace

// Ends at the first zero or after `n` characters, so a full array without a terminator is read no
// further than its length.
std::string TSI_CharsText(const uint8_t* chars, uint32_t n) {
  std::string s = "\"";
  for (uint32_t i = 0; i < n && chars[i] != 0; ++i) {
    const uint8_t c = chars[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // The escape takes four characters and a zero, as in \x07, which fits the eight bytes.
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

std::string TSI_RecordText(const TSI_tRecord& d, const uint8_t* record, uint32_t size) {
  return Body(d, record, size);
}

// `n` is the number of values or bytes present at `v`; for elements that may be null, 0 prints as
// null. Fixed-size elements ignore it and take their length from the description.
std::string TSI_ElemText(const TSI_tParam& p, const uint8_t* v, uint32_t n) {
  switch (p.elem) {
    case TSI_kEU32: return std::to_string(static_cast<uint32_t>(TSI_ReadInt(v, 0, TSI_kU32)));
    case TSI_kEU16: return std::to_string(static_cast<uint32_t>(TSI_ReadInt(v, 0, TSI_kU16)));
    case TSI_kES16: return std::to_string(TSI_ReadInt(v, 0, TSI_kS16));
    case TSI_kECHAR: return CharText(*v);
    case TSI_kENAME32: return TSI_CharsText(v, TSI_kName32Size);
    case TSI_kETEXT: return n == 0 ? "null" : TSI_CharsText(v, n);
    case TSI_kEREC: return Body(*p.record, v, p.record->size);
    case TSI_kERECNULL: return n == 0 ? "null" : Body(*p.record, v, p.record->size);
    case TSI_kERECARRAY: {
      std::string s = "[" + std::to_string(n) + "]";
      for (uint32_t k = 0; k < n; ++k) s += " " + Body(*p.record, v + k * p.record->size, p.record->size);
      return s;
    }
    case TSI_kEU32ARRAY: {
      std::string s = "[";
      bool first = true;
      // Walks the described size rather than `n` and skips zero ids: 0, 7, 0, 9 prints as [7 9].
      for (uint16_t k = 0; k < p.count; ++k) {
        const auto id = static_cast<uint32_t>(TSI_ReadInt(v, static_cast<uint16_t>(4 * k), TSI_kU32));
        if (id == 0) continue;
        s += (first ? "" : " ") + std::to_string(id);
        first = false;
      }
      return s + "]";
    }
    case TSI_kES32: return std::to_string(TSI_ReadInt(v, 0, TSI_kS32));
    case TSI_kEU16PTR:
      return n == 0 ? "null" : std::to_string(static_cast<uint32_t>(TSI_ReadInt(v, 0, TSI_kU16)));
    case TSI_kEU32PTR:
    case TSI_kECAP:
      return n == 0 ? "null" : std::to_string(static_cast<uint32_t>(TSI_ReadInt(v, 0, TSI_kU32)));
    case TSI_kEBYTES:
    case TSI_kEIA5BYTES:
    case TSI_kEFIXED:
    case TSI_kEBUF:
    case TSI_kEIA5BUF:
    case TSI_kEALLOCTEXT:
    case TSI_kEALLOCBLOCK:
    case TSI_kEALLOCRECS:
    // Here the pointer decides, not the length: a block of zero bytes prints as an empty quoted
    // text, and only a null pointer as null.
    case TSI_kELOGLINES: return v == nullptr ? "null" : TSI_CharsText(v, n);
    case TSI_kESECRET32: return TSI_kMasked;
    case TSI_kEPROMPT: return n == 0 ? "null" : "{packet}";
    case TSI_kENAMELIST: {
      std::string s = "[" + std::to_string(n) + "]";
      // Entries start at fixed 128-byte steps, whatever the length of the name in each.
      for (uint32_t k = 0; k < n; ++k) s += " " + TSI_CharsText(v + static_cast<size_t>(TSI_kNameEntrySize) * k, TSI_kNameEntrySize);
      return s;
    }
    case TSI_kEIDLIST:
    case TSI_kES32ARRAY:
    case TSI_kEU32LIST: {
      std::string s = "[";
      for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* slot = v + 4 * static_cast<size_t>(k);
        // Zeros are printed here, unlike in the fixed u32 array, so the position of each value
        // stays visible.
        s += (k == 0 ? "" : " ") + (p.elem == TSI_kES32ARRAY
                                        ? std::to_string(TSI_ReadInt(slot, 0, TSI_kS32))
                                        : std::to_string(static_cast<uint32_t>(TSI_ReadInt(slot, 0, TSI_kU32))));
      }
      return s + "]";
    }
    case TSI_kEEnd: break;
  }
  return "?";
}

KV_PROGRAM_END
