// Edits of system files: the line engine (pure, over the file's text), the WIN.INI run= value,
// and ModifySystemFile, which backs the file up, writes the edit beside it, checks it and
// renames it over the file; with the ASKMODIFY and FOUND_STRING dialogs.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/profile.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "setup/kvsetup.h"

// Changes single lines or values in system files, working out the new content before an existing
// file is touched. ModifySystemFile reads the file, gets the new text from INS_EditText, or the
// new value from INS_EditRunValue for WIN.INI, and only then backs up and writes. INS_EditText
// works on strings alone and asks about a found line through its callback, which here opens the
// FOUND_STRING dialog. The dialogs take their texts from INS_S(), and ASKMODIFY leaves its choice
// there as ask_choice.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool Contains(const std::string& hay, const std::string& needle) {
  return Upper(hay).find(Upper(needle)) != std::string::npos;
}

bool StartsNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && Upper(s.substr(0, n)) == Upper(prefix);
}

std::string LTrim(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// These characters continue a name, so a key that touches one of them is only part of a longer
// word.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The key as a label of a "key = value" pair in the line (before any ";" comment): the span
// of the pair, or npos.
size_t FindPair(const std::string& line, const std::string& key, size_t* end) {
  const std::string up = Upper(line);
  const std::string k = Upper(key);
  // Without a comment this is npos, which is above every position, so the whole line is searched.
  const size_t comment = line.find(';');
  // In "MAXDIR=5 DIR = C:\KV ;old" with the key DIR, the hit at 3 is refused because an X stands
  // before it. The hit at 9 is followed by "=" and its value ends at 20, so 9 is returned and *end
  // is 20. Upper keeps the length, so these positions hold for the original line too.
  for (size_t p = up.find(k); p != std::string::npos && p < comment; p = up.find(k, p + 1)) {
    if (p > 0 && IsWordChar(up[p - 1])) continue;
    size_t q = p + k.size();
    if (q < up.size() && IsWordChar(up[q])) continue;
    while (q < up.size() && std::isspace(static_cast<unsigned char>(up[q]))) ++q;
    if (q >= up.size() || up[q] != '=') continue;
    ++q;
    while (q < up.size() && (up[q] == ' ' || up[q] == '\t')) ++q;
    while (q < up.size() && !std::isspace(static_cast<unsigned char>(up[q])) && up[q] != ';') ++q;
    *end = q;
    return p;
  }
  return std::string::npos;
}

constexpr const char* kModules401[] = {"PM401", "SPXDDFIX", "SPXFIX2"};
// String ids in the order of kModules401; missing401 uses one index for both.
constexpr int kLoad401[] = {20098, 20099, 20100};

// "Load X" lines name X as a module; a line names a module when it holds its name.
bool Names(const std::string& line, const char* module) { return Contains(line, module); }

std::string WithEnding(std::string line, const std::string& eol) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line + eol;
}

win::BOOL BLD_ASKMODIFYFILEDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      win::SetDlgItemText(dialog, INS_kAskFile, s.ask_caption.c_str());
      win::SetDlgItemText(dialog, INS_kAskComponent, SUI_Format(20118, s.ask_component.c_str()).c_str());
      win::SetDlgItemText(dialog, INS_kAskLines, s.ask_lines.c_str());
      win::SetDlgItemText(dialog, INS_kAskExample, s.ask_example.c_str());
      win::CheckRadioButton(dialog, INS_kAskBypass, INS_kAskModify, INS_kAskModify);
      return win::TRUE;
    case win::WM_COMMAND:
      if (wparam == win::IDOK) {
        // The choice is 1 for modify, 2 for the example and 0 for bypass. Cancel leaves 0 as well
        // and differs only in the dialog's result, 2 instead of 1.
        if (win::IsDlgButtonChecked(dialog, INS_kAskModify)) {
          s.ask_choice = 1;
        } else if (win::IsDlgButtonChecked(dialog, INS_kAskExampleRadio)) {
          s.ask_choice = 2;
        } else {
          s.ask_choice = 0;
        }
        win::EndDialog(dialog, 1);
        return win::TRUE;
      }
      if (wparam == win::IDCANCEL) {
        s.ask_choice = 0;
        win::EndDialog(dialog, 2);
        return win::TRUE;
      }
      if (wparam == SUI_kCmdHelp) {
        SUI_ShowHelp(dialog, 49169);
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    case win::WM_DRAWITEM: return SUI_DialogLook(dialog, msg, wparam, lparam);
    default: return win::FALSE;
  }
}

