// TSCALL (see tscall.h): arguments from the procedure's description, the call through the
// generic stub parts, the reply shown from the same description.
#include "tsiface/tscall/tscall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/rpc/rpc_call.h"
#include "common/util/pwd.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/win16/kernel.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_media.h"
#include "tsiface/adm_sets.h"
#include "tsiface/demo/tsdemo.h"
#include "tsiface/tsi_text.h"

// Turns a command line into one or more remote procedure calls and a text report, driven by the
// TSI_tProc tables rather than by code for single procedures. TSCALL_WinMain splits the line and
// hands the words to Run, which checks the calls, finds the server, opens the connection,
// validates if asked and makes the calls in order. Call converts the words through ParseArg into
// zeroed storage, invokes the generic stub and prints what came back. A map of received scalars,
// owned by Run, is the only state that passes from one call to the next, so the order of calls
// matters to arguments that begin with "@". Exit status is 0 for success, 1 for a failure on the
// way and 2 for a command line that was refused before any connection was made.
KV_PROGRAM_BEGIN
namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole word as one integer within lo..hi; *out is written only on success. Base 0 lets
// strtoll take the base from the prefix: "0x1F" is 31, "31" is 31, and a leading zero means octal,
// so "010" is 8.
bool ParseNumber(const std::string& w, int64_t lo, int64_t hi, int64_t* out) {
  // strtoll stops at once on an empty word and returns 0 with *end already '\0', so without this
  // test "" would pass as zero.
  if (w.empty()) return false;
  // strtoll sets errno on overflow but never clears it, so an old value would make a good number
  // fail.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(w.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The quoted form is tried first and must be exactly three characters, so '7' in quotes gives the
// code 0x37 and a bare 7 gives the code 7.
bool ParseChar(const std::string& w, uint8_t* out) {
  if (w.size() == 3 && w.front() == '\'' && w.back() == '\'') {
    *out = static_cast<uint8_t>(w[1]);
    return true;
  }
  int64_t v = 0;
  // The range covers signed and unsigned spellings of a byte: -1 and 255 both store 0xFF.
  if (!ParseNumber(w, -128, 255, &v)) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

// "WS1<8>D<2>dos<3>" to an encoded path: <n> is the code 01 n.
std::string EncodedPath(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a single digit 1 to 9 between the brackets counts as a code; "<12>" or a lone "<" is
    // copied as it stands. "D<2>dos" becomes the bytes 'D' 01 02 'd' 'o' 's'. The digit and the
    // bracket are skipped here, the "<" by the loop's own step.
    if (s[i] == '<' && i + 2 < s.size() && s[i + 2] == '>' && s[i + 1] >= '1' && s[i + 1] <= '9') {
      out += '\x01';
      out += static_cast<char>(s[i + 1] - '0');
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A selection rule record: flags, date mask, the pattern with its zero, no further parts.
Bytes RuleBytes(uint16_t flags, uint16_t dates, const std::string& pattern) {
  // The fixed part takes 10 bytes and the pattern follows it. The length at offset 4 counts the
  // closing zero: "*.*" gives a block of 14 bytes with 4 in that field. Bytes 6 to 9 and the
  // closing zero stay as the constructor zeroed them.
  Bytes r(10 + pattern.size() + 1, 0);
  TSI_WriteInt(r.data(), 0, TSI_kU16, flags);
  TSI_WriteInt(r.data(), 2, TSI_kU16, dates);
  TSI_WriteInt(r.data(), 4, TSI_kU16, static_cast<int32_t>(pattern.size() + 1));
  std::memcpy(r.data() + 10, pattern.data(), pattern.size());
  return r;
}

// A byte block: rule:FLAGS:PATTERN, browse:FLAGS:PATH, path:PATH (with its zero), text:TEXT
// (with its zero), hex:0A0B...; "" or why not.
std::string ParseBlock(const std::string& w, Bytes* out) {
  // Only the first colon separates the kind, so the rest may hold colons of its own. "rule:0:A:B"
  // has the flags 0 and the pattern "A:B".
  const size_t colon = w.find(':');
  const std::string kind = w.substr(0, colon), rest = colon == std::string::npos ? "" : w.substr(colon + 1);
  if (colon == std::string::npos) return "a byte block is rule:, browse:, path:, text: or hex:";
  if (kind == "rule" || kind == "browse") {
    const size_t c2 = rest.find(':');
    int64_t flags = 0;
    // The same record layout serves both kinds; a browse request differs from a rule only in the
    // mask put at offset 2. EncodedPath runs before the length is taken, so the length counts
    // encoded bytes, not typed characters.
    if (c2 == std::string::npos || !ParseNumber(rest.substr(0, c2), 0, 65535, &flags)) return "bad rule \"" + w + "\"";
    *out = RuleBytes(static_cast<uint16_t>(flags), kind == "browse" ? 0x3F00 : 0, EncodedPath(rest.substr(c2 + 1)));
  } else if (kind == "path" || kind == "text") {
    const std::string t = kind == "path" ? EncodedPath(rest) : rest;
    out->assign(t.begin(), t.end());
    out->push_back(0);
  } else if (kind == "hex") {
    out->clear();
    if (rest.size() % 2 != 0) return "odd hex \"" + w + "\"";
    // Two digits make one byte: "hex:0A0B" gives 0A 0B. The odd-length test above ensures that the
    // last pair is whole.
    for (size_t i = 0; i < rest.size(); i += 2) {
      int64_t v = 0;
      if (!ParseNumber("0x" + rest.substr(i, 2), 0, 255, &v)) return "bad hex \"" + w + "\"";
      out->push_back(static_cast<uint8_t>(v));
    }
  } else {
    return "a byte block is rule:, browse:, path:, text: or hex:";
  }
  return "";
}

// Comma-separated 32-bit values into consecutive slots.
bool ParseValues(const std::string& w, int64_t lo, int64_t hi, Bytes* out) {
  out->clear();
  size_t at = 0;
  // The loop runs once more when a comma ends the word, because at then equals the size; the empty
  // piece fails in ParseNumber. So "1,2" gives two values, "1,2," is refused, and an empty word is
  // an empty list that succeeds.
  while (at <= w.size() && !w.empty()) {
    size_t comma = w.find(',', at);
    if (comma == std::string::npos) comma = w.size();
    int64_t v = 0;
    if (!ParseNumber(w.substr(at, comma - at), lo, hi, &v)) return false;
    out->resize(out->size() + 4);
    // The cast to int32_t keeps the 32 bits as they are, so 4294967295 and -1 are stored alike; lo
    // and hi decide which of the two spellings a caller accepts.
    TSI_WriteInt(out->data() + out->size() - 4, 0, TSI_kU32, static_cast<int32_t>(v));
    at = comma + 1;
  }
  return true;
}

// field=value,... into a record's bytes; "" or why not.
std::string FillRecord(const TSI_tRecord& d, const std::string& spec, Bytes* record) {
  // Only the named fields are written; the others keep the zeros the caller put there. Items are
  // applied from left to right, so a field given twice ends with its last value. A comma always
  // ends an item, which means that a text value cannot contain one.
  size_t at = 0;
  while (at < spec.size()) {
    size_t comma = spec.find(',', at);
    if (comma == std::string::npos) comma = spec.size();
    const std::string item = spec.substr(at, comma - at);
    at = comma + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return "\"" + item + "\" is not field=value";
    const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
    uint16_t offset = 0;
    // The offset returned through the last argument is used directly from the start of the outer
    // record, also for a dotted name that leads into a nested one.
    const TSI_tField* f = TSI_FindField(d, name.c_str(), &offset);
    if (f == nullptr) return std::string(d.name) + " has no field " + name;
    int64_t v = 0;
    switch (f->kind) {
      case TSI_kU16:
      case TSI_kS16:
        // Both signed and unsigned spellings are accepted for either kind: -1 and 65535 leave the
        // same 16 bits.
        if (!ParseNumber(value, -32768, 65535, &v)) return "bad value for " + name;
        TSI_WriteInt(record->data(), offset, f->kind, static_cast<int32_t>(v));
        break;
      case TSI_kU32:
      case TSI_kS32:
        if (!ParseNumber(value, INT32_MIN, UINT32_MAX, &v)) return "bad value for " + name;
        TSI_WriteInt(record->data(), offset, f->kind, static_cast<int32_t>(v));
        break;
      case TSI_kChar: {
        uint8_t c = 0;
        if (!ParseChar(value, &c)) return "bad value for " + name;
        (*record)[offset] = c;
        break;
      }
      case TSI_kCharArray:
      case TSI_kString:
        // A text may fill the field completely, and then no zero follows it. A shorter one is
        // padded with zeros by the memset, which also removes the remains of an earlier value for
        // the same field.
        if (value.size() > f->count) return name + " holds at most " + std::to_string(f->count) + " characters";
        std::memset(record->data() + offset, 0, f->count);
        std::memcpy(record->data() + offset, value.data(), value.size());
        break;
      default: return name + " cannot be given on the command line";
    }
  }
  return "";
}

// One argument into its storage (sized by the caller); `null` set for a null value.
std::string ParseArg(const TSI_tParam& p, const std::string& w, uint32_t access, Bytes* value,
                     bool* null) {
  *null = false;
  int64_t v = 0;
  // Integers, names, records and id arrays are written in place, so the caller must have sized and
  // zeroed *value for them. Texts, byte blocks, fixed blocks and lists replace the vector and may
  // move its storage, so a pointer to its data must be taken after this returns. An empty result
  // string means success.
  switch (p.elem) {
    case TSI_kEU32:
      if (w == "@access") v = access;
      else if (!ParseNumber(w, 0, UINT32_MAX, &v)) return "bad 32-bit value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, TSI_kU32, static_cast<int32_t>(v));
      return "";
    case TSI_kEU16:
      if (!ParseNumber(w, 0, 65535, &v)) return "bad 16-bit value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, TSI_kU16, static_cast<int32_t>(v));
      return "";
    case TSI_kES16:
      if (!ParseNumber(w, -32768, 32767, &v)) return "bad 16-bit value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, TSI_kS16, static_cast<int32_t>(v));
      return "";
    case TSI_kECHAR:
      if (!ParseChar(w, value->data())) return "bad character \"" + w + "\" for " + p.name;
      return "";
    case TSI_kENAME32:
      // A name of exactly 32 characters is allowed and leaves no room for a zero; shorter ones
      // keep the zeros that were already in the storage.
      if (w.size() > TSI_kName32Size) return std::string(p.name) + " holds at most 32 characters";
      std::memcpy(value->data(), w.data(), w.size());
      return "";
    case TSI_kESECRET32: {
      // pw:TEXT:KEY as the console sends a media password: upper case, keyed by KEY (the
      // media set's name); plain TEXT as it stands.
      if (w.rfind("pw:", 0) == 0) {
        // The search starts behind "pw:", so the second colon ends the text and everything after
        // it is the key. The text therefore cannot contain a colon, while the key can.
        const size_t c2 = w.find(':', 3);
        if (c2 == std::string::npos) return "a password is pw:TEXT:KEY or the plain text";
        const std::string text = w.substr(3, c2 - 3), key_text = w.substr(c2 + 1);
        if (text.size() > TSI_kName32Size) return std::string(p.name) + " holds at most 32 characters";
        for (size_t i = 0; i < text.size(); ++i) {
          const auto ch = static_cast<unsigned char>(text[i]);
          (*value)[i] = static_cast<uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        }
        std::vector<char> key(key_text.size() + 1, 0);
        PWD_MakeKey(key.data(), key_text.c_str());
        // All 32 bytes are scrambled, the zero padding included, so the upper-case text has to be
        // in place first. The key's length is measured after PWD_MakeKey has filled it.
        PWD_Scramble(value->data(), TSI_kName32Size, reinterpret_cast<const uint8_t*>(key.data()), std::strlen(key.data()));
        return "";
      }
      if (w.size() > TSI_kName32Size) return std::string(p.name) + " holds at most 32 characters";
      std::memcpy(value->data(), w.data(), w.size());
      return "";
    }
    case TSI_kEPROMPT:
      if (w != "null") return std::string(p.name) + " can only be null here";
      *null = true;
      return "";
    case TSI_kETEXT:
      if (w == "null") {
        *null = true;
      } else {
        value->assign(w.begin(), w.end());
        value->push_back(0);
      }
      return "";
    case TSI_kEREC:
    case TSI_kERECNULL:
      if (w == "null") {
        if (p.elem == TSI_kEREC) return std::string(p.name) + " cannot be null";
        *null = true;
        return "";
      }
      if (w == "zero") return "";
      return FillRecord(*p.record, w, value);
    case TSI_kEU32ARRAY: {
      size_t at = 0, k = 0;
      while (at <= w.size() && !w.empty()) {
        size_t comma = w.find(',', at);
        if (comma == std::string::npos) comma = w.size();
        // The slot count is tested before the write, so a list longer than the array is refused
        // instead of running past its storage. A shorter list leaves the remaining slots zero.
        if (k >= p.count || !ParseNumber(w.substr(at, comma - at), 0, UINT32_MAX, &v)) {
          return "bad id list \"" + w + "\" for " + p.name;
        }
        TSI_WriteInt(value->data(), static_cast<uint16_t>(4 * k++), TSI_kU32, static_cast<int32_t>(v));
        at = comma + 1;
      }
      return "";
    }
    case TSI_kES32:
      // The storage stays zero here; Call fills in the size in a later pass, once the counted
      // block is known.
      if (w == "auto") return "";
      if (!ParseNumber(w, INT32_MIN, INT32_MAX, &v)) return "bad 32-bit value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, TSI_kS32, static_cast<int32_t>(v));
      return "";
    case TSI_kEU16PTR:
    case TSI_kEU32PTR: {
      if (w == "null") {
        *null = true;
        return "";
      }
      const bool wide = p.elem == TSI_kEU32PTR;
      if (!ParseNumber(w, 0, wide ? UINT32_MAX : 65535, &v)) return "bad value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, wide ? TSI_kU32 : TSI_kU16, static_cast<int32_t>(v));
      return "";
    }
    case TSI_kEBYTES:
    case TSI_kEIA5BYTES:
      if (w == "null") {
        *null = true;
        return "";
      }
      return ParseBlock(w, value);
    case TSI_kEFIXED: {
      if (w == "null") {
        *null = true;
        return "";
      }
      // medium:SET/SUBSET/MEDIUM: the three parts, each ended by a zero; scrambled:NAME: a
      // name scrambled with the fixed key (as 2513 takes its names).
      std::string t = w;
      const bool scrambled = w.rfind("scrambled:", 0) == 0;
      if (scrambled) t = w.substr(10);
      if (w.rfind("medium:", 0) == 0) {
        t = w.substr(7);
        // Turning each "/" into a zero separates the parts: "medium:A/B/C" becomes 'A' 0 'B' 0
        // 'C', five bytes, and the zeros up to p.count end the last part. NameEntryText does the
        // reverse for names received.
        for (char& ch : t) {
          if (ch == '/') ch = '\0';
        }
      }
      if (t.size() > p.count) return std::string(p.name) + " holds at most " + std::to_string(p.count) + " characters";
      value->assign(p.count, 0);
      std::memcpy(value->data(), t.data(), t.size());
      // The scrambling covers the full p.count bytes, padding included, so it must come after the
      // copy.
      if (scrambled) PWD_ScrambleFixed(value->data(), value->size());
      return "";
    }
    case TSI_kES32ARRAY:
      if (w == "null") {
        *null = true;
        return "";
      }
      if (!ParseValues(w, INT32_MIN, INT32_MAX, value)) return "bad list \"" + w + "\" for " + p.name;
      // An empty list becomes a single zero value, so the array has storage to point to and an
      // "auto" count for it is 1.
      if (value->empty()) value->assign(4, 0);
      return "";
    case TSI_kEU32LIST:
      if (!ParseValues(w, 0, UINT32_MAX, value)) return "bad id list \"" + w + "\" for " + p.name;
      return "";
    default: return std::string(p.name) + " is not sent";
  }
}

// Room given for a buffer or an array received.
constexpr uint32_t kBufferRoom = 4096;
// In 32-bit values, so the storage for such an array is 4 * 1024 = 4096 bytes.
constexpr uint32_t kArrayRoom = 1024;
constexpr uint32_t kNameRoom = 256;   // entries of a name list

// A 128-byte name as text: its parts (a medium's three, each ended by a zero) joined by "/",
// up to where only zeros follow.
std::string NameEntryText(const uint8_t* e) {
  // Trimming the zeros at the end tells an empty middle part from the unused tail. For 'A' 0 0
  // 'C', last is 4, so the empty second part is still shown and the text is "A//C"; for 'A'
  // followed by zeros only, last is 1 and the loop stops after "A".
  size_t last = TSI_kNameEntrySize;
  while (last > 0 && e[last - 1] == 0) --last;
  std::string s;
  size_t at = 0;
  for (int part = 0; part < 3 && (part == 0 || at < last); ++part) {
    const size_t n = strnlen(reinterpret_cast<const char*>(e + at), TSI_kNameEntrySize - at);
    if (part > 0) s += "/";
    s.append(reinterpret_cast<const char*>(e + at), n);
    at += n + 1;
    if (at >= TSI_kNameEntrySize) break;
  }
  return TSI_CharsText(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

// A session record of a medium's session list.
std::string SessionText(const uint8_t* r) {
  ADM_tSessionRec s{};
  std::memcpy(&s, r, sizeof s);
  // The high half is made unsigned before it is widened, so its sign bit cannot spread over the
  // upper bits. High 1 and low 0 give 4294967296.
  const uint64_t size = uint64_t{static_cast<uint32_t>(s.size.high)} << 32 | s.size.low;
  return "session " + std::to_string(s.number) + " " +
         TSI_CharsText(r, static_cast<uint32_t>(strnlen(s.description, sizeof s.description))) + " type=" +
         std::to_string(s.type) + " clients=" + std::to_string(s.clients) + " size=" + std::to_string(size);
}

// The text of a received buffer: a browse entry as its record, else its first `n` bytes.
std::string BufferText(const TSI_tParam& p, const Bytes& b, uint32_t n) {
  // An entry has a 5-byte prefix, and the offsets below count from the record behind it. The first
  // byte of the prefix chooses the layout: 0 is a client, any other value an item.
  if (std::strcmp(p.name, "entry") == 0 && n >= 5) {
    const auto* r = b.data() + 5;
    if (b[0] == 0) {
      return "client " + TSI_CharsText(r, static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(r), 80))) +
             " state=" + std::to_string(TSI_ReadInt(r, 80, TSI_kU16)) +
             " type=" + std::to_string(TSI_ReadInt(r, 82, TSI_kU16));
    }
    uint64_t size = 0;
    // The size is 8 bytes with the lowest first, so it is gathered from the top byte down: 00 10
    // followed by six zeros gives 0x1000, which is 4096.
    for (int i = 7; i >= 0; --i) size = size << 8 | r[76 + i];
    const auto* path = r + 90;
    // The path starts at 5 + 90 = 95 in the buffer, so b.size() - 95 is what remains; the bound
    // keeps strnlen inside the buffer when no zero follows.
    return "item " + TSI_CharsText(path, static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(path), b.size() - 95))) +
           " kind=" + std::to_string(TSI_ReadInt(r, 84, TSI_kU16)) + " size=" + std::to_string(size);
  }
  return TSI_CharsText(b.data(), std::min<uint32_t>(n, static_cast<uint32_t>(b.size())));
}

// The argument block of a described procedure: its first member is the block itself, so
// that the wrappers find the description behind it.
struct Generic {
  void* p[TSI_kMaxParams + 1];
  const TSI_tProc* proc;
};

// The encoder that Call gives to TSI_Invoke. The procedure is not a parameter of this signature,
// so it is recovered from the Generic that args points to.
int16_t GenericEnc(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args) {
  auto* g = static_cast<Generic*>(args);
  return TSI_EncodeRequest(*g->proc, buffer, &header, g->p);
}

int16_t GenericDec(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args) {
  auto* g = static_cast<Generic*>(args);
  return TSI_DecodeReply(*g->proc, buffer, header, g->p);
}

std::string Outcome(const TSI_tProc& proc, int16_t result) {
  // The failure bit is tested before the result type, since with it set the value is a failure
  // code and not the procedure's own answer.
  if ((static_cast<uint16_t>(result) & RPC_kRemoteFailure) != 0) {
    char t[80];
    std::snprintf(t, sizeof t, "0x%04X (call failed: %d)", static_cast<uint16_t>(result), RPC_GetLastStatus());
    return t;
  }
  // The stub's result is signed 16-bit; a procedure declared as unsigned needs the cast, or 65535
  // would be shown as -1.
  if (proc.result == TSI_kResU16) return std::to_string(static_cast<uint16_t>(result));
  if (proc.result == TSI_kResCHAR) return TSI_ElemText(TSI_tParam{"", TSI_kDirOUT, TSI_kECHAR, nullptr, 0, 0}, reinterpret_cast<const uint8_t*>(&result), 1);
  return std::to_string(result);
}

// Calls the procedure; the reply (or why not) into *out. Returns the stub's result.
// Values received so far, by parameter name: "@name" in a later call's arguments.
using Refs = std::map<std::string, int64_t>;

// The kinds that accept "auto" in Call and whose received values are kept for "@name".
bool IsScalar(TSI_tElem e) { return e == TSI_kEU32 || e == TSI_kEU16 || e == TSI_kES16 || e == TSI_kES32; }

// Returns -1 without calling anything when an argument is unusable, with the reason in *out.
// words_in must hold one word per sent parameter; Run has compared the counts. With quiet set, the
// result line is left out and only a browse entry is shown.
int16_t Call(NL_tConnId* conn, const TSI_tProc& proc, const std::vector<std::string>& words_in,
             uint32_t access, Refs* refs, bool quiet, std::string* out) {
  std::vector<Bytes> values(proc.nparams);
  std::vector<const void*> pointers(proc.nparams, nullptr);
  std::vector<void*> blocks(proc.nparams, nullptr);
  Generic g{};
  g.proc = &proc;
  // "@name" stands for the value received under that name (or @access).
  std::vector<std::string> words = words_in;
  for (std::string& word : words) {
    // References are resolved on every call from the untouched words_in, so a repeated call picks
    // up the newest value of a name. The number goes back to text and through ParseArg, and so
    // meets the same range checks as a typed one. "@access" is left for ParseArg.
    if (word.size() < 2 || word[0] != '@' || word == "@access") continue;
    const auto it = refs->find(word.substr(1));
    if (it == refs->end()) {
      *out += "tscall: nothing received as " + word.substr(1) + " yet\r\n";
      return -1;
    }
    word = std::to_string(it->second);
  }
  std::vector<std::string> given(proc.nparams);
  size_t w = 0;
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    uint32_t size = TSI_ElemSize(p);
    if (p.elem == TSI_kEU32ARRAY) size *= p.count;
    if (p.elem == TSI_kERECARRAY) {
      // The room depends on the count parameter, whose value must already be in place, so that
      // parameter has to stand before the array in the description.
      size *= static_cast<uint32_t>(TSI_ReadInt(values[p.count].data(), 0, TSI_kU16));
      if (size == 0) size = 1;
    }
    if (p.elem == TSI_kEBUF || p.elem == TSI_kEIA5BUF) size = kBufferRoom;
    if (!TSI_Sends(p) && (p.elem == TSI_kES32ARRAY || p.elem == TSI_kEU32LIST || p.elem == TSI_kEIDLIST)) size = 4 * kArrayRoom;
    if (p.elem == TSI_kENAMELIST) size = TSI_kNameEntrySize * kNameRoom;
    // At least one byte is allocated, so data() gives a usable address even for a kind whose size
    // is 0.
    values[i].assign(size == 0 ? 1 : size, 0);
    if (p.elem == TSI_kECAP) {
      // The capacity of the buffer or array that names this parameter.
      for (uint16_t k = 0; k < proc.nparams; ++k) {
        // count is the index of another parameter for some kinds and a plain length for others,
        // such as fixed blocks. An equal number alone proves nothing, so the kind is tested as
        // well before a capacity is written.
        if (proc.params[k].count != i) continue;
        const TSI_tElem e = proc.params[k].elem;
        if (e == TSI_kEBUF || e == TSI_kEIA5BUF) TSI_WriteInt(values[i].data(), 0, TSI_kU32, kBufferRoom);
        if (e == TSI_kES32ARRAY && !TSI_Sends(proc.params[k])) TSI_WriteInt(values[i].data(), 0, TSI_kU32, kArrayRoom);
        if (e == TSI_kEIDLIST) TSI_WriteInt(values[i].data(), 0, TSI_kU32, kArrayRoom);
        if (e == TSI_kENAMELIST) TSI_WriteInt(values[i].data(), 0, TSI_kU32, kNameRoom);
      }
    }
    bool null = false;
    if (TSI_Sends(p)) {
      // Words are consumed only by sent parameters, the same test that TSCALL_ArgCount counts
      // with; if the two differed, this index could run past the end.
      given[i] = words[w++];
      const std::string why = given[i] == "auto" && IsScalar(p.elem) ? "" : ParseArg(p, given[i], access, &values[i], &null);
      if (!why.empty()) {
        *out += "tscall: " + why + "\r\n";
        return -1;
      }
    }
    if (p.elem == TSI_kEU32LIST) {
      // The list's room: what the count says, at least what was given.
      values[i].resize(std::max<size_t>(values[i].size(), 4 * kArrayRoom), 0);
    }
    // Taken only now, because ParseArg and the resize above may have moved the storage. From here
    // on no element of values may be resized, or the pointer would dangle.
    pointers[i] = null ? nullptr : values[i].data();
  }
  // "auto" sizes and counts: the bytes or values of the block or array that names them.
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    const bool sized = p.elem == TSI_kEBYTES || p.elem == TSI_kEIA5BYTES || (p.elem == TSI_kES32ARRAY && TSI_Sends(p));
    if (!sized || given[p.count] != "auto") continue;
    uint32_t n = pointers[i] == nullptr ? 0 : static_cast<uint32_t>(values[i].size());
    if (p.elem == TSI_kES32ARRAY) n /= 4;
    TSI_WriteInt(values[p.count].data(), 0, TSI_kU32, static_cast<int32_t>(n));
  }
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    // The argument block holds the address of each argument. For these kinds the argument is
    // itself a pointer, possibly null, so the block gets the address of the pointer; for the rest
    // it gets the address of the value.
    const bool by_pointer = p.dir == TSI_kDirIN &&
                            (p.elem == TSI_kENAME32 || p.elem == TSI_kESECRET32 || p.elem == TSI_kEPROMPT ||
                             p.elem == TSI_kETEXT || p.elem == TSI_kEREC ||
                             p.elem == TSI_kERECNULL || p.elem == TSI_kEU16PTR || p.elem == TSI_kEU32PTR ||
                             p.elem == TSI_kEBYTES || p.elem == TSI_kEIA5BYTES || p.elem == TSI_kEFIXED ||
                             p.elem == TSI_kES32ARRAY);
    if (p.elem == TSI_kEALLOCTEXT || p.elem == TSI_kEALLOCBLOCK || p.elem == TSI_kEALLOCRECS ||
        p.elem == TSI_kELOGLINES) {
      // For these kinds the stub stores the address of a block it allocated; the slot starts as
      // null, and the block is released below after it has been shown.
      g.p[i] = TSI_VoidPtr(&blocks[i]);
    } else {
      g.p[i] = by_pointer ? TSI_VoidPtr(&pointers[i]) : TSI_VoidPtr(values[i].data());
    }
  }
  const int16_t r = TSI_Invoke(proc, conn, &g, g.p, GenericEnc, GenericDec);
  if (!quiet) *out += std::string(proc.name) + " -> " + Outcome(proc, r) + "\r\n";
  // After a failed call the output storage is not read, and refs keeps the values of earlier
  // calls.
  if ((static_cast<uint16_t>(r) & RPC_kRemoteFailure) != 0) return r;
  // Sizes received, for showing buffers and blocks.
  uint32_t shown = kBufferRoom;
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (TSI_Receives(p) && p.elem == TSI_kEU32 &&
        (std::strcmp(p.name, "size") == 0 || std::strcmp(p.name, "entry_size") == 0 || std::strcmp(p.name, "count") == 0)) {
      // If several parameters match, the last one wins; if none does, the full buffer room is
      // shown.
      shown = static_cast<uint32_t>(TSI_ReadInt(values[i].data(), 0, TSI_kU32));
    }
  }
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (!TSI_Receives(p)) continue;
    if (IsScalar(p.elem)) {
      (*refs)[p.name] = TSI_ReadInt(values[i].data(), 0, p.elem == TSI_kEU32 ? TSI_kU32 : p.elem == TSI_kES32 ? TSI_kS32 : p.elem == TSI_kES16 ? TSI_kS16 : TSI_kU16);
      // Makes a value with its top bit set positive again. Left negative, it would be turned into
      // text with a minus sign, and ParseArg would refuse it as a 32-bit argument.
      if (p.elem == TSI_kEU32) (*refs)[p.name] = static_cast<uint32_t>((*refs)[p.name]);
    }
    // Stands after the refs update, so a quiet repeat still passes on new handles and contexts.
    // The entry is shown only while the answer is 1321.
    if (quiet && (std::strcmp(p.name, "entry") != 0 || r != 1321)) continue;
    if (p.elem == TSI_kEBUF || p.elem == TSI_kEIA5BUF) {
      *out += "  " + std::string(p.name) + "=" + BufferText(p, values[i], shown) + "\r\n";
      continue;
    }
    if (p.elem == TSI_kEALLOCTEXT || p.elem == TSI_kEALLOCBLOCK) {
      const auto* b = static_cast<const uint8_t*>(blocks[i]);
      const uint32_t n = p.elem == TSI_kEALLOCBLOCK ? shown : (b != nullptr ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(b), kBufferRoom)) : 0);
      *out += "  " + std::string(p.name) + "=" + (b == nullptr ? std::string("null") : TSI_CharsText(b, n)) + "\r\n";
      RPC_Free(blocks[i], RPC_kTagUserData);
      continue;
    }
    if (p.elem == TSI_kEALLOCRECS) {
      // count records of the record size.
      const auto* b = static_cast<const uint8_t*>(blocks[i]);
      const auto n = static_cast<uint32_t>(TSI_ReadInt(values[p.count].data(), 0, TSI_kU32));
      *out += "  " + std::string(p.name) + ": " + (b == nullptr ? std::string("null") : std::to_string(n)) + "\r\n";
      // p.chunk is the distance between records in the block, and p.count is the index of the
      // parameter with their number.
      for (uint32_t k = 0; b != nullptr && k < n; ++k) *out += "    " + SessionText(b + static_cast<size_t>(k) * p.chunk) + "\r\n";
      RPC_Free(blocks[i], RPC_kTagUserData);
      continue;
    }
    if (p.elem == TSI_kELOGLINES) {
      const auto* b = static_cast<const uint8_t*>(blocks[i]);
      // Two neighbouring parameters describe the block: the one p.count names has the line width,
      // the next one the number of lines. Lines lie at fixed distances, and one that fills its
      // width has no zero, hence the bounded strnlen.
      const int32_t width = TSI_ReadInt(values[p.count].data(), 0, TSI_kS16);
      const int32_t n = TSI_ReadInt(values[p.count + 1].data(), 0, TSI_kS16);
      *out += "  " + std::string(p.name) + ": " + (b == nullptr ? std::string("null") : std::to_string(n) + " lines") + "\r\n";
      for (int32_t k = 0; b != nullptr && k < n; ++k) {
        const auto* line = b + static_cast<size_t>(k) * static_cast<size_t>(width);
        *out += "    " + TSI_CharsText(line, static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(line), static_cast<size_t>(width)))) + "\r\n";
      }
      RPC_Free(blocks[i], RPC_kTagUserData);
      continue;
    }
    if (p.elem == TSI_kENAMELIST) {
      uint32_t n = 0;
      for (uint16_t k = 0; k < proc.nparams; ++k) {
        if (std::strcmp(proc.params[k].name, "count") == 0) n = static_cast<uint32_t>(TSI_ReadInt(values[k].data(), 0, TSI_kU32));
      }
      // The received count is limited to the room allocated above, so the loop cannot read past
      // the storage.
      n = std::min(n, kNameRoom);
      *out += "  " + std::string(p.name) + ": " + std::to_string(n) + "\r\n";
      for (uint32_t k = 0; k < n; ++k) *out += "    " + NameEntryText(values[i].data() + static_cast<size_t>(TSI_kNameEntrySize) * k) + "\r\n";
      continue;
    }
    if (p.elem == TSI_kES32ARRAY || p.elem == TSI_kEU32LIST || p.elem == TSI_kEIDLIST) {
      // Without a received count the whole array is shown. A count above 1024 is cut to the room
      // when the text is made.
      uint32_t n = kArrayRoom;
      for (uint16_t k = 0; k < proc.nparams; ++k) {
        if (TSI_Receives(proc.params[k]) && proc.params[k].elem == TSI_kEU32 &&
            (std::strcmp(proc.params[k].name, "reply_count") == 0 || std::strcmp(proc.params[k].name, "count") == 0)) {
          n = static_cast<uint32_t>(TSI_ReadInt(values[k].data(), 0, TSI_kU32));
        }
      }
      *out += "  " + std::string(p.name) + "=" + TSI_ElemText(p, values[i].data(), std::min(n, kArrayRoom)) + "\r\n";
      continue;
    }
    if (p.elem == TSI_kERECARRAY) {
      // The count parameter says how many records arrived.
      const auto n = static_cast<uint32_t>(TSI_ReadInt(values[p.count].data(), 0, TSI_kU16));
      *out += "  " + std::string(p.name) + ": " + std::to_string(n) + "\r\n";
      for (uint32_t k = 0; k < n; ++k) {
        *out += "    " + TSI_RecordText(*p.record, values[i].data() + k * p.record->size, p.record->size) + "\r\n";
      }
      continue;
    }
    *out += "  " + std::string(p.name) + "=" + TSI_ElemText(p, values[i].data(), 1) + "\r\n";
  }
  return r;
}

