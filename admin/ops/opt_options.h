// The Options dialog (146): edits the option words of the preferences record in one of two
// modes. Preferences mode (argument 0) shows four categories (Backup, Restore, Register, Misc.)
// and edits the working values through block 1, saving kvadmin.ini on OK. Options mode
// (argument 1, or the Register Clients dialog's data) shows the one category of the current
// operation and edits the job's copy (block 2) through block 3. Every control acts at once on
// the edit copy; OK copies six areas of it into the edited block (MaxFiles clamped to 10 ..
// 32,000 there too, whether or not its field lost the focus).
//
// The left column holds category cells the dialog draws itself (icon above name); the real
// list (65) is moved out of view and stays the keyboard control for the categories. Each
// mode keeps the category shown last for its next opening while the program runs.
//
// The dialog is modal: opening returns once it has closed. Opening a mode whose dialog is
// open brings it to the front with its edit copy as it is.
#pragma once

#include <cstdint>

#include "admin/shell/prf_prefs.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int OPT_kDialog = 146;
constexpr int OPT_kPrefsMode = 0, OPT_kOptionsMode = 1;
constexpr int OPT_kBackup = 0, OPT_kRestore = 1, OPT_kRegister = 2, OPT_kMisc = 3;

// Controls of dialog 146.
constexpr int OPT_kAutoVerifyList = 8, OPT_kPartialList = 18, OPT_kChangedList = 20, OPT_kStreamsList = 22;
constexpr int OPT_kEarliest = 24, OPT_kRestoreDatabase = 28, OPT_kOverwrite = 30, OPT_kOverwriteReadOnly = 31,
              OPT_kRename = 32;
constexpr int OPT_kFileSeconds = 40, OPT_kMaxFilesField = 42;
constexpr int OPT_kPrimaryFirst = 45, OPT_kSecondaryFirst = 49, OPT_kPreferredOnly = 53, OPT_kPumps = 54,
              OPT_kPassive = 55, OPT_kTsa = 56, OPT_kAutoRegister = 57;
constexpr int OPT_kColumnFrame = 58, OPT_kLeftFrame = 59, OPT_kRightFrame = 60, OPT_kCategoryList = 65;

// The part of the Register Clients dialog's data that this dialog reads at opening and writes
// back on OK: the sort keys (offset and length within a client's sort text, for the primary,
// the secondary and the third key), the key choices, the display switch, the client type bits
// and the automatic registration byte. `search_again` frees that dialog's client lists,
// searches again and updates its totals, answering the search's result.
struct OPT_tRegisterData {
  int16_t sort_keys[6] = {};
  int16_t primary_sort = 0, secondary_sort = 1;
  uint8_t show_selected = 1;
  uint16_t client_types = 7;
  uint8_t auto_register = 1;
  int16_t (*search_again)(OPT_tRegisterData* data) = nullptr;
};

// One per mode; keeps its values while the program runs.
struct OptionsDialogData {
  uint8_t mode = 0;
  int16_t count = 4;                      // categories listed
  PRF_tBlock* edited = nullptr;           // block 0 or 2
  PRF_tBlock* edit = nullptr;             // block 1 or 3
  int16_t remembered = 0;                 // the entry the next opening starts on
  xvt::WINDOW window = 0;
  int16_t column[4] = {};                 // top, left, bottom, right of frame 58
  int16_t cell_height = 0;
  int16_t icon_top = 0, text_baseline = 0, text_top = 0, text_bottom = 0;   // within a cell
  int16_t current = -1;                   // the entry shown
  int16_t name_width[4] = {};
};

// Window factory creator: 0 preferences, 1 options, else an OPT_tRegisterData*.
uintptr_t OPT_OpenOptions(uintptr_t argument);
// The message hook: the category list gained (1) or lost (0) the focus.
void OPT_SetCategoryFocus(int focused);
bool OPT_CategoryFocused();                     // the current cell shows its focus frame
xvt::WINDOW OPT_OptionsWindow(int mode);        // the open dialog of a mode, or 0
bool OPT_IsCategoryList(win::HWND hwnd);
// The current operation ended: its options dialog closes without asking.
void OPT_CloseOperationOptions();
const OptionsDialogData* OPT_Data(int mode);
// The category of a list entry: by the current operation in options mode.
int OPT_CategoryOf(const OptionsDialogData* data, int entry);
// MaxFiles taken as an unsigned 32-bit number, held within 10 .. 32,000.
int32_t OPT_ClampMaxFiles(int32_t value);

// Redrawing other windows after a change of the file-time or earliest-version options: the
// selection trees of a kind (0 the Library tree, 3 the file lists), through the trees' own
// refresh unless a test puts in its own.
struct OPT_tRedrawCalls {
  void (*refresh_trees)(int kind) = nullptr;
};
void OPT_SetRedrawCalls(OPT_tRedrawCalls calls);

void OPT_Reset();                               // the program's end

KV_PROGRAM_END
