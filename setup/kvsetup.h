// KVSetup, the server installer: a Windows program run from the distribution disks on a
// workstation logged in to the file server as the supervisor. It reads the install list,
// copies and expands the components' files onto the server and the workstation, edits the
// start-up files and the login script, writes NODEPREP's and the Tape Server's configuration
// files and makes the Program Manager group.
//
// Modules (prefix, file):
//   SUI_  sui_main.cpp   program entry, main window, start-up checks (command 777), menu
//                        commands, help line, About box, the old-DLL question, the DDE client
//   SUI_  sui_frame.cpp  the dialog framework: message boxes, centring, colours, 3-D frames,
//                        owner-drawn picture buttons and pictures, the gauge, tool-bar child
//                        dialogs and the frame's layout, the bottom tool bar and its status
//                        field, the login dialog, the main screen
//   SUI_  sui_pictures.cpp  the screens' pictures (our own drawings)
//   SUI_  sui_dest.cpp, sui_browse.cpp  the setup screens, destination checks, the browser
//   INS_  ins_startup.cpp  start-up before the window, the install list, space figures, the
//                        F1 hook, the exit clean-up
//   INS_  ins_copy.cpp   install queue, the copy engine in its gauge dialog, floppy prompts,
//                        replace question, numbered backups
//   INS_  ins_edit.cpp   the text edits of system files (pure), ModifySystemFile over them
//   INS_  ins_finish.cpp the finishing steps per component
//   NWS_  nws.cpp        the NetWare services over NWNETAPI.DLL and NWIPXSPX.DLL by ordinal
//
// The installer's steps as a state machine (one pass per copy run):
//
//   start-up checks --ok--> main screen --queue filled--> gauge: CopyListedFiles
//        |fail                                   |cancelled: no finishing step
//        v                                       v done
//      quit                         FinishComponentInstall: per component ASKMODIFY ->
//                                   ModifySystemFile -> upgrade step -> completion text
//
// Threading: everything runs on the installer's one task; state is per machine (thread_local).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/resource.h"
#include "platform/win16/types.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN

// --- Commands, controls and strings ------------------------------------------------------------
enum : int {
  SUI_kCmdFastAdmin = 10000, SUI_kCmdFastClient = 4000, SUI_kCmdTapeServer = 10001,
  SUI_kCmdNetWarePump = 10002, SUI_kCmdNodePrep = 10003, SUI_kCmdAdministrator = 10004,
  SUI_kCmdWindowsPump = 10005, SUI_kCmdDosPump = 10006, SUI_kCmdExit = 10008,
  SUI_kCmdHelpContents = 10020, SUI_kCmdHelpOnHelp = 10021, SUI_kCmdAbout = 10022,
  SUI_kCmdReadme = 10024, SUI_kCmdStartupChecks = 777, SUI_kCmdHelp = 998,
  SUI_kCmdStartCopy = 666, SUI_kCmdCustom = 10118,
};

enum : int {
  // Bottom tool bar.
  SUI_kHelpLine = 108, SUI_kStatusField = 10023,
  // Gauge dialog.
  INS_kGaugeFile = 10065, INS_kGaugeDest = 10066, INS_kGaugeFileBar = 10067,
  INS_kGaugeTotalBar = 10068, INS_kGaugeInfo = 10069,
  // Replace question.
  INS_kReplaceOld = 10085, INS_kReplaceOldDesc = 10086, INS_kReplaceNew = 10087,
  INS_kReplaceNewDesc = 10088, INS_kReplaceReason = 10089,
  // ASKMODIFY and FOUND_STRING.
  INS_kAskFile = 10084, INS_kAskComponent = 10124, INS_kAskLines = 10125, INS_kAskExample = 10126,
  INS_kAskModify = 1297, INS_kAskExampleRadio = 1296, INS_kAskBypass = 1295, INS_kFoundLine = 10113,
  // About box.
  SUI_kAboutTitle = 103, SUI_kAboutVersion = 10076, SUI_kAboutLegal = 105, SUI_kAboutSpx = 110,
  SUI_kAboutNetapi = 111, SUI_kAboutIpxspx = 112, SUI_kAboutMode = 10119,
  SUI_kAboutResources = 10121, SUI_kAboutMemory = 10120,
  // Picture items (the bitmaps of the fast setup, information and questions).
  SUI_kPictureServer = 10130, SUI_kPictureWorkstation = 10131, SUI_kPictureInfo = 10132,
  SUI_kPictureQuestion = 10133,
  // Old-DLL question, login dialog.
  SUI_kOldDllPath = 10090, SUI_kLoginServer = 10064, SUI_kLoginUser = 10062,
  SUI_kLoginPassword = 10063,
};

