// The window support library of the Windows pump: error boxes from the string table, the
// registered frame messages, bitmap and icon drawing, 3-D bitmap buttons and their bevels,
// scrolled windows, fonts and brushes kept as window properties, the light-gray dialog colours
// and 3-D frames, the frame's layout (tool bars around the child dialog or MDI client that
// fills its client area), the default procedure of frames, MDI children and other windows, F1
// and Shift+F1 help, and the list of modeless dialogs the message loop serves.
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/types.h"

KV_PROGRAM_BEGIN

// String-table texts of the error box (block 251).
constexpr win::UINT WSL_kCannotRun = 4000;
constexpr win::UINT WSL_kCannotCreateDialog = 4001;
constexpr win::UINT WSL_kCannotLoadMenu = 4002;
constexpr win::UINT WSL_kCannotLoadIcon = 4003;
constexpr win::UINT WSL_kCannotLoadBitmap = 4004;
constexpr win::UINT WSL_kCannotCreateWindow = 4005;

// Area kinds a frame's windows answer to "BLDToolbarMessage" (0, no answer, counts as other).
constexpr int WSL_kKindTop = 1;
constexpr int WSL_kKindBottom = 2;
constexpr int WSL_kKindLeft = 3;
constexpr int WSL_kKindRight = 4;
constexpr int WSL_kKindClient = 5;
constexpr int WSL_kKindOther = 6;

// The colour-option word: which windows get the light-gray colours.
constexpr win::WORD WSL_kColorDialogs = 0x01;
constexpr win::WORD WSL_kColorLeftBars = 0x02;
constexpr win::WORD WSL_kColorTopBars = 0x10;
constexpr win::WORD WSL_kColorClient = 0x20;
constexpr win::WORD WSL_kColorOther = 0x40;

// Window property names.
constexpr const char* WSL_kPropHScrolled = "BLDPROPHSCROLLED";
constexpr const char* WSL_kPropVScrolled = "BLDPROPVSCROLLED";
constexpr const char* WSL_kPropFont = "BLDCTRLPROPHFONT";
constexpr const char* WSL_kPropBrush = "BLDPROPHBRUSH";

// Remembers the instance and registers "BLDToolbarMessage" and "BLDHelpMessage".
void WSL_Init(win::HINSTANCE instance);
void WSL_SetMainWindow(win::HWND main);
win::UINT WSL_ToolbarMessage();
win::UINT WSL_HelpMessage();

// A message box with the string `id` and, when the whole fits in 200 bytes, `name` appended.
void WSL_ErrorBox(win::UINT id, const char* name);

// --- Bitmaps and icons (on raster-capable devices; 0 and nothing drawn otherwise) ---
// The bitmap resource `name` copied to `to`'s top left (clipped to it) or stretched over it; 0
// with error box 4004 when it is missing.
int WSL_DrawBitmap(win::HDC dc, const char* name, const win::RECT* to, bool stretch);
// The icon resource `name` at (x, y); 0 with error box 4003 when it is missing.
int WSL_DrawIcon(win::HDC dc, const char* name, int x, int y);
// The icon at the place of `dialog`'s item `id` when that meets `update` (nullptr: always).
int WSL_DrawIconAtItem(win::HWND dialog, win::HDC dc, int id, const char* name, const win::RECT* update);

// --- 3-D buttons ---
// The images of a 3-D button by its state (names of icons when `icons`, else of bitmaps; an
// empty or missing name falls back to `normal`).
struct WSL_tButtonFaces {
  const char* normal = nullptr;
  const char* pressed = nullptr;
  const char* focused = nullptr;
  const char* disabled = nullptr;
  bool icons = true;
};
// A raised (or, pressed, sunken) bevel inside `r`: black outline, white or dark-gray edges.
void WSL_DrawBevel(win::HDC dc, const win::RECT* r, bool pressed);
// The whole face: bevel, light-gray fill, the image inset 3 pixels (4 when pressed), the
// disabled stipple. `state` holds ODS_SELECTED, ODS_FOCUS, ODS_DISABLED.
void WSL_Draw3DButton(win::HDC dc, const win::RECT* r, win::UINT state, const WSL_tButtonFaces* faces);
// WM_DRAWITEM for an owner-drawn button whose window text is "WMP3DBUTTON": drawn, TRUE;
// anything else FALSE (the caller draws it).
win::BOOL WSL_DrawItem(const win::DRAWITEMSTRUCT* item, const WSL_tButtonFaces* faces);
// Registers the custom controls: "WMPGRAPHIC", a static picture showing the icon (else the
// bitmap) its text names; "WMP3DBUTTON", a push button (clicks, Space, focus and BN_CLICKED as a
// "Button") that draws itself as the 3-D face above, its window text naming its images as
// "normal,pressed,focused,disabled" (the later ones may be left out or empty): icons when the
// first names an icon, else bitmaps.
bool WSL_RegisterControls();

// --- Scrolled windows ---
// WM_HSCROLL (SB_HORZ) or WM_VSCROLL (SB_VERT) of a window whose children extend past its
// client area: lines by dialog base units, pages by the client size, the thumb as a percent;
// the offset stays within 0 and the extent minus the client size; the bar shows the percent.
void WSL_ScrollClient(win::HWND hwnd, int bar, win::WORD code, int thumb);
int WSL_ScrollOffset(win::HWND hwnd, int bar);

