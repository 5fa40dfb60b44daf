// The install queue and the copy engine: every file of the queued sections is expanded from
// the distribution into a temporary file beside its destination and renamed over it only when
// the copy is complete, with floppy prompts by volume label, the replace question, numbered
// backups and the two gauges.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/winlibs/lzexpand.h"
#include "setup/kvsetup.h"

// Fills the install queue and then copies what it names. The INS_Queue functions append section
// and destination pairs through Put, and INS_EndQueue closes the list that CopyListedFiles matches
// against the file table. The gauge dialog starts the copy by a message posted to itself, and the
// copy serves waiting messages after each block, so painting, the timer and cancelling go on
// meanwhile. The queue, the percentages, the replace texts and the cancelled flag are shared
// through INS_S(), so the replace texts must be set before their dialog opens.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;

constexpr unsigned kAttrReadOnly = 0x01;
constexpr unsigned kAttrVolume = 0x08;

bool Same(const char* a, const char* b) { return win::lstrcmpi(a, b) == 0; }

// Cuts after the last backslash or colon, so "C:\WIN.INI" and "C:WIN.INI" both give "WIN.INI".
std::string BaseName(const std::string& path) {
  const size_t p = path.find_last_of("\\:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Appends one section with its destination at *index and moves *index on; with no room left it
// changes nothing. Trailing backslashes go, so "C:\KV\" is stored as "C:\KV", but "C:\" keeps its
// three characters, because "C:" alone would mean the drive's current directory.
void Put(int* index, int section, const std::string& dest) {
  INS_tState& s = INS_S();
  if (*index < 0 || *index >= INS_kQueueSize - 1) return;   // one slot stays for the end mark
  INS_tQueueEntry& e = s.queue[*index];
  e.section = static_cast<int16_t>(section);
  std::string d = dest;
  while (d.size() > 3 && d.back() == '\\') d.pop_back();
  std::snprintf(e.destination, sizeof e.destination, "%s", d.c_str());
  ++*index;
}

bool Exists(const char* path) { return crt::access(path, 0) == 0; }

void ShowNextInfoText(win::HWND dialog) {
  if (dialog == 0) return;
  INS_tState& s = INS_S();
  static constexpr int kTexts[] = {20064, 20065, 20066};
  win::SetDlgItemText(dialog, INS_kGaugeInfo, "");
  win::SetDlgItemText(dialog, INS_kGaugeInfo, SUI_StringText(kTexts[s.info_text % 3]));
  s.info_text = (s.info_text + 1) % 3;
}

win::BOOL BLD_REQINSTALLFILESDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG:
      s.gauge = dialog;
      SUI_CenterOnMainWindow(dialog);
      win::SetTimer(dialog, 1, 10000, nullptr);
      ShowNextInfoText(dialog);
      // Posted rather than called, so WM_INITDIALOG returns first and the copy then runs from the
      // dialog's own message loop.
      win::PostMessage(dialog, win::WM_COMMAND, SUI_kCmdStartCopy, 0);
      return win::TRUE;
    case win::WM_COMMAND:
      if (wparam == SUI_kCmdStartCopy) {
        CopyListedFiles(dialog);
        return win::TRUE;
      }
      if (wparam == win::IDCANCEL) {
        INS_ConfirmCancel(dialog);
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_TIMER:
      if (wparam == 1) ShowNextInfoText(dialog);
      return win::TRUE;
    case win::WM_PAINT:
      SUI_Paint3DFrame(dialog);
      // The shared state holds the percentages last painted, so a repaint shows the same progress.
      SUI_PaintGauge(dialog, s.file_percent, 1);
      SUI_PaintGauge(dialog, s.total_percent, 2);
      return win::TRUE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_DESTROY:
      win::KillTimer(dialog, 1);
      if (s.gauge == dialog) s.gauge = 0;
      return win::FALSE;
    default: return win::FALSE;
  }
}

win::BOOL BLD_REPLACEFILEDIALOGDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      win::SetDlgItemText(dialog, INS_kReplaceOld, s.replace_old.c_str());
      win::SetDlgItemText(dialog, INS_kReplaceOldDesc, s.replace_old_desc.c_str());
      win::SetDlgItemText(dialog, INS_kReplaceReason, s.replace_reason.c_str());
      win::SetDlgItemText(dialog, INS_kReplaceNew, s.replace_new.c_str());
      win::SetDlgItemText(dialog, INS_kReplaceNewDesc, s.replace_new_desc.c_str());
      return win::TRUE;
    case win::WM_COMMAND:
      if (wparam == win::IDYES || wparam == win::IDNO || wparam == win::IDCANCEL) {
        win::EndDialog(dialog, static_cast<int>(wparam));
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    default: return win::FALSE;
  }
}