// The string table's texts by id (20001 to 20118 and the help-line rows 1073 to 1088).
const char* SUI_StringText(int id);

// --- The install file table (install list) -------------------------------------------------------
constexpr int INS_kMaxFiles = 75;
constexpr int INS_kSections = 10;
constexpr int INS_kQueueSize = 16;

struct INS_tFileEntry {
  char section[50];      // "" for an entry no file filled
  char name[15];         // at most 14 characters; the copy engine may rewrite it (.4SK -> .DSK)
  int32_t size;          // expanded size, at least 1
  int16_t floppy;        // 1 to 3
  int16_t ask_overwrite;
  int16_t make_backup;
};

enum INS_tSection : int {
  INS_kSecInstaller, INS_kSecNodePrep, INS_kSecAdministrator, INS_kSecWindowsPump,
  INS_kSecAdminAndWinPump, INS_kSecDosPump, INS_kSecNetWarePump, INS_kSecServerDBase,
  INS_kSecServerSystem, INS_kSecServerAndPump,
};
const char* INS_SectionName(int index);

enum INS_tComponent : int {
  INS_kCompTapeServer, INS_kCompNodePrep, INS_kCompNetWarePump, INS_kCompWindowsPump,
  INS_kCompDosPump, INS_kCompAdministrator, INS_kComponents,
};

struct INS_tSpace {
  int32_t recommended;
  int32_t required;
};

// A message the install list reading shows: the string id and its formatted text.
struct INS_tNote {
  int id;
  std::string text;
};

// Reads the install list through `get` (the profile lookup: section, key, default -> value)
// into `table` (all 75 cleared first). 0, or the id of the stop (20003, 20004, or -1 for more
// files than the table holds) with its text in *stop; the warnings go to *notes in order.
int INS_ReadInstallList(const std::function<std::string(const char*, const char*, const char*)>& get,
                        INS_tFileEntry table[INS_kMaxFiles], std::vector<INS_tNote>* notes,
                        std::string* stop);
// The six space figures from the table.
void INS_ComputeSpace(const INS_tFileEntry table[INS_kMaxFiles], INS_tSpace out[INS_kComponents]);

// --- The install queue --------------------------------------------------------------------------------
struct INS_tQueueEntry {
  int16_t section;        // index in the section table; negative ends the queue
  char destination[256];  // without a trailing backslash
};

// --- Installer state ------------------------------------------------------------------------------------
struct INS_tState {
  // Program (Part of the main window).
  win::HINSTANCE instance = 0;
  win::HWND main = 0;
  win::HWND toolbar = 0;            // the bottom tool bar (help line and status field)
  win::HWND help_line = 0;          // its help line
  win::HWND client_area = 0;        // the main screen
  win::UINT toolbar_message = 0, help_message = 0;
  win::DWORD dde = 0;
  win::HINSTANCE nwnetapi = 0, nwipxspx = 0, bwcc = 0;
  char spx_version[16] = {};
  char netapi_version[16] = {};
  char ipxspx_version[16] = {};
  char old_dll[13] = {};
  int16_t vipx_copy_allowed = 1;
  std::vector<std::string> servers;  // the file servers found at start-up
  std::string default_server;        // the server of the default connection
  win::HWND help_stack[10] = {};
  int help_top = -1;
  win::HWND last_under_cursor = 0;
  win::HHOOK hook = 0;
  int startup_checks = -1;          // -1 not run yet, 0 ended the installer, 1 passed
  // Start-up.
  char system_dir[144] = {};
  char program_path[128] = {};
  int16_t temp_copy = 0;
  int16_t source_drive_type = 0;
  char source_dir[256] = {};
  char readme_path[80] = {};
  char help_path[80] = {};
  INS_tFileEntry files[INS_kMaxFiles] = {};
  INS_tSpace space[INS_kComponents] = {};
  // Queue and engine.
  INS_tQueueEntry queue[INS_kQueueSize] = {};
  int16_t queued[INS_kComponents] = {};
  int16_t cancelled = 0;
  int16_t clib_installed = 0;
  int16_t file_percent = 0, total_percent = 0;
  int16_t current_floppy = 0;
  int info_text = 0;
  win::HWND gauge = 0;
  std::string replace_old, replace_old_desc, replace_new, replace_new_desc, replace_reason;
  // Destinations chosen by the screens (the finishing steps read them).
  std::string workstation_dir;   // W
  std::string server_dir;        // T: the Tape Server directory in drive-letter form
  std::string server_volume;     // V: "SYS:"
  std::string server_subdir;     // D: "KESKV"
  std::string server_system;     // the server's SYS:\SYSTEM in drive-letter form
  std::string sys_drive;         // S: "G:"
  // Finishing steps.
  std::string ask_caption, ask_component, ask_lines, ask_example;
  int ask_choice = 0;
  std::string found_line;
  std::string last_upgraded;
  // The job database upgrade (UpgradeJobDatabase; tests put their own in).
  std::function<int(const char* dir, const char* name)> upgrade;
};
INS_tState& INS_S();

