// The message table, the message file and the printers (see np_msg.h).
#include "nodeprep/np_msg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "nodeprep/np_file.h"
#include "platform/dos/crt/crt.h"
#include "platform/sys/sys.h"

// Keeps the program's message texts, lets a message file replace them, and formats and prints
// them. INIT_STRINGS sets the built-in texts, reads the file over them, then turns the named
// fields in angle brackets into printf conversions. A replacement must ask for the same kinds of
// values in the same order as the built-in text, because callers pass values by position. MESSAGE
// and ERROR_MESSAGE look a text up by index, format it into a bounded buffer and wrap it on the
// screen. The texts and settings share one table per thread.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;
namespace tx = nodeprep_texts;

constexpr int kMessageBuffer = 1028;
constexpr int kErrorBuffer = 512;
constexpr int kWrapColumns = 78;
constexpr int kMaxFieldWidth = 99;   // widths and precisions a conversion may ask for

struct Table {
  // Points into built_in or into the file's buffer, or is null for an entry without text. The
  // buffer must therefore stay loaded as long as its texts are in use.
  const char* text[tx::kStringCount];
  bool from_file[tx::kStringCount];
  FILE_BUF file;                      // the message file's buffer: texts point into it
  // Working copies of the built-in texts, whose fields become conversions in place.
  std::string built_in[tx::kStringCount];
  NP_Settings settings;
};
thread_local Table t;

// One conversion of a text: its length, and the kind of value it takes ('%' for none, '?'
// for one this formatter does not take).
struct Conversion {
  int length;
  char kind;
};

// Measures one conversion without running it, so that NP_Format hands only checked ones to
// snprintf. "%-5ld" gives length 5 and kind 'l'; "%*d" gives '?', as a width taken from the values
// is not supported. Widths are capped at 1000 while being read, so a long run of digits cannot
// overflow.
Conversion ParseConversion(const char* p) {
  // p at the '%'
  int i = 1;
  if (p[i] == '%') return {2, '%'};
  while (p[i] && std::strchr("-+ #0", p[i])) ++i;
  int width = 0;
  while (p[i] >= '0' && p[i] <= '9') width = std::min(width * 10 + (p[i++] - '0'), 1000);
  int precision = 0;
  if (p[i] == '.') {
    ++i;
    while (p[i] >= '0' && p[i] <= '9') precision = std::min(precision * 10 + (p[i++] - '0'), 1000);
  }
  bool is_long = false;
  if (p[i] == 'l') {
    is_long = true;
    ++i;
  } else if (p[i] == 'h') {
    ++i;
  }
  const char c = p[i];
  // Must come before the strchr tests, which would find the NUL at the end of their lists. The
  // length leaves the NUL out, so callers stop on it.
  if (c == '\0') return {i, '?'};
  const int length = i + 1;
  if (width > kMaxFieldWidth || precision > kMaxFieldWidth) return {length, '?'};
  if (std::strchr("diouxX", c)) return {length, is_long ? 'l' : 'i'};
  if (c == 's') return {length, is_long ? '?' : 's'};
  if (c == 'c') return {length, is_long ? '?' : 'c'};
  if (std::strchr("feEgG", c)) return {length, is_long ? '?' : 'f'};
  return {length, '?'};
}

// The kinds of a text's conversions in order ("%%" left out).
std::string Signature(const char* text) {
  // "%s: %d%%" gives "si". Width and flags do not show, so a rewording may change them freely.
  std::string s;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    const Conversion c = ParseConversion(p);
    if (c.kind != '%') s += c.kind;
    p += c.length - 1;
  }
  return s;
}