win::BOOL BLD_FOUNDSTRINGDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      win::SetDlgItemText(dialog, INS_kFoundLine, INS_S().found_line.c_str());
      return win::TRUE;
    case win::WM_COMMAND:
      if (wparam == win::IDYES || wparam == win::IDNO || wparam == win::IDCANCEL) {
        win::EndDialog(dialog, static_cast<int>(wparam));
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    case win::WM_DRAWITEM: return SUI_DialogLook(dialog, msg, wparam, lparam);
    default: return win::FALSE;
  }
}

// Binary mode keeps the line ends as they are in the file, which INS_EditText relies on. After a
// failed read *out may hold only part of the file.
bool ReadAll(const std::string& path, std::string* out) {
  const int fd = crt::open(path.c_str(), crt::O_RDONLY | crt::O_BINARY);
  if (fd < 0) return false;
  out->clear();
  char buf[1024];
  for (;;) {
    const int n = crt::read(fd, buf, sizeof buf);
    if (n < 0) {
      crt::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  crt::close(fd);
  return true;
}

bool WriteAll(const std::string& path, const std::string& text) {
  const int fd = crt::open(path.c_str(), crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY);
  if (fd < 0) return false;
  size_t at = 0;
  while (at < text.size()) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(text.size() - at, 4096));
    const int n = crt::write(fd, text.data() + at, chunk);
    // Zero bytes written means a full disk; taking it as an error also keeps the loop from running
    // forever.
    if (n <= 0) {
      crt::close(fd);
      return false;
    }
    at += static_cast<size_t>(n);
  }
  return crt::close(fd) == 0;
}

// Writes `text` beside `target`, reads it back, and renames it over `target` (the old file
// goes only once the new one is complete). 0 or -1 with `target` unchanged.
int WriteChecked(const std::string& target, const std::string& text) {
  const size_t slash = target.find_last_of('\\');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string temp = dir + "KVSEDIT.$$$";
  const std::string old = dir + "KVSEDIT.$$O";
  std::string back;
  // The comparison catches a write that reported success but left something else on the disk. The
  // target has not been touched yet.
  if (!WriteAll(temp, text) || !ReadAll(temp, &back) || back != text) {
    crt::remove(temp.c_str());
    return -1;
  }
  if (crt::access(target.c_str(), 0) == 0) {
    // A file left under this name by an interrupted run would make the next rename fail.
    crt::remove(old.c_str());
    if (crt::rename(target.c_str(), old.c_str()) != 0) {
      crt::remove(temp.c_str());
      return -1;
    }
    if (crt::rename(temp.c_str(), target.c_str()) != 0) {
      // The new file did not get its name, so the old one is put back.
      crt::rename(old.c_str(), target.c_str());
      crt::remove(temp.c_str());
      return -1;
    }
    crt::remove(old.c_str());
    return 0;
  }
  if (crt::rename(temp.c_str(), target.c_str()) != 0) {
    crt::remove(temp.c_str());
    return -1;
  }
  return 0;
}

void OfferNotepad(win::HWND window, const char* path) {
  if (SUI_Box(window, SUI_Format(20102, path), win::MB_YESNOCANCEL | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) !=
      win::IDYES) {
    return;
  }
  const std::string line = std::string("notepad.exe ") + path;
  // WinExec reports a failure by a value below 32.
  if (win::WinExec(line.c_str(), win::SW_SHOWNORMAL) < 32) {
    SUI_Box(window, SUI_StringText(20103), win::MB_OK | win::MB_TASKMODAL);
    return;
  }
  const win::HCURSOR old = win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
  for (;;) {
    const win::HWND np = win::FindWindow("Notepad", nullptr);
    if (np == 0) break;
    const win::HWND active = win::GetActiveWindow();
    if (active != np && active != win::GetLastActivePopup(np)) break;
    win::MSG m;
    if (win::GetMessage(&m, 0, 0, 0)) {
      win::TranslateMessage(&m);
      win::DispatchMessage(&m);
    } else {
      win::PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
  }
  win::SetCursor(old);
}

}  // namespace

