// What the toolkit's files share: the window records, the registry, event delivery, the
// window procedures' common part, the fault counters.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault/fault.h"
#include "platform/win16/gdi.h"
#include "platform/win16/resource.h"
#include "platform/win16/types.h"
#include "platform/xvt/xvt.h"

namespace xvt::detail {

struct WinRec {
  WINDOW id = 0;
  win::HWND hwnd = 0;
  int type = 0;
  EventHandler handler = nullptr;
  uint32_t data = 0;
  uint32_t mask = kAllEvents;
  WINDOW parent = 0;              // the toolkit parent (controls: their window)
  int depth = 0;                  // handlers of this window running
  bool dead = false;              // destroyed natively (calls on it do nothing)
  win::WNDPROC next_proc = nullptr;   // the native procedure a subclassed window passes on to
  int ctl_id = 0;                 // controls
  int default_id = 1;             // dialogs
  bool created = false;           // its create event has been sent
  win::HDC paint_dc = 0;          // while a toolkit paint is served
  bool has_clip = false;
  Rect clip;
  FONT font = 0;
  int scroll_proportion[3] = {0, 0, 0};   // by bar: 0 control, 1 horizontal, 2 vertical
  int scroll_min[3] = {0, 0, 0}, scroll_max[3] = {0, 0, 0};
  std::vector<long> timers;
  std::map<int, WINDOW> controls; // by id
  WINDOW alias = 0;               // an inner part of a control (a combo's edit): the control
};

WinRec* Find(WINDOW id);                     // live records only
WinRec* FindAny(WINDOW id);                  // dead ones too
WinRec* ByHwnd(win::HWND hwnd);
WinRec* NewRec(int type);
void Bind(WinRec* rec, win::HWND hwnd);
void ReleaseIfDone(WinRec* rec);

// Delivers a toolkit-generated event when the mask allows it.
long Deliver(WinRec* rec, Event* ev);
// Delivers regardless of the mask.
long DeliverAlways(WinRec* rec, Event* ev);

// The common part of every toolkit window procedure; `next` null means DefWindowProc.
win::LRESULT HandleMessage(WinRec* rec, win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp);
win::LRESULT PassOn(WinRec* rec, win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp);
win::LRESULT CALLBACK_SubclassProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp);
void Subclass(WinRec* rec);
// Records and subclasses a native window's children as controls of `parent`.
void AdoptControls(WinRec* parent);
int ControlTypeOf(win::HWND hwnd);
// A modal dialog from a template of the toolkit's own.
WINDOW CreateModalFrom(const win::DialogSpec& spec, uint32_t mask, EventHandler handler, uint32_t data);

// Toolkit key code of a key-down, 0 when it is a character key (handled at WM_CHAR).
int KeyCodeOfVirtualKey(win::WPARAM vk, bool shift, bool ctrl);
bool ShiftDown();
bool CtrlDown();

// Whether the injector fails this toolkit call (`name`: a title or resource number).
bool FaultHits(fault::Site site, std::string_view name = {});
win::HWND TaskHwnd();
WINDOW TaskWindow();
WINDOW ScreenWindow();
win::HINSTANCE AppInstance();
win::HACCEL Accelerators();
// One message through the toolkit's translation (accelerators, translation, dispatch).
void DispatchOne(win::MSG* m);
void RestoreArrowIfWaiting();
void DestroyMenuState(WinRec* rec);
void KillTimersOf(WinRec* rec);
void ResetGraphics();   // a new start: no timers or fonts
AttrValue PrinterAttr(int attr);
win::HDC AcquireDC(WinRec* rec, bool* release);
void ReleaseAcquired(WinRec* rec, win::HDC hdc, bool release);

}  // namespace xvt::detail
