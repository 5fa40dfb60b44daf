// The console's tree windows: the Network window, the Library window ("Session List"), volume
// and directory windows, split windows with a directory pane and a file pane, the match list;
// their button panes; row selection, expansion and collapse, refresh in place; the keyboard and
// mouse of a tree window; View Split.
#pragma once

#include <cstdint>

#include "admin/trees/tree_node.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// The record of a tree window or pane (null for any other window). A split window answers its
// left pane's record.
TreeWindow* SEL_RecordOf(xvt::WINDOW window);

// --- Windows ----------------------------------------------------------------------------------------

// Opens a tree window (or brings the one in *window_variable to the front); 0 on failure.
xvt::WINDOW SEL_OpenTreeWindow(xvt::WINDOW parent, xvt::WINDOW parent_window, TreeNode* parent_node,
                               xvt::WINDOW* window_variable, const xvt::Rect* rect, uint8_t root_type,
                               int32_t help_context, uint16_t tree_kind, uint16_t pane_mode,
                               const char* root_path, const char* title, const char* root_name,
                               uint16_t root_flags, bool expand_all);
// The Network window of an operation: mode 1 restore or compare, otherwise backup.
xvt::WINDOW SEL_OpenNetworkWindow(int16_t mode, const char* cancel_question);
xvt::WINDOW SEL_OpenSessionList(const char* media_set_name);
xvt::WINDOW SEL_OpenMatchList(const char* title);
void SEL_CloseTreeWindows();
// Closes the window opened on a node (for a left pane its split window) and clears the link.
void SEL_CloseChildWindow(TreeNode* node);
void SEL_OpenNodeWindow(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int32_t position,
                        bool expand_all);

// Button panes: returns the pane's height.
int16_t SEL_OpenPane(xvt::WINDOW window, xvt::WINDOW* out_pane, uint32_t pane_flags, bool match_list);
void SEL_SetPaneHeight(xvt::WINDOW window, int16_t height);
void SEL_SetTrackSize(xvt::WINDOW window, int16_t extra_height, int panes);
// True when the operation window may close (asks the cancel question when tags changed).
bool SEL_ConfirmCancelOperation();
void SEL_ShowPaneTotals(TreeWindow* record);
void SEL_FirePaneButton(xvt::WINDOW window, int control_id);

// --- Selection and expansion -----------------------------------------------------------------------

// how: 0 normal, 1 from the keyboard (a linked file pane is filled one second later), 2 fill
// the linked pane now.
void SEL_SelectRow(xvt::WINDOW window, TreeWindow* record, int32_t position, int how);
// level -1 collapse, 0 toggle, 1 expand one level, 2 and more as part of a branch; true only
// when level 2 opened the node's window.
bool SEL_ExpandNode(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int32_t position, int level);
void SEL_ExpandFrom(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int32_t position);

// Commands on the current tree and their menu states.
void SEL_CollapseBranch();
void SEL_ExpandOneLevel();
void SEL_ExpandBranch(bool whole);
void SEL_RebuildClientLevel();
bool SEL_CanCollapse();
bool SEL_CanExpandOneLevel();
bool SEL_CanExpandBranch(bool whole);
bool SEL_CurrentTreeHasNodes();

void SEL_RefreshNetworkTree(bool into_child_windows);

// --- Events ------------------------------------------------------------------------------------------

long SEL_TreeEvent(xvt::WINDOW window, xvt::Event* ev);
// A press (pressed_row < 0) returns the row pressed in the tag column or -1; a release after
// such a press takes the pressed row.
int32_t SEL_HandleRowClick(xvt::WINDOW window, TreeWindow* record, int x, int y, int button,
                           bool double_click, int32_t pressed_row, bool shift, bool ctrl);
long SEL_SplitWindowEvent(xvt::WINDOW window, xvt::Event* ev);
// View Split on the front split window.
void SEL_SplitWindow();

// The program's end: what the windows leave behind (records of windows gone, the tree state).
void SEL_WindowsReset();

KV_PROGRAM_END
