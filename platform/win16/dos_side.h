// The DOS side of a Windows session: the small interface through which Windows reaches the
// DOS machine's files, current directory, drives and environment, with an in-memory machine
// (MemoryDos) for tests and for sessions that run without the DOS layer.
//
// Paths are DOS paths ("C:\WINDOWS\WIN.INI"); names are found without regard to case and
// full paths come back in upper case. Errors are DOS error numbers (2 file not found,
// 3 path not found, 5 access denied, 15 invalid drive); 0 is success.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace win {

class DosSide {
 public:
  virtual ~DosSide() = default;

  // --- Files -----------------------------------------------------------------------------
  // The whole file. full_path (may be null) gets the file's full upper-case path.
  virtual int ReadFile(std::string_view path, std::string* content, std::string* full_path) = 0;
  // Creates or replaces the whole file; the content is on the disk when this returns.
  virtual int WriteFile(std::string_view path, std::string_view content) = 0;
  // 0 when a file (not a directory) of that name exists; full_path gets its full path.
  virtual int FindFile(std::string_view path, std::string* full_path) = 0;

  // --- Directories and drives --------------------------------------------------------------
  // The current drive and directory as "C:\" or "C:\DIR\SUB".
  virtual std::string CurrentDirectory() = 0;
  // Makes a drive and directory ("C:\DIR", "A:") current.
  virtual int SetCurrentDirectory(std::string_view path) = 0;
  // 0 unknown, 1 no such drive, 2 removable, 3 fixed, 4 remote (drive 0 is A:).
  virtual int DriveType(int drive) = 0;

  // --- Environment ---------------------------------------------------------------------------
  // "NAME=value" strings in their order, each NUL-terminated, and one more NUL at the end.
  virtual std::string Environment() = 0;
};

// Folds a DOS path to its full upper-case form against a current directory ("C:\DIR"):
// a drive is added when missing, "." and ".." are taken, "/" counts as "\". False when the
// path climbs above the root or is empty.
bool FullDosPath(std::string_view current_dir, std::string_view path, std::string* out);

// A DOS machine in memory: files by full path, directories, drive types, an environment.
class MemoryDos : public DosSide {
 public:
  MemoryDos();

  // --- Set-up (tests) ------------------------------------------------------------------------
  void AddFile(std::string_view path, std::string_view content);   // its folders too
  void AddDirectory(std::string_view path);
  void RemoveFile(std::string_view path);
  void SetReadOnly(std::string_view path, bool read_only);
  void SetDriveType(int drive, int type) { drive_types_[drive] = type; }
  void SetEnvironment(std::string env) { env_ = std::move(env); }
  bool HasFile(std::string_view path) const;
  std::string FileContent(std::string_view path) const;   // "" when missing

  // --- DosSide ---------------------------------------------------------------------------------
  int ReadFile(std::string_view path, std::string* content, std::string* full_path) override;
  int WriteFile(std::string_view path, std::string_view content) override;
  int FindFile(std::string_view path, std::string* full_path) override;
  std::string CurrentDirectory() override { return cwd_; }
  int SetCurrentDirectory(std::string_view path) override;
  int DriveType(int drive) override;
  std::string Environment() override { return env_; }

 private:
  bool DirExists(const std::string& full) const;
  static std::string Parent(const std::string& full);

  std::string cwd_ = "C:\\";
  std::map<std::string, std::string> files_;      // full path -> content
  std::set<std::string> dirs_;                    // full paths, roots included
  std::set<std::string> read_only_;
  std::map<int, int> drive_types_;
  std::string env_;
};

}  // namespace win
