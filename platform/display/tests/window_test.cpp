// A Windows workstation's window as a person uses it: under an X server of the test's own
// (Xvfb), clicks and keys sent through the server (xdotool's XTEST), the window found,
// captured and closed through Xlib, kvsim win --window as the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gfx/image.h"
#include "platform/gfx/png.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Generous: a loaded CI machine may be slow to start a server or a program.
constexpr auto kLimit = std::chrono::seconds(60);

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string file = p.substr(start, end - start) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A child process with its stdout (and stderr) on a pipe when asked.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string text;                   // read so far

  // Reads what is there for up to `ms`; false at the end of the output.
  bool Read(int ms) {
    pollfd p{out, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(out, buf, sizeof buf);
    if (n <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool WaitFor(const std::string& what, std::chrono::seconds limit = kLimit) {
    const auto until = Clock::now() + limit;
    while (text.find(what) == std::string::npos) {
      if (Clock::now() > until || !Read(100)) return text.find(what) != std::string::npos;
    }
    return true;
  }
  // The exit status, or nullopt when it has not ended within the limit.
  std::optional<int> Wait() {
    const auto until = Clock::now() + kLimit;
    while (Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // What the child wrote just before it ended may still be in the pipe.
        for (const auto drained = Clock::now() + std::chrono::seconds(2);
             out >= 0 && Clock::now() < drained && Read(50);) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (out >= 0 && !Read(50)) {
        ::close(out);
        out = -1;
      } else if (out < 0) {
        ::usleep(20'000);
      }
    }
    return std::nullopt;
  }
  void Kill() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (out >= 0) ::close(out);
    out = -1;
  }
};

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int extra_fd = -1) {
  int fds[2];
  Child c;
  if (::pipe2(fds, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&fa, extra_fd, 3);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  if (posix_spawnp(&c.pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  c.out = fds[0];
  return c;
}

// The environment of this process without the display variables, plus `more`.
std::vector<std::string> Environment(const std::vector<std::string>& more) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    env.push_back(v);
  }
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    char tmpl[] = "/tmp/kv_display_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The server picks a free display number and writes it to fd 3.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, Environment({}),
                  fds[1]);
    ::close(fds[1]);
    ASSERT_GT(xvfb_.pid, 0);
    std::string number;
    const auto until = Clock::now() + kLimit;
    while (number.find('\n') == std::string::npos && Clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display number: " << xvfb_.text;
    display_ = ":" + number.substr(0, number.find('\n'));
    x_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(x_, nullptr) << display_;
    // A window may go between listing it and asking about it (SDL's own helper windows, the
    // program's window as it closes): such an error only means "not this one".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    program_.Kill();
    xvfb_.Kill();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::vector<std::string> Env() { return Environment({"DISPLAY=" + display_}); }

  // The top-level window titled `title` once it is mapped; 0 when none came within the limit.
  Window FindWindow(const std::string& title) {
    const auto until = Clock::now() + kLimit;
    while (Clock::now() < until) {
      Window root_ret, parent;
      Window* kids = nullptr;
      unsigned n = 0;
      Window found = 0;
      if (XQueryTree(x_, DefaultRootWindow(x_), &root_ret, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
          char* name = nullptr;
          XWindowAttributes a;
          if (XFetchName(x_, kids[i], &name) && name) {
            if (title == name && XGetWindowAttributes(x_, kids[i], &a) && a.map_state == IsViewable) found = kids[i];
            XFree(name);
          }
        }
        if (kids) XFree(kids);
      }
      if (found) return found;
      ::usleep(50'000);
    }
    return 0;
  }

  gfx::Image Capture(Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(x_, w, &a);
    gfx::Image img(a.width, a.height);
    XImage* xi = XGetImage(x_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!xi) return gfx::Image();
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(xi, x, y);
        img.Set(x, y, gfx::Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
      }
    XDestroyImage(xi);
    return img;
  }

  // The picture once it holds still: two captures a little apart that are the same.
  gfx::Image SteadyPicture(Window w) {
    gfx::Image last = Capture(w);
    const auto until = Clock::now() + kLimit;
    while (Clock::now() < until) {
      ::usleep(200'000);
      gfx::Image now = Capture(w);
      if (now.rgb == last.rgb) return now;
      last = std::move(now);
    }
    return last;
  }

  // What a window manager sends when a person closes the window.
  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, w, False, NoEventMask, &e);
    XFlush(x_);
  }

  int Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = Spawn(argv, Env());
    const std::optional<int> rc = c.Wait();
    c.Kill();
    if (rc.value_or(-1) != 0) std::fprintf(stderr, "xdotool said: %s\n", c.text.c_str());
    return rc.value_or(-1);
  }

  std::string dir_;
  std::string display_;
  Display* x_ = nullptr;
  Child xvfb_, program_;
};

// Both runtimes: the host's (the machine on the wall clock) and the simulated world paced to
// it; the display of 640x480 and of 800x600.
struct Station {
  bool host;
  int width, height;
};
class WorkstationWindow : public WindowTest, public ::testing::WithParamInterface<Station> {};

TEST_P(WorkstationWindow, TakesClicksAndKeysShowsTheScreenAndEndsWhenClosed) {
  const Station setup = GetParam();
  const std::string shot = dir_ + "/shot.png";
  std::vector<std::string> argv = {KVSIM_PATH, "win", "--window", "--screenshot", shot};
  if (setup.host) argv.push_back("--host");
  if (setup.width != 640) {
    argv.push_back("--screen");
    argv.push_back(std::to_string(setup.width) + "x" + std::to_string(setup.height));
  }
  program_ = Spawn(argv, Env());
  ASSERT_GT(program_.pid, 0);
  const Window w = FindWindow("ws1");
  ASSERT_NE(w, 0u) << "no window; the program said: " << program_.text;
  // At the screen's size from the start.
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x_, w, &a));
  EXPECT_EQ(a.width, setup.width);
  EXPECT_EQ(a.height, setup.height);

  // The notepad's window is at (40, 40) and its edit line 16 pixels into its client area:
  // a click there, then text with shifted characters, a digit and spaces, typed at the
  // window under the pointer.
  ASSERT_TRUE(program_.WaitFor("notepad: up\n")) << program_.text;
  const std::string id = std::to_string(w);
  // One click, at once: a window that has just come up takes the click that focuses it.
  ASSERT_EQ(Xdotool({"mousemove", "--window", id, "120", "92", "click", "1"}), 0);
  ASSERT_TRUE(program_.WaitFor("notepad: the edit line has the focus\n")) << program_.text;
  // The keyboard's focus on the window, as a window manager gives it on a click (there is none).
  XSetInputFocus(x_, w, RevertToParent, CurrentTime);
  XSync(x_, False);
  ASSERT_EQ(Xdotool({"type", "--delay", "30", "Kestrova KV 1!"}), 0);
  ASSERT_TRUE(program_.WaitFor("edit: Kestrova KV 1!\n")) << program_.text;

  const gfx::Image seen = SteadyPicture(w);
  Close(w);
  const std::optional<int> rc = program_.Wait();
  ASSERT_TRUE(rc.has_value()) << "the program did not end after the window closed";
  EXPECT_EQ(*rc, 0) << program_.text;

  std::ifstream f(shot, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  gfx::Image screen;
  ASSERT_EQ(gfx::DecodePng(bytes, &screen), gfx::PngStatus::kOk);
  ASSERT_EQ(screen.width, setup.width);
  ASSERT_EQ(screen.height, setup.height);
  ASSERT_EQ(seen.width, setup.width);
  ASSERT_EQ(seen.height, setup.height);
  size_t differing = 0;
  for (size_t i = 0; i < screen.rgb.size(); ++i) differing += screen.rgb[i] != seen.rgb[i];
  EXPECT_EQ(differing, 0u) << "the window's picture is not the Windows screen of the same moment";
}

