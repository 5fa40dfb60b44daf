// Golden pictures of the toolkit's demonstration program: its document window under the menu
// bar, then the dialog with one control of every type in front. Each scene is compared with
// tests/golden/<scene>.txt (a checksum of the pixels and the structural dump); the PNG next to
// it is for people to look at. KV_UPDATE_GOLDEN=1 writes both again from the current drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gfx/png.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/xvt/demo.h"

namespace xvt {
namespace {

using win::testing::RunWindows;
using win::testing::WinEnv;

// FNV-1a over the size and the RGB bytes.
std::string PixelLine(const gfx::Image& img) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  for (int v : {img.width, img.height})
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(v >> (8 * i)));
  for (uint8_t b : img.rgb) mix(b);
  char buf[80];
  std::snprintf(buf, sizeof buf, "pixels %dx%d fnv1a64 %016llx\n", img.width, img.height,
                static_cast<unsigned long long>(h));
  return buf;
}

void ExpectGolden(const std::string& scene) {
  win::PaintAllNow();
  const gfx::Image& image = win::ScreenImage();
  const std::string base = std::string(KV_XVT_GOLDEN_DIR) + "/" + scene;
  const std::string now = PixelLine(image) + win::StructuralDump();
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(base + ".txt", std::ios::binary) << now;
    ASSERT_TRUE(gfx::WritePng(base + ".png", image)) << base;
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

TEST(Golden, DocumentWindowWithTheMenuBarThenTheDialogWithEveryControlType) {
  RunWindows([](WinEnv&) {
    win::ConfigureScreen(win::ScreenConfig{});
    bool ended = false;
    win::StartTask("VURODE", [&] {
      demo::Run();
      ended = true;
    });
    ASSERT_TRUE(win::WaitFromOutside([] { return demo::Ready(); }, sim::Sec(30)));
    const win::HWND dialog = NativeHandle(demo::Dialog());
    win::ShowWindow(dialog, win::SW_HIDE);
    ExpectGolden("document_window_menu");
    win::ShowWindow(dialog, win::SW_SHOW);
    ExpectGolden("dialog_controls");
    win::PostMessage(NativeHandle(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW))), win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(30)));
  });
}

}  // namespace
}  // namespace xvt