// Returns the program's exit status and appends the report to *out. Status 2 adds no text.
int Run(const std::vector<std::string>& words_in, std::string* out) {
  std::vector<std::string> words = words_in;
  bool attach = false;
  std::string password;
  if (words.size() >= 2 && words[0] == "-a") {
    attach = true;
    password = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  const std::vector<std::vector<std::string>> calls = TSCALL_Calls(words);
  if (calls.empty()) return 2;
  // All calls are checked for a known name and the right number of words before the network is
  // touched, so a mistake in the last call does not leave the first ones done. The values
  // themselves are checked later, in Call.
  for (const std::vector<std::string>& c : calls) {
    const TSI_tProc* proc = TSCALL_FindProc(c[0]);
    if (proc == nullptr || static_cast<int>(c.size()) - 1 != TSCALL_ArgCount(*proc)) return 2;
  }

  uint8_t address[12] = {};
  char name[48] = {};
  if (TSDEMO_FindTapeServer(address, name) != 0) {
    *out += "tscall: no Tape Server in the bindery\r\n";
    return 1;
  }
  NL_tConnId conn = -1;
  const int16_t opened = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
  if (opened != 0) {
    *out += "ADM_OpenConn -> " + std::to_string(static_cast<uint16_t>(opened)) + "\r\n";
    return 1;
  }
  // Stays 0 without "-a", and "@access" then stands for 0.
  uint32_t access = 0;
  int status = 0;
  if (attach) {
    // The console's attach: the password in upper case, scrambled with the server's name.
    ADM_tPumpRec who{};
    // A password longer than the field is cut to its size; a shorter one keeps zeros behind it,
    // and these are scrambled too.
    for (size_t i = 0; i < password.size() && i < sizeof who.password; ++i) {
      const auto c = static_cast<unsigned char>(password[i]);
      who.password[i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    char key[49] = {};
    PWD_MakeKey(key, name);
    PWD_Scramble(who.password, sizeof who.password, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
    const int16_t r = ADM_ValidateAccess(&conn, &access, &who);
    *out += "ADM_ValidateAccess (supervisor) -> " + std::to_string(static_cast<uint16_t>(r)) +
            ", access id " + std::to_string(access) + "\r\n";
    // The calls are skipped after a refused validation, but control still reaches ADM_CloseConn.
    if (r != 0) status = 1;
  }
  Refs refs;
  for (size_t k = 0; status == 0 && k < calls.size(); ++k) {
    const std::vector<std::string>& c = calls[k];
    const TSI_tProc* proc = TSCALL_FindProc(c[0]);
    const std::vector<std::string> args(c.begin() + 1, c.end());
    const bool repeat = c[0].back() == '*';
    int16_t r = Call(&conn, *proc, args, access, &refs, false, out);
    // NAME* repeats the call while it answers 1321 (another entry): one line per entry.
    uint32_t more = 0;
    // The limit ends the loop even if the server answers 1321 without end. Each round passes the
    // same words, and moves on only through the refs that the previous round updated or through
    // what the server keeps.
    while (repeat && r == 1321 && more < 100000) {
      r = Call(&conn, *proc, args, access, &refs, true, out);
      ++more;
    }
    if (repeat) *out += "  (" + std::to_string(more) + " more, then " + Outcome(*proc, r) + ")\r\n";
    // Only an unusable argument or a failed call stops the sequence. Another nonzero answer, 1321
    // for instance, is just reported and the next call goes ahead.
    if (r == -1 || (static_cast<uint16_t>(r) & RPC_kRemoteFailure) != 0) status = 1;
  }
  // Nothing returns between the successful open and this line, so the connection is closed on
  // every path, also after a failure.
  ADM_CloseConn(&conn);
  return status;
}

}  // namespace

const TSI_tProc* TSCALL_FindProc(const std::string& word_in) {
  // Only one mark is removed, and Run looks at the original word to decide whether to repeat.
  const std::string word = !word_in.empty() && word_in.back() == '*' ? word_in.substr(0, word_in.size() - 1) : word_in;
  int64_t n = 0;
  for (const auto& [procs, count] : {std::pair{&ADM_kJobProcs[0], ADM_kJobProcCount},
                                     std::pair{&ADM_kBrowseProcs[0], ADM_kBrowseProcCount},
                                     std::pair{&ADM_kSetProcs[0], ADM_kSetProcCount},
                                     std::pair{&ADM_kMediaProcs[0], ADM_kMediaProcCount},
                                     std::pair{&PLF_kLogProcs[0], PLF_kLogProcCount}}) {
    // A word that reads as a number from 0 to 32767, the positive range of int16_t, is looked up
    // by number; any other word is looked up by name. The tables are tried in the order listed and
    // the first match wins.
    const TSI_tProc* p = ParseNumber(word, 0, 32767, &n) ? TSI_FindProc(procs, count, static_cast<int16_t>(n))
                                                         : TSI_FindProcByName(procs, count, word.c_str());
    if (p != nullptr) return p;
  }
  return nullptr;
}

std::vector<std::vector<std::string>> TSCALL_Calls(const std::vector<std::string>& words) {
  // Starting with one empty call makes the check below cover all cases: no words at all, a "+" at
  // either end and two in a row each leave an empty call, and the whole line is refused. "500 1 +
  // 501" gives two calls of two words and one.
  std::vector<std::vector<std::string>> calls(1);
  for (const std::string& w : words) {
    if (w == "+") {
      calls.emplace_back();
    } else {
      calls.back().push_back(w);
    }
  }
  for (const auto& c : calls) {
    if (c.empty()) return {};
  }
  return calls;
}

int TSCALL_ArgCount(const TSI_tProc& proc) {
  int n = 0;
  for (uint16_t i = 0; i < proc.nparams; ++i) n += TSI_Sends(proc.params[i]) ? 1 : 0;
  return n;
}

std::string TSCALL_CheckArg(const TSI_tParam& p, const std::string& word) {
  // A reference is accepted by its form alone, as its value exists only after an earlier call; an
  // unknown name is found out in Call.
  if (word.size() > 1 && word[0] == '@') return "";   // a value received earlier
  if (word == "auto" && IsScalar(p.elem)) return "";
  uint32_t size = TSI_ElemSize(p);
  if (p.elem == TSI_kEU32ARRAY) size *= p.count;
  // Scratch storage, sized as in Call for the kinds that ParseArg writes in place. The parsed
  // value is dropped and only the message is kept; the access id 0 merely fills the parameter.
  Bytes value(size == 0 ? 1 : size, 0);
  bool null = false;
  return ParseArg(p, word, 0, &value, &null);
}

std::vector<std::string> TSCALL_Split(const std::string& line) {
  std::vector<std::string> words;
  std::string w;
  // any records that a word has begun, even one without characters, so a pair of quotes gives an
  // empty word while repeated spaces give none. Quotes may also open inside a word: a"b c"d is the
  // single word ab cd. A quote left open runs to the end of the line.
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(w);
      w.clear();
      any = false;
    } else {
      w += c;
      any = true;
    }
  }
  if (any) words.push_back(w);
  return words;
}

std::string TSCALL_Join(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    // An empty word needs quotes as well, or it would vanish when split again. TSCALL_Split gives
    // back the same words as long as none of them contains a double quote.
    const bool quote = w.empty() || w.find(' ') != std::string::npos;
    s += quote ? "\"" + w + "\"" : w;
  }
  return s;
}

int TSCALL_WinMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR command_line, int) {
  std::string out;
  const int status = Run(TSCALL_Split(command_line != nullptr ? command_line : ""), &out);
  NL_RESET();
  // The file is created anew on every run, whatever the status, so no report of an earlier run
  // remains; after status 2 it is empty. If it cannot be created, the report is lost but the exit
  // status is still returned.
  const win::HFILE f = win::_lcreat(TSCALL_kOutFile, 0);
  if (f != win::HFILE_ERROR) {
    win::_lwrite(f, out.data(), static_cast<win::UINT>(out.size()));
    win::_lclose(f);
  }
  return status;
}

void TSCALL_RegisterModule() {
  win::ModuleImage m;
  m.entry = "TSCALL";
  m.module_name = "TSCALL";
  m.win_main = &TSCALL_WinMain;
  m.imports = {"NLTRANS.DLL", "NWNETAPI.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