INSTANTIATE_TEST_SUITE_P(Runtimes, WorkstationWindow,
                         ::testing::Values(Station{true, 640, 480}, Station{false, 640, 480}, Station{false, 800, 600}),
                         [](const auto& info) {
                           return std::string(info.param.host ? "Host" : "Simulated") +
                                  std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A scenario with two workstations shows the one asked for, and only that one; closing its
// window stops the run before its end, which the scenario says.
TEST_F(WindowTest, AScenarioShowsTheWorkstationPickedAndStopsWhenItsWindowCloses) {
  program_ = Spawn({KVSIM_PATH, "nl", "--window-on", "ws2", "--idle", "600"}, Env());
  ASSERT_GT(program_.pid, 0);
  const Window w = FindWindow("ws2");
  ASSERT_NE(w, 0u) << "no window; the program said: " << program_.text;
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x_, w, &a));
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);
  // The loader's window comes up on ws2's screen: the picture is Windows', not an empty one.
  const auto until = Clock::now() + kLimit;
  size_t colours = 0;
  while (colours < 3 && Clock::now() < until) {
    const gfx::Image img = Capture(w);
    std::vector<uint32_t> seen;
    for (size_t i = 0; i + 2 < img.rgb.size() && seen.size() < 3; i += 3 * 97) {
      const uint32_t c = (uint32_t{img.rgb[i]} << 16) | (uint32_t{img.rgb[i + 1]} << 8) | img.rgb[i + 2];
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
    colours = seen.size();
    ::usleep(100'000);
  }
  EXPECT_GE(colours, 3u) << "ws2's screen never showed";
  // ws1 gets no window.
  Window root_ret, parent;
  Window* kids = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(x_, DefaultRootWindow(x_), &root_ret, &parent, &kids, &n));
  for (unsigned i = 0; i < n; ++i) {
    char* name = nullptr;
    if (XFetchName(x_, kids[i], &name) && name) {
      EXPECT_STRNE(name, "ws1");
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  Close(w);
  const std::optional<int> rc = program_.Wait();
  ASSERT_TRUE(rc.has_value()) << "the run did not stop after the window closed";
  EXPECT_EQ(*rc, 1) << program_.text;
  EXPECT_NE(program_.text.find("kvsim nl: the window was closed: the run stopped before its end\n"), std::string::npos)
      << program_.text;
}

// A DOS workstation's text screen in the same kind of window: 80x25 cells of the 8x16 code
// page 437 font, here at twice the size, typed at through the window (the BIOS makes the key words from the make
// codes under its shift flags).
TEST_F(WindowTest, ADosWorkstationsTextScreenTakesKeysFromItsWindow) {
  const std::string drive_c = dir_ + "/c";
  ASSERT_TRUE(std::filesystem::create_directory(drive_c));
  program_ = Spawn({KVSIM_PATH, "dos", "--drive-c", drive_c, "--window", "--scale", "2"}, Env());
  ASSERT_GT(program_.pid, 0);
  const Window w = FindWindow("dos");
  ASSERT_NE(w, 0u) << "no window; the program said: " << program_.text;
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x_, w, &a));
  EXPECT_EQ(a.width, 2 * 640);
  EXPECT_EQ(a.height, 2 * 400);
  const std::string id = std::to_string(w);
  ASSERT_EQ(Xdotool({"mousemove", "--window", id, "10", "10"}), 0);
  XSetInputFocus(x_, w, RevertToParent, CurrentTime);
  XSync(x_, False);
  ASSERT_EQ(Xdotool({"type", "--delay", "30", "echo Kestrova KV!"}), 0);
  ASSERT_EQ(Xdotool({"key", "Return"}), 0);
  Close(w);
  const std::optional<int> rc = program_.Wait();
  ASSERT_TRUE(rc.has_value()) << "the program did not end after the window closed";
  EXPECT_EQ(*rc, 0) << program_.text;
  // The command line as typed, and its output on a line of its own.
  EXPECT_NE(program_.text.find("echo Kestrova KV!"), std::string::npos) << program_.text;
  EXPECT_NE(program_.text.find("|Kestrova KV!"), std::string::npos) << program_.text;
}

// No display at all: one line saying so, status 2, nothing else, from every scenario that
// shows a workstation.
TEST(WorkstationWindowWithoutDisplay, FailsWithOneLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"win", "--window"}, {"nl", "--window-on", "ws2"}, {"tapeserver", "--window"},
        {"browse", "--window"}, {"demo", "--window"}}) {
    std::vector<std::string> argv = {KVSIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = Spawn(argv, Environment({}));
    ASSERT_GT(c.pid, 0);
    const std::optional<int> rc = c.Wait();
    c.Kill();
    ASSERT_TRUE(rc.has_value()) << args[0];
    EXPECT_EQ(*rc, 2) << args[0];
    EXPECT_EQ(std::count(c.text.begin(), c.text.end(), '\n'), 1) << c.text;
    EXPECT_NE(c.text.find("DISPLAY"), std::string::npos) << c.text;
  }
}

}  // namespace
