// The in-memory text files and the scanner (see np_file.h).
#include "nodeprep/np_file.h"

#include <cctype>
#include <cstring>

#include "nodeprep/np_msg.h"
#include "platform/dos/crt/crt.h"

// Loads a text file into one heap buffer, moves through it and edits it there, and writes it back
// by way of a temporary file. The FILE_BUF carries a single position, index, which the line
// functions, the editing functions and the scanner all move, so the order of calls decides which
// line an edit touches. The line number beside it is counted up while scanning and recounted after
// edits and jumps. READ_FILE must come first and CLOSE_FILE last; an edit stays in memory until
// WRITE_FILE. The line functions rely on the final line feed that READ_FILE guarantees.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;
namespace tx = nodeprep_texts;

constexpr char kCtrlZ = '\x1A';
constexpr uint32_t kMaxSize = 65535;

// A buffer of n bytes from DOS memory, the old contents copied (nullptr when none).
char* Grow(char* old, uint32_t old_size, uint32_t n) {
  // On failure the old buffer is neither freed nor changed, so the caller's text survives. The new
  // size n must be at least old_size, since old_size bytes are copied.
  char* p = static_cast<char*>(crt::malloc(n));
  if (p == nullptr) return nullptr;
  if (old != nullptr) {
    std::memcpy(p, old, old_size);
    crt::free(old);
  }
  return p;
}

// The directory part of a path (drive and directory, with its final separator).
void DirOf(const char* path, char* out, size_t cap) {
  // The cut falls behind the last separator: "C:\DOS\A.BAT" gives "C:\DOS\", "C:A.BAT" gives "C:",
  // and a bare file name gives an empty text, meaning the current directory.
  size_t cut = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') cut = i + 1;
  }
  if (cut >= cap) cut = cap - 1;
  std::memcpy(out, path, cut);
  out[cut] = '\0';
}

