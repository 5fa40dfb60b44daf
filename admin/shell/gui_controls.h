// The small control helpers every dialog uses: radio groups, check boxes, enabling and
// showing, list selection, default buttons, the small label font, moving controls. Each finds
// the control by window and id and does nothing when it is missing.
#pragma once

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// Checks one radio button of a group of at most 20 consecutive ids: `current_id` when it is in
// the group, exists and the index is not forced; otherwise the one at `index`.
void GUI_CheckRadioGroup(xvt::WINDOW window, int first_id, int count, int index, bool force_index, int current_id);
void GUI_SetCheckBox(xvt::WINDOW window, int id, bool on);
void GUI_EnableControl(xvt::WINDOW window, int id, bool on);
bool GUI_IsControlEnabled(xvt::WINDOW window, int id);   // false for a control it does not have
void GUI_ShowControl(xvt::WINDOW window, int id, bool on);
// Clears the list's selection, then selects the index (none for -1).
void GUI_ListSelectIndex(xvt::WINDOW window, int id, int index);
// Selects the list entry with the text, or sets a combo box's text.
void GUI_SelectControlText(xvt::WINDOW window, int id, const char* text);
// Gives a push button the default style and the focus.
void GUI_SetDefaultButton(xvt::WINDOW window, int id);
// Takes the default style from one push button (0: none) and gives it to another, which
// becomes the dialog's default id.
void GUI_MoveDefaultButton(xvt::WINDOW window, int from_id, int to_id);

// The 8-point Arial label font, set for the window's drawing and on up to three controls (ids
// of 0 are skipped); the third is made as high as the second.
struct GUI_tSmallFont {
  xvt::FONT font = 0;
  xvt::FONT previous = 0;            // the window's font before
};
GUI_tSmallFont GUI_CreateSmallFont(xvt::WINDOW window, int id1, int id2, int id3);
// The window's previous font back, the created one deleted.
void GUI_DeleteFont(xvt::WINDOW window, GUI_tSmallFont* fonts);

// Moving a control: 0 disables it and moves it 4,000 pixels left and up (out of sight); 1 puts it
// onto the position of control `value`; 2 shifts it right by `value`; 3 down by `value`; 4 sets
// its bottom to its top plus the top coordinate of control `value`.
constexpr int GUI_kMoveAway = 0, GUI_kMoveOnto = 1, GUI_kMoveRight = 2, GUI_kMoveDown = 3, GUI_kMoveBottom = 4;
void GUI_MoveControl(xvt::WINDOW window, int mode, int id, int value);

KV_PROGRAM_END