// Removes and dispatches the pending messages; Escape first asks whether to cancel.
void ServeMessages(win::HWND dialog) {
  win::MSG m;
  while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) {
    if (m.message == win::WM_QUIT) {
      // The quit message has just been taken from the queue, so it is posted again for the message
      // loop further out.
      win::PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    if (m.message == win::WM_CHAR && m.wParam == win::VK_ESCAPE) {
      INS_ConfirmCancel(dialog);
      continue;
    }
    if (dialog != 0 && win::IsDialogMessage(dialog, &m)) continue;
    win::TranslateMessage(&m);
    win::DispatchMessage(&m);
  }
}

// Asked when a file cannot be opened, created or put in place. The callers go on with the next
// file on Yes and end the whole copy on anything else.
int AskContinue(win::HWND owner, int id, const std::string& path) {
  return SUI_Box(owner, SUI_Format(id, path.c_str()), win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
}

// The special cases of the server's files; true when the entry is copied (its name may change).
bool SpecialCase(INS_tFileEntry& e, const INS_tQueueEntry& q, win::HWND dialog) {
  INS_tState& s = INS_S();
  const NWS_tState& n = NWS_S();
  // The file is held back only from s.system_dir; queued for another directory it is still copied.
  if (Same(e.name, "VIPX.386") && s.vipx_copy_allowed == 0 && Same(q.destination, s.system_dir)) {
    SUI_Box(dialog, SUI_Format(20079, 3, 10), win::MB_OK | win::MB_TASKMODAL);
    return false;
  }
  static constexpr const char* kDsk[] = {"ASPITRAN", "AHA1540", "AHA1640", "AHA1740"};
  for (const char* base : kDsk) {
    const std::string dsk = std::string(base) + ".DSK", sk4 = std::string(base) + ".4SK";
    // For server_class 1 the plain .DSK entry is passed over and the .4SK entry is copied under
    // the .DSK name: AHA1540.4SK arrives as AHA1540.DSK. The new name is written into the file
    // table entry itself, so SourceName must turn it back to find the file on the disk.
    if (n.server_class == 1) {
      if (Same(e.name, dsk.c_str())) return false;
      if (Same(e.name, sk4.c_str())) {
        std::snprintf(e.name, sizeof e.name, "%s", dsk.c_str());
        return true;
      }
    } else if (Same(e.name, sk4.c_str())) {
      return false;
    }
  }
  if (n.server_class == 1 && Same(e.name, "CLIB.NLM")) return false;
  for (const char* nlm : {"PM401.NLM", "SPXDDFIX.NLM", "SPXFIX2.NLM"}) {
    if (Same(e.name, nlm) && n.version != 401) return false;
  }
  return true;
}

// A 4.x entry renamed to .DSK is still read from its .4SK file.
std::string SourceName(const INS_tFileEntry& e) {
  if (NWS_S().server_class == 1) {
    for (const char* base : {"ASPITRAN.DSK", "AHA1540.DSK", "AHA1640.DSK", "AHA1740.DSK"}) {
      if (Same(e.name, base)) {
        std::string n = e.name;
        return n.substr(0, n.size() - 3) + "4SK";
      }
    }
  }
  return e.name;
}

// A temporary name beside the destination (the same directory, so the rename stays on its drive).
std::string TempBeside(const std::string& dest, const char* ext) {
  const size_t dot = dest.find_last_of('.');
  const size_t slash = dest.find_last_of('\\');
  // A period starts an extension only if it comes after the last backslash: "C:\KV.1\README" keeps
  // its whole name as the base.
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? dest.substr(0, dot) : dest;
  for (int i = 0; i < 100; ++i) {
    char ext_n[8];
    std::snprintf(ext_n, sizeof ext_n, "%s%d", ext, i);
    // With ext "$N" the first name tried for "C:\KV\A.EXE" is "C:\KV\A.$N0". The cut keeps the
    // extension within the three characters DOS allows.
    const std::string p = base + "." + std::string(ext_n).substr(0, 3);
    if (!Exists(p.c_str())) return p;
  }
  return base + "." + ext;
}

// Puts the complete copy `temp` in place of `dest`, keeping the old file until the new one is
// there: 0, or -1 with the old file left as it was.
int ReplaceWith(const std::string& temp, const std::string& dest, unsigned attr) {
  if (!Exists(dest.c_str())) {
    if (crt::rename(temp.c_str(), dest.c_str()) != 0) return -1;
    return 0;
  }
  const std::string old = TempBeside(dest, "$O");
  // A DOS rename does not overwrite, so the old file has to move aside first. If the second rename
  // fails, it goes back under its own name.
  if (crt::rename(dest.c_str(), old.c_str()) != 0) return -1;
  if (crt::rename(temp.c_str(), dest.c_str()) != 0) {
    crt::rename(old.c_str(), dest.c_str());
    return -1;
  }
  // A read-only file cannot be deleted, so its attributes are cleared first.
  crt::setfileattr(old.c_str(), 0);
  crt::remove(old.c_str());
  // The new file takes over the attributes the caller read from the old one.
  crt::setfileattr(dest.c_str(), attr);
  return 0;
}

}  // namespace

