/*
 * Turns DOS path names into one canonical form and, on top of that, keeps a small file system in
 * memory that answers with 0 or DOS error numbers. Path arguments go through FullDosPath against
 * cwd_, so files_, dirs_ and read_only_ share upper-case full paths as keys, and Parent and
 * DirExists expect that form. Open and Create give out a number for a record of path, position and
 * write permission. Read, Write and Seek find the content by that path on each call, so two
 * handles on one file see the same bytes but keep separate positions.
 */
#include "platform/win16/dos_side.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace win {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  // Through unsigned char, because toupper is undefined for negative values, which a signed char
  // gives above 0x7F.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Works on the text alone and does not ask whether the path exists. With "C:\WIN" current,
// "..\a.txt" gives "C:\A.TXT". An empty path or one that climbs above the root fails and leaves
// *out alone.
bool FullDosPath(std::string_view current_dir, std::string_view path, std::string* out) {
  if (path.empty()) return false;
  std::string p = Upper(path);
  for (char& c : p) if (c == '/') c = '\\';
  std::string cwd = Upper(current_dir);
  std::string drive;
  if (p.size() >= 2 && p[1] == ':') {
    drive = p.substr(0, 2);
    p = p.substr(2);
  } else {
    drive = cwd.substr(0, 2);
  }
  std::string base;   // the directory part without drive and leading backslash
  // Only a relative path needs a base; one with a leading backslash starts at the root.
  if (p.empty() || p[0] != '\\') {
    if (cwd.size() >= 2 && cwd.substr(0, 2) == drive) {
      base = cwd.substr(2);
    }
    // Another drive's current directory is its root here: sessions keep one per task.
  }
  std::vector<std::string> parts;
  // Adds the pieces of s to parts, dropping empty ones and ".", so leading, doubled and trailing
  // backslashes vanish. A ".." removes the piece before it.
  auto take = [&](std::string_view s) -> bool {
    size_t i = 0;
    while (i <= s.size()) {
      size_t e = s.find('\\', i);
      if (e == std::string_view::npos) e = s.size();
      std::string_view part = s.substr(i, e - i);
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.emplace_back(part);
      }
      i = e + 1;
    }
    return true;
  };
  // The base goes first, so that a ".." in the path can remove its directories.
  if (!take(base) || !take(p)) return false;
  // With no parts this stays "C:\", three characters long and the one result that ends in a
  // backslash. The tests for a length of 3 below recognise the root by that.
  std::string r = drive + "\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r += '\\';
    r += parts[i];
  }
  *out = r;
  return true;
}

MemoryDos::MemoryDos() {
  dirs_.insert("C:\\");
  // Drives count from 0 for A, so this makes C a fixed disk; drives without an entry are reported
  // as missing.
  drive_types_[2] = 3;
}

// "C:\A\B" gives "C:\A", and "C:\A" gives "C:\" with its backslash kept. The root is its own
// parent, so loops that climb need their own stop.
std::string MemoryDos::Parent(const std::string& full) {
  size_t k = full.rfind('\\');
  if (k == std::string::npos || k < 2) return full.substr(0, 2) + "\\";
  if (k == 2) return full.substr(0, 3);
  return full.substr(0, k);
}

bool MemoryDos::DirExists(const std::string& full) const { return dirs_.count(full) != 0; }

int MemoryDos::ListDirectory(std::string_view dir, std::vector<std::string>* subdirs,
                             std::vector<std::string>* files) {
  std::string full;
  if (!FullDosPath(cwd_, dir, &full) || !DirExists(full)) return 3;
  auto name_in = [&](const std::string& p) -> std::string {
    // The length test keeps the root out of its own listing, since its parent is itself. Comparing
    // parents admits direct children only.
    if (p.size() <= 3 || Parent(p) != full) return "";
    return p.substr(p.rfind('\\') + 1);
  };
  for (const std::string& d : dirs_)
    if (std::string n = name_in(d); !n.empty()) subdirs->push_back(n);
  for (const auto& [f, content] : files_)
    if (std::string n = name_in(f); !n.empty()) files->push_back(n);
  return 0;
}

// Also adds each directory above it up to the root, which lets AddFile put a file at any depth.
void MemoryDos::AddDirectory(std::string_view path) {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return;
  while (true) {
    dirs_.insert(full);
    if (full.size() <= 3) break;
    full = Parent(full);
  }
}

// Sets up a file directly: it makes missing directories and replaces content even when the path is
// read-only, both of which WriteFile refuses.
void MemoryDos::AddFile(std::string_view path, std::string_view content) {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return;
  AddDirectory(Parent(full));
  files_[full] = std::string(content);
}

void MemoryDos::RemoveFile(std::string_view path) {
  std::string full;
  if (FullDosPath(cwd_, path, &full)) files_.erase(full);
}

void MemoryDos::SetReadOnly(std::string_view path, bool read_only) {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return;
  if (read_only) read_only_.insert(full); else read_only_.erase(full);
}

