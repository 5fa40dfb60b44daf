// A window on the host's screen that shows an emulated machine's screen and hands back the
// person's keys and mouse: one window a machine, titled with its name, at the screen's size
// times an integer scale.
//
// The window runs on a thread of its own (the display library wants its window and its events
// on one thread); the machine side hands it pictures and takes its input through a mailbox.
// Keys come as the PC keyboard's set 1 make and break codes (E0h keys flagged as extended),
// the mouse as positions in the machine's screen coordinates with the buttons held.
//
// Threading: every call may come from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/image.h"

namespace display {

// "" when a display can be opened (X11 or Wayland); else the one line why not.
std::string Unavailable();

struct Input {
  enum Kind { kKey, kMouse };
  Kind kind = kKey;
  // kKey
  uint8_t scan = 0;
  bool extended = false;
  bool down = true;
  // kMouse
  int x = 0, y = 0;
  unsigned buttons = 0;            // bit 0 left, bit 1 right
};

// The set 1 scan code of a display library scan code (USB usage numbers), with its E0h flag;
// false for a key the PC keyboard does not have.
bool PcScanCode(int usb_usage, uint8_t* scan, bool* extended);

class Window {
 public:
  // Opens the window (waiting until it is up); nullptr and *error when it cannot be.
  static std::unique_ptr<Window> Open(const std::string& title, int width, int height, int scale,
                                      std::string* error);
  ~Window();   // closes the window and ends its thread
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // A new picture to show (copied; redrawn at once unless it is the one shown); a picture of
  // another size resizes the window.
  void Show(const gfx::Image& picture);
  // The input since the last call, in order.
  std::vector<Input> TakeInput();
  // The person closed the window.
  bool closed() const { return closed_.load(); }

 private:
  Window() = default;
  void Run(const std::string& title, int width, int height, int scale);

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  std::string error_;
  gfx::Image picture_;
  bool fresh_ = false;             // picture_ not yet drawn
  std::vector<Input> input_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace display
