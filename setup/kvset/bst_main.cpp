// KVset, the bootstrap on the first distribution disk: puts KVSetup where it can run (a
// temporary directory when started from a floppy, else its own directory), expanded from its
// compressed file, makes sure the three libraries KVSetup needs can be found, starts it with
// the path of the installer in the distribution directory, and ends. The files it creates are
// listed in KVSET.LST beside them, so that KVSetup's exit clean-up removes those and no others.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/sys/program.h"
#include "platform/win16/text.h"
#include "platform/win16/kernel.h"
#include "platform/win16/gdi.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/types.h"
#include "platform/win16/user.h"
#include "platform/winlibs/lzexpand.h"

// Runs the whole bootstrap inside the creation of one hidden window. BST_WinMain stores the
// instance handle and creates the window, whose WM_CREATE handler calls BST_Run. That picks the
// working directory, checks the free space, expands the installer and any library not found, and
// starts the result. Each way out of BST_Run posts a quit message, so the message loop that
// follows ends soon after the window exists.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;
constexpr long kNeededBytes = 300000;
constexpr char kList[] = "KVSET.LST";
// The compressed file's signature; its 14-byte header ends with the expanded length.
constexpr uint8_t kSzddMagic[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
// BST_WinMain must set this before CreateWindow, because BST_Run reads it while that call is still
// in progress.
thread_local win::HINSTANCE t_instance = 0;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The value of exactly this environment variable ("" when absent).
std::string EnvValue(const char* name) {
  // The block is a run of NUL-terminated NAME=value strings closed by an empty one, which is what
  // stops the loop.
  const char* env = win::GetDOSEnvironment();
  const size_t n = std::strlen(name);
  for (const char* p = env; p && *p; p += std::strlen(p) + 1) {
    // Testing for '=' right after the name keeps TEMP from matching an entry such as TEMPDIR=C:\X.
    // The comparison is case-sensitive.
    if (std::strncmp(p, name, n) == 0 && p[n] == '=') return p + n + 1;
  }
  return "";
}

bool Exists(const std::string& path) { return crt::access(path.c_str(), 0) == 0; }

void End(win::HWND window, const std::string& text) {
  win::MessageBox(window, text.c_str(), "KV Setup", win::MB_OK);
  win::PostQuitMessage(0);
}

// Adds a file this run created to the list beside it.
void Record(const std::string& working, const std::string& path) {
  // Append mode keeps the entries of files recorded earlier. If the list cannot be opened, the
  // file goes unlisted and the run continues.
  if (crt::FILE* f = crt::fopen((working + "\\" + kList).c_str(), "at")) {
    crt::fputs((Upper(path) + "\n").c_str(), f);
    crt::fclose(f);
  }
}

// The expanded length an SZDD header gives, or -1 when the file is not compressed.
long SzddLength(const std::string& path) {
  const win::HFILE f = win::_lopen(path.c_str(), win::OF_READ);
  if (f == win::HFILE_ERROR) return -1;
  uint8_t h[14] = {};
  const win::UINT got = win::_lread(f, h, sizeof h);
  win::_lclose(f);
  if (got != sizeof h || std::memcmp(h, kSzddMagic, sizeof kSzddMagic) != 0) return -1;
  // The length is stored low byte first at offsets 10 to 13, so 40 9C 00 00 gives 40000. The top
  // byte is cast to unsigned first, so shifting it by 24 cannot overflow a signed int.
  return static_cast<long>(h[10] | (h[11] << 8) | (h[12] << 16) | (static_cast<uint32_t>(h[13]) << 24));
}

long FileLength(const std::string& path) {
  crt::stat_t st;
  return crt::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Expands (or copies) `source` into a new `target`: 0, or -1 with the target removed.
int Expand(const std::string& source, const std::string& target) {
  win::OFSTRUCT of{};
  const int in = win::LZOpenFile(source.c_str(), &of, win::OF_READ);
  if (in < 0) return -1;
  win::OFSTRUCT of2{};
  const win::HFILE out = win::OpenFile(target.c_str(), &of2, win::OF_CREATE | win::OF_WRITE);
  if (out == win::HFILE_ERROR) {
    win::LZClose(in);
    return -1;
  }
  // LZCopy expands compressed input and copies anything else unchanged, so both forms of the
  // installer can go through here. A negative result is an error.
  const win::LONG copied = win::LZCopy(in, out);
  win::LZClose(in);
  win::_lclose(out);
  // The output is closed by now, so its size on disk is final. A compressed source must yield
  // exactly the length in its header, which catches a truncated copy; for a plain source this is
  // -1 and the size is not compared.
  const long want = SzddLength(source);
  if (copied < 0 || (want >= 0 && FileLength(target) != want)) {
    crt::remove(target.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

uint64_t BST_GetFreeBytes(char letter) {
  crt::diskfree_t f{};
  // getdiskfree counts drives from 1, so 'C' becomes 3. A failed query counts as no free space,
  // which makes BST_Run stop with its disk space message.
  if (crt::getdiskfree(std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1, &f) != 0) return 0;
  // Widening the first factor makes the whole product 64-bit. For example, 100 clusters of 4
  // sectors of 512 bytes give 204800, below kNeededBytes.
  return uint64_t{f.avail_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
}

int BST_CopySupportFile(const char* name, const std::string& source_dir, const std::string& working) {
  std::string packed = source_dir + "\\" + name;
  // The compressed name has an underscore as its last letter: BWCC.DLL is looked for as BWCC.DL_.
  packed.back() = '_';
  const std::string target = working + "\\" + name;
  if (win::lstrcmpi(packed.c_str(), target.c_str()) == 0) return 0;
  if (Expand(packed, target) != 0) return -1;
  Record(working, target);
  return 0;
}

void BST_Run(win::HWND window) {
  char module[200] = {};
  if (win::GetModuleFileName(t_instance, module, sizeof module) == 0) {
    End(window, "Could not execute GetModuleFileName");
    return;
  }
  const std::string path = Upper(module);
  // The directory has no trailing backslash, even for a root: A:\KVSET.EXE gives "A:", and the
  // joins below add the separator.
  const std::string source_dir = path.substr(0, path.find_last_of('\\'));
  // GetDriveType counts drives from 0 here, unlike getdiskfree, so A: is 0.
  const bool removable = win::GetDriveType(path[0] - 'A') == win::DRIVE_REMOVABLE;
  std::string working = source_dir;
  if (removable) {
    working = EnvValue("TEMP");
    if (working.empty()) working = EnvValue("TMP");
    if (working.empty()) working = "C:";
    while (working.size() > 2 && working.back() == '\\') working.pop_back();
  }
  const std::string target = Upper(working + "\\KVSetup.EXE");
  // A copy left in the temporary directory is deleted so that the one from this disk gets
  // expanded. On a fixed drive an existing KVSetup.EXE is kept and started as it is.
  if (removable && Exists(target) && crt::remove(target.c_str()) != 0) {
    End(window, "Could not delete " + target);
    return;
  }
  if (BST_GetFreeBytes(working[0]) < static_cast<uint64_t>(kNeededBytes)) {
    char text[120];
    std::snprintf(text, sizeof text, "Not enough free space on drive %c. KV Setup needs at least %ld bytes",
                  std::toupper(static_cast<unsigned char>(working[0])), kNeededBytes);
    End(window, text);
    return;
  }
  std::string source = source_dir + "\\KVSetup.EX_";
  std::string plain = source;
  plain.back() = 'E';
  if (!Exists(source)) {
    source = plain;
    if (!Exists(source)) {
      End(window, "Could not find " + source);
      return;
    }
  }
  // Remembers whether this run created the target, since only then may a failed start delete it.
  bool expanded = false;
  if (!Exists(target)) {
    if (Expand(source, target) != 0) {
      End(window, "Could not create " + target);
      return;
    }
    Record(working, target);
    expanded = true;
  }
  for (const char* lib : {"BWCC.DLL", "NWNETAPI.DLL", "NWIPXSPX.DLL"}) {
    win::OFSTRUCT of{};
    // A bare file name makes OpenFile search the Windows directories and the path, so a library is
    // copied only when that search fails.
    if (win::OpenFile(lib, &of, win::OF_EXIST) != win::HFILE_ERROR) continue;
    if (BST_CopySupportFile(lib, source_dir, working) != 0) {
      End(window, std::string("Failed to Find ") + lib);
      return;
    }
  }
  // The argument names KVSetup.EXE in the source directory even when only the compressed
  // KVSetup.EX_ is there.
  const std::string line = target + " " + plain;
  // Drive 3 is C:, counted from 1, so C: is the current drive when the installer starts.
  crt::chdrive(3);
  const win::UINT r = win::WinExec(line.c_str(), win::SW_SHOWNORMAL);
  // WinExec reports errors as values below 32.
  if (r < 32) {
    char text[300];
    std::snprintf(text, sizeof text, "Failed to Exec %s\nError = %d", line.c_str(), static_cast<int>(r));
    win::MessageBox(window, text, "KV Setup", win::MB_OK);
    if (expanded) crt::remove(target.c_str());
  }
  win::PostQuitMessage(0);
}

win::LRESULT BLDMAINWNDPROC(win::HWND window, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_CREATE: BST_Run(window); return 0;
    case win::WM_DESTROY: win::PostQuitMessage(0); return 0;
    default: return win::DefWindowProc(window, msg, wparam, lparam);
  }
}

int BST_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR, int) {
  t_instance = instance;
  // Under 16-bit Windows, instances of a program share its window classes, so only the first one
  // registers.
  if (previous == 0) {
    win::WNDCLASS wc;
    wc.style = win::CS_DBLCLKS;
    wc.lpfnWndProc = &BLDMAINWNDPROC;
    wc.hInstance = instance;
    wc.hIcon = win::LoadIcon(0, win::IDI_APPLICATION);
    wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
    wc.hbrBackground = static_cast<win::HBRUSH>(win::COLOR_WINDOW + 1);
    wc.lpszClassName = "Setup";
    if (win::RegisterClass(&wc) == 0) return 0;
  }
  const win::HWND w = win::CreateWindow("Setup", "Kestrova KV Setup", win::WS_OVERLAPPED | win::WS_CAPTION | win::WS_THICKFRAME | win::WS_DISABLED,
                                        win::CW_USEDEFAULT, 0, win::CW_USEDEFAULT, 0, 0, 0, instance, 0);
  if (w == 0) return 0;
  win::ShowWindow(w, win::SW_HIDE);
  win::MSG m;
  // Ends on the quit message that BST_Run has already posted; its code, 0, becomes the exit code.
  while (win::GetMessage(&m, 0, 0, 0)) {
    win::TranslateMessage(&m);
    win::DispatchMessage(&m);
  }
  return static_cast<int>(m.wParam);
}

void KVSET_RegisterModule() {
  win::ModuleImage m;
  m.entry = "KVSET";
  m.module_name = "KVSET";
  m.win_main = &BST_WinMain;
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