// --- Fonts and brushes as window properties ---
// A font made with every CreateFont argument, given to the control and kept in its
// "BLDCTRLPROPHFONT"; deleted with the control (or by WSL_DeleteControlFont).
win::HFONT WSL_CreateControlFont(win::HWND control, int height, int width, int escapement, int orientation,
                                 int weight, win::BYTE italic, win::BYTE underline, win::BYTE strike_out,
                                 win::BYTE charset, win::BYTE out_precision, win::BYTE clip_precision,
                                 win::BYTE quality, win::BYTE pitch_and_family, const char* face);
void WSL_DeleteControlFont(win::HWND control);
// A window's background brush in "BLDPROPHBRUSH" (one made before goes): solid of a colour, a
// stock brush, or a pattern from a bitmap resource. 0 when it cannot be made.
win::HBRUSH WSL_CreateSolidBrush(win::HWND hwnd, win::COLORREF colour);
win::HBRUSH WSL_CreateStockBrush(win::HWND hwnd, int stock);
win::HBRUSH WSL_CreatePatternBrush(win::HWND hwnd, const char* bitmap);
void WSL_DeleteBrush(win::HWND hwnd);
// The brush ready for `dc`, aligned to the window's scroll offsets (0 when it has none).
win::HBRUSH WSL_WindowBrush(win::HWND hwnd, win::HDC dc);

// --- Placement ---
// Moves a top-level window so that all of it is on the screen.
void WSL_KeepOnScreen(win::HWND hwnd);
// Lays out `frame`'s tool bars (kinds 1 to 4, in child order from the edges in) and its
// client child (kind 5: the client dialog, else the frame's MDI client) in the space they leave.
void WSL_LayoutFrame(win::HWND frame);
// Sizes `frame` so that its client area holds its tool bars and the client child's size.
void WSL_SizeFrame(win::HWND frame);
// The kind a window answers to "BLDToolbarMessage" (the client child and an MDI client are 5).
int WSL_KindOf(win::HWND hwnd);

// --- The default procedure ---
// By the window's kind: a frame (the main window, or any window holding an MDI client) gets
// DefFrameProc with its MDI client, its WM_SIZE laying out the tool bars around the client area
// instead (WSL_LayoutFrame) and its destruction, for the main window, closing WinHelp; an MDI
// child gets DefMDIChildProc; any other window DefWindowProc.
win::LRESULT WSL_DefProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
// The MDI client among `frame`'s children (0 when it has none).
win::HWND WSL_MdiClient(win::HWND frame);

// --- Help ---
// F1 and Shift+F1 for a message about to be dispatched; true when the message was taken. F1
// asks the active window, or for a frame its active MDI child (else its client dialog).
bool WSL_HelpFilter(win::MSG* msg);
bool WSL_InHelpMode();
// Help from "WPUMP.HLP" beside the program (else by name alone), with the hourglass meanwhile.
bool WSL_ShowHelp(win::HWND hwnd, win::UINT command, win::DWORD data);
// The cursor while in help mode (WM_SETCURSOR of the frame): true when it was set.
bool WSL_SetHelpCursor();

// --- Colours ---
void WSL_SetColorOptions(win::WORD options);

// The modeless dialogs the message loop serves.
void WSL_AddModeless(win::HWND dialog);
void WSL_RemoveModeless(win::HWND dialog);
// True when `msg` was taken: by the help keys, by the main window's MDI client (Ctrl+F4,
// Ctrl+F6), or by one of the modeless dialogs.
bool WSL_FilterMessage(win::MSG* msg);

// A modeless dialog from the resource `name`: as a child filling `frame`'s client area between
// its tool bars (kind 5) or as a pop-up (other kinds), replacing the one made before of the
// same kind; the template's style is adjusted for it while it is made. 0 with error box 4001
// when it cannot be made.
win::HWND WSL_CreateChildDialog(win::HWND frame, const char* name, win::DLGPROC proc, int kind = WSL_kKindClient);
win::HWND WSL_ClientChild();
// Makes the client child fill the frame's client area again (WSL_LayoutFrame).
void WSL_FillClient(win::HWND frame);

// The answer to WM_CTLCOLOR of a gray dialog: the light-gray brush, a light-gray text
// background for statics, buttons and the dialog, transparent for edits and lists.
win::LRESULT WSL_CtlColor(win::WPARAM dc, win::LPARAM lparam);
// WM_CTLCOLOR of any window: the light-gray brush for dialogs (option 0x01) and for the
// windows of the kinds the colour options name, the gray dialog's answer for a dialog's
// controls; 0 (the default colours) otherwise.
win::LRESULT WSL_Colors(win::HWND hwnd, win::WPARAM dc, win::LPARAM lparam);
// The 2-pixel sunken frames around `dialog`'s edits, lists, combo boxes and group boxes.
void WSL_Paint3DFrames(win::HWND dialog, win::HDC dc);
// Lets the library's brush go (the main window's destruction).
void WSL_End();

KV_PROGRAM_END
