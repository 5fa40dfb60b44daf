// The toolkit demonstration program and the "kvsim xvt" scenario (see demo.h).
#include "platform/xvt/demo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/boot/boot.h"
#include "platform/sim/world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/menu.h"
#include "platform/win16/user.h"
#include "tools/kvsim/args.h"

namespace xvt::demo {

using namespace win;

namespace {

// Turns true once the timer step in TaskHandler has put the dialog in front, and false again when
// the task window is destroyed.
thread_local bool t_ready = false;
thread_local WINDOW t_doc = 0, t_dialog = 0;
thread_local FONT t_font = 0;
thread_local long t_timer = 0;

DialogItemSpec Item(const char* cls, const char* text, WORD id, DWORD style, int x, int y, int cx, int cy) {
  return DialogItemSpec{cls, text, id, style | WS_VISIBLE, static_cast<int16_t>(x), static_cast<int16_t>(y),
                        static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
}

// Our own drawing of a tape cartridge: a dark body, a light label, two reels.
PictureSpec CartridgeIcon() {
  PictureSpec p;
  // Each row is a string with one character per pixel, 32 by 32. The later tests overwrite the
  // earlier ones, so label and reels lie on top of the body.
  for (int y = 0; y < 32; ++y) {
    std::string row;
    for (int x = 0; x < 32; ++x) {
      char c = '.';
      if (y >= 6 && y < 26 && x >= 2 && x < 30) c = (y == 6 || y == 25 || x == 2 || x == 29) ? '0' : '8';
      if (y >= 9 && y < 14 && x >= 6 && x < 26) c = 'F';
      // Squared distances from the reel centres (10,19) and (21,19); a limit of 9 is a radius of
      // 3. At y 19, x 13 gives 9 and belongs to the left reel, x 14 gives 16 and does not.
      const int dl = (x - 10) * (x - 10) + (y - 19) * (y - 19), dr = (x - 21) * (x - 21) + (y - 19) * (y - 19);
      if (dl <= 9 || dr <= 9) c = 'E';
      row.push_back(c);
    }
    p.rows.push_back(row);
  }
  return p;
}

// Redraws the whole window on each update, whatever part was asked for, and ignores all other
// events. The fill comes first because invalidating does not erase the background.
long DocHandler(WINDOW w, Event* ev) {
  if (ev->type != E_UPDATE) return 0;
  FillClient(w, 0xFFFFFF);
  SetWinFont(w, t_font);
  const FontMetrics m = GetFontMetrics(w, t_font);
  const int line = m.ascent + m.descent + m.leading;
  const char* lines[] = {"12/27/26 01:00  Backup of FS1/SYS: started", "12/27/26 01:42  1,204 files, 96 MB",
                         "12/27/26 01:43  Backup of FS1/SYS: completed", "12/27/26 01:43  0 errors"};
  // The first line starts one ascent below an 8-pixel margin. With ascent 12, descent 3 and
  // leading 1 a line takes 16: the log lines stand at 20, 36, 52 and 68, the errors line at 84,
  // and the shapes start from 100.
  int v = 8 + m.ascent;
  for (const char* s : lines) {
    DrawTextAt(w, Pnt{static_cast<int16_t>(v), 8}, s, -1, 0x000000);
    v += line;
  }
  DrawTextAt(w, Pnt{static_cast<int16_t>(v), 8}, "&Errors: 0", -2, 0xFF0000);
  v += line;
  DrawFrame(w, Rect{static_cast<int16_t>(v), 8, static_cast<int16_t>(v + 40), 120}, 0x000000);
  DrawFilledRect(w, Rect{static_cast<int16_t>(v + 4), 12, static_cast<int16_t>(v + 35), 60}, 0x008080);
  // Points are given vertical first, so this is a triangle with its apex at the top (v + 4) and
  // its base at v + 36.
  const Pnt tri[] = {{static_cast<int16_t>(v + 36), 130}, {static_cast<int16_t>(v + 4), 160},
                     {static_cast<int16_t>(v + 36), 190}};
  DrawPolygon(w, tri, 3, 0xFFFF00);
  DrawPolyline(w, tri, 3, 0x000080);
  DrawLine(w, Pnt{static_cast<int16_t>(v + 44), 8}, Pnt{static_cast<int16_t>(v + 44), 190}, 0x808080);
  DrawIconAt(w, Pnt{static_cast<int16_t>(v + 4), 200}, 1);
  return 0;
}

long DialogHandler(WINDOW, Event*) { return 0; }

}  // namespace

// The keys are resource ids written with a number sign. They must match the numbers used
// elsewhere: menu 1000 in Run, accelerators 9001 in Start, icon 1 in DocHandler and dialog 146 in
// TaskHandler.
ResourceSet Resources() {
  ResourceSet r;
  MenuSpec m;
  m.items = {{"&Operations", 1020, 0, {{"&Attach...", 1021, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"E&xit\tAlt+F4", 1031, 0, {}}}},
             {"&Media", 1050, 0, {{"&Identify", 1051, 0, {}}}},
             {"&View", 1200, 0, {{"Na&me", 1201, MF_CHECKED, {}}, {"&Size", 1202, 0, {}}}},
             {"&Window", 1220, 0, {{"&Cascade\tShift+F5", 1221, 0, {}}, {"&Tile\tShift+F4", 1222, 0, {}}}},
             {"&Help", 1240, 0, {{"&Index", 1241, 0, {}}}}};
  r.menus["#1000"] = m;
  // Alt+F4 produces the same command, 1031, as the Exit item, so TaskHandler needs only one case
  // for both.
  r.accelerators["#9001"] = {ACCEL{FVIRTKEY | FALT, VK_F4, 1031}};
  r.icons["#1"] = CartridgeIcon();
  DialogSpec d;
  // WS_VISIBLE is left out, so the dialog stays hidden until the timer step shows it.
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  d.x = 90;
  d.y = 70;
  d.cx = 230;
  d.cy = 150;
  d.caption = "Options";
  // TaskHandler fills these items by their id, so a changed number has to be changed there too.
  // The id comes after the text in each call.
  d.items = {
      Item("Static", "&Name:", 1, SS_LEFT, 8, 10, 30, 8),
      Item("Edit", "KVADMIN", 2, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 40, 8, 80, 12),
      Item("Static", "Mode:", 3, SS_LEFT, 8, 28, 40, 8),
      Item("Button", "&Full", 4, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 14, 40, 40, 10),
      Item("Button", "&Incremental", 5, BS_AUTORADIOBUTTON, 14, 54, 60, 10),
      Item("Button", "&Verify", 6, BS_AUTOCHECKBOX | WS_TABSTOP, 128, 10, 50, 10),
      Item("ListBox", "", 7, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 128, 26, 94, 40),
      Item("ComboBox", "", 8, WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 8, 72, 110, 50),
      Item("ComboBox", "", 9, WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL, 128, 72, 94, 50),
      Item("Static", "#1", 10, SS_ICON, 8, 92, 20, 20),
      Item("ScrollBar", "", 11, SBS_HORZ, 40, 96, 182, 10),
      Item("Button", "OK", 12, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 60, 128, 44, 14),
      Item("Button", "Cancel", 13, BS_PUSHBUTTON | WS_TABSTOP, 120, 128, 44, 14),
  };
  r.dialogs["#146"] = d;
  return r;
}

long TaskHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    // Arrives after the task window has been shown, so the client rectangle read here is the final
    // one. The rectangle of the document lists top and left first; its bottom stays 60 above that
    // of the client area.
    case E_CREATE: {
      t_font = FontCreate(FAMILY_SYSTEM, STYLE_BOLD, 10);
      const Rect client = GetClientRect(w);
      t_doc = CreateWin(W_DOC, Rect{8, 8, static_cast<int16_t>(client.bottom - 60), 420}, "Log Viewer - FS1", 1000,
                        w, WSF_SIZE | WSF_CLOSE | WSF_ICONIZABLE | WSF_VSCROLL, kAllEvents, DocHandler, 0);
      _SET_SCROLL_RANGE(t_doc, WC_VSCROLL, 0, 400);
      _SET_SCROLL_PROPORTION(t_doc, WC_VSCROLL, 100);
      t_dialog = CreateResWin(W_MODELESS, 146, 0, kAllEvents, DialogHandler, 0);
      const WINDOW list = GetControl(t_dialog, 7), drop = GetControl(t_dialog, 8), edit = GetControl(t_dialog, 9);
      for (const char* s : {"FS1", "FS2", "ARCHIVE", "BACKUP1"}) ListAdd(list, -1, s);
      ListSelect(list, 2, true);
      for (const char* s : {"Every night", "Every week"}) ListAdd(drop, -1, s);
      ListSelect(drop, 0, true);
      ListAdd(edit, -1, "DAT 4mm");
      ListSetEditText(edit, "DAT 4mm");
      CheckRadio(t_dialog, 4, 5, 4);
      CheckControl(GetControl(t_dialog, 6), true);
      _SET_SCROLL_RANGE(GetControl(t_dialog, 11), 0, 0, 100);
      _SET_SCROLL_POS(GetControl(t_dialog, 11), 0, 30);
      // The tick can come only through the message loop, which Start enters after this event, so
      // the dialog is raised once start-up is over.
      t_timer = TimerCreate(w, 250);
      break;
    }
    case E_TIMER:
      // Makes the timer act once: a tick still in the queue after the kill finds 0 and does
      // nothing.
      if (t_timer) {
        // Once the task window is up: the dialog in front of it.
        TimerKill(t_timer);
        t_timer = 0;
        ShowWin(t_dialog, true);
        BringToFront(t_dialog);
        // Set last, because the scenario takes its screenshot as soon as it sees this flag.
        t_ready = true;
      }
      break;
    case E_COMMAND:
      if (ev->tag == 1031) CloseWindow(w);
      break;
    // Nothing closes the window on its own after this event has been delivered, so the handler
    // must do it.
    case E_CLOSE: CloseWindow(w); break;
    case E_DESTROY:
      FontFree(t_font);
      t_ready = false;
      break;
    default: break;
  }
  return 0;
}