// Turns the fields of `text` into conversions in place. 0, or -2 / -3 with the message
// shown; `field` gets the unknown name.
int ReplaceFields(int index, std::string* text) {
  std::string& s = *text;
  for (size_t at = 0; (at = s.find('<', at)) != std::string::npos;) {
    if (at > 0 && s[at - 1] == '\\') {
      s.erase(at - 1, 1);
      // In "a\<b" the "<" is found at 2; after the erase, 2 is the "b", so the kept "<" is not
      // taken for a field.
      continue;   // the "<" now stands where the backslash was; go on behind it
    }
    const size_t close = s.find('>', at);
    if (close == std::string::npos) {
      ERROR_MESSAGE(tx::ANGLE_BRACKET_ERR, {NP_Label(index)});
      return NP_kAngleBracket;
    }
    const std::string name = s.substr(at + 1, close - at - 1);
    const char* conversion = GET_FORMAT_STRING(name.data(), static_cast<int>(name.size()));
    if (conversion == nullptr) {
      ERROR_MESSAGE(tx::FORMAT_STRING_ERR, {NP_Label(index), name.c_str()});
      return NP_kFormatString;
    }
    s.replace(at, close - at + 1, conversion);
    // Continues behind the conversion, so its own characters are not searched for fields.
    at += std::strlen(conversion);
  }
  return NP_kOk;
}

// Reads the quoted text at the file's position: the closing quote becomes a NUL, "\"" a
// plain quote. The text's start in *out.
int ReadQuoted(FILE_BUF* f, char** out) {
  if (NEXT_CHAR(f) != 0) {
    ERROR_MESSAGE(tx::UNEXPECTED_EOF, {static_cast<int>(f->line), f->name});
    return NP_kEof;
  }
  if (f->buf[f->index] != '"') {
    ERROR_MESSAGE(tx::SYNTAX_ERROR, {static_cast<int>(f->line), f->name});
    return NP_kSyntax;
  }
  ++f->index;
  // The text stays in the file's buffer, and the caller keeps this pointer. Removing a backslash
  // moves only what lies behind it, so texts read earlier do not shift. Line feeds inside the
  // quotes are kept as part of the text.
  char* start = f->buf + f->index;
  while (f->index < f->size) {
    char& c = f->buf[f->index];
    if (c == '\\' && f->index + 1 < f->size && f->buf[f->index + 1] == '"') {
      std::memmove(&c, &c + 1, f->size - f->index);   // the NUL moves down too
      --f->size;
      ++f->index;
      continue;
    }
    if (c == '\n') ++f->line;
    if (c == '"') {
      c = '\0';
      ++f->index;
      *out = start;
      return NP_kOk;
    }
    ++f->index;
  }
  ERROR_MESSAGE(tx::UNEXPECTED_EOF, {static_cast<int>(f->line), f->name});
  return NP_kEof;
}

int GetStringIndex(FILE_BUF* f, const char* label, int* index) {
  for (int i = 0; i < tx::kStringCount; ++i) {
    if (tx::kEntries[i].label != nullptr && std::strcmp(tx::kEntries[i].label, label) == 0) {
      *index = i;
      return NP_kOk;
    }
  }
  ERROR_MESSAGE(tx::UNKNOWN_LABEL, {label, static_cast<int>(f->line), f->name});
  return NP_kUnknownLabel;
}

}  // namespace

NP_Settings& NP_Config() { return t.settings; }

const char* NP_Text(int index) {
  if (index < 0 || index >= tx::kStringCount || t.text[index] == nullptr) return "";
  return t.text[index];
}

const char* NP_Label(int index) {
  return index >= 0 && index < tx::kStringCount ? tx::kEntries[index].label : nullptr;
}

// Must run before READ_STRINGS: closing the file ends the life of texts that point into its
// buffer, and the loop points each entry back at a built-in text.
void INIT_DEFAULT_STRINGS() {
  CLOSE_FILE(&t.file);
  for (int i = 0; i < tx::kStringCount; ++i) {
    t.built_in[i] = tx::kEntries[i].text ? tx::kEntries[i].text : "";
    t.text[i] = tx::kEntries[i].text ? t.built_in[i].c_str() : nullptr;
    t.from_file[i] = false;
  }
}

