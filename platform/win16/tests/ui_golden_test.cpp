// Golden pictures of the Windows screen: a window with its menu and controls, a minimized
// window's icon with a long title, a message box. Each scene is compared with
// tests/golden/<scene>.txt (the structural dump and a checksum of the pixels); the PNG next to
// it is for people to look at. KV_UPDATE_GOLDEN=1 writes both again from the current drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gfx/png.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunWindows;
using testing::WinEnv;

struct Picture {
  std::string dump;
  gfx::Image image;
};

// FNV-1a over the size and the RGB bytes.
std::string PixelLine(const gfx::Image& img) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  for (int v : {img.width, img.height}) {
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(v >> (8 * i)));
  }
  for (uint8_t b : img.rgb) mix(b);
  char buf[80];
  std::snprintf(buf, sizeof buf, "pixels %dx%d fnv1a64 %016llx\n", img.width, img.height,
                static_cast<unsigned long long>(h));
  return buf;
}

void ExpectGolden(const std::string& scene, const Picture& p) {
  const std::string base = std::string(KV_WIN16_GOLDEN_DIR) + "/" + scene;
  const std::string now = PixelLine(p.image) + p.dump;
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(base + ".txt", std::ios::binary) << now;
    ASSERT_TRUE(gfx::WritePng(base + ".png", p.image)) << base;
    return;
  }
  std::ifstream in(base + ".txt", std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden " << base << ".txt; run with KV_UPDATE_GOLDEN=1 to write it";
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(now, want.str()) << "the screen of scene " << scene
                             << " differs from its golden; look at it and, if the change is meant, run "
                                "with KV_UPDATE_GOLDEN=1";
}

// Waits for the task to be ready, draws everything and takes the picture.
Picture Take() {
  PaintAllNow();
  return Picture{StructuralDump(), ScreenImage()};
}

LRESULT QuitOnDestroy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

void RegisterGoldenClass() {
  ResourceSet r;
  MenuSpec m;
  m.items = {{"&File", 0, 0, {{"&Open", 100, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"E&xit", 101, 0, {}}}},
             {"&Options", 0, 0, {{"&Fast", 200, MF_CHECKED, {}}, {"&Slow", 201, MF_GRAYED, {}}}},
             {"&Help", 0, 0, {{"&About", 300, 0, {}}}}};
  r.menus["#2"] = m;
  RegisterResources("", r);
  WNDCLASS wc;
  wc.lpfnWndProc = QuitOnDestroy;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszMenuName = MAKEINTRESOURCE(2);
  wc.lpszClassName = "GOLDEN";
  RegisterClass(&wc);
}

