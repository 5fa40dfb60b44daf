// The directory browser of the destination screens: the common open-file dialog with our own
// template, in which the operator walks directories and drives only. A server path without a
// mapped drive gets a drive letter for the walk, released afterwards, and the chosen
// directory goes back in volume form so that the temporary letter never reaches the screen.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/winlibs/commdlg.h"
#include "setup/kvsetup.h"

// Each screen first registers the controls and space figures behind its browse buttons. A button
// press then finds its record, turns the typed path into an existing start directory on a drive
// letter and opens the common dialog. The hook shows the figures and, at OK, copies the displayed
// directory into per-thread state, where the caller reads it once the dialog has closed.
// SUI_SetBrowseFields therefore has to run before SUI_BrowseForDirectory, and a drive mapped for
// the walk must stay mapped until the dialog is gone.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;

// A combo of 0 marks a field that takes drive paths only. The two figures are in bytes, and a
// recommended figure of 0 leaves its line in the dialog untouched.
struct BrowseSlot {
  int button = 0, combo = 0, edit = 0;
  int32_t required = 0, recommended = 0;
};
// Shared by the hook and the function that opens the dialog: current is the request being served,
// chosen its answer, and temp_drive the letter to release, or 0 when none was mapped.
struct BrowseState {
  BrowseSlot slots[2];
  BrowseSlot current;
  char temp_drive = 0;
  char chosen[256] = {};
};
BrowseState& B() {
  thread_local BrowseState b;
  return b;
}

bool IsDir(const std::string& path) {
  crt::stat_t st;
  return crt::stat(path.c_str(), &st) == 0 && (st.st_mode & crt::kS_IFMT) == crt::kS_IFDIR;
}