// Returns the edited text and the number of matching lines. A .CFG line matches by its "key =
// value" pair, a line of another kind when it holds the key anywhere. An accepted match is
// replaced; if nothing matches, the new line is added at the end.
INS_tEditResult INS_EditText(const std::string& text, const INS_tEdit& edit,
                             const std::function<int(const std::string&)>& ask) {
  INS_tEditResult r;
  // The file's own line end (CR LF for DOS files, and for an empty file).
  const size_t lf = text.find('\n');
  // The first line feed decides for the whole file. Only added or replaced lines use this ending,
  // since the others are copied with their own.
  const std::string eol = (lf == std::string::npos || (lf > 0 && text[lf - 1] == '\r')) ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t e = text.find('\n', at);
    if (e == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, e + 1 - at));
    at = e + 1;
  }
  const bool ncf401 = edit.kind == INS_kNcf && edit.version401;
  bool named[3] = {false, false, false};
  const std::string key = Upper(edit.key);
  std::string out;
  // Remarks are copied unchanged and do not count as matches, so a key found only in a remark
  // still leads to the new line being added.
  auto remark = [&](const std::string& line) {
    const std::string t = LTrim(line);
    return StartsNoCase(t, "REM") || StartsNoCase(t, ";") || (edit.kind == INS_kNcf && StartsNoCase(t, "#")) ||
           (edit.kind == INS_kLoginScript && StartsNoCase(t, "REMARK"));
  };
  // Gives the load lines for those of the three modules that no earlier line named. If only PM401
  // was named, the texts for SPXDDFIX and SPXFIX2 are added. For other edits it is empty.
  auto missing401 = [&] {
    std::string m;
    if (!ncf401) return m;
    for (int i = 0; i < 3; ++i) {
      if (!named[i]) m += WithEnding(SUI_StringText(kLoad401[i]), eol);
    }
    return m;
  };
  for (const std::string& line : lines) {
    if (remark(line)) {
      out += line;
      continue;
    }
    size_t pair_end = 0;
    const size_t pair = edit.kind == INS_kCfg ? FindPair(line, key, &pair_end) : std::string::npos;
    const bool match = edit.kind == INS_kCfg ? pair != std::string::npos : Contains(line, key);
    if (!match) {
      if (ncf401) {
        for (int i = 0; i < 3; ++i) named[i] = named[i] || Names(line, kModules401[i]);
      }
      out += line;
      continue;
    }
    // Counted before the question, so a line the user chose to keep also prevents a second entry
    // at the end.
    ++r.matches;
    std::string shown = line;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    // Example texts and .CFG edits are not asked about; for them every match is accepted.
    const int answer = (edit.example || edit.kind == INS_kCfg) ? win::IDYES : ask(shown);
    r.last_answer = answer;
    if (answer != win::IDYES) {
      if (ncf401) {
        for (int i = 0; i < 3; ++i) named[i] = named[i] || Names(line, kModules401[i]);
      }
      out += line;
      continue;
    }
    // Placed before the replaced line so that the modules load ahead of it. Marking them as named
    // keeps a second match from adding them again.
    out += missing401();
    if (ncf401) named[0] = named[1] = named[2] = true;
    if (edit.kind == INS_kCfg) {
      // Only this pair changes; the line's other pairs and its comment stay.
      std::string pair_text = edit.line;
      while (!pair_text.empty() && (pair_text.back() == '\n' || pair_text.back() == '\r')) pair_text.pop_back();
      // With "DIR=D:\KV" as the new pair, "MAXDIR=5 DIR = C:\KV ;old" becomes "MAXDIR=5 DIR=D:\KV
      // ;old".
      std::string changed = line.substr(0, pair) + pair_text + line.substr(pair_end);
      if (changed.empty() || changed.back() != '\n') changed += eol;
      out += changed;
    } else {
      out += WithEnding(edit.line, eol);
    }
  }
  if (r.matches == 0) {
    // A last line without an ending is closed first, or the added text would run on in the same
    // line.
    if (!out.empty() && out.back() != '\n') out += eol;
    if (edit.kind == INS_kBatch) {
      for (int id = 20017; id <= 20020; ++id) out += WithEnding(SUI_StringText(id), eol);
    } else if (edit.kind == INS_kLoginScript) {
      out += WithEnding(SUI_StringText(20080), eol);
      out += WithEnding(SUI_StringText(20081), eol);
    }
    out += missing401();
    out += WithEnding(edit.line, eol);
  }
  r.text = out;
  return r;
}

std::string INS_EditRunValue(const std::string& value, const char* key, const std::string& line) {
  if (Contains(value, key)) return value;
  std::string v = value;
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  return v.empty() ? line : v + " " + line;
}