// --- Queue --------------------------------------------------------------------------------------------

void INS_QueueTapeServer(int* index, const char* system_dir, const char* server_dir) {
  Put(index, INS_kSecServerSystem, system_dir);
  Put(index, INS_kSecServerDBase, server_dir);
  // INS_QueueNetWarePump queues this section too. If both name the same directory, the second
  // round finds the files there no longer older than the source and passes over them.
  Put(index, INS_kSecServerAndPump, system_dir);
  INS_S().queued[INS_kCompTapeServer] = 1;
}

// The destinations must match the tree INS_CreateNodePrepDirs makes under the same base, because
// the copy creates files but no directories.
void INS_QueueNodePrep(int* index, const char* base) {
  const std::string b = std::string(base) + "\\NODEPREP";
  Put(index, INS_kSecNodePrep, b);
  Put(index, INS_kSecDosPump, b + "\\PUMP\\DOS");
  Put(index, INS_kSecWindowsPump, b + "\\PUMP\\WIN");
  Put(index, INS_kSecAdminAndWinPump, b + "\\PUMP\\WIN\\SYSTEM");
  INS_S().queued[INS_kCompNodePrep] = 1;
}

void INS_QueueNetWarePump(int* index, const char* system_dir) {
  Put(index, INS_kSecNetWarePump, system_dir);
  Put(index, INS_kSecServerAndPump, system_dir);
  INS_S().queued[INS_kCompNetWarePump] = 1;
}

void INS_QueueAdministrator(int* index, const char* workstation_dir) {
  Put(index, INS_kSecAdministrator, workstation_dir);
  Put(index, INS_kSecAdminAndWinPump, INS_S().system_dir);
  INS_S().queued[INS_kCompAdministrator] = 1;
}

void INS_QueueWindowsPump(int* index, const char* workstation_dir) {
  Put(index, INS_kSecWindowsPump, workstation_dir);
  Put(index, INS_kSecAdminAndWinPump, INS_S().system_dir);
  INS_S().queued[INS_kCompWindowsPump] = 1;
}

void INS_QueueDosPump(int* index, const char* workstation_dir) {
  Put(index, INS_kSecDosPump, workstation_dir);
  INS_S().queued[INS_kCompDosPump] = 1;
}

void INS_EndQueue(int index) {
  // Put never fills the last slot, so an index it has advanced has room for this mark. Without the
  // mark CopyListedFiles would run on into whatever the later slots hold.
  if (index >= 0 && index < INS_kQueueSize) INS_S().queue[index].section = -1;
}

