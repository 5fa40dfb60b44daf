// The selection trees' data model: the node record, the table of node types, the tree window
// record with its node list and row positions, encoded node paths and their display text, the
// removal of nodes, type-ahead, and the console-wide tree state (one instance per machine).
//
// Every tree window and pane owns one TreeWindow (its application data) and, through it, a
// singly linked list of TreeNodes in display order. Row positions are 32-bit pixel offsets from
// the top of the row list: a tree may be taller than 32,767 pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/datetime.h"
#include "common/util/u64.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// --- Node types ---------------------------------------------------------------------------------

constexpr int TREE_kTypeCount = 170;

// Kind bits (TREE_KindOf).
constexpr uint16_t TREE_kKindNetwork = 0x0001;     // 0, 1: the "Network" root
constexpr uint16_t TREE_kKindSemicolon = 0x0002;   // 2, 3 (none created)
constexpr uint16_t TREE_kKindGroup = 0x0004;       // 4..65: client-type groups
constexpr uint16_t TREE_kKindClient = 0x0008;      // 66..127
constexpr uint16_t TREE_kKindVolume = 0x0010;      // 128..140
constexpr uint16_t TREE_kKindDirRoot = 0x0020;     // 141..146: roots of directory windows and panes
constexpr uint16_t TREE_kKindDirectory = 0x0040;   // 147..152
constexpr uint16_t TREE_kKindFile = 0x0080;        // 153, 154
constexpr uint16_t TREE_kKindVersion = 0x0100;     // 155
constexpr uint16_t TREE_kKindMatchRoot = 0x0200;   // 156
constexpr uint16_t TREE_kKindLibrary = 0x0400;     // 157, 158
constexpr uint16_t TREE_kKindMediaSet = 0x0800;    // 159, 160
constexpr uint16_t TREE_kKindMedia = 0x1000;       // 161..164 (none created)
constexpr uint16_t TREE_kKindSession = 0x2000;     // 165..169

// Type codes the console creates by name. Where a type has an expanded or opened form it is the
// next code (the next but one for the directory kinds 0020h and 0040h).
constexpr uint8_t TREE_kTypeNetwork = 0;
constexpr uint8_t TREE_kTypeFirstGroup = 4;
constexpr uint8_t TREE_kTypeFirstClient = 66;
constexpr uint8_t TREE_kTypeNdsTsaClient = 126;
constexpr uint8_t TREE_kTypeVolume = 128;
constexpr uint8_t TREE_kTypeTsaVolume = 138;
constexpr uint8_t TREE_kTypeTsaBindery = 140;
constexpr uint8_t TREE_kTypeFlatRoot = 141;        // 141/142: a directory root without subdirectories
constexpr uint8_t TREE_kTypeDirWindowRoot = 143;
constexpr uint8_t TREE_kTypeLeftPaneRoot = 144;
constexpr uint8_t TREE_kTypeDirNoSubdirs = 147;
constexpr uint8_t TREE_kTypeDirWithSubdirs = 149;
constexpr uint8_t TREE_kTypeFile = 153;
constexpr uint8_t TREE_kTypeFileOpened = 154;
constexpr uint8_t TREE_kTypeVersion = 155;
constexpr uint8_t TREE_kTypeMatchRoot = 156;
constexpr uint8_t TREE_kTypeLibrary = 157;
constexpr uint8_t TREE_kTypeMediaSet = 159;
constexpr uint8_t TREE_kTypeFirstSession = 165;

// --- Node flags -----------------------------------------------------------------------------------

constexpr uint16_t TREE_kAttention = 0x0001;    // unregistered, invalid password, read-only, offline,
                                                // or inside the server database directory