// Mode 0 edits the file itself; mode 1 writes the result under the next free backup name as an
// example. Returns 0, also when no change is needed, or -1 on failure.
int ModifySystemFile(win::HWND window, int mode, const char* path, const char* key, const char* line) {
  const std::string p = path;
  const bool login = Contains(p, "NET$LOG.DAT"), cfg = Contains(p, ".CFG"), winini = Contains(p, "WIN.INI");
  const win::UINT stop = win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP;
  // 1. The file must be there (an empty login script is made).
  if (crt::access(path, 0) != 0) {
    if (!login || !WriteAll(p, std::string())) {
      SUI_Box(window, SUI_Format(20078, path), stop);
      return -1;
    }
  }
  std::string text;
  if (!ReadAll(p, &text)) {
    SUI_Box(window, SUI_Format(20078, path), stop);
    return -1;
  }
  // The edit, worked out first: a file that would not change is left alone (no backup).
  int last_answer = win::IDYES;
  std::string changed;
  std::string run_value;
  if (winini) {
    // The whole value, however long: the buffer grows until the value fits in it.
    std::string value;
    for (int size = 256; size <= 65536; size *= 2) {
      std::vector<char> buf(static_cast<size_t>(size));
      const int n = win::GetPrivateProfileString("windows", "run", "", buf.data(), size, path);
      value.assign(buf.data(), static_cast<size_t>(n));
      // A value cut to fit returns size - 1 characters, so 255 from the 256-byte buffer leads to
      // another try with 512.
      if (n < size - 1) break;
    }
    run_value = INS_EditRunValue(value, key, line);
    if (run_value == value) return 0;
  } else {
    INS_tEdit e;
    // The kind follows from the path alone, with .CFG tested first; a file that fits none of the
    // names is treated as a batch file.
    e.kind = cfg ? INS_kCfg : login ? INS_kLoginScript : Contains(p, "AUTOEXEC.NCF") ? INS_kNcf : INS_kBatch;
    e.key = key;
    e.line = line;
    e.version401 = NWS_S().version == 401;
    e.example = mode == 1;
    const INS_tEditResult r = INS_EditText(text, e, [&](const std::string& shown) {
      INS_S().found_line = shown;
      return INS_AskFoundString(window);
    });
    // With no match last_answer stays IDYES, so an added line also leads to the Notepad offer.
    if (r.matches > 0) last_answer = r.last_answer;
    changed = r.text;
    if (mode == 0 && changed == text) return 0;
  }
  // 2. Writable, and backed up first: without its backup a system file is not edited.
  unsigned attr = 0;
  if (crt::getfileattr(path, &attr) == 0 && (attr & 0x01) != 0) crt::setfileattr(path, attr & ~0x01u);
  std::string example;
  if (!cfg) {
    if (mode == 0) {
      // A failed backup ends the edit here, before anything has been written to the file.
      if (INS_BackupExistingFile(window, path, &example, 1) != 0) return -1;
    } else {
      example = INS_NextBackupName(path);
    }
  }
  if (winini) {
    // 3. WIN.INI's run= entry through the profile calls (mode 1: in the example copy).
    const std::string target = mode == 1 ? example : p;
    // The example must first hold the whole WIN.INI text, since the profile call changes only the
    // run entry in it.
    if ((mode == 1 && WriteChecked(example, text) != 0) ||
        !win::WritePrivateProfileString("windows", "run", run_value.c_str(), target.c_str())) {
      win::MessageBox(window, "Failed to open temporary file.", "KV Setup", win::MB_OK | win::MB_ICONSTOP);
      return -1;
    }
  } else {
    // 4 and 5. Written beside the target, checked and renamed over it.
    if (WriteChecked(mode == 1 ? example : p, changed) != 0) {
      win::MessageBox(window, "Failed to open temporary file.", "KV Setup", win::MB_OK | win::MB_ICONSTOP);
      return -1;
    }
  }
  // 6. The operator may look at the result.
  if (mode == 1 || cfg || last_answer != win::IDYES) return 0;
  OfferNotepad(window, path);
  return 0;
}

int INS_AskModify(win::HWND owner) {
  const int r = win::DialogBox(INS_S().instance, "ASKMODIFY", owner, BLD_ASKMODIFYFILEDLGPROC);
  if (r == -1) {
    // A dialog that could not be created counts as bypass, so a choice left from an earlier
    // question is not used again.
    INS_S().ask_choice = 0;
    SUI_CannotCreateDialog("ASKMODIFY");
  }
  return r;
}

int INS_AskFoundString(win::HWND owner) {
  const int r = win::DialogBox(INS_S().instance, "FOUND_STRING", owner, BLD_FOUNDSTRINGDLGPROC);
  if (r == -1) {
    SUI_CannotCreateDialog("FOUND_STRING");
    // Without an answer from the user, the line found is kept.
    return win::IDNO;
  }
  return r;
}

KV_PROGRAM_END