// Makes sure that dir exists and takes new files: 0, or -1 after telling the user. The scratch
// file is needed because a directory can exist and still refuse writing, as on a write-protected
// disk.
int INS_PrepareDir(win::HWND window, const char* dir) {
  std::string d = dir;
  while (d.size() > 3 && d.back() == '\\') d.pop_back();
  crt::stat_t st;
  if (crt::stat(d.c_str(), &st) != 0 || (st.st_mode & crt::kS_IFMT) != crt::kS_IFDIR) {
    // The search starts behind the root at index 3. For "C:\KV\LOG" it finds the backslash at 5,
    // so "C:\KV" is made first and the whole path last.
    for (size_t p = d.find('\\', 3); ; p = d.find('\\', p + 1)) {
      const std::string level = p == std::string::npos ? d : d.substr(0, p);
      if (crt::stat(level.c_str(), &st) != 0 && crt::mkdir(level.c_str()) != 0) {
        SUI_Box(window, SUI_Format(20045, d.c_str()), win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP);
        return -1;
      }
      if (p == std::string::npos) break;
    }
  }
  // The write test: a scratch file created and deleted.
  const std::string probe = d + "\\KVSTEST.$$$";
  const int fd = crt::open(probe.c_str(), crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY);
  if (fd < 0) {
    SUI_Box(window, SUI_Format(20045, d.c_str()), win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP);
    return -1;
  }
  crt::close(fd);
  crt::remove(probe.c_str());
  return 0;
}

// The first failure ends the list with -1; directories already made stay.
int INS_CreateServerDirs(win::HWND window, const char* base) {
  for (const char* level : {"\\LOG", "\\DBASES", "\\DBASES\\LIBDBASE"}) {
    if (INS_PrepareDir(window, (std::string(base) + level).c_str()) != 0) return -1;
  }
  return 0;
}

int INS_CreateNodePrepDirs(win::HWND window, const char* base) {
  for (const char* level : {"\\NODEPREP", "\\NODEPREP\\PUMP", "\\NODEPREP\\PUMP\\WIN",
                            "\\NODEPREP\\PUMP\\WIN\\SYSTEM", "\\NODEPREP\\PUMP\\DOS"}) {
    if (INS_PrepareDir(window, (std::string(base) + level).c_str()) != 0) return -1;
  }
  return 0;
}

// --- Gauge and engine ------------------------------------------------------------------------------

int INS_ShowInstallGauge(win::HWND owner) {
  // The copy ends the dialog with 1 even when it was cancelled, so only s.cancelled tells the two
  // apart. A result of -1 means that the dialog could not be created.
  const int r = win::DialogBox(INS_S().instance, "INSTALLFUELGAUGE", owner, BLD_REQINSTALLFILESDLGPROC);
  if (r == -1) SUI_CannotCreateDialog("INSTALLFUELGAUGE");
  return r;
}