bool WriteAll(int fd, const char* p, uint32_t n) {
  while (n > 0) {
    // Pieces keep each count small: 65535 bytes go out as three of 16384 and one of 16383. A short
    // write, as on a full disk, counts as failure.
    const unsigned piece = n > 16384 ? 16384u : static_cast<unsigned>(n);
    if (crt::write(fd, p, piece) != static_cast<int>(piece)) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

}  // namespace

bool NP_IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The structure is reset without freeing what it held, so a FILE_BUF already in use must go
// through CLOSE_FILE first. On failure buf stays null.
int READ_FILE(const char* path, FILE_BUF* file) {
  *file = FILE_BUF{};
  if (std::strlen(path) >= sizeof(file->name)) {
    ERROR_MESSAGE(tx::FOPEN_ERROR, {path});
    return NP_kOpen;
  }
  std::strcpy(file->name, path);
  const int fd = crt::open(path, crt::O_RDONLY | crt::O_BINARY);
  if (fd < 0) {
    ERROR_MESSAGE(tx::FOPEN_ERROR, {path});
    return NP_kOpen;
  }
  const long length = crt::lseek(fd, 0, 2);
  if (length < 0 || crt::lseek(fd, 0, 0) != 0) {
    crt::close(fd);
    ERROR_MESSAGE(tx::FREAD_ERROR, {path});
    return NP_kRead;
  }
  if (length > static_cast<long>(kMaxSize)) {
    crt::close(fd);
    ERROR_MESSAGE(tx::FILE_TOO_BIG, {path});
    return NP_kTooBig;
  }
  // The two extra bytes are for a line feed the file may lack at its end and for the NUL.
  char* buf = static_cast<char*>(crt::calloc(static_cast<size_t>(length) + 2, 1));
  if (buf == nullptr) {
    crt::close(fd);
    ERROR_MESSAGE(tx::INSUFFICIENT_MEM);
    return NP_kNoFileMemory;
  }
  long got = 0;
  while (got < length) {
    const int n = crt::read(fd, buf + got, static_cast<unsigned>(length - got));
    if (n <= 0) break;
    got += n;
  }
  crt::close(fd);
  if (got != length) {
    crt::free(buf);
    ERROR_MESSAGE(tx::FREAD_ERROR, {path});
    return NP_kRead;
  }
  // CR LF pairs become line feeds; the Ctrl-Z characters that end the file are noted.
  uint32_t n = 0;
  for (long i = 0; i < got; ++i) {
    // Dropping the CR lets the next round copy the LF. The write position n never passes i, so the
    // text can be squeezed in place; a CR without an LF behind it is kept.
    if (buf[i] == '\r' && i + 1 < got && buf[i + 1] == '\n') continue;
    buf[n++] = buf[i];
  }
  // A file of "A", CR, LF, Ctrl-Z holds three characters at this point and leaves the loop with n
  // = 2 and eof_marks = 1. A Ctrl-Z with other text behind it is not reached.
  while (n > 0 && buf[n - 1] == kCtrlZ) {
    --n;
    ++file->eof_marks;
  }
  // An empty file becomes a single line feed. A file whose last line was open is therefore written
  // back with a CR LF added to it.
  if (n == 0 || buf[n - 1] != '\n') {
    if (n + 1 > kMaxSize) {
      crt::free(buf);
      ERROR_MESSAGE(tx::FILE_TOO_BIG, {path});
      return NP_kTooBig;
    }
    buf[n++] = '\n';
  }
  buf[n] = '\0';
  file->buf = buf;
  file->size = static_cast<uint16_t>(n);
  file->index = 0;
  file->line = 1;
  return NP_kOk;
}

// Each line feed in memory is written as CR LF, so a file that came with bare line feeds changes
// its line ends. The buffer and index are left untouched, and the caller still has to call
// CLOSE_FILE.
int WRITE_FILE(FILE_BUF* file) {
  char dir[NP_kPathSize];
  DirOf(file->name, dir, sizeof(dir));
  char fresh[NP_kPathSize + 16], old[NP_kPathSize + 16];
  std::strcpy(fresh, dir);
  std::strcat(fresh, "NPNEW.$$$");
  std::strcpy(old, dir);
  std::strcat(old, "NPOLD.$$$");
  crt::remove(fresh);
  const int fd = crt::open(fresh, crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY);
  if (fd < 0) {
    ERROR_MESSAGE(tx::FWRITE_ERROR, {file->name});
    return NP_kOpen;
  }
  bool ok = true;
  uint32_t from = 0;
  for (uint32_t i = 0; ok && i < file->size; ++i) {
    if (file->buf[i] != '\n') continue;
    ok = WriteAll(fd, file->buf + from, i - from) && WriteAll(fd, "\r\n", 2);
    from = i + 1;
  }
  if (ok) ok = WriteAll(fd, file->buf + from, file->size - from);
  for (uint16_t z = 0; ok && z < file->eof_marks; ++z) ok = WriteAll(fd, "\x1A", 1);
  // Closing can still report a failed write, so its result has to be known before the original is
  // moved.
  if (crt::close(fd) != 0) ok = false;
  if (ok) {
    // The original steps aside first (DOS renames onto no existing name), and comes back
    // when the new text cannot take its place.
    crt::remove(old);
    const bool had = crt::access(file->name, 0) == 0;
    if (had && crt::rename(file->name, old) != 0) {
      ok = false;
    } else if (crt::rename(fresh, file->name) != 0) {
      if (had) crt::rename(old, file->name);
      ok = false;
    } else if (had) {
      crt::remove(old);
    }
  }
  if (!ok) {
    crt::remove(fresh);
    ERROR_MESSAGE(tx::FWRITE_ERROR, {file->name});
    return NP_kOpen;
  }
  return NP_kOk;
}

void CLOSE_FILE(FILE_BUF* file) {
  if (file->buf != nullptr) crt::free(file->buf);
  file->buf = nullptr;
  file->size = file->index = 0;
}

uint16_t START_OF_LINE(FILE_BUF* file) {
  while (file->index > 0 && file->buf[file->index - 1] != '\n') --file->index;
  return file->index;
}

uint16_t END_OF_LINE(FILE_BUF* file) {
  while (file->index < file->size && file->buf[file->index] != '\n') ++file->index;
  return file->index;
}

// Moves to the last character, normally the final line feed, and not behind it. APPEND_LINE then
// adds a new last line, and INSERT_LINE puts one before the last.
uint16_t END_OF_FILE(FILE_BUF* file) {
  file->index = file->size == 0 ? 0 : static_cast<uint16_t>(file->size - 1);
  UPDATE_FILE_LINE(file);
  return file->index;
}

uint16_t CALC_FILE_LINE(const FILE_BUF* file, uint16_t position) {
  uint16_t line = 1;
  for (uint16_t i = 0; i < position && i < file->size; ++i) {
    if (file->buf[i] == '\n') ++line;
  }
  return line;
}

void UPDATE_FILE_LINE(FILE_BUF* file) { file->line = CALC_FILE_LINE(file, file->index); }

// With n of 0 or 1 this is the start of the text. When n lies beyond the last line, index stops at
// size, behind the last character.
void GOTO_FILE_LINE(FILE_BUF* file, uint16_t n) {
  file->index = 0;
  file->line = 1;
  while (file->line < n && file->index < file->size) {
    if (file->buf[file->index++] == '\n') ++file->line;
  }
}

// Leaves index behind the inserted text. The buffer is replaced, so pointers into the old one are
// dead afterwards, and text itself must not point into it. A failure changes nothing in the file's
// text.
int INSERT_TEXT(FILE_BUF* file, const char* text, bool newline) {
  const size_t len = std::strlen(text) + (newline ? 1 : 0);
  if (len == 0) return NP_kOk;
  if (file->size + len > kMaxSize) {
    ERROR_MESSAGE(tx::FILE_TOO_BIG, {file->name});
    return NP_kTooBig;
  }
  const uint32_t size = file->size;
  char* grown = Grow(file->buf, size + 1, static_cast<uint32_t>(size + len + 1));
  if (grown == nullptr) {
    ERROR_MESSAGE(tx::INSUFFICIENT_MEM);
    return NP_kNoMemory;
  }
  file->buf = grown;
  // The tail moves together with its NUL. With "A", LF, "C", LF and index 2, inserting "B" as a
  // line moves the tail from 2 to 4, giving size 6 and index 4.
  std::memmove(grown + file->index + len, grown + file->index, size - file->index + 1);
  std::memcpy(grown + file->index, text, std::strlen(text));
  if (newline) grown[file->index + len - 1] = '\n';
  file->size = static_cast<uint16_t>(size + len);
  file->index = static_cast<uint16_t>(file->index + len);
  UPDATE_FILE_LINE(file);
  return NP_kOk;
}

int INSERT_LINE(FILE_BUF* file, const char* text) {
  START_OF_LINE(file);
  return INSERT_TEXT(file, text, true);
}

// Steps over the current line's line feed before inserting, so the new text starts a line of its
// own. Afterwards index is at the start of the line behind it.
int APPEND_LINE(FILE_BUF* file, const char* text) {
  END_OF_LINE(file);
  if (file->index < file->size) ++file->index;
  return INSERT_TEXT(file, text, true);
}

void DELETE_LINE(FILE_BUF* file) {
  // The start has to be taken first, since both calls move the same index. The move below takes
  // the NUL along, and index ends on the line that followed, now in the deleted one's place.
  const uint16_t start = START_OF_LINE(file);
  uint16_t end = END_OF_LINE(file);
  if (end < file->size) ++end;
  std::memmove(file->buf + start, file->buf + end, file->size - end + 1);
  file->size = static_cast<uint16_t>(file->size - (end - start));
  file->index = start;
  UPDATE_FILE_LINE(file);
}

// Deleting leaves index where the old line began, so the insertion lands in the same place. If the
// insertion fails, the old line is already gone from memory and the caller should not write the
// file.
int REPLACE_LINE(FILE_BUF* file, const char* text) {
  DELETE_LINE(file);
  return INSERT_LINE(file, text);
}

int GET_LINE(FILE_BUF* file, char* out, int cap) {
  if (NEXT_CHAR(file) != 0) {
    ERROR_MESSAGE(tx::UNEXPECTED_EOF, {static_cast<int>(file->line), file->name});
    return NP_kEof;
  }
  // index goes back to the first character that counts, so the scanner can go on reading within
  // the line that was copied.
  const uint16_t keep = file->index;
  const uint16_t start = START_OF_LINE(file);
  const uint16_t end = END_OF_LINE(file);
  file->index = keep;
  if (end - start >= cap) {
    ERROR_MESSAGE(tx::INSUFFICIENT_MEM);
    return NP_kNoMemory;
  }
  std::memcpy(out, file->buf + start, end - start);
  out[end - start] = '\0';
  return NP_kOk;
}

// Stops on the first character that is neither white space nor in a comment, without consuming it.
// SKIP_COMMENT halts on the line feed, so the next round counts that line. At the end it returns
// -1 with index on the last character, and a repeated call gives -1 again.
int NEXT_CHAR(FILE_BUF* file) {
  while (file->index < file->size) {
    const char c = file->buf[file->index];
    if (c == ';') {
      SKIP_COMMENT(file);
    } else if (NP_IsSpace(c)) {
      if (c == '\n') ++file->line;
      ++file->index;
    } else {
      return 0;
    }
  }
  END_OF_FILE(file);
  return -1;
}

void SKIP_COMMENT(FILE_BUF* file) {
  if (file->index < file->size && file->buf[file->index] == ';') END_OF_LINE(file);
}

// Reads up to white space or "=", so a ";" inside a word is part of it and starts no comment. A
// word of max characters or more is cut to max - 1, reported once and still read to its end, which
// leaves index behind the whole word.
int SGET_STRING(FILE_BUF* file, char* out, int max) {
  out[0] = '\0';
  if (NEXT_CHAR(file) != 0) return NP_kOk;
  int n = 0;
  int result = NP_kOk;
  while (file->index < file->size) {
    const char c = file->buf[file->index];
    if (NP_IsSpace(c) || c == '=') break;
    if (n + 1 >= max) {
      if (result == NP_kOk) {
        ERROR_MESSAGE(tx::STRING_LEN_ERR, {static_cast<int>(file->line), file->name});
        result = NP_kStringLength;
      }
    } else {
      out[n++] = c;
    }
    ++file->index;
  }
  out[n] = '\0';
  return result;
}

int GET_NEXT_LABEL(FILE_BUF* file, char* out) {
  if (const int r = SGET_STRING(file, out, tx::kMaxLabel + 1); r != NP_kOk) return r;
  if (file->index >= file->size || file->buf[file->index] != '=') {
    // The "=" may stand after spaces, comments or even on a later line, and NEXT_CHAR takes index
    // to it.
    if (NEXT_CHAR(file) != 0) {
      ERROR_MESSAGE(tx::UNEXPECTED_EOF, {static_cast<int>(file->line), file->name});
      return NP_kEof;
    }
    if (file->buf[file->index] != '=') {
      ERROR_MESSAGE(tx::SYNTAX_ERROR, {static_cast<int>(file->line), file->name});
      return NP_kSyntax;
    }
  }
  ++file->index;
  return NP_kOk;
}

// Matches in exact case, starting at index, and only where nothing but spaces or tabs precedes the
// text on its line. The limit bounds where a match may begin, not where it ends. Words are not
// checked for their end, so "run" also matches the start of "runs". On failure index does not
// move.
int FIND_STRING(FILE_BUF* file, const char* text, uint16_t limit, int* error) {
  if (error) *error = NP_kOk;
  const size_t len = std::strlen(text);
  if (len == 0) return 0;
  for (uint32_t at = file->index; at + len <= file->size && at < limit; ++at) {
    if (std::memcmp(file->buf + at, text, len) != 0) continue;
    uint32_t b = at;
    while (b > 0 && file->buf[b - 1] != '\n' && (file->buf[b - 1] == ' ' || file->buf[b - 1] == '\t')) --b;
    if (b > 0 && file->buf[b - 1] != '\n') continue;
    file->index = static_cast<uint16_t>(at + len);
    UPDATE_FILE_LINE(file);
    return 1;
  }
  return 0;
}

// Returns 0 both when the text is absent and when the "=" is missing; *error tells the two apart.
// The "=" must be on the same line, and index ends behind it.
int FIND_LABEL(FILE_BUF* file, const char* text, uint16_t limit, int* error) {
  if (error) *error = NP_kOk;
  if (!FIND_STRING(file, text, limit, error)) return 0;
  while (file->index < file->size && NP_IsSpace(file->buf[file->index]) && file->buf[file->index] != '\n')
    ++file->index;
  if (file->index >= file->size) {
    ERROR_MESSAGE(tx::UNEXPECTED_EOF, {static_cast<int>(file->line), file->name});
    if (error) *error = NP_kEof;
    return 0;
  }
  if (file->buf[file->index] != '=') {
    ERROR_MESSAGE(tx::SYNTAX_ERROR, {static_cast<int>(file->line), file->name});
    if (error) *error = NP_kSyntax;
    return 0;
  }
  ++file->index;
  return 1;
}

int FIND_COMMAND(FILE_BUF* file, const char* name, uint16_t* line_start, uint16_t* line_length,
                 uint16_t* command_start, uint16_t* command_length, int* found) {
  *found = 0;
  const size_t len = std::strlen(name);
  if (len == 0) return NP_kOk;
  const char* b = file->buf;
  const auto ieq = [](const char* p, const char* q, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (std::toupper(static_cast<unsigned char>(p[i])) != std::toupper(static_cast<unsigned char>(q[i])))
        return false;
    }
    return true;
  };
  // Searches from the start of the text whatever index is, and takes the first line that passes
  // the tests below.
  for (uint32_t at = 0; at + len <= file->size; ++at) {
    if (!ieq(b + at, name, len)) continue;
    uint32_t after = at + len;
    if (after + 4 <= file->size && (ieq(b + after, ".EXE", 4) || ieq(b + after, ".COM", 4))) after += 4;
    // White space must follow the name or its extension, so a longer name that merely begins with
    // it, or one ending in .BAT, is passed over.
    if (after >= file->size || !NP_IsSpace(b[after])) continue;
    uint32_t s = at;
    while (s > 0 && b[s - 1] != '\n') --s;
    const uint32_t line = s;
    while (s < at && (b[s] == ' ' || b[s] == '\t')) ++s;
    if (b[s] == ':') continue;
    if (s + 4 <= file->size && ieq(b + s, "REM", 3) && NP_IsSpace(b[s + 3])) continue;
    uint32_t e = at;
    while (e < file->size && b[e] != '\n') ++e;
    uint32_t c = at;
    // Goes back from the name over its drive and directory. For "  C:\PUMP\DOSPUMP.EXE /A" as the
    // first line and the name DOSPUMP, the match is at 10, the command starts at 2 with length 19,
    // and the line has length 24.
    while (c > line) {
      const unsigned char p = static_cast<unsigned char>(b[c - 1]);
      if (!(std::isalnum(p) || p == '\\' || p == ':')) break;
      --c;
    }
    uint32_t ce = c;
    while (ce < file->size && !NP_IsSpace(b[ce])) ++ce;
    *line_start = static_cast<uint16_t>(line);
    *line_length = static_cast<uint16_t>(e - line);
    *command_start = static_cast<uint16_t>(c);
    *command_length = static_cast<uint16_t>(ce - c);
    *found = 1;
    // Leaves index at the start of the line found, ready for INSERT_LINE, REPLACE_LINE or
    // DELETE_LINE.
    file->index = static_cast<uint16_t>(line);
    UPDATE_FILE_LINE(file);
    return NP_kOk;
  }
  return NP_kOk;
}

KV_PROGRAM_END