bool MemoryDos::HasFile(std::string_view path) const {
  std::string full;
  return FullDosPath(cwd_, path, &full) && files_.count(full) != 0;
}

// A missing file and an empty one both give ""; HasFile tells them apart.
std::string MemoryDos::FileContent(std::string_view path) const {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return "";
  auto it = files_.find(full);
  return it == files_.end() ? "" : it->second;
}

int MemoryDos::ReadFile(std::string_view path, std::string* content, std::string* full_path) {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return 3;
  auto it = files_.find(full);
  // 2 when only the file is missing, 3 when its directory is missing too, as DOS distinguishes
  // them.
  if (it == files_.end()) return DirExists(Parent(full)) ? 2 : 3;
  if (content) *content = it->second;
  if (full_path) *full_path = full;
  return 0;
}

int MemoryDos::WriteFile(std::string_view path, std::string_view content) {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return 3;
  if (!DirExists(Parent(full))) return 3;
  // 5 is access denied, given here for a read-only file and for a name that belongs to a
  // directory.
  if (read_only_.count(full) || DirExists(full)) return 5;
  files_[full] = std::string(content);
  return 0;
}

int MemoryDos::FindFile(std::string_view path, std::string* full_path) {
  // Null content skips the copy and leaves just the existence check and the full name.
  return ReadFile(path, nullptr, full_path);
}

int MemoryDos::Open(std::string_view path, uint8_t mode, int* handle) {
  std::string full;
  if (int err = ReadFile(path, nullptr, &full)) return err;
  // The low three bits are the DOS access mode: 0 reads, 1 writes, 2 does both. The sharing bits
  // above them are ignored.
  const bool write = (mode & 0x07) != 0;
  if (write && read_only_.count(full)) return 5;
  *handle = next_handle_++;
  handles_[*handle] = Handle{full, 0, write};
  return 0;
}

int MemoryDos::Create(std::string_view path, uint8_t, int* handle) {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return 3;
  // Writing empty content creates the file or truncates an existing one, with WriteFile's checks
  // on directory and read-only state.
  if (int err = WriteFile(full, "")) return err;
  *handle = next_handle_++;
  handles_[*handle] = Handle{full, 0, true};
  return 0;
}

int MemoryDos::Read(int handle, void* buffer, size_t size, size_t* done) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return 6;
  const std::string& c = files_[it->second.path];
  // Seek may leave the position past the end, where the unsigned subtraction would wrap, so that
  // case gives 0. With 10 bytes and position 8, a request for 5 gives 2.
  const size_t n = it->second.pos >= c.size() ? 0 : std::min(size, c.size() - it->second.pos);
  if (n) c.copy(static_cast<char*>(buffer), n, it->second.pos);
  it->second.pos += static_cast<uint32_t>(n);
  *done = n;
  return 0;
}

int MemoryDos::Write(int handle, const void* data, size_t size, size_t* done) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return 6;
  if (!it->second.write) return 5;
  std::string& c = files_[it->second.path];
  if (size == 0) {
    c.resize(it->second.pos);   // DOS: a write of 0 bytes sets the size
  } else {
    // Writing past the end fills the gap with zero bytes: 3 bytes at position 12 of a 10-byte file
    // make it 15 long.
    if (c.size() < it->second.pos + size) c.resize(it->second.pos + size);
    c.replace(it->second.pos, size, static_cast<const char*>(data), size);
  }
  it->second.pos += static_cast<uint32_t>(size);
  *done = size;
  return 0;
}

int MemoryDos::Seek(int handle, int whence, int32_t offset, uint32_t* position) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return 6;
  const int64_t base = whence == 0 ? 0 : whence == 1 ? it->second.pos
                                                     : static_cast<int64_t>(files_[it->second.path].size());
  // Summed in 64 bits so that a result before the start shows as negative and is refused, with the
  // position unchanged.
  const int64_t p = base + offset;
  if (whence < 0 || whence > 2 || p < 0) return 1;
  it->second.pos = static_cast<uint32_t>(p);
  *position = it->second.pos;
  return 0;
}

int MemoryDos::Close(int handle) { return handles_.erase(handle) ? 0 : 6; }

int MemoryDos::Delete(std::string_view path) {
  std::string full;
  // Used for its checks: a missing file or directory gives the same 2 or 3 as a read would.
  if (int err = ReadFile(path, nullptr, &full)) return err;
  if (read_only_.count(full)) return 5;
  files_.erase(full);
  return 0;
}

int MemoryDos::SetCurrentDirectory(std::string_view path) {
  std::string full;
  if (!FullDosPath(cwd_, path, &full)) return 3;
  // Checked before cwd_ changes, so a failed call keeps the old directory and relative names still
  // resolve.
  if (!DirExists(full)) return 3;
  cwd_ = full;
  return 0;
}

int MemoryDos::DriveType(int drive) {
  auto it = drive_types_.find(drive);
  return it == drive_types_.end() ? 1 : it->second;
}

}  // namespace win