// Only marks the cancel: CopyListedFiles looks at the flag before each file, so a file already
// being copied is finished first. No is the default button, so a stray Enter does not cancel.
void INS_ConfirmCancel(win::HWND dialog) {
  INS_tState& s = INS_S();
  const int a = SUI_Box(dialog, SUI_StringText(20085), win::MB_YESNOCANCEL | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
  if (a == win::IDYES) {
    s.cancelled = 1;
    for (int16_t& q : s.queued) q = 0;
  }
}

// Walks the queue twice, first to add up the sizes for the total gauge and then to copy. It runs
// inside the gauge dialog's message handler and ends that dialog itself. After a cancel the files
// already replaced stay, and FinishComponentInstall is not called.
void CopyListedFiles(win::HWND dialog) {
  INS_tState& s = INS_S();
  s.cancelled = 0;
  win::LZStart();
  // Calls `each` for the table files of every queued section, in queue order and then table order.
  // A false result ends the whole walk, not just the current section. A section queued for two
  // directories yields its files twice.
  auto entries = [&](auto&& each) {
    for (int qi = 0; qi < INS_kQueueSize && s.queue[qi].section >= 0; ++qi) {
      const char* name = INS_SectionName(s.queue[qi].section);
      for (int i = 0; i < INS_kMaxFiles; ++i) {
        if (s.files[i].section[0] != '\0' && Same(s.files[i].section, name)) {
          if (!each(s.queue[qi], s.files[i])) return;
        }
      }
    }
  };
  int32_t queue_bytes = 0, done = 0;
  entries([&](const INS_tQueueEntry&, const INS_tFileEntry& e) {
    queue_bytes += e.size;
    return true;
  });
  s.total_percent = 0;
  SUI_PaintGauge(dialog, 0, 2);
  entries([&](const INS_tQueueEntry& q, INS_tFileEntry& e) {
    if (s.cancelled) return false;
    // Takes a file that will not be copied out of the total: with 100000 bytes queued and 20000
    // skipped, 40000 copied bytes show as 50 percent.
    auto skip = [&] { queue_bytes -= e.size; };
    // Has to come before the name is shown or used, since it may rename the entry.
    if (!SpecialCase(e, q, dialog)) return true;
    win::SetDlgItemText(dialog, INS_kGaugeFile, e.name);
    win::SetDlgItemText(dialog, INS_kGaugeDest, q.destination);
    s.file_percent = 0;
    SUI_PaintGauge(dialog, 0, 1);
    ServeMessages(dialog);
    std::string source = std::string(s.source_dir) + SourceName(e);
    std::string packed = source;
    // The compressed form is tried first: KVPUMPW.EXE is looked for as KVPUMPW.EX_ and then under
    // its full name. LZRead expands the one and reads the other as it is.
    packed.back() = '_';
    if (s.source_drive_type == win::DRIVE_REMOVABLE && e.floppy != s.current_floppy) {
      if (INS_PromptForFloppy(dialog, e.floppy) != 0) {
        s.cancelled = 1;
        return false;
      }
    }
    win::OFSTRUCT of{};
    int in = win::LZOpenFile(packed.c_str(), &of, win::OF_READ);
    std::string opened = packed;
    if (in < 0) {
      in = win::LZOpenFile(source.c_str(), &of, win::OF_READ);
      opened = source;
    }
    if (in < 0) {
      if (AskContinue(dialog, 20046, source) == win::IDYES) {
        skip();
        return true;
      }
      s.cancelled = 1;
      return false;
    }
    int64_t src_time = 0;
    std::string src_desc;
    int src_ro = 0;
    // INS_DescribeFile keeps a size that is not 0, so the replace question shows the expanded size
    // from the list and not the packed size on the disk.
    int32_t src_size = e.size;
    INS_DescribeFile(opened.c_str(), &src_time, &src_desc, &src_ro, &src_size);
    const std::string dest = std::string(q.destination) + "\\" + e.name;
    unsigned attr = 0;
    if (Exists(dest.c_str())) {
      int64_t dst_time = 0;
      std::string dst_desc;
      int dst_ro = 0;
      int32_t dst_size = 0;
      INS_DescribeFile(dest.c_str(), &dst_time, &dst_desc, &dst_ro, &dst_size);
      crt::getfileattr(dest.c_str(), &attr);
      // A destination file as new as the source, or newer, is kept. INS_CopyFileTime gives a copy
      // its source's time, so installing from the same disks again finds equal times and passes
      // over those files.
      if (dst_time >= src_time) {
        win::LZClose(in);
        skip();
        return true;
      }
      if (dst_ro || e.ask_overwrite == 1) {
        s.replace_old = dest;
        s.replace_old_desc = dst_desc;
        s.replace_new = std::string(e.name) + " ?";
        s.replace_new_desc = src_desc;
        s.replace_reason = SUI_StringText(dst_ro ? 20062 : 20015);
        // No, Cancel and a dialog that could not be created all keep the old file and go on with
        // the next one.
        if (INS_ShowReplaceDialog(dialog) != win::IDYES) {
          win::LZClose(in);
          skip();
          return true;
        }
        if (dst_ro) {
          // The changed value also goes to ReplaceWith, so the new file does not become read-only
          // again.
          attr &= ~kAttrReadOnly;
          crt::setfileattr(dest.c_str(), attr);
        }
        e.make_backup = 1;
      }
      if (e.make_backup == 1) {
        std::string backup;
        INS_BackupExistingFile(dialog, dest.c_str(), &backup, 1);
      }
    }
    const std::string temp = TempBeside(dest, "$N");
    const win::HFILE out = win::_lcreat(temp.c_str(), 0);
    if (out == win::HFILE_ERROR) {
      win::LZClose(in);
      if (AskContinue(dialog, 20047, dest) == win::IDYES) {
        skip();
        return true;
      }
      s.cancelled = 1;
      return false;
    }
    if (Same(e.name, "CLIB.NLM")) s.clib_installed = 1;
    SUI_SetHelpLineText(SUI_Format(20016, e.name));
    int32_t file_bytes = 0;
    bool failed = false;
    char block[512];
    for (;;) {
      const int n = win::LZRead(in, block, sizeof block);
      if (n < 0) {
        SUI_Box(dialog, SUI_Format(20050, n, e.name), win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP);
        failed = true;
        break;
      }
      // A short write, as on a full disk, counts as a failure as well.
      if (n > 0 && win::_lwrite(out, block, static_cast<win::UINT>(n)) != static_cast<win::UINT>(n)) {
        SUI_Box(dialog, SUI_Format(20050, win::LZERROR_WRITE, e.name), win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP);
        failed = true;
        break;
      }
      file_bytes += n;
      done += n;
      // Worked out in 64 bits, because the bytes times 100 pass the 32-bit range at about 21 MB.
      // With a listed size of 12288, 3072 bytes give 25; a size of 0 gives 0 instead of a division
      // by zero.
      int fp = e.size > 0 ? static_cast<int>(static_cast<int64_t>(file_bytes) * 100 / e.size) : 0;
      int tp = queue_bytes > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / queue_bytes) : 0;
      // Held at 99 while blocks are still coming, even if more bytes arrive than the list
      // announced; 100 is painted after the loop.
      if (fp > 99) fp = 99;
      if (tp > 99) tp = 99;
      if (fp != s.file_percent) SUI_PaintGauge(dialog, s.file_percent = static_cast<int16_t>(fp), 1);
      if (tp != s.total_percent) SUI_PaintGauge(dialog, s.total_percent = static_cast<int16_t>(tp), 2);
      ServeMessages(dialog);
      // A block of fewer than 512 bytes is the last. A file of exactly 1024 bytes takes a third
      // read, which returns 0.
      if (n < static_cast<int>(sizeof block)) break;
    }
    win::LZClose(in);
    win::_lclose(out);
    if (failed) {
      // The old file stays as it was; the incomplete copy goes.
      crt::remove(temp.c_str());
    } else {
      // Must follow the close, since closing a freshly written file would stamp it with the
      // current time.
      INS_CopyFileTime(opened.c_str(), temp.c_str());
      if (ReplaceWith(temp, dest, attr) != 0) {
        crt::remove(temp.c_str());
        if (AskContinue(dialog, 20047, dest) != win::IDYES) {
          s.cancelled = 1;
          return false;
        }
      }
    }
    SUI_PaintGauge(dialog, s.file_percent = 100, 1);
    SUI_SetHelpLineText("");
    return true;
  });
  SUI_PaintGauge(dialog, s.total_percent = 100, 2);
  win::LZDone();
  if (!s.cancelled) FinishComponentInstall(dialog);
  win::EndDialog(dialog, 1);
}