// --- Main window (sui_main.cpp) ------------------------------------------------------------------
int SUI_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int show);
int SUI_RunStartupChecks();
int SUI_DispatchCommand(int id);
int SUI_ExitSetup();
void SUI_ShowAboutBox(win::HWND owner);
void SUI_ShowHelp(win::HWND window, win::DWORD context);
void SUI_ShowHelpOnHelp(win::HWND window);
int SUI_ViewReadme(win::HWND window);
int SUI_AskOldDll(win::HWND owner);
void SUI_PushHelpWindow(win::HWND control);
void SUI_RemoveHelpWindow(win::HWND window);
win::HWND SUI_TopHelpWindow();
void SUI_ShowHelpLine(int id);
std::string SUI_HelpLineText(int id);
int SendProgmanCommand(win::DWORD dde, const char* command);
// The version check value of ReturnVersion's three numbers ("%d%d%d": 1, 3, 0 gives 130).
int SUI_VersionValue(int major, int minor, int revision);
// The DDE argument as Program Manager must read it: quoted when it holds ")" or ",".
std::string SUI_DdeArg(const std::string& text);

// --- Framework pieces (sui_frame.cpp) ----------------------------------------------------------------
// The custom-control library's box with the caption "KV Setup" (plain MessageBox without it).
int SUI_Box(win::HWND owner, const std::string& text, win::UINT style);
// A string-table text formatted with wsprintf-style arguments already applied by the caller.
std::string SUI_Format(int id, ...);
void SUI_CenterOnMainWindow(win::HWND dialog);
win::LRESULT SUI_DialogCtlColor(win::WPARAM dc, win::LPARAM lparam);
void SUI_Paint3DFrame(win::HWND dialog);
void SUI_PaintGauge(win::HWND dialog, int percent, int which);
void SUI_SetHelpLineText(const std::string& text);
void SUI_CreateBottomToolbar(win::HWND frame);
void SUI_CreateMainScreen(win::HWND frame);
// A child dialog of the given tool-bar kind (1 top, 2 bottom, 3 left, 4 right, 5 main screen)
// from a dialog template, on the first window up from `parent` that is not a tool bar; a child
// of that kind already there is destroyed first. `message` is the one being handled
// (WM_COMMAND: the frame is laid out again). The dialog, or 0.
win::HWND SUI_CreateToolbarDialog(const char* template_name, win::HWND parent, win::UINT message, win::DLGPROC proc,
                                  int kind);
