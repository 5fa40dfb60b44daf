// Menus: bars and pop-ups, system menus, the menu calls, the messages a menu choice sends
// (WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT with the Win16 packing, WM_COMMAND,
// WM_SYSCOMMAND), accelerator tables and TranslateAccelerator.
//
// A top-level window whose class names a menu gets that menu, loaded from the class's module,
// when it first needs one (GetMenu, drawing, a choice). A menu choice (PickMenuItem, the
// keyboard) sends WM_INITMENU(menu) to the window, WM_INITMENUPOPUP(pop-up, MAKELONG(index,
// is-system)) for each pop-up opened, WM_MENUSELECT(id, MAKELONG(flags, menu)) as the highlight
// reaches each item, WM_MENUSELECT(0, MAKELONG(0xFFFF, 0)) when the menu closes, then, unless
// the item is gray or disabled, WM_COMMAND(id, 0) (WM_SYSCOMMAND for the system menu).
#pragma once

#include <string>
#include <vector>

#include "platform/win16/resource.h"
#include "platform/win16/types.h"

namespace win {

struct RECT;

constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_ENTERIDLE = 0x0121;

constexpr UINT MF_INSERT = 0x0000;
constexpr UINT MF_CHANGE = 0x0080;
constexpr UINT MF_APPEND = 0x0100;
constexpr UINT MF_DELETE = 0x0200;
constexpr UINT MF_REMOVE = 0x1000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BITMAP = 0x0004;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_HILITE = 0x0080;
constexpr UINT MF_SYSMENU = 0x2000;
constexpr UINT MF_HELP = 0x4000;
constexpr UINT MF_MOUSESELECT = 0x8000;

constexpr WPARAM SC_NEXTWINDOW = 0xF040;
constexpr WPARAM SC_PREVWINDOW = 0xF050;
constexpr WPARAM SC_MOUSEMENU = 0xF090;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_TASKLIST = 0xF130;

// --- Menus ---------------------------------------------------------------------------------------
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);                // and its pop-ups
BOOL IsMenu(HMENU menu);
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);   // 0 when missing
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
void DrawMenuBar(HWND hwnd);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);   // the window's own copy
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);            // -1 for no menu
UINT GetMenuItemID(HMENU menu, int position);   // 0xFFFF for a pop-up or none
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The id a menu resource gave a pop-up (kept with the pop-up, not a command; 0 none), and set
// by programs that build their menus from trees of their own.
UINT GetPopupTag(HMENU popup);
void SetPopupTag(HMENU popup, UINT tag);   // 0xFFFF when missing; pop-up: count<<8
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
// `item` for MF_POPUP is the pop-up's handle; `text` may be null for a separator.
BOOL AppendMenu(HMENU menu, UINT flags, UINT item, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT item, LPCSTR text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT item, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);   // destroys a pop-up it removes
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// The previous state (MF_GRAYED|MF_DISABLED / MF_CHECKED), -1 when the item is missing.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags);

// --- Pop-up menus anywhere --------------------------------------------------------------------------
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
// Shows `menu` at the screen point (x its left edge, centre or right edge by the flags, y its
// top) and runs the menu loop until an item is chosen or the menu is dismissed: WM_INITMENU and
// WM_INITMENUPOPUP(menu, 0) first, WM_MENUSELECT as the highlight moves, the choice posted to
// `owner` as WM_COMMAND(id, 0) (WM_SYSCOMMAND for a system menu). FALSE for a bad menu or
// window, or while another menu is up.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// --- Accelerators ----------------------------------------------------------------------------------
// WM_KEYDOWN / WM_SYSKEYDOWN (virtual keys) or WM_CHAR (character keys) matching an entry of the
// table becomes WM_COMMAND(cmd, MAKELONG(0, 1)) sent to `hwnd` (WM_SYSCOMMAND for a system menu
// command); TRUE when it did.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

// --- Choosing -------------------------------------------------------------------------------------
// Chooses an item as a person would with the mouse: `path` names the pop-ups and the item by
// their texts without "&" and accelerator text, compared without regard to case, separated by
// "/" ("File/Exit"); "System/..." starts in the window's system menu. False (and nothing sent
// but the opening messages) when a part is not found; a gray or disabled item is highlighted
// but sends nothing, and the result is then true.
bool PickMenuItem(HWND hwnd, const std::string& path);
// Lines of the structural dump for a window's menu bar.
std::vector<std::string> DescribeMenu(HMENU menu);

}  // namespace win
