// The DOS side of a Windows session that runs on the DOS machine: every file, directory and
// drive call goes through the machine's INT 21h (hooks on the vector chain see it, sharing and
// error numbers are DOS's), with a transfer buffer in the machine's memory.
//
// Task contexts are PSPs: each task gets one made with 55h (a child of the PSP WIN runs in, so
// it inherits the environment and the standard handles) and made current with 50h when the
// task runs; ending a context closes its handles and frees the PSP. Drive types come from the
// DOS drive table through IOCTL 4409h (remote) and 4408h (removable).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win16/dos_side.h"

namespace win {

class MachineDos : public DosSide {
 public:
  // On the machine's thread with DOS installed; the current PSP is the one WIN runs in.
  MachineDos();
  // Frees the transfer buffer and makes WIN's PSP current again.
  ~MachineDos() override;
  MachineDos(const MachineDos&) = delete;
  MachineDos& operator=(const MachineDos&) = delete;

  bool ok() const { return xfer_seg_ != 0; }    // false: no memory for the buffer
  uint16_t BasePsp() const { return base_psp_; }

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
  uint16_t NewTaskContext() override;
  void EnterTaskContext(uint16_t context) override;
  void EndTaskContext(uint16_t context) override;
  std::string CurrentDirectory() override;
  int SetCurrentDirectory(std::string_view path) override;
  int DriveType(int drive) override;
  int ListDirectory(std::string_view dir, std::vector<std::string>* subdirs,
                    std::vector<std::string>* files) override;
  std::string Environment() override;

 private:
  // The full upper-case DOS path of `path` against the current directory of its drive.
  bool FullPath(std::string_view path, std::string* full);
  int PutName(std::string_view path);           // into the buffer; 0 or 3 (too long)

  uint16_t base_psp_ = 0;
  uint16_t xfer_seg_ = 0;
};

}  // namespace win