constexpr uint16_t TREE_kStale = 0x0002;        // set before a refresh, cleared when found again
constexpr uint16_t TREE_kPlain = 0x0004;        // drawn without an icon
constexpr uint16_t TREE_kTaggable = 0x0008;     // the row has a tag box
constexpr uint16_t TREE_kExpandable = 0x0010;   // its children are listed below it
constexpr uint16_t TREE_kExpanded = 0x0020;
constexpr uint16_t TREE_kOpensWindow = 0x0040;  // opens its contents in a window of its own
constexpr uint16_t TREE_kAttachedServer = 0x0080;
constexpr uint16_t TREE_kLocal = 0x0100;        // this workstation: items come from the local disks
constexpr uint16_t TREE_kTagChanged = 0x0200;   // tag box drawn "changed" until the marks are cleared
constexpr uint16_t TREE_kUnregistered = 0x0400;
constexpr uint16_t TREE_kOffline = 0x0800;
constexpr uint16_t TREE_kInDatabase = 0x1000;   // inside the server's database directory
constexpr uint16_t TREE_kDatabaseDir = 0x2000;  // the database directory itself
constexpr uint16_t TREE_kInvalidPassword = 0x4000;
constexpr uint16_t TREE_kReadOnly = 0x8000;
// The flags a child inherits from its parent.
constexpr uint16_t TREE_kInherited = 0xDD01;

// Tag states.
constexpr uint8_t TREE_kUntagged = 0;
constexpr uint8_t TREE_kTagged = 1;
constexpr uint8_t TREE_kUntaggedHoldsTagged = 2;
constexpr uint8_t TREE_kTaggedHoldsUntagged = 3;

// Item attributes.
constexpr uint16_t TREE_kAttrReadOnly = 0x01, TREE_kAttrHidden = 0x02, TREE_kAttrSystem = 0x04,
                   TREE_kAttrHasSubdirs = 0x08, TREE_kAttrExecutable = 0x10, TREE_kAttrArchive = 0x20;

// Codes of an encoded path: the byte 01h introduces a code byte.
constexpr char TREE_kEsc = '\x01';
constexpr char TREE_kCodeVolume = '\x02';       // after a volume
constexpr char TREE_kCodeDirectory = '\x03';    // after a directory
constexpr char TREE_kCodeLiteral01 = '\x04';    // a literal 01h
constexpr char TREE_kCodeAnyChar = '\x06';      // the wildcard '?'
constexpr char TREE_kCodeAnyRun = '\x07';       // the wildcard '*'
constexpr char TREE_kCodeClient = '\x08';       // after a client
constexpr char TREE_kCodeEllipsis = '\x09';     // "..."
constexpr char TREE_kCodeGroup = ':';           // after a client-type group
constexpr char TREE_kCodeSemicolon = ';';
constexpr char TREE_kCodeMediaSet = '?';        // after a media set
constexpr char TREE_kCodeCartridge = '>';       // inside session names
constexpr char TREE_kCodeSessionNo = '=';
constexpr char TREE_kCodeSessionDate = '<';

// --- Records ----------------------------------------------------------------------------------------

// The item-details block: the four date-times of an item (modified, created, accessed, backed
// up) and whether each is known. A date-time whose valid byte is 0 is all zeros.
struct TREE_tItemDetails {
  ZNT_tDateTime times[4];
  uint8_t valid[4];
};
static_assert(sizeof(TREE_tItemDetails) == 76);

// One row of a tree window; zero-filled when allocated, owned by the window's node list.
struct TreeNode {
  TreeNode* next;              // next node of the list, in display order
  xvt::WINDOW child_window;    // the window that shows this node's contents (0 none)
  char* name;                  // own copy: one component of an encoded path, NUL-terminated
  uint8_t type;                // 0..169
  int8_t depth;                // 0 for a root row, the parent's + 1 for a child
  uint8_t tag_state;           // TREE_kUntagged .. TREE_kTaggedHoldsUntagged
  uint16_t label_width;        // pixels of indentation, icon and label (kept by the row module)
  uint16_t flags;              // TREE_k... flags
  TREE_tItemDetails details;
  uint16_t attributes;         // TREE_kAttr... bits
  U64 size;                    // bytes of a file
};

// Tree kinds and pane modes of a TreeWindow.
constexpr uint16_t TREE_kTreeLibrary = 0, TREE_kTreeNetwork = 1, TREE_kTreeDirectories = 2,
                   TREE_kTreeFiles = 3, TREE_kTreeMatches = 5;
