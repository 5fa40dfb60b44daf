// The window of a machine's screen (see display.h), over SDL2.
#include "platform/display/display.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace display {

std::string Unavailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (wl && *wl)) return "";
  return "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

bool PcScanCode(int usb, uint8_t* scan, bool* extended) {
  // Letters A..Z, then the digits 1..0, Enter, Esc, Backspace, Tab, Space and the
  // punctuation up to the slash (USB usages 4..56).
  static constexpr uint8_t kFrom4[] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
      0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,   // A..Z
      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,         // 1..0
      0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B,         // Enter .. backslash
      0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35, 0x3A};                    // # ; ' ` , . / Caps
  *extended = false;
  if (usb >= 4 && usb < 4 + static_cast<int>(sizeof kFrom4)) {
    *scan = kFrom4[usb - 4];
    return true;
  }
  if (usb >= SDL_SCANCODE_F1 && usb <= SDL_SCANCODE_F10) {
    *scan = static_cast<uint8_t>(0x3B + (usb - SDL_SCANCODE_F1));
    return true;
  }
  struct Pair {
    int usb;
    uint8_t scan;
    bool extended;
  };
  static constexpr Pair kOthers[] = {
      {SDL_SCANCODE_F11, 0x57, false},      {SDL_SCANCODE_F12, 0x58, false},
      {SDL_SCANCODE_SCROLLLOCK, 0x46, false}, {SDL_SCANCODE_INSERT, 0x52, true},
      {SDL_SCANCODE_HOME, 0x47, true},      {SDL_SCANCODE_PAGEUP, 0x49, true},
      {SDL_SCANCODE_DELETE, 0x53, true},    {SDL_SCANCODE_END, 0x4F, true},
      {SDL_SCANCODE_PAGEDOWN, 0x51, true},  {SDL_SCANCODE_RIGHT, 0x4D, true},
      {SDL_SCANCODE_LEFT, 0x4B, true},      {SDL_SCANCODE_DOWN, 0x50, true},
      {SDL_SCANCODE_UP, 0x48, true},        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
      {SDL_SCANCODE_KP_DIVIDE, 0x35, true}, {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
      {SDL_SCANCODE_KP_MINUS, 0x4A, false}, {SDL_SCANCODE_KP_PLUS, 0x4E, false},
      {SDL_SCANCODE_KP_ENTER, 0x1C, true},  {SDL_SCANCODE_KP_1, 0x4F, false},
      {SDL_SCANCODE_KP_2, 0x50, false},     {SDL_SCANCODE_KP_3, 0x51, false},
      {SDL_SCANCODE_KP_4, 0x4B, false},     {SDL_SCANCODE_KP_5, 0x4C, false},
      {SDL_SCANCODE_KP_6, 0x4D, false},     {SDL_SCANCODE_KP_7, 0x47, false},
      {SDL_SCANCODE_KP_8, 0x48, false},     {SDL_SCANCODE_KP_9, 0x49, false},
      {SDL_SCANCODE_KP_0, 0x52, false},     {SDL_SCANCODE_KP_PERIOD, 0x53, false},
      {SDL_SCANCODE_LCTRL, 0x1D, false},    {SDL_SCANCODE_LSHIFT, 0x2A, false},
      {SDL_SCANCODE_LALT, 0x38, false},     {SDL_SCANCODE_RCTRL, 0x1D, true},
      {SDL_SCANCODE_RSHIFT, 0x36, false},   {SDL_SCANCODE_RALT, 0x38, true},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
  };
  for (const Pair& p : kOthers) {
    if (p.usb == usb) {
      *scan = p.scan;
      *extended = p.extended;
      return true;
    }
  }
  return false;
}

std::unique_ptr<Window> Window::Open(const std::string& title, int width, int height, int scale,
                                     std::string* error) {
  if (std::string why = Unavailable(); !why.empty()) {
    *error = why;
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window);
  w->thread_ = std::thread([p = w.get(), title, width, height, scale] { p->Run(title, width, height, scale); });
  std::unique_lock<std::mutex> lock(w->mu_);
  w->cv_.wait(lock, [&] { return w->started_; });
  if (!w->error_.empty()) {
    *error = w->error_;
    lock.unlock();
    w->thread_.join();
    return nullptr;
  }
  return w;
}