// The frame sized around its main screen and tool bars (kept on the screen).
void SUI_FitFrameToScreen(win::HWND frame, win::HWND screen);
// At WM_SIZE: the bars along their edges at full width or height; the main screen stays.
void SUI_LayoutToolbars(win::HWND frame, int size_type, win::LPARAM new_size);
void SUI_FocusMainScreen(win::HWND frame);   // WM_SETFOCUS
void SUI_FocusToolbars(win::HWND frame);     // WM_MOVE, while the frame is active
// Deletes the brush a control keeps in its BLDPROPHBRUSH property.
void SUI_DeleteBrushProperty(win::HWND control);
// The bitmap the screens assign to a picture button or picture item, by control id (nullptr:
// none, a plain face).
const char* SUI_PictureName(int id);
// WM_DRAWITEM: "WMP3DBUTTON" buttons (any case) as 3-D picture buttons, "WMPGRAPHIC" ones as
// pictures; FALSE for other items.
win::BOOL SUI_DrawWmp3dButton(win::HWND dialog, const win::DRAWITEMSTRUCT* item);
// The look every installer dialog shares: WM_CTLCOLOR, WM_PAINT's frames, WM_DRAWITEM.
win::BOOL SUI_DialogLook(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
// The red bold title (control 10114) in a font the dialog keeps; deleted at its WM_DESTROY.
void SUI_SetTitleFont(win::HWND dialog);
void SUI_DeleteTitleFont(win::HWND dialog);
// The resource set's pictures (our own drawings).
void SUI_AddPictures(win::ResourceSet* set);
// LOGINTOSERVER: logs in to the current server with the user and password typed (an unknown
// account or a wrong password is corrected in the dialog; replacing `current_user`'s login is
// asked first). 1 when a login was made (the user typed in *user, at least 48 bytes), 2 when
// cancelled (*user empty). The password is not kept.
int SUI_ShowLoginToServer(win::HWND owner, const char* server, const char* current_user, char* user);
int SUI_CannotCreateDialog(const char* name);
void SUI_PumpMessages();
std::string SUI_DescribeTime(int64_t mtime_s);
// Owner-drawn faces: a 3-D frame (grays in white below three colours), a 3-D picture button
// (face inset 3, shifted when pressed, checkerboard when disabled), a picture, a bitmap resource.
void SUI_Draw3DFrame(win::HDC dc, int left, int top, int width, int height, int pressed);
void SUI_Draw3DButton(const win::DRAWITEMSTRUCT* item, const char* name);
// The same with a loaded bitmap in place of the named resource (0: by name).
void SUI_Draw3DButtonFace(const win::DRAWITEMSTRUCT* item, const char* name, win::HBITMAP bitmap);
void SUI_DrawPicture(const win::DRAWITEMSTRUCT* item, const char* name);
int SUI_DrawBitmap(win::HDC dc, const char* name, int x, int y, int width, int height, win::DWORD rop,
                   int stretch);
// The modeless dialogs the message loop offers every message to.
void SUI_AddModeless(win::HWND dialog, win::DLGPROC proc);
void SUI_RemoveModeless(win::HWND dialog);
int SUI_ModelessCount();
int SUI_IsModelessMessage(win::MSG* message);
// A string-table text with an optional extra (kept only when both fit 200 characters).
std::string SUI_StringMessageText(int id, const char* extra, bool* loaded);
int SUI_ShowStringMessage(win::HWND window, int id, const char* extra, win::UINT style);
// Keeps a window of the given size on a screen of the given size, when it fits at all.
void SUI_ClampToScreen(int* x, int* y, int width, int height, int screen_w, int screen_h);
void SUI_MoveOnScreen(win::HWND window, int x, int y, int width, int height);
// The kind a child of the main window answers the tool-bar message with: 1 top bar, 2 bottom,
// 3 left, 4 right, 5 main screen, 0 none; and the sizes of the bars a frame holds (0 absent).
int SUI_ToolbarKind(win::HWND child);
void SUI_MeasureToolbars(win::HWND frame, int* left, int* top, int* right, int* bottom);

// --- Setup screens, destination checks, the directory browser (sui_dest.cpp, sui_browse.cpp) ------
// Runs the screen of a command (the fast setups, the custom setup, a component's destination).
int SUI_RunSetupScreen(win::HWND owner, int command);
// The last "Volume and Directory" text a server screen read.
std::string SUI_LastServerPath();
// 0 when the destination is usable (the directory made, after asking when `ask`; writable;
// room for `required` bytes when above 0), -1 after a message. A trailing backslash is
// removed from `path` in place.
int SUI_CheckFreeSpace(win::HWND window, char* path, int ask, int32_t required_low, int32_t required_high);
int SUI_TestDirWritable(const char* directory);
uint64_t SUI_GetFreeBytes(char letter);
// Compares the Tape Server directory typed (and resolved into INS_S()) with the one KesKV.CFG
// names: 0 to go on, -1 when the operator took the old one (in *old_dir and *typed).
int SUI_CheckDrivePath(win::HWND window, std::string* typed, std::string* old_dir);
int SUI_AskOldVersion(win::HWND window);
void SUI_SetBrowseFields(int slot, int button, int combo, int edit, int32_t required, int32_t recommended);
int SUI_BrowseForDirectory(win::HWND dialog, win::UINT msg, win::WPARAM button, win::LPARAM lparam);
win::UINT BROWSEDIRHOOK(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
// Commas every three digits, in place.
void SUI_FormatThousands(char* text);
// "%ld.%01ld MB".
void SUI_FormatMegabytes(char* text, int32_t bytes, int add_one);

// --- Start-up and clean-up (ins_startup.cpp) -----------------------------------------------------
int SetupStartup(win::HINSTANCE instance, win::HINSTANCE previous, const char* command_line);
int SetupCleanup();
int INS_ExpandSupportFile(const char* name, char* result);
// Gives up after `limit_ms` of machine time (a file that can never be deleted).
void INS_DeleteTempFile(const char* path, win::DWORD limit_ms = 30000);
win::LRESULT FILTERFUNC(int code, win::WPARAM wparam, win::LPARAM lparam);
// The list of files KVset created (KVSET.LST in its working directory), deleted at exit.
constexpr const char* INS_kKvsetList = "KVSET.LST";

// --- Copy engine (ins_copy.cpp) --------------------------------------------------------------------
void INS_QueueTapeServer(int* index, const char* system_dir, const char* server_dir);
void INS_QueueNodePrep(int* index, const char* base);
void INS_QueueNetWarePump(int* index, const char* system_dir);
void INS_QueueAdministrator(int* index, const char* workstation_dir);
void INS_QueueWindowsPump(int* index, const char* workstation_dir);
void INS_QueueDosPump(int* index, const char* workstation_dir);
void INS_EndQueue(int index);
int INS_CreateServerDirs(win::HWND window, const char* base);
int INS_CreateNodePrepDirs(win::HWND window, const char* base);
int INS_ShowInstallGauge(win::HWND owner);
void CopyListedFiles(win::HWND dialog);
void INS_ConfirmCancel(win::HWND dialog);
int INS_PromptForFloppy(win::HWND window, int floppy);
int INS_DescribeFile(const char* path, int64_t* time_s, std::string* description, int* read_only,
                     int32_t* size);
int INS_CopyFileTime(const char* from, const char* to);
// The next free backup name: the text after the last period replaced by "%03d" from 001.
std::string INS_NextBackupName(const char* path);
int INS_BackupExistingFile(win::HWND window, const char* path, std::string* backup, int copy);
int INS_ShowReplaceDialog(win::HWND owner);
// "%ld bytes %02d/%02d/%02d %02d:%02d:%02d %s" of a size and a broken-down local time.
std::string INS_FormatDescription(int32_t size, int year, int month, int day, int hour, int minute,
                                  int second);
// Creates a directory and its missing levels; 0, or -1 when one cannot be made or written.
int INS_PrepareDir(win::HWND window, const char* dir);

// --- System-file edits (ins_edit.cpp) --------------------------------------------------------------
enum INS_tFileKind : int { INS_kBatch, INS_kNcf, INS_kLoginScript, INS_kCfg };
struct INS_tEdit {
  INS_tFileKind kind = INS_kBatch;
  const char* key = "";
  std::string line;        // with its line end
  bool version401 = false;
  bool example = false;    // mode 1: every match answered Yes
};
struct INS_tEditResult {
  std::string text;
  int matches = 0;
  int last_answer = 0;     // 6, 7 or 2 of the last match (0 when none)
};
// Edits the text of a system file line by line; `ask` shows a matching line and answers 6
// (replace), 7 or 2 (keep). Lines end in LF or CR LF as they came; added lines take the
// file's own line end.
INS_tEditResult INS_EditText(const std::string& text, const INS_tEdit& edit,
                             const std::function<int(const std::string&)>& ask);
// The WIN.INI run= value with the line added (unchanged when it already names the key).
std::string INS_EditRunValue(const std::string& value, const char* key, const std::string& line);
int ModifySystemFile(win::HWND window, int mode, const char* path, const char* key, const char* line);
int INS_AskModify(win::HWND owner);
int INS_AskFoundString(win::HWND owner);

// --- Finishing steps (ins_finish.cpp) --------------------------------------------------------------
void FinishComponentInstall(win::HWND dialog);
int INS_WriteServerConfig(win::HWND window);
std::string INS_ServerConfigText(const std::string& volume, const std::string& dir);
std::string INS_JoinPath(const std::string& a, const std::string& b);
void INS_RunDatabaseUpgrade(win::HWND window);
int INS_ShowFastSetupComplete(win::HWND owner);
const char* INS_UpgradeText(int result);

// --- NetWare services (nws.cpp) ------------------------------------------------------------------
struct NWS_tState {
  char current_server[48] = {};
  uint16_t connection = 0;
  uint16_t saved_preferred = 0;
  int16_t attached = 0, attached_by_us = 0, logged_in_by_us = 0;
  int16_t volume_mapped_by_us = 0, sys_mapped_by_us = 0;
  char volume_drive[3] = {}, sys_drive[3] = {};
  int16_t path_was_drive = 0;
  int16_t server_class = 0;   // 1: NetWare 4.x
  int16_t version = 0;        // "%d%02d"
  int last_result = 0;
  std::vector<std::string> calls;   // the NetWare calls made, by name, when tracing
  bool trace = false;
};
NWS_tState& NWS_S();
// Binds the calls to the loaded libraries (GetProcAddress by ordinal); false when one is missing.
bool NWS_Bind(win::HINSTANCE nwnetapi, win::HINSTANCE nwipxspx);
int TestSupervisorRights(char* user, int16_t* supervisor, char* server);
int NWS_GetIpxSpxVersion(int* major, int* minor);
int NWS_BuildServerList(int* count, bool fill, std::vector<std::string>* names);
int NWS_CheckServerVersion(win::HWND dialog, int control);
int NWS_SelectServer(win::HWND owner, const char* server);
int NWS_ParseServerPath(win::HWND window, const char* path, std::string* volume, std::string* dir);
int NWS_ResolveSystemDir(const std::string& volume, const char* path, std::string* destination,
                         std::string* system_dir);
int NWS_MapVolumeDrive(const char* path, char* drive);
int NWS_UnmapDrive(const char* drive);
int NWS_FindMappedDrive(const char* server, const char* volume);
int NWS_FindFreeDrive();
int NWS_GetDriveServer(int drive, char* server, char* volume, char* dir);
int NWS_LoginToServer(const char* user, const char* password);
int NWS_AttachServer(const char* server, int16_t* server_class, int16_t* version);
void NWS_DetachServer();
void NWS_LogoutServer();
int NWS_GrantEveryoneTrustees(const char* drive, const char* directory);
// Names of groups (EVERYONE included) holding more than Read and File Scan on the directory.
std::vector<std::string> NWS_WiderGroupRights(const char* drive, const char* directory);
int TestLanBoard();
void NWS_ReleaseMappings();

// --- Job database upgrade (jdb_upgrade.cpp) ------------------------------------------------------
// The files the upgrade reads and writes. read: 0, -1 when the file does not exist, -2 when it
// cannot be read; write (create or replace): 0, -1 when it cannot be created, -2 on a write
// failure; remove and rename: 0 or -1.
struct JDB_tFiles {
  std::function<int(const std::string& path, std::string* bytes)> read;
  std::function<int(const std::string& path, const std::string& bytes)> write;
  std::function<int(const std::string& path)> remove;
  std::function<int(const std::string& from, const std::string& to)> rename;
};
// Results: 0 done or nothing needed, 1 no database (or another version), 2 the .JBT cannot be
// created, 3 a file cannot be opened, 4 a read failed or a detail record is missing, 5 a write
// failed, 7 a DBSH or DBSS signature is wrong, 8 the template-set count is not the header's.
int JDB_Upgrade(const JDB_tFiles& files, const char* dir, const char* name, int64_t now);
int UpgradeJobDatabase(const char* dir, const char* name);
JDB_tFiles JDB_RuntimeFiles();
// The conversions on bytes (the .DBS supplies the detail records): 0 or a result above.
int JDB_ConvertJobPart(const std::string& old_part, const std::string& dbs, std::string* out);
int JDB_ConvertStateRecord(const std::string& old_rec, const std::string& dbs, std::string* out);
int JDB_ConvertJobRecord(const std::string& old_rec, const std::string& dbs, std::string* out);
int JDB_ConvertJobState(const std::string& old_jbm, const std::string& dbs, int64_t now, std::string* out);
int JDB_ConvertTemplateSets(const std::string& dbs, std::string* out);

// --- Registration ----------------------------------------------------------------------------------
void KVSETUP_RegisterModule();

KV_PROGRAM_END