constexpr uint16_t TREE_kStandAlone = 0, TREE_kLeftPane = 1, TREE_kRightPane = 2;
// TreeWindow options.
constexpr uint16_t TREE_kFirstNodeHidden = 1;   // the first node has no row (height 0)

constexpr int TREE_kColumnCount = 5;             // label, size, date, time, attributes
// Control ids of the scroll bars.
constexpr int TREE_kHScrollId = 12, TREE_kVScrollId = 11;

// One tree window or pane; zero-filled when allocated; the window's application data.
struct TreeWindow {
  TreeWindow* next;            // next record of the console's list of tree windows
  xvt::WINDOW parent_window;   // window that opened this one (0: Network, Library, match list)
  xvt::WINDOW pane_window;     // the button pane (a stand-alone window's own or the split window's)
  TreeNode* parent_node;       // the node, in the parent window, whose contents this one shows
  TreeNode* nodes;             // head of the node list
  char* root_path;             // own copy of the parent node's encoded path ("" or null: none)
  uint16_t total_width;        // sum of the column widths
  int32_t total_height;        // sum of the row heights
  uint16_t h_position;         // first visible pixel column
  int32_t v_position;          // row position at the top of the view
  uint16_t view_height;        // height of the row area
  uint16_t view_width;         // width of the row area
  uint16_t column_widths[TREE_kColumnCount];
  int32_t selection;           // row position of the selected row; -1 none
  uint16_t indent_step;        // one level of indentation, and the tag column
  uint16_t min_row_height;     // font ascent + descent + leading
  uint16_t ascent;
  uint16_t tree_kind;          // TREE_kTree...
  uint16_t pane_mode;          // TREE_kStandAlone, TREE_kLeftPane, TREE_kRightPane
  uint16_t pane_height;        // height of the button pane or operation window above the rows
  uint16_t scroll_shift;       // row positions >> shift give the vertical bar's values
  uint16_t split_ratio;        // left pane width in 1/10000 of the split window; 5000 at first
  uint16_t options;            // TREE_kFirstNodeHidden
  xvt::WINDOW own_window;
  xvt::WINDOW other_pane;      // left pane: its right pane; right pane: the split window
  uint8_t right_pane_active;   // right pane: 1 when it, not the left pane, had the focus last
  uint32_t file_count;         // files listed in a file list
  U64 byte_total;              // their bytes
  uint16_t h_bar_top;          // where the scroll bars begin (0 while a bar is hidden)
  uint16_t v_bar_left;
  xvt::WINDOW h_bar;           // control id 12
  xvt::WINDOW v_bar;           // control id 11
};

// The insertion cache of the population module: the last place a node went in, so that rows
// listed in order go in without walking the list again. Every removal clears it.
struct TREE_tInsertCache {
  TreeWindow* record;
  TreeNode** link;
  TreeNode* node;
};

// Console-wide tree state (one per machine).
struct SEL_tTreeState {
  xvt::WINDOW network_window;    // the Network window
  xvt::WINDOW operation_window;  // the Backup or Restore/Compare window above its rows
  xvt::WINDOW library_window;
  TreeWindow* current;           // the tree the Tree and View commands act on
  xvt::WINDOW front_split;       // the front split window (or tree window)
  TreeWindow* windows;           // the list of all tree windows
  int16_t mode;                  // 1 restore or compare, otherwise backup
  const char* cancel_question;   // the operation's cancel question
  bool selection_changed;
  bool closing;
  char* database_path;           // the server's database directory, encoded (null: none)
  bool press_shift;              // Shift state of the last mouse press
  int16_t press_count;           // presses counted by SEL_TreeEvent
  int32_t pressed_row;           // row position pressed in the tag column; -1 none
  TreeWindow* pressed_record;    // the record of that press
  bool split_mode;               // View Split runs
  bool split_drag;               // the splitter is dragged with the mouse
  int16_t drag_start_x;          // the splitter's x at the press
  int16_t drag_press_x;          // the press's x
  int16_t drag_x;                // the splitter's x while dragged
  bool refreshing;               // a refresh in place runs (nodes found again lose the stale flag)
  bool indent_tags;              // tag boxes follow the rows' indentation (Ctrl with the command)
  TREE_tInsertCache insert_cache;
};