Window::~Window() {
  quit_ = true;
  if (thread_.joinable()) thread_.join();
}

void Window::Show(const gfx::Image& picture) {
  std::lock_guard<std::mutex> lock(mu_);
  if (picture.width == picture_.width && picture.height == picture_.height && picture.rgb == picture_.rgb) return;
  picture_ = picture;
  fresh_ = true;
}

std::vector<Input> Window::TakeInput() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Input> v;
  v.swap(input_);
  return v;
}

void Window::Run(const std::string& title, int width, int height, int scale) {
  auto fail = [&](const char* what) {
    std::lock_guard<std::mutex> lock(mu_);
    error_ = std::string("cannot open a window: ") + what + ": " + SDL_GetError();
    started_ = true;
    cv_.notify_all();
  };
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A click that gives the window the focus is a click on the machine's screen too. Left to
  // SDL, a button press handled within 10 ms of a focus change is dropped, and a window that
  // has just opened gets its focus as it comes up: on a loaded machine SDL's thread handles that
  // focus change only when the first click is already queued behind it, and the click is lost.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The screen is blitted as it is: trying a GPU texture for the window's surface makes SDL
  // destroy the window it created and make another one, so that a window found on the display
  // just after it opened may vanish.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("the display");
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     width * scale, height * scale, SDL_WINDOW_SHOWN);
  SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* tex =
      ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height) : nullptr;
  if (!tex) {
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail(win ? "the renderer" : "the window");
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    started_ = true;
    picture_ = gfx::Image(width, height);
    fresh_ = true;
  }
  cv_.notify_all();
  unsigned buttons = 0;
  auto mouse = [&](int x, int y) {
    Input in;
    in.kind = Input::kMouse;
    in.x = x / scale;
    in.y = y / scale;
    in.buttons = buttons;
    std::lock_guard<std::mutex> lock(mu_);
    input_.push_back(in);
  };
  while (!quit_) {
    SDL_Event e;
    bool redraw = false;
    if (SDL_WaitEventTimeout(&e, 10)) {
      do {
        switch (e.type) {
          case SDL_QUIT: closed_ = true; break;
          case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) redraw = true;
            break;
          case SDL_KEYDOWN:
          case SDL_KEYUP: {
            Input in;
            if (!PcScanCode(e.key.keysym.scancode, &in.scan, &in.extended)) break;
            in.down = e.type == SDL_KEYDOWN;
            std::lock_guard<std::mutex> lock(mu_);
            input_.push_back(in);
            break;
          }
          case SDL_MOUSEMOTION: mouse(e.motion.x, e.motion.y); break;
          case SDL_MOUSEBUTTONDOWN:
          case SDL_MOUSEBUTTONUP: {
            const unsigned bit = e.button.button == SDL_BUTTON_LEFT ? 1u : e.button.button == SDL_BUTTON_RIGHT ? 2u : 0u;
            if (!bit) break;
            buttons = e.type == SDL_MOUSEBUTTONDOWN ? (buttons | bit) : (buttons & ~bit);
            mouse(e.button.x, e.button.y);
            break;
          }
          default: break;
        }
      } while (SDL_PollEvent(&e));
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (fresh_ && (picture_.width != width || picture_.height != height) && picture_.width > 0 &&
          picture_.height > 0) {
        // The machine's screen changed its size: the window follows.
        SDL_Texture* t = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                           picture_.width, picture_.height);
        if (t) {
          SDL_DestroyTexture(tex);
          tex = t;
          width = picture_.width;
          height = picture_.height;
          SDL_SetWindowSize(win, width * scale, height * scale);
        }
      }
      if (fresh_ && picture_.width == width && picture_.height == height) {
        SDL_UpdateTexture(tex, nullptr, picture_.rgb.data(), width * 3);
        fresh_ = false;
        redraw = true;
      }
    }
    if (redraw) {
      SDL_RenderCopy(ren, tex, nullptr, nullptr);
      SDL_RenderPresent(ren);
    }
  }
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  // The video subsystem stays up until the process ends: quitting it unloads the X libraries
  // that SDL loaded, and what they keep until then could no longer be told apart by the
  // leak checker's suppressions (they name the libraries).
}

}  // namespace display