// Asks until the disk with the wanted KVWIN_ label is in the drive: 0, or -1 when the user gives
// up. Each round reads the label again, so OK with the wrong disk only brings the next question.
int INS_PromptForFloppy(win::HWND window, int floppy) {
  INS_tState& s = INS_S();
  if (s.source_drive_type != win::DRIVE_REMOVABLE) return 0;
  const char drive = s.source_dir[0];
  // DOS keeps the volume label in the root directory, so only the first three characters, such as
  // "A:\", go into the pattern.
  const std::string pattern = std::string(s.source_dir, 3) + "*.*";
  for (;;) {
    crt::find_t f{};
    int shown;
    if (crt::findfirst(pattern.c_str(), kAttrVolume, &f) != 0) {
      shown = SUI_Box(window, SUI_Format(20049, floppy, drive), win::MB_OKCANCEL | win::MB_ICONINFORMATION);
    } else {
      std::string label = f.name;
      // DOS returns a label in the form of a file name, with a period after the eighth character:
      // INSTALLDISK comes back as "INSTALLD.ISK".
      label.erase(std::remove(label.begin(), label.end(), '.'), label.end());
      int n = 0;
      for (int k = 1; k <= 3; ++k) {
        if (Same(label.c_str(), ("KVWIN_" + std::to_string(k)).c_str())) n = k;
      }
      if (n == 0) {
        shown = SUI_Box(window, SUI_Format(20048, label.c_str(), floppy, drive), win::MB_OKCANCEL | win::MB_ICONINFORMATION);
      } else {
        // Stored even for the wrong disk, so that current_floppy tells which one is in the drive.
        s.current_floppy = static_cast<int16_t>(n);
        if (n == floppy) return 0;
        shown = SUI_Box(window, SUI_Format(20049, floppy, drive), win::MB_OKCANCEL | win::MB_ICONINFORMATION);
      }
    }
    if (window != 0) win::UpdateWindow(window);
    if (shown != win::IDOK) return -1;
  }
}