SEL_tTreeState* SEL_TreeState();

// --- The node type table ----------------------------------------------------------------------------

uint16_t TREE_KindOf(int type);
// The type's default flags; during a backup type 126 loses 0010h and type 138 loses 0040h.
uint16_t TREE_DefaultFlags(int type);
// The separator that follows a node's name in an encoded path: 01h and its code, or "".
const char* TREE_Separator(int type);
// 32 a full icon height, 16 half.
int TREE_HeightFactor(int type);
// A file row (153 or 154).
bool TREE_IsFile(int type);

// --- Rows -------------------------------------------------------------------------------------------

// The icon size of the console's tree icons, which sets the indent steps and row heights.
constexpr int TREE_kIconSize = 32;
// The indent step of a tree of the given kind (a full icon in the Network window, 3/4 elsewhere).
uint16_t TREE_IndentStep(uint16_t tree_kind);

int32_t TREE_RowHeight(const TreeWindow* record, const TreeNode* node);
// The node whose row contains the position, or null past the last row.
TreeNode* TREE_NodeAt(const TreeWindow* record, int32_t position);
// The node's row position (the total height when the node is not in the list).
int32_t TREE_NodePosition(const TreeWindow* record, const TreeNode* node);
// The nearest row above the given one with a smaller depth (0 none); with below, plus its height.
int32_t TREE_ParentRowPosition(const TreeWindow* record, int32_t position, bool below);
// The row position to select for a typed character, or -1.
int32_t TREE_TypeAhead(const TreeWindow* record, int character);

// --- Nodes -------------------------------------------------------------------------------------------

// Removes the chain after *link: the node there and every following node not shallower than
// it, closing their child windows; stops after a node that had the stale flag. With a window,
// its record's selection and total height follow. Clears the insertion cache.
void TREE_RemoveNodes(xvt::WINDOW window, TreeWindow* record, TreeNode** link);
void TREE_ClearInsertCache();
// Frees one node and its name (not linked any more).
void TREE_FreeNode(TreeNode* node);

// --- Paths ---------------------------------------------------------------------------------------------

// Components deeper than this are left out of node paths.
constexpr int TREE_kMaxPathDepth = 126;

// The node's encoded path (root path + the components down to it) in a new buffer (caller
// frees with free()); null when out of memory.
char* TREE_BuildNodePath(const char* root_path, const TreeWindow* record, const TreeNode* node);
char* SEL_GetNodePath(const TreeWindow* record, const TreeNode* node);
// New text (caller frees): the display text of the path, or "Library" / "Network" for an
// empty path in the Library window / any other window.
char* SEL_GetPaneTitle(const char* path, xvt::WINDOW window);
// Text to encoded path. A null buffer means a new one of twice the text length + 5 bytes
// (caller frees); null when out of memory.
char* TREE_TextToPath(char* buffer, const char* text, char first_code, bool wildcards);
// Encoded path to display text. A null buffer means a new one of the path length + 18 bytes
// (caller frees); null when out of memory.
char* TREE_PathToText(char* buffer, const char* path);
// Room a caller's buffer for TREE_PathToText needs for a path of the given length (a null
// buffer gets the path length + 18 bytes, or more when the text needs it).
size_t TREE_PathTextSize(size_t path_length);

// --- Session dates ---------------------------------------------------------------------------------

// Compares two session date keys ("yymmdd\thhmmssF", the 13 characters after the '<' code of a
// session node name) by the full date: years 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to
// 2079, so that 991231 is older than 000101. Negative, 0 or positive.
int TREE_CompareDateKeys(const char* a, const char* b);
// Makes a date-time one unit older: the seconds, else the minutes, else the hours, else the
// day, whichever is the first above 0, goes down by one (10:15:00 becomes 10:14:00, without
// borrowing between fields); a day that would become 0 becomes the last day of the month
// before (of the year before for January).
void TREE_MakeOneUnitOlder(ZNT_tDateTime* dt);