int READ_STRINGS(const char* path) {
  FILE_BUF* f = &t.file;
  CLOSE_FILE(f);
  if (const int r = READ_FILE(path, f); r != NP_kOk) return r;
  // The last character, the line feed READ_FILE guarantees, is left out, so the scanner still
  // finds the text closed by it.
  if (f->size > 1) tx::Scramble(f->buf, f->size - 1u);
  char label[tx::kMaxLabel + 1];
  while (NEXT_CHAR(f) == 0) {
    if (const int r = GET_NEXT_LABEL(f, label); r != NP_kOk) return r;
    int index = 0;
    if (const int r = GetStringIndex(f, label, &index); r != NP_kOk) return r;
    char* text = nullptr;
    if (const int r = ReadQuoted(f, &text); r != NP_kOk) return r;
    // A label given twice keeps its later text. The fields in it remain as written until
    // PARSE_STRINGS.
    t.text[index] = text;
    t.from_file[index] = true;
  }
  return NP_kOk;
}

const char* GET_FORMAT_STRING(const char* field, int length) {
  for (const tx::Field& f : tx::kFields) {
    // The field is given by length and need not end with a NUL. Comparing lengths first keeps a
    // name from matching one that only begins with it.
    if (static_cast<int>(std::strlen(f.name)) == length && std::strncmp(f.name, field, length) == 0)
      return f.conversion;
  }
  return nullptr;
}

int PARSE_STRINGS() {
  for (int i = 0; i < tx::kStringCount; ++i) {
    if (tx::kEntries[i].label == nullptr) continue;
    // An entry with a label must have a built-in text; a null one cannot make a string.
    std::string built = tx::kEntries[i].text;
    if (const int r = ReplaceFields(i, &built); r != NP_kOk) return r;
    // The assignment may move the string's storage, so t.text is pointed at it again below unless
    // the text comes from the file.
    t.built_in[i] = built;
    if (!t.from_file[i]) {
      t.text[i] = t.built_in[i].c_str();
      continue;
    }
    std::string text = t.text[i];
    if (const int r = ReplaceFields(i, &text); r != NP_kOk) return r;
    // With a built-in signature of "si", a replacement giving "is" is refused, as its number would
    // be fed from the name's place.
    if (Signature(text.c_str()) != Signature(built.c_str())) {
      // A rewording that asks for other values than the program passes.
      ERROR_MESSAGE(tx::FORMAT_STRING_ERR, {NP_Label(i), "%"});
      return NP_kFormatString;
    }
    // The replaced text is never longer than the original: it fits the file's buffer.
    std::memcpy(const_cast<char*>(t.text[i]), text.c_str(), text.size() + 1);
  }
  return NP_kOk;
}

int INIT_STRINGS(const char* path) {
  INIT_DEFAULT_STRINGS();
  if (const int r = READ_STRINGS(path); r != NP_kOk) return r;
  return PARSE_STRINGS();
}

// Output is cut at cap - 1 characters and always ends with a NUL, so cap must be at least 1.
// Values are taken in order, and surplus ones are ignored.
void NP_Format(char* out, int cap, const char* text, NP_Args values) {
  int n = 0;
  const auto put = [&](const char* s, size_t len) {
    for (size_t i = 0; i < len && n + 1 < cap; ++i) out[n++] = s[i];
  };
  const NP_Arg* next = values.begin();
  for (const char* p = text; *p;) {
    if (*p != '%') {
      put(p, 1);
      ++p;
      continue;
    }
    const Conversion c = ParseConversion(p);
    const std::string spec(p, static_cast<size_t>(c.length));
    p += c.length;
    if (c.kind == '%') {
      put("%", 1);
      continue;
    }
    // An unsupported conversion is dropped without using up a value, and so is one for which no
    // value is left. A value of the wrong kind is used up but prints nothing.
    if (c.kind == '?' || next == values.end()) continue;
    const NP_Arg& v = *next++;
    char piece[kMaxFieldWidth * 2 + 64];
    int len = 0;
    switch (c.kind) {
      case 'i':
        len = (v.kind == 'i' || v.kind == 'c') ? std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(v.i)) : 0;
        break;
      case 'l': len = v.kind == 'l' ? std::snprintf(piece, sizeof piece, spec.c_str(), v.i) : 0; break;
      case 'c':
        len = (v.kind == 'c' || v.kind == 'i') ? std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(v.i)) : 0;
        break;
      case 'f': len = v.kind == 'f' ? std::snprintf(piece, sizeof piece, spec.c_str(), v.f) : 0; break;
      case 's':
        if (v.kind == 's') {
          // Texts may be long: copy them bounded by the buffer, after any padding.
          std::string padded(v.s);
          char head[kMaxFieldWidth * 2 + 64];
          // Formatting an empty text yields the bare width. For "%-8s" and "ABC" w is 8, so five
          // spaces go behind the text; without the "-" they go in front.
          const int w = std::snprintf(head, sizeof head, spec.c_str(), "");
          if (w > 0 && static_cast<size_t>(w) > padded.size()) {
            padded.insert(spec.find('-') != std::string::npos ? padded.size() : 0, w - padded.size(), ' ');
          }
          // A precision cuts the text.
          const size_t dot = spec.find('.');
          if (dot != std::string::npos) padded.resize(std::min(padded.size(), static_cast<size_t>(std::atoi(spec.c_str() + dot + 1))));
          put(padded.data(), padded.size());
        }
        break;
      default: break;
    }
    // snprintf returns the length it wanted, not what it stored: "%f" of 1e300 wants 308
    // characters, while piece holds 261 and the NUL.
    if (len > 0) put(piece, std::min(static_cast<size_t>(len), sizeof piece - 1));
  }
  out[n] = '\0';
}

