// LZEXPAND over KERNEL's file calls and the SZDD codec.
#include "platform/winlibs/lzexpand.h"

#include <array>
#include <vector>

#include "platform/winlibs/szdd.h"

namespace win {

namespace {

// Holds the contents of one compressed file, expanded whole in memory, so that reads are plain
// copies from pos. LZInit decides by the header whether a DOS handle becomes a slot in t_files or
// stays as it is, and LZRead, LZCopy and LZClose then tell the two kinds apart by the handle's
// number. A slot is taken while used is set and is freed by putting an empty LzFile in its place.
struct LzFile {
  bool used = false;
  std::vector<uint8_t> data;   // the expanded contents
  size_t pos = 0;
};

// The machine's open compressed files.
thread_local std::array<LzFile, kLzMaxHandles> t_files;

LzFile* Lookup(int file) {
  const int slot = file - kLzHandleBase;
  if (slot < 0 || slot >= kLzMaxHandles || !t_files[slot].used) return nullptr;
  return &t_files[slot];
}

// Tests the number range only, 400 to 415, so a closed LZ handle is still recognised and refused
// rather than passed to the DOS file calls.
bool IsLzHandle(int file) { return file >= kLzHandleBase && file < kLzHandleBase + kLzMaxHandles; }

// Reads a whole open DOS file from its start; false on a read error.
bool ReadAll(HFILE h, std::vector<uint8_t>* out) {
  out->clear();
  if (_llseek(h, 0, 0) < 0) return false;
  std::array<uint8_t, 4096> block;
  for (;;) {
    const UINT got = _lread(h, block.data(), static_cast<UINT>(block.size()));
    if (got == static_cast<UINT>(HFILE_ERROR)) return false;
    out->insert(out->end(), block.begin(), block.begin() + got);
    // A short block marks the end. A file of exactly 8192 bytes takes a third read, which gives 0.
    if (got < block.size()) return true;
  }
}

}  // namespace

int LZStart() { return 1; }
void LZDone() {}

int LZInit(HFILE source) {
  if (source < 0 || IsLzHandle(source)) return LZERROR_BADINHANDLE;
  uint8_t header[szdd::kHeaderSize];
  if (_llseek(source, 0, 0) < 0) return LZERROR_BADINHANDLE;
  const UINT got = _lread(source, header, sizeof header);
  if (got == static_cast<UINT>(HFILE_ERROR)) return LZERROR_READ;
  // Only the bytes really read are looked at, so a file shorter than the header is judged by what
  // it has.
  if (!szdd::IsSzdd({header, got})) {
    // Reading the header moved the file position; the caller must find a plain file at its start.
    _llseek(source, 0, 0);
    return source;
  }
  int slot = 0;
  while (slot < kLzMaxHandles && t_files[slot].used) ++slot;
  if (slot == kLzMaxHandles) return LZERROR_GLOBALLOC;
  std::vector<uint8_t> raw;
  if (!ReadAll(source, &raw)) return LZERROR_READ;
  LzFile f;
  switch (szdd::Expand(raw, &f.data)) {
    case szdd::Status::kOk: break;
    case szdd::Status::kUnknownMode: return LZERROR_UNKNOWNALG;
    case szdd::Status::kTooLong: return LZERROR_GLOBALLOC;
    default: return LZERROR_READ;
  }
  // The DOS handle is closed only after the expansion worked. On an error it stays open and the
  // caller still has to close it.
  _lclose(source);
  f.used = true;
  t_files[slot] = std::move(f);
  return kLzHandleBase + slot;
}

int LZOpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
  OFSTRUCT local;
  if (!of) of = &local;
  const HFILE h = OpenFile(name, of, style);
  if (h == HFILE_ERROR) return LZERROR_BADINHANDLE;
  constexpr UINT kNotReadOnly =
      OF_WRITE | OF_READWRITE | OF_CREATE | OF_EXIST | OF_DELETE | OF_PARSE;
  if (style & kNotReadOnly) return h;
  const int lz = LZInit(h);
  // LZInit leaves the DOS handle open when it fails, and the caller here never learns its number.
  if (lz < 0) _lclose(h);
  return lz;
}

int LZRead(int file, void* buffer, int count) {
  if (count < 0) return LZERROR_BADVALUE;
  if (LzFile* f = Lookup(file)) {
    // Never past the end: with 10 bytes left a request for 100 gives 10, and the next one 0.
    const size_t n = std::min(static_cast<size_t>(count), f->data.size() - f->pos);
    std::copy_n(f->data.begin() + static_cast<std::ptrdiff_t>(f->pos), n,
                static_cast<uint8_t*>(buffer));
    f->pos += n;
    return static_cast<int>(n);
  }
  if (file < 0 || IsLzHandle(file)) return LZERROR_BADINHANDLE;
  int done = 0;
  // _lread counts in 16 bits: read in pieces.
  while (done < count) {
    const UINT want = static_cast<UINT>(std::min(count - done, 0x8000));
    const UINT got = _lread(file, static_cast<uint8_t*>(buffer) + done, want);
    if (got == static_cast<UINT>(HFILE_ERROR)) return LZERROR_READ;
    done += got;
    // A short piece means the end of the file, so no further read is tried.
    if (got < want) break;
  }
  return done;
}

LONG LZCopy(int source, int dest) {
  if (dest < 0 || IsLzHandle(dest)) return LZERROR_BADOUTHANDLE;
  int src = source;
  if (!Lookup(source)) {
    if (source < 0 || IsLzHandle(source)) return LZERROR_BADINHANDLE;
    // LZInit also rewinds a plain file, so a DOS source is copied from its start, while an LZ
    // handle is copied from its current position.
    src = LZInit(source);   // a plain DOS handle may still hold a compressed file
    if (src < 0) return src;
  }
  std::array<uint8_t, 4096> block;
  LONG total = 0;
  LONG result = 0;
  for (;;) {
    const int got = LZRead(src, block.data(), static_cast<int>(block.size()));
    if (got < 0) {
      result = got;
      break;
    }
    // A write of fewer bytes than asked, as on a full disk, fails the copy.
    if (got > 0 && _lwrite(dest, block.data(), static_cast<UINT>(got)) != static_cast<UINT>(got)) {
      result = LZERROR_WRITE;
      break;
    }
    total += got;
    // When the length is a multiple of 4096, one more read of 0 bytes ends the loop here.
    if (got < static_cast<int>(block.size())) {
      result = total;
      break;
    }
  }
  // LZInit closed the caller's DOS handle of a compressed file: the expansion made for it
  // ends with this copy.
  if (src != source && IsLzHandle(src)) {
    t_files[src - kLzHandleBase] = LzFile{};
  }
  return result;
}

LONG CopyLZFile(int source, int dest) { return LZCopy(source, dest); }

void LZClose(int file) {
  if (LzFile* f = Lookup(file)) {
    *f = LzFile{};
    return;
  }
  if (file >= 0 && !IsLzHandle(file)) _lclose(file);
}

}  // namespace win