// --- Entry points of the neighbouring tree modules ----------------------------------------------
// Declared here so that the windows, the population, the tagging and the row modules share one
// signature each; each module's own header adds the rest of its interface.

// Population (tree_fill): nodes in their sorted place, the root of a window, the children of a
// node, the client lists, the library selection.
TreeNode* TREE_InsertNode(xvt::WINDOW window, TreeWindow* record, TreeNode** link, const char* name,
                          uint8_t type, const TREE_tItemDetails* details, const U64* size,
                          uint16_t attributes, int level, uint16_t flags);
// 0, or the failure's code (the new window is closed then).
int16_t TREE_AddRootNode(xvt::WINDOW window, TreeWindow* record, const char* root_path,
                         const char* root_name, uint8_t root_type, uint16_t flags);
// Lists the children of the node (after *link) read for the encoded path; 0 or a failure code.
int16_t TREE_FillChildren(xvt::WINDOW window, const char* path, TreeWindow* record, TreeNode* node,
                          TreeNode** link, bool directories);
int16_t TREE_BuildNetworkClientList();
int16_t TREE_BuildCatalogClientList();
void TREE_FreeNetworkClientList();
void TREE_FreeCatalogClientList();
void TREE_LibClear();
// New text (caller frees): "Client %s is unregistered" and its siblings for a client's flags,
// with the client name (the path's text up to its first code); null when out of memory.
char* TREE_ClientProblemText(const char* path, uint16_t flags);

// Tagging (sel_tag): the rule set, tag states and ranges, matching rows, redirection.
int16_t SEL_BeginRuleSet(const uint32_t* saved_set_id);
bool SEL_SendTagRule(const char* path, int kind, bool through_undo);
// Ends the open rule set; with an out id it is saved (the id given back), with null discarded.
void SEL_EndRuleSet(uint16_t low, uint16_t high, uint32_t* out_set_id);
// Ends the current operation: the rule and redirection sets, the tree windows, the shell's
// operation bracket.
void SEL_EndOperation();
// State 0 untag, 1 tag, 4 toggle; mark sets the changed flag of every row whose state changes.
void SEL_TagRange(xvt::WINDOW window, TreeWindow* record, int32_t from, int32_t to, int state,
                  bool shift, bool mark);
int16_t SEL_QueryTagState(xvt::WINDOW window, TreeWindow* record, TreeNode* node);
void SEL_UpdateMatchingRows(const char* path, bool update, bool network_trees, bool prefix, int state,
                            bool mark);
void SEL_UpdateAllTrees(int state);
// The target path for a source path (new text, caller frees); null when out of memory.
char* SEL_RedirectPath(const char* path);
bool SEL_RedirectionSetOpen();
// The rule set is open, holds tags, and was (not) loaded from a job.
bool SEL_RuleSetOpen();
bool SEL_RuleSetFromJob();
void SEL_NoteRuleSetHasTags();

// Rows (sel_rows): measuring, drawing, scroll bars, scrolling, placement.
void SEL_UpdateColumnWidths(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int depth);
void SEL_DrawRows(xvt::WINDOW window, TreeWindow* record, const xvt::Rect* update, int32_t position,
                  bool focus);
void SEL_SetupScrollBars(xvt::WINDOW window, TreeWindow* record);
void SEL_SetScrollPos(xvt::WINDOW window, TreeWindow* record, int32_t x, int32_t y);
void SEL_RedrawFrom(xvt::WINDOW window, TreeWindow* record, TreeNode* node);
void SEL_ScrollTo(xvt::WINDOW window, TreeWindow* record, int32_t x, int32_t y);
void SEL_MakeSelectionVisible(xvt::WINDOW window, TreeWindow* record);
void SEL_InvalidateClient(xvt::WINDOW window);
void SEL_GetNewPaneRect(xvt::WINDOW parent, xvt::Rect* out);
void SEL_GetSplitPaneRect(xvt::WINDOW split, const TreeWindow* left, xvt::Rect* out, bool right_pane,
                          int ratio);

KV_PROGRAM_END
