// The DOS side of a Windows session: the small interface through which Windows reaches the
// DOS machine's files, current directory, drives and environment, with an in-memory machine
// (MemoryDos) for tests and for sessions that run without the DOS layer.
//
// Paths are DOS paths ("C:\WINDOWS\WIN.INI"); names are found without regard to case and
// full paths come back in upper case. Errors are DOS error numbers (2 file not found,
// 3 path not found, 5 access denied, 15 invalid drive, 32 sharing violation); 0 is success.
//
// Task contexts: on the DOS machine every Windows task has a DOS context of its own (a PSP),
// so that the files one task holds open look busy to another through DOS's sharing rules.
// The session asks for one per task and switches to it whenever the task becomes current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

  // Open files: DOS handles of the current task context. `mode` is DOS's open mode (access in
  // bits 0..2, sharing in bits 4..6); Create makes or truncates a file.
  virtual int Open(std::string_view path, uint8_t mode, int* handle) = 0;
  virtual int Create(std::string_view path, uint8_t attr, int* handle) = 0;
  virtual int Read(int handle, void* buffer, size_t size, size_t* done) = 0;
  virtual int Write(int handle, const void* data, size_t size, size_t* done) = 0;
  // whence 0 from the start, 1 from the position, 2 from the end.
  virtual int Seek(int handle, int whence, int32_t offset, uint32_t* position) = 0;
  virtual int Close(int handle) = 0;
  virtual int Delete(std::string_view path) = 0;

  // --- Task contexts -----------------------------------------------------------------------------
  // A context for a new task (0 when this side keeps none), the switch to it, its end (its
  // files are closed).
  virtual uint16_t NewTaskContext() { return 0; }
  virtual void EnterTaskContext(uint16_t) {}
  virtual void EndTaskContext(uint16_t) {}

  // --- Directories and drives --------------------------------------------------------------
  // The current drive and directory as "C:\" or "C:\DIR\SUB".
  virtual std::string CurrentDirectory() = 0;
  // Makes a drive and directory ("C:\DIR", "A:") current.
  virtual int SetCurrentDirectory(std::string_view path) = 0;
  // 0 unknown, 1 no such drive, 2 removable, 3 fixed, 4 remote (drive 0 is A:).
  virtual int DriveType(int drive) = 0;
  // The names of a directory's subdirectories and files (without "." and ".."), in the
  // order DOS lists them; 3 when the directory does not exist, 1 when this side cannot list.
  virtual int ListDirectory(std::string_view dir, std::vector<std::string>* subdirs,
                            std::vector<std::string>* files) {
    (void)dir, (void)subdirs, (void)files;
    return 1;
  }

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
  int Open(std::string_view path, uint8_t mode, int* handle) override;
  int Create(std::string_view path, uint8_t attr, int* handle) override;
  int Read(int handle, void* buffer, size_t size, size_t* done) override;
  int Write(int handle, const void* data, size_t size, size_t* done) override;
  int Seek(int handle, int whence, int32_t offset, uint32_t* position) override;
  int Close(int handle) override;
  int Delete(std::string_view path) override;
  std::string CurrentDirectory() override { return cwd_; }
  int SetCurrentDirectory(std::string_view path) override;
  int DriveType(int drive) override;
  int ListDirectory(std::string_view dir, std::vector<std::string>* subdirs,
                    std::vector<std::string>* files) override;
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
  struct Handle {
    std::string path;
    uint32_t pos = 0;
    bool write = false;
  };
  std::map<int, Handle> handles_;                 // no sharing rules here
  int next_handle_ = 5;
};

}  // namespace win
