// NODEPREP.CFG: pairs of a key, "=" and a value (see nodeprep.h and np_file.h).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "nodeprep/nodeprep.h"
#include "nodeprep/np_msg.h"

// Turns the pairs of NODEPREP.CFG into the directories and pump names held in NP_S(); the error
// timeout goes to NP_Config() instead. A table gives each key its number, its buffer size and the
// check its value must pass. The reading loop takes a label, looks up its number, then reads,
// checks and stores the value, and it stops at the first failure with that result code. Values
// stored before a failure stay stored, and a key given twice keeps its later value.
KV_PROGRAM_BEGIN
namespace {

namespace tx = nodeprep_texts;

enum Check { kPath, kDest, kNumber, kName };

struct Param {
  const char* key;
  int id;
  int max;       // characters of the value + 1
  Check check;
};

// A max may exceed neither NP_kDirSize, the size of the local buffer the value is read into, nor
// the size of the field Target returns for that id. A new key that is not kNumber also needs a
// case in Target, or the value would be copied to a null pointer.
constexpr Param kParams[] = {
    {"DEFAULT_DIR", 1, NP_kDirSize, kPath},  {"DEST_INI_DIR", 2, NP_kDirSize, kDest},
    {"DEST_DOS_DIR", 3, NP_kDirSize, kDest}, {"DEST_OS2_DIR", 4, NP_kDirSize, kDest},
    {"SRC_INI_DIR", 5, NP_kDirSize, kPath},  {"SRC_DOS_DIR", 6, NP_kDirSize, kPath},
    {"SRC_OS2_DIR", 7, NP_kDirSize, kPath},  {"DEST_WIN_DIR", 8, NP_kDirSize, kDest},
    {"SRC_WIN_DIR", 9, NP_kDirSize, kPath},  {"ERROR_TIMEOUT", 11, NP_kDirSize, kNumber},
    {"DOS_PUMP", 20, NP_kPumpNameSize, kName}, {"WIN_PUMP", 21, NP_kPumpNameSize, kName},
    {"OS2_PUMP", 22, NP_kPumpNameSize, kName},
};

char* Target(int id) {
  NP_State& s = NP_S();
  switch (id) {
    case 1: return s.default_dir;
    case 2: return s.dest_ini;
    case 3: return s.dest_dos;
    case 4: return s.dest_os2;
    case 5: return s.src_ini;
    case 6: return s.src_dos;
    case 7: return s.src_os2;
    case 8: return s.dest_win;
    case 9: return s.src_win;
    case 20: return s.dos_pump;
    case 21: return s.win_pump;
    case 22: return s.os2_pump;
    default: return nullptr;
  }
}

void Upper(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

void EndWithSlash(char* s, size_t cap) {
  const size_t n = std::strlen(s);
  // The slash needs room for itself and the NUL: with cap 80, a text of 78 characters still gets
  // it and one of 79 is left alone. An empty text becomes a lone "\".
  if ((n == 0 || s[n - 1] != '\\') && n + 1 < cap) {
    s[n] = '\\';
    s[n + 1] = '\0';
  }
}

// A file name of at most 8 characters and an extension of at most 3, of the characters DOS
// takes in names.
bool Is83(const char* name) {
  // The first dot splits the name and a second one refuses it. "PUMP." passes with an empty
  // extension, while ".EXE" fails on its empty base.
  const char* dot = std::strchr(name, '.');
  const size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  if (base == 0 || base > 8) return false;
  if (dot && (std::strchr(dot + 1, '.') || std::strlen(dot + 1) > 3)) return false;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '.') continue;
    if (!(std::isalnum(c) || std::strchr("_$~!#%&-{}()@'`^", c))) return false;
  }
  return true;
}

}  // namespace

void NP_CheckPath(char* s, size_t cap) {
  Upper(s);
  EndWithSlash(s, cap);
}

// 0, or 1 when the value names a drive or climbs out of the installation base.
int NP_CheckDestPath(char* s, size_t cap) {
  Upper(s);
  if (std::strchr(s, ':') != nullptr || std::strstr(s, "..") != nullptr) return 1;
  EndWithSlash(s, cap);
  // The strlen(s) bytes from s + 1 on include the NUL. "\pump" becomes "\PUMP", then "\PUMP\", and
  // ends as "PUMP\"; a lone "\" ends as an empty text.
  if (s[0] == '\\') std::memmove(s, s + 1, std::strlen(s));
  return 0;
}

int GET_PARAM_ID(FILE_BUF* file, const char* label, int* id) {
  for (const Param& p : kParams) {
    if (std::strcmp(p.key, label) == 0) {
      *id = p.id;
      return NP_kOk;
    }
  }
  ERROR_MESSAGE(tx::UNKNOWN_LABEL, {label, static_cast<int>(file->line), file->name});
  return NP_kUnknownLabel;
}

int GET_CONFIG_PARAM(FILE_BUF* file, int id) {
  const Param* p = nullptr;
  for (const Param& q : kParams) {
    if (q.id == id) p = &q;
  }
  if (p == nullptr) return NP_kUnknownLabel;
  char value[NP_kDirSize];
  // The end of the file must be caught here, because SGET_STRING reports it as NP_kOk with an
  // empty text, which would pass below for a second "=".
  if (NEXT_CHAR(file) != 0) {
    ERROR_MESSAGE(tx::UNEXPECTED_EOF, {static_cast<int>(file->line), file->name});
    return NP_kEof;
  }
  if (const int r = SGET_STRING(file, value, p->max); r != NP_kOk) return r;
  if (value[0] == '\0') {   // a second "=" where the value should be
    ERROR_MESSAGE(tx::SYNTAX_ERROR, {static_cast<int>(file->line), file->name});
    return NP_kSyntax;
  }
  switch (p->check) {
    case kNumber: NP_Config().error_timeout = std::strtol(value, nullptr, 10); return NP_kOk;
    case kPath: NP_CheckPath(value, sizeof value); break;
    case kDest:
      if (NP_CheckDestPath(value, sizeof value) != 0) {
        ERROR_MESSAGE(tx::DEST_PATH, {static_cast<int>(file->line), file->name});
        return NP_kDestPath;
      }
      break;
    case kName:
      if (!Is83(value)) {
        ERROR_MESSAGE(tx::SYNTAX_ERROR, {static_cast<int>(file->line), file->name});
        return NP_kSyntax;
      }
      break;
  }
  char* target = Target(id);
  std::strncpy(target, value, static_cast<size_t>(p->max) - 1);
  target[p->max - 1] = '\0';
  return NP_kOk;
}

int NP_ReadConfigBuffer(FILE_BUF* f) {
  char label[tx::kMaxLabel + 1];
  while (NEXT_CHAR(f) == 0) {
    if (const int r = GET_NEXT_LABEL(f, label); r != NP_kOk) return r;
    int id = 0;
    if (const int r = GET_PARAM_ID(f, label, &id); r != NP_kOk) return r;
    if (const int r = GET_CONFIG_PARAM(f, id); r != NP_kOk) return r;
  }
  return NP_kOk;
}

int READ_CONFIG_FILE() {
  FILE_BUF f;
  if (const int r = READ_FILE(NP_S().config_file, &f); r != NP_kOk) return r;
  const int r = NP_ReadConfigBuffer(&f);
  // Reached after a failed parse too. The values were copied out, so nothing in NP_S() points into
  // this buffer.
  CLOSE_FILE(&f);
  return r;
}

KV_PROGRAM_END