// Runs `make` in a task with a message loop, takes the picture once it is up, then closes it.
Picture Scene(const std::function<HWND()>& make) {
  Picture p;
  RunWindows([&](WinEnv&) {
    ConfigureScreen(ScreenConfig{});
    HWND main = 0;
    bool ended = false;
    StartTask("golden", [&] {
      RegisterGoldenClass();
      main = make();
      MSG m;
      while (GetMessage(&m, 0, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      ended = true;
    });
    EXPECT_TRUE(WaitFromOutside([&] { return main != 0; }, sim::Sec(5)));
    WaitFromOutside([] { return false; }, sim::Ms(100));   // let it paint as it would
    p = Take();
    for (HWND h : TopLevelWindows()) PostMessage(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFromOutside([&] { return ended; }, sim::Sec(5)));
  });
  return p;
}

HWND Child(const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, HWND parent, int id) {
  return CreateWindow(cls, text, style | WS_CHILD | WS_VISIBLE, x, y, cx, cy, parent, static_cast<HMENU>(id), 0,
                      nullptr);
}

TEST(GoldenScreens, AWindowWithItsMenuAndControls) {
  const Picture p = Scene([] {
    const HWND w = CreateWindow("GOLDEN", "Golden Window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 480, 320, 0,
                                0, 0, nullptr);
    Child("Static", "&Name:", SS_LEFT, 10, 14, 60, 16, w, 10);
    const HWND edit = Child("Edit", "WS1", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 80, 10, 160, 24, w, 11);
    const HWND check = Child("Button", "&Compress", BS_AUTOCHECKBOX, 10, 44, 120, 20, w, 12);
    Child("Button", "OK", BS_DEFPUSHBUTTON, 260, 10, 80, 28, w, IDOK);
    Child("Button", "Cancel", BS_PUSHBUTTON, 260, 44, 80, 28, w, IDCANCEL);
    const HWND list = Child("ListBox", "", WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 10, 76, 200, 120, w, 13);
    for (const char* s : {"FS1", "FS2", "BACKUP1", "ARCHIVE", "MAIL", "PRINT", "USERS", "SYS", "VOL1"}) {
      SendMessage(list, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(s)));
    }
    SendMessage(list, LB_SETCURSEL, 2, 0);
    SendMessage(check, BM_SETCHECK, 1, 0);
    SetFocus(edit);
    return w;
  });
  EXPECT_NE(p.dump.find("ListBox"), std::string::npos) << p.dump;
  ExpectGolden("window_menu_controls", p);
}

TEST(GoldenScreens, AMinimizedIconWithALongTitle) {
  const Picture p = Scene([] {
    const HWND w = CreateWindow("GOLDEN", "A Rather Long Program Title", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0,
                                0, nullptr);
    ShowWindow(w, SW_SHOWMINIMIZED);
    return w;
  });
  EXPECT_NE(p.dump.find("minimized"), std::string::npos) << p.dump;
  // The title wraps onto two lines under the icon, within the icon spacing: the active title's
  // box runs down two lines of text below the icon and stays off the screen's left edge.
  int box_rows = 0;
  bool ink_at_edge = false;
  for (int y = p.image.height - 40; y < p.image.height; ++y) {
    if (p.image.At(38, y) == gfx::Rgb{0, 0, 128} || p.image.At(38, y) == gfx::Rgb{255, 255, 255}) ++box_rows;
    if (p.image.At(0, y) == gfx::Rgb{0, 0, 128}) ink_at_edge = true;
  }
  EXPECT_GE(box_rows, 20);
  EXPECT_FALSE(ink_at_edge);
  ExpectGolden("minimized_icon", p);
}

TEST(GoldenScreens, AnIconTitleWordWiderThanTheSpacingStaysOnTheScreen) {
  const Picture p = Scene([] {
    const HWND w = CreateWindow("GOLDEN", "KestrovaClientPumpForWindows", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0,
                                0, nullptr);
    ShowWindow(w, SW_SHOWMINIMIZED);
    return w;
  });
  // The word cannot wrap: its one line is drawn whole, starting at the screen's left edge
  // rather than cut off there.
  bool ink_at_edge = false;
  for (int y = p.image.height - 40; y < p.image.height; ++y) {
    if (p.image.At(0, y) == gfx::Rgb{255, 255, 255} || p.image.At(0, y) == gfx::Rgb{0, 0, 128}) ink_at_edge = true;
  }
  EXPECT_TRUE(ink_at_edge);
}

TEST(GoldenScreens, AMessageBox) {
  Picture p;
  RunWindows([&](WinEnv&) {
    ConfigureScreen(ScreenConfig{});
    bool up = false;
    RunScript(Script().Wait(50).Answer("Yes"));
    StartTask("boxes", [&] {
      up = true;
      MessageBox(0, "Replace the existing file?", "Kestrova KV Installation", MB_YESNO | MB_ICONQUESTION);
      up = false;
    });
    WaitFromOutside([&] { return up && !TopLevelWindows().empty(); }, sim::Sec(5));
    p = Take();
    EXPECT_TRUE(WaitFromOutside([&] { return ScriptFinished() && !up; }, sim::Sec(5)));
    EXPECT_EQ(ScriptFailure(), "");
  });
  ExpectGolden("message_box", p);
}

}  // namespace
}  // namespace win