void ShowFreeSpace(win::HWND dialog) {
  char drive[9] = {};
  const int sel = static_cast<int>(win::SendDlgItemMessage(dialog, win::cmb2, win::CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives a negative value when nothing is selected; the figure already shown then
  // stays.
  if (sel < 0) return;
  win::SendDlgItemMessage(dialog, win::cmb2, win::CB_GETLBTEXT, static_cast<win::WPARAM>(sel), static_cast<win::LPARAM>(win::FarPtrFrom(drive)));
  // "[-c-]": the letter between the dashes.
  char letter = 0;
  for (char c : drive) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  if (letter == 0) return;
  crt::diskfree_t f{};
  char text[40];
  // Drives are numbered from 1 for A, so C is asked for as 3. A failed query puts the error and
  // drive number where the figure would be.
  if (const int e = crt::getdiskfree(letter - 'A' + 1, &f); e != 0) {
    std::snprintf(text, sizeof text, "e=%u d=%d", static_cast<unsigned>(e), letter - 'A' + 1);
  } else {
    // The product is formed in 64 bits and capped at 0x7FFFFFFF because the formatter takes a
    // signed 32-bit count; a larger free space shows as 2047.9 MB.
    SUI_FormatMegabytes(text, static_cast<int32_t>(std::min<uint64_t>(
                                  uint64_t{f.avail_clusters} * f.bytes_per_sector * f.sectors_per_cluster, 0x7FFFFFFF)),
                        0);
  }
  win::SetDlgItemText(dialog, 1159, text);
}

}  // namespace

win::UINT BROWSEDIRHOOK(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  BrowseState& b = B();
  switch (msg) {
    case win::WM_INITDIALOG: {
      SUI_CenterOnMainWindow(dialog);
      char text[40];
      SUI_FormatMegabytes(text, b.current.required, 0);
      win::SetDlgItemText(dialog, 1155, text);
      if (b.current.recommended != 0) {
        SUI_FormatMegabytes(text, b.current.recommended, 0);
        win::SetDlgItemText(dialog, 1157, text);
      }
      ShowFreeSpace(dialog);
      return win::TRUE;
    }
    case win::WM_COMMAND:
      // The text of stc1 is taken as the answer before the dialog is told to end. Returning TRUE
      // keeps the common dialog from handling OK itself and looking for a file name.
      if (wparam == win::IDOK) {
        win::GetDlgItemText(dialog, win::stc1, b.chosen, 255);
        win::PostMessage(dialog, win::WM_COMMAND, 3, 1);
        return win::TRUE;   // the directory is the answer: no file name is asked for
      }
      // The FALSE that follows lets the common dialog process the drive change as well, which the
      // directory list depends on.
      if (wparam == static_cast<win::WPARAM>(win::cmb2)) ShowFreeSpace(dialog);
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::UINT>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    default: return win::FALSE;
  }
}

void SUI_SetBrowseFields(int slot, int button, int combo, int edit, int32_t required, int32_t recommended) {
  BrowseState& b = B();
  b.current = BrowseSlot{button, combo, edit, required, recommended};
  // Slots outlive the dialog that set them, so a screen with one browse button replaces slot 1 and
  // leaves slot 2 as it was.
  if (slot == 1 || slot == 2) b.slots[slot - 1] = b.current;
}

// Returns 0 once the dialog has run, even if it was cancelled or failed, and 1 when the volume has
// no drive and the server is not the connected one. Negative results mean no slot for the button
// (-1), no usable drive or volume in the path (-2) or a failed mapping (-3, -4).
int SUI_BrowseForDirectory(win::HWND dialog, win::UINT /*msg*/, win::WPARAM button, win::LPARAM /*lparam*/) {
  BrowseState& b = B();
  const win::UINT task = win::MB_OK | win::MB_TASKMODAL;
  const BrowseSlot* slot = nullptr;
  for (const BrowseSlot& s : b.slots) {
    if (s.button != 0 && s.button == static_cast<int>(button)) slot = &s;
  }
  if (slot == nullptr) {
    SUI_Box(dialog, SUI_StringText(20026), task);
    return -1;
  }
  b.current = *slot;
  char server[48] = {}, path[256] = {};
  if (slot->combo != 0) win::GetDlgItemText(dialog, slot->combo, server, sizeof server);
  win::GetDlgItemText(dialog, slot->edit, path, sizeof path);
  std::string start, volume_typed;
  b.temp_drive = 0;
  // A colon in second place means a drive letter; a longer name before the colon, as in
  // SYS:\KesKV, is taken as a volume.
  if (path[0] != '\0' && path[1] == ':') {
    start = path;
    // Makes the path absolute: "C:" becomes "C:\" and "C:DATA" becomes "C:\DATA".
    if (start.size() == 2 || start[2] != '\\') start.insert(2, "\\");
  } else if (slot->combo != 0) {
    const char* colon = std::strchr(path, ':');
    if (colon == nullptr) {
      SUI_Box(dialog, SUI_StringText(20027), task);
      return -2;
    }
    volume_typed = std::string(path, static_cast<size_t>(colon - path));
    int drive = NWS_FindMappedDrive(server, volume_typed.c_str());
    if (drive < 0) {
      if (win::lstrcmpi(server, NWS_S().current_server) != 0 || NWS_S().connection == 0) return 1;
      char letter[3] = {};
      const std::string root = volume_typed + ":\\";
      // The mapping reports its own failures (no free letter, no such volume, other errors).
      const int r = NWS_MapVolumeDrive(root.c_str(), letter);
      if (r == -1) return -3;
      if (r != 0 && r != 1) return -4;
      // Only result 0 records the letter for release. Result 1 also supplies a letter, but that
      // drive is left mapped afterwards.
      if (r == 0) b.temp_drive = letter[0];
      drive = letter[0] - 'A';
    }
    std::string rest = colon + 1;
    while (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
    // With drive number 5, "SYS:\KesKV" becomes "F:\KesKV"; leading backslashes were stripped so
    // that exactly one follows the colon.
    start = std::string(1, static_cast<char>('A' + drive)) + ":\\" + rest;
  } else {
    SUI_Box(dialog, SUI_StringText(20027), task);
    return -2;
  }
  // The destination often does not exist yet, so the walk starts at its nearest existing parent:
  // C:\A\B falls back to C:\A and then to C:\. The root is accepted untested, which also ends the
  // loop.
  while (!IsDir(start)) {
    const size_t cut = start.find_last_of('\\');
    if (cut == std::string::npos) break;
    if (cut <= 2) {
      start = start.substr(0, 3);
      break;
    }
    start.erase(cut);
  }
  char file[256] = {};
  win::OPENFILENAME ofn;
  ofn.hwndOwner = dialog;
  ofn.hInstance = INS_S().instance;
  ofn.lpstrFilter = "all\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = start.c_str();
  ofn.Flags = win::OFN_ENABLETEMPLATE | win::OFN_ENABLEHOOK | win::OFN_FILEMUSTEXIST | win::OFN_NOCHANGEDIR;
  ofn.lpfnHook = &BROWSEDIRHOOK;
  ofn.lpTemplateName = "BROWSDIR";
  // Cleared first, so that a non-empty text afterwards can only come from OK in the hook.
  b.chosen[0] = '\0';
  const win::BOOL ok = win::GetOpenFileName(&ofn);
  if (ok && b.chosen[0] != '\0') {
    const std::string chosen = b.chosen;
    // A directory on any drive but the temporary one keeps its letter, and the server box is moved
    // to the server behind that drive if there is one.
    if (b.temp_drive == 0 || std::toupper(static_cast<unsigned char>(chosen[0])) != b.temp_drive) {
      win::SetDlgItemText(dialog, slot->edit, chosen.c_str());
      char srv[48] = {}, vol[17] = {}, d[256] = {};
      if (slot->combo != 0 && NWS_GetDriveServer(std::toupper(static_cast<unsigned char>(chosen[0])) - 'A', srv, vol, d) == 0 &&
          srv[0] != '\0') {
        win::SendDlgItemMessage(dialog, slot->combo, win::CB_SELECTSTRING, static_cast<win::WPARAM>(-1), static_cast<win::LPARAM>(win::FarPtrFrom(srv)));
      }
    } else {
      // Swaps the temporary letter for the volume typed earlier: F:\KESKV\BIN goes back as
      // SYS:\KESKV\BIN.
      const size_t colon = chosen.find(':');
      win::SetDlgItemText(dialog, slot->edit, (volume_typed + chosen.substr(colon)).c_str());
    }
  } else if (const win::DWORD e = win::CommDlgExtendedError(); e != 0) {
    SUI_Box(dialog, SUI_Format(20025, "BROWSDIR", static_cast<long>(e)), task);
  }
  // Reached after OK, cancel and dialog errors alike, so the mapping does not outlast the browse.
  if (b.temp_drive != 0) {
    const char letter[3] = {b.temp_drive, ':', '\0'};
    NWS_UnmapDrive(letter);
    b.temp_drive = 0;
  }
  return 0;
}

KV_PROGRAM_END
