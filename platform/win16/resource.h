// Resources compiled into programs: the project's own description of dialogs, menus, string
// tables, accelerators, icons, bitmaps and cursors, registered per module at build time, and the
// Win16 calls that find and load them.
//
// Names
//   A resource is named by text ("TEST", matched without regard to case) or by number
//   (MAKEINTRESOURCE(n), written "#n" in a ResourceSet). LoadString ids are grouped 16 to a
//   block as Windows does; the block is the string table resource (id / 16 + 1).
//
// Loaded resources
//   FindResource + LoadResource give one shared copy per module and resource: a dialog is held
//   in its Win16 template form (dialog_template.h), so a program that patches its style bits
//   through LockResource changes what the next CreateDialogIndirect or DialogBox of that
//   module sees, until it restores them.
//
// Pictures
//   Icons, cursors and bitmaps are our own drawings: rows of characters, one per pixel, each a
//   hex digit naming one of the 16 standard VGA colours or '.' for transparent (icons and
//   cursors) / the desktop's white (bitmaps).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/dialog_template.h"
#include "platform/win16/types.h"

namespace win {

using HRSRC = uint16_t;
using HACCEL = uint16_t;

// MAKEINTRESOURCE: a number in place of a name (values below 0x10000).
inline LPCSTR MAKEINTRESOURCE(UINT id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
// A predefined number standing for a name (RT_*, IDI_*, IDC_*): a constant that reads as the
// LPCSTR Windows passes.
struct IntResource {
  UINT id = 0;
  operator LPCSTR() const { return MAKEINTRESOURCE(id); }
};
// The key by which resources are matched: "#n" for numbers, upper-case text otherwise.
std::string ResourceKey(LPCSTR name);

// Resource types (FindResource).
constexpr IntResource RT_CURSOR{1};
constexpr IntResource RT_BITMAP{2};
constexpr IntResource RT_ICON{3};
constexpr IntResource RT_MENU{4};
constexpr IntResource RT_DIALOG{5};
constexpr IntResource RT_STRING{6};
constexpr IntResource RT_ACCELERATOR{9};

// Predefined icons and cursors (LoadIcon / LoadCursor with instance 0).
constexpr IntResource IDI_APPLICATION{32512};
constexpr IntResource IDI_HAND{32513};
constexpr IntResource IDI_QUESTION{32514};
constexpr IntResource IDI_EXCLAMATION{32515};
constexpr IntResource IDI_ASTERISK{32516};
constexpr IntResource IDC_ARROW{32512};
constexpr IntResource IDC_IBEAM{32513};
constexpr IntResource IDC_WAIT{32514};
constexpr IntResource IDC_CROSS{32515};
constexpr IntResource IDC_SIZEWE{32644};   // the left-right sizing arrows

// --- The source form of a program's resources --------------------------------------------------
struct MenuItemSpec {
  std::string text;                 // "&Open\tCtrl+O"; empty with MF_SEPARATOR
  UINT id = 0;
  UINT flags = 0;                   // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, ...
  std::vector<MenuItemSpec> popup;  // non-empty: a pop-up
};
struct MenuSpec {
  std::vector<MenuItemSpec> items;
};

// An accelerator: fVirt FVIRTKEY / FSHIFT / FCONTROL / FALT, the key and the command.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
struct ACCEL {
  BYTE fVirt = 0;
  WORD key = 0;
  WORD cmd = 0;
};

struct PictureSpec {
  std::vector<std::string> rows;   // all rows as wide as the first
};

struct ResourceSet {
  std::map<std::string, DialogSpec> dialogs;        // by ResourceKey-style names ("TEST", "#1")
  std::map<std::string, MenuSpec> menus;
  std::map<UINT, std::string> strings;              // by string id
  std::map<std::string, std::vector<ACCEL>> accelerators;
  std::map<std::string, PictureSpec> icons;
  std::map<std::string, PictureSpec> bitmaps;
  std::map<std::string, PictureSpec> cursors;
};

// Registers (or replaces) the resources of the module named `module_name` (upper case, as
// ModuleImage::module_name, or "" for code run with instance 0: tests and the session's own).
void RegisterResources(std::string_view module_name, ResourceSet set);

// --- The Win16 calls ------------------------------------------------------------------------------
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);   // 0 when missing
HGLOBAL LoadResource(HINSTANCE instance, HRSRC res);                // the module's one copy
void* LockResource(HGLOBAL res);
BOOL FreeResource(HGLOBAL res);
DWORD SizeofResource(HINSTANCE instance, HRSRC res);
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size);   // 0 when missing
HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);         // 0 when missing; instance 0: IDI_*
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);     // 0 when missing; instance 0: IDC_*
// A new bitmap of the drawing (transparent pixels white); 0 when missing.
uint16_t LoadBitmap(HINSTANCE instance, LPCSTR name);

// --- Loaded pictures (for drawing) ---------------------------------------------------------------
struct Picture {
  int width = 0, height = 0;
  std::vector<BYTE> index;          // colour index 0..15 per pixel, row by row
  std::vector<BYTE> opaque;         // 1 where the pixel is drawn
};
// The picture of a drawing (hex digits: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light gray, 8 dark gray, 9 light blue, A light green, B light cyan, C light red,
// D light magenta, E yellow, F white; '.' transparent).
Picture PictureFrom(const PictureSpec& spec);
// The picture behind an icon or cursor handle; nullptr when unknown.
const Picture* IconPicture(HICON icon);
std::string IconName(HICON icon);   // the name it was loaded by ("#32512", "LOADERICON")
// The 16 colours of pictures as COLORREF values (0x00BBGGRR).
DWORD PictureColour(int index);

// --- Failures tests cause -------------------------------------------------------------------------
// Loads of `name` (any module, compared by ResourceKey) of the type fail from now on.
void FailResourceLoad(LPCSTR type, LPCSTR name);
void ClearResourceFailures();

}  // namespace win