bool Ready() { return t_ready; }
WINDOW DocumentWindow() { return t_doc; }
WINDOW Dialog() { return t_dialog; }

void Run() {
  // Has to come before Start, which loads the menu and the accelerators from these resources.
  // Start returns only when the task window is gone and its loop has ended.
  RegisterResources("", Resources());
  AppDescription app;
  app.menu_bar_rid = 1000;
  app.base_name = app.app_name = "VURODE";
  app.task_title = "Kestrova KV Administrator";
  Start(0, nullptr, TaskHandler, app);
}

// Returns 0 on success, 1 if the workstation could not be set up or the program did not end in
// time, and 2 if no screenshot was written. When parsing ends the run, its own code is returned.
int KvsimXvtMain(int argc, char** argv) {
  uint64_t seed = 1;
  std::string shot;
  kvsim::Options opts("kvsim xvt",
                      "a toolkit program on a Windows workstation: its task window, a document window\n"
                      "and a dialog with every control type, written to FILE as PNG");
  opts.Seed(&seed);
  opts.OutputFile("--screenshot", "the PNG file to write", &shot);
  opts.Required();
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  // The callbacks below capture these by reference, so they are declared ahead of the world and
  // the workstation and outlive both.
  bool written = false, ended = false;
  boot::WindowsWorkstationSettings s;
  s.win.on_started = [&] {
    ConfigureScreen(ScreenConfig{});
    StartTask("VURODE", [&] {
      Run();
      ended = true;
    });
    WaitFromOutside([] { return t_ready; }, sim::Sec(30));
    PaintAllNow();
    // If the wait ran out, the flag is still false and no file is attempted, which leads to exit
    // code 2.
    written = t_ready && WriteScreenshot(shot);
    // Ends the program through WM_CLOSE, the way a user would, and skips this if the window is
    // already gone.
    if (IsWindow(NativeHandle(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)))))
      PostMessage(NativeHandle(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW))), WM_CLOSE, 0, 0);
    WaitFromOutside([&] { return ended; }, sim::Sec(30));
    EndSession();
  };
  sim::World world(sim::WorldConfig{.seed = seed});
  boot::Workstation ws(world, nullptr, s);
  if (!ws.ok()) return 1;
  // The limit leaves room for both 30-second waits above as well as for starting and ending the
  // session.
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(120));
  if (!written) {
    std::fprintf(stderr, "kvsim xvt: cannot write '%s'\n", shot.c_str());
    return 2;
  }
  std::printf("screenshot written to %s\n", shot.c_str());
  return ended ? 0 : 1;
}

}  // namespace xvt::demo