// Hour 0 reads as 12 AM and hour 12 as 12 PM. A file of 5120 bytes from 9 March 1995, 14:05:00,
// gives "5120 bytes 03/09/95 02:05:00 PM".
std::string INS_FormatDescription(int32_t size, int year, int month, int day, int hour, int minute, int second) {
  const int h12 = (hour % 12 == 0) ? 12 : hour % 12;
  // Years from 2000 on keep all four digits: "01" would read as 1901.
  const int y = year < 2000 ? year - 1900 : year;
  char text[80];
  std::snprintf(text, sizeof text, "%ld bytes %02d/%02d/%02d %02d:%02d:%02d %s", static_cast<long>(size), month, day, y,
                h12, minute, second, hour < 12 ? "AM" : "PM");
  return text;
}

// *size is input as well as output: only a 0 is replaced by the size on disk. The result is 0 even
// if the path cannot be examined; the time is then 0 too.
int INS_DescribeFile(const char* path, int64_t* time_s, std::string* description, int* read_only, int32_t* size) {
  crt::stat_t st;
  if (crt::stat(path, &st) != 0) st = crt::stat_t{};
  *time_s = st.st_mtime_s;
  *read_only = crt::access(path, 2) != 0 ? 1 : 0;
  if (*size == 0) *size = static_cast<int32_t>(st.st_size);
  const dos::LocalTime lt = crt::localtime(st.st_mtime_s);
  *description = INS_FormatDescription(*size, lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
  return 0;
}

int INS_CopyFileTime(const char* from, const char* to) {
  const int a = crt::open(from, crt::O_RDONLY | crt::O_BINARY);
  if (a < 0) return -1;
  // Opened for appending, because the time is set through an open handle and the content must
  // stay.
  const int b = crt::open(to, crt::O_WRONLY | crt::O_APPEND | crt::O_BINARY);
  if (b < 0) {
    crt::close(a);
    return -1;
  }
  unsigned date = 0, time = 0;
  crt::getftime(a, &date, &time);
  crt::setftime(b, date, time);
  crt::close(a);
  crt::close(b);
  return 0;
}

// Counts up to the first free name, so earlier backups are not overwritten: WIN.INI gives WIN.001,
// then WIN.002.
std::string INS_NextBackupName(const char* path) {
  std::string p = path;
  const size_t dot = p.find_last_of('.');
  const size_t slash = p.find_last_of('\\');
  // A name without a period gets the number as its extension.
  const std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? p.substr(0, dot + 1) : p + ".";
  for (int n = 1;; ++n) {
    char num[16];
    std::snprintf(num, sizeof num, "%03d", n);
    const std::string candidate = base + num;
    if (!Exists(candidate.c_str())) return candidate;
  }
}

// Returns 0 with the backup's name in *backup, or -1 when there is no such file or the copy fails.
// With copy other than 1 it only works out the name.
int INS_BackupExistingFile(win::HWND window, const char* path, std::string* backup, int copy) {
  const win::HCURSOR old = win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
  if (!Exists(path)) {
    win::SetCursor(old);
    return -1;
  }
  *backup = INS_NextBackupName(path);
  int r = 0;
  if (copy == 1) {
    win::OFSTRUCT a{}, b{};
    const int in = win::LZOpenFile(path, &a, win::OF_READ);
    const int out = in < 0 ? -1 : win::LZOpenFile(backup->c_str(), &b, win::OF_CREATE);
    win::LONG copied = -1;
    if (in >= 0 && out >= 0) {
      SUI_SetHelpLineText(SUI_Format(20014, BaseName(path).c_str(), BaseName(*backup).c_str()));
      copied = win::LZCopy(in, out);
    }
    if (in >= 0) win::LZClose(in);
    if (out >= 0) win::LZClose(out);
    if (copied < 0) {
      // A partial backup is removed, so that it cannot be mistaken for a whole one.
      if (out >= 0) crt::remove(backup->c_str());
      SUI_Box(window, SUI_Format(20013, path), win::MB_OK | win::MB_TASKMODAL);
      r = -1;
    }
    SUI_SetHelpLineText("");
  }
  win::SetCursor(old);
  return r;
}

int INS_ShowReplaceDialog(win::HWND owner) {
  const int r = win::DialogBox(INS_S().instance, "FILEREPLACE", owner, BLD_REPLACEFILEDIALOGDLGPROC);
  if (r == -1) SUI_CannotCreateDialog("FILEREPLACE");
  return r;
}

KV_PROGRAM_END