// Passing the text as a value keeps a "%" in it from being read as a conversion.
void NP_Print(const char* text) { crt::printf("%s", text); }

// Line feeds are printed in front of each line, not behind, so the cursor stays at the end of the
// last one. With indents 4 and 8 the first line takes 74 characters of text and later ones 70. An
// indent of 78 or more leaves no room, and the rest is printed unwrapped.
void FPRINT_WORD_WRAP(const char* text, int first_indent, int indent) {
  if (*text == '\0') {   // an empty text is an empty line
    crt::printf("\n");
    return;
  }
  const char* rest = text;
  int ind = first_indent;
  int room = kWrapColumns - first_indent;
  std::string line;
  while (static_cast<int>(std::strlen(rest)) > room && room > 0) {
    int cut = room;
    while (cut > 0 && !NP_IsSpace(rest[cut - 1])) --cut;
    // A word longer than the line is cut at the edge; without this the loop would not advance.
    if (cut == 0) cut = room;
    line.assign(rest, static_cast<size_t>(cut));
    crt::printf("\n%*s%s", ind, "", line.c_str());
    rest += cut;
    ind = indent;
    room = kWrapColumns - indent;
  }
  if (*rest) crt::printf("\n%*s%s", ind, "", rest);
}

void MESSAGE(int first_indent, int indent, int index, NP_Args values) {
  if (t.settings.quiet) return;
  char buf[kMessageBuffer];
  NP_Format(buf, sizeof buf, NP_Text(index), values);
  FPRINT_WORD_WRAP(buf, first_indent, indent);
}

// Unlike MESSAGE, this prints even when quiet is set. Only the pause setting decides whether it
// waits for the user.
void ERROR_MESSAGE(int index, NP_Args values) {
  char buf[kErrorBuffer];
  NP_Format(buf, sizeof buf, NP_Text(index), values);
  crt::printf("\n");
  FPRINT_WORD_WRAP(buf, 0, 0);
  if (!t.settings.pause) return;
  const int64_t start = crt::time();
  const char* prompt = NP_Text(tx::PRESS_ENTER);
  crt::printf("\n%s", prompt);
  for (;;) {
    // kbhit is asked first so that getch does not block and the timeout can run out. Keys other
    // than Enter are read and discarded.
    if (crt::kbhit()) {
      if (crt::getch() == '\r') break;
      continue;
    }
    // The difference must exceed the timeout: with 5, the wait ends once the clock has advanced by
    // 6. A negative timeout ends it at the first check that finds no key waiting.
    if (crt::time() - start > t.settings.error_timeout) break;
    sys::Idle();
  }
  // Overwrites the prompt with as many spaces and returns to the first column, so the next output
  // starts on a clear line.
  crt::printf("\r%*s\r", static_cast<int>(std::strlen(prompt)), "");
}

KV_PROGRAM_END
