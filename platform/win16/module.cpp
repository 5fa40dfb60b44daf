// The module registry: images by entry, loaded modules by name, DLL loads and frees, program
// starts with WinExec (see kernel.h).
#include <algorithm>
#include <cstring>

#include "platform/dos/kernel/stub_format.h"
#include "platform/netware/client/modules.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/text.h"

namespace win {

using internal::Module;
using internal::S;
using internal::Task;

namespace internal {
void DropModuleClasses(HMODULE mod);   // user.cpp
}  // namespace internal

namespace {

constexpr WORD kErrFileNotFound = 2;
constexpr WORD kErrPathNotFound = 3;
constexpr WORD kErrBadFormat = 11;
constexpr WORD kErrDllInitFailed = 20;
constexpr int WEP_FREE_DLL = 0;
constexpr int WEP_SYSTEM_EXIT = 1;

// Images are registered per machine, before or while its Windows session runs.
thread_local std::map<std::string, ModuleImage> t_images;

std::map<std::string, ModuleImage>& Images() { return t_images; }

// The entry a stub file names (the DOS layer's stub format); "" when the content is no stub.
std::string StubEntry(std::string_view content) {
  dos::Stub stub;
  return dos::ParseStub(content, &stub) ? stub.entry : std::string();
}

// "C:\DIR\NAME.EXT" -> "NAME"
std::string BaseName(std::string_view path) {
  size_t k = path.find_last_of("\\/:");
  std::string_view n = k == std::string_view::npos ? path : path.substr(k + 1);
  size_t dot = n.find('.');
  if (dot != std::string_view::npos) n = n.substr(0, dot);
  return internal::UpperAnsi(n);
}

bool HasDirectory(std::string_view path) { return path.find_first_of("\\/:") != std::string_view::npos; }

bool HasExtension(std::string_view path) {
  size_t k = path.find_last_of("\\/:");
  std::string_view n = k == std::string_view::npos ? path : path.substr(k + 1);
  return n.find('.') != std::string_view::npos;
}

std::string DirOf(const std::string& full) {
  size_t k = full.rfind('\\');
  if (k == std::string::npos) return "";
  return k == 2 ? full.substr(0, 3) : full.substr(0, k);
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.back() == '\\' ? dir + std::string(name) : dir + "\\" + std::string(name);
}

Module* ModuleByName(const std::string& name) {
  const auto& index = S().modules_by_name;
  const auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// Registers a loaded module (its name set) in the list and the index by name.
void AddModule(std::unique_ptr<Module> mod) {
  internal::Session& s = S();
  s.modules_by_name.emplace(mod->name, mod.get());
  s.modules.push_back(std::move(mod));
}

Module* ModuleFor(HINSTANCE h) {
  if (h == 0) return nullptr;
  for (auto& m : S().modules) {
    if (m->handle == h || m->dll_instance == h) return m.get();
    if (std::find(m->instances.begin(), m->instances.end(), h) != m->instances.end()) return m.get();
  }
  return nullptr;
}

std::vector<std::string> PathDirs() {
  std::vector<std::string> out;
  internal::Session& s = S();
  if (!s.dos) return out;
  const std::string env = s.dos->Environment();
  size_t i = 0;
  while (i < env.size() && env[i] != '\0') {
    size_t e = env.find('\0', i);
    if (e == std::string::npos) e = env.size();
    std::string_view entry(env.data() + i, e - i);
    if (internal::UpperAnsi(entry.substr(0, 5)) == "PATH=") {
      std::string_view v = entry.substr(5);
      size_t j = 0;
      while (j <= v.size()) {
        size_t k = v.find(';', j);
        if (k == std::string_view::npos) k = v.size();
        if (k > j) out.emplace_back(v.substr(j, k - j));
        j = k + 1;
      }
    }
    i = e + 1;
  }
  return out;
}

}  // namespace

namespace internal {

// Finds a file by the Windows search order: a name with a directory only there; otherwise the
// current directory, the Windows directory, the system directory, the directory of the calling
// task's program, then PATH. Returns 0 or a DOS error (2 or 3).
int SearchFile(std::string_view name, std::string* full) {
  Session& s = S();
  if (!s.dos) return kErrFileNotFound;
  if (HasDirectory(name)) return s.dos->FindFile(name, full);
  std::vector<std::string> dirs;
  dirs.push_back(s.dos->CurrentDirectory());
  dirs.push_back(s.settings.windows_dir);
  dirs.push_back(s.settings.system_dir);
  if (Task* t = CurrentTask()) {
    if (Module* m = ModuleFor(t->instance); m && !m->path.empty()) dirs.push_back(DirOf(m->path));
  }
  for (auto& d : PathDirs()) dirs.push_back(d);
  for (const std::string& d : dirs) {
    if (s.dos->FindFile(Join(d, name), full) == 0) return 0;
  }
  return kErrFileNotFound;
}

}  // namespace internal

namespace {

// Reads the stub at `file` (searched) and gives its image.
int ReadImage(std::string_view file, const ModuleImage** image, std::string* full) {
  const int err = internal::SearchFile(file, full);
  if (err) return err == kErrPathNotFound ? kErrPathNotFound : kErrFileNotFound;
  std::string content;
  if (S().dos->ReadFile(*full, &content, nullptr) != 0) return kErrFileNotFound;
  const std::string entry = StubEntry(content);
  auto it = Images().find(entry);
  if (entry.empty() || it == Images().end()) return kErrBadFormat;
  *image = &it->second;
  return 0;
}

void ReleaseModule(Module* m);

// A DLL load by file name, without a task reference. Returns the instance or an error <= 32.
HINSTANCE LoadDll(std::string_view file) {
  const std::string base = BaseName(file);
  if (Module* m = ModuleByName(base); m && m->is_dll) {
    ++m->usage;
    return m->dll_instance;
  }
  std::string name(file);
  if (!HasExtension(name)) name += ".DLL";
  const ModuleImage* image = nullptr;
  std::string full;
  if (int err = ReadImage(name, &image, &full)) return static_cast<HINSTANCE>(err);
  if (!image->is_dll) return kErrBadFormat;
  auto mod = std::make_unique<Module>();
  Module* m = mod.get();
  m->handle = internal::NewHandle();
  m->dll_instance = internal::NewHandle();
  m->name = image->module_name.empty() ? base : internal::UpperAnsi(image->module_name);
  m->path = full;
  m->image = image;
  m->is_dll = true;
  m->usage = 1;
  AddModule(std::move(mod));
  for (const std::string& imp : image->imports) {
    const HINSTANCE h = LoadDll(imp);
    if (h <= 32) {
      ReleaseModule(m);
      return h;
    }
    m->imports.push_back(h);
  }
  if (image->lib_main) {
    char empty[1] = {0};
    if (image->lib_main(m->dll_instance, m->dll_instance, image->heap_size, empty) == 0) {
      m->image = nullptr;   // no WEP for a library whose entry failed
      ReleaseModule(m);
      return kErrDllInitFailed;
    }
  }
  return m->dll_instance;
}

// Drops a module whose last use ended: WEP for a DLL, its classes, its imports.
void ReleaseModule(Module* m) {
  internal::Session& s = S();
  if (m->is_dll && m->image && m->image->wep) m->image->wep(WEP_FREE_DLL);
  internal::DropModuleClasses(m->handle);
  std::vector<HINSTANCE> imports = m->imports;
  const HMODULE h = m->handle;
  const HINSTANCE di = m->dll_instance;
  if (auto it = s.modules_by_name.find(m->name); it != s.modules_by_name.end() && it->second == m)
    s.modules_by_name.erase(it);
  s.modules.erase(std::remove_if(s.modules.begin(), s.modules.end(),
                                 [&](const std::unique_ptr<Module>& x) { return x.get() == m; }),
                  s.modules.end());
  internal::FreeHandle(h);
  if (di) internal::FreeHandle(di);
  for (auto it = imports.rbegin(); it != imports.rend(); ++it) {
    if (Module* d = ModuleFor(*it); d && --d->usage <= 0) ReleaseModule(d);
  }
}

}  // namespace

namespace internal {

void ReleaseInstance(Task* t) {
  Module* m = ModuleFor(t->instance);
  if (!m || m->is_dll) return;
  m->instances.erase(std::remove(m->instances.begin(), m->instances.end(), t->instance),
                     m->instances.end());
  FreeHandle(t->instance);
  if (--m->usage <= 0) ReleaseModule(m);
}

void LoadClientModules() {
  Session& s = S();
  if (!s.dos) return;
  for (const nw::ClientModule* cm : {&nw::NwipxspxModule(), &nw::NwnetapiModule()}) {
    if (!nw::FindClientModule(cm->name)) continue;   // absent by the client's settings
    ModuleImage image;
    image.entry = cm->name;
    image.module_name = cm->name;
    image.is_dll = true;
    for (const nw::ModuleExport& e : cm->exports) {
      if (nw::FindExport(*cm, e.ordinal) != &e) continue;   // removed by a setting
      image.exports.push_back(Export{e.ordinal, e.name ? e.name : "", reinterpret_cast<FARPROC>(e.address())});
    }
    RegisterModuleImage(std::move(image));
    // The module's file in the system directory, so that the file system agrees with the
    // registry (OpenFile finds it, LoadLibrary by path gives the loaded module).
    const std::string file = Join(s.settings.system_dir, cm->file);
    if (s.dos->FindFile(file, nullptr) != 0) s.dos->WriteFile(file, MakeStubFile(cm->name));
    LoadDll(file);   // held by the system for the whole session
  }
}

void UnloadAllModules() {
  Session& s = S();
  // Libraries still loaded when Windows ends hear of it through WEP, newest first.
  for (auto it = s.modules.rbegin(); it != s.modules.rend(); ++it) {
    if ((*it)->is_dll && (*it)->image && (*it)->image->wep) (*it)->image->wep(WEP_SYSTEM_EXIT);
  }
  s.modules.clear();
  s.modules_by_name.clear();
}

}  // namespace internal

// --- Images -------------------------------------------------------------------------------------------

void RegisterModuleImage(ModuleImage image) {
  image.entry = internal::UpperAnsi(image.entry);
  if (image.module_name.empty()) image.module_name = image.entry;
  const std::string key = image.entry;
  Images()[key] = std::move(image);
}

std::string MakeStubFile(std::string_view entry) { return dos::MakeStub(internal::UpperAnsi(entry)); }

// --- Libraries ------------------------------------------------------------------------------------------

HINSTANCE LoadLibrary(LPCSTR file) {
  if (!file || !*file) return kErrFileNotFound;
  const HINSTANCE h = LoadDll(file);
  if (h > 32) {
    if (Task* t = internal::CurrentTask()) t->libraries.push_back(h);
  }
  return h;
}

void FreeLibrary(HINSTANCE instance) {
  Module* m = ModuleFor(instance);
  if (!m || !m->is_dll) return;
  if (Task* t = internal::CurrentTask()) {
    auto it = std::find(t->libraries.begin(), t->libraries.end(), instance);
    if (it != t->libraries.end()) t->libraries.erase(it);
  }
  if (--m->usage <= 0) ReleaseModule(m);
}

HMODULE GetModuleHandle(LPCSTR name) {
  if (!name) {
    Task* t = internal::CurrentTask();
    Module* m = t ? ModuleFor(t->instance) : nullptr;
    return m ? m->handle : 0;
  }
  Module* m = ModuleByName(BaseName(name));
  return m ? m->handle : 0;
}

HMODULE ModuleOfInstance(HINSTANCE instance) {
  Module* m = ModuleFor(instance);
  return m ? m->handle : 0;
}

int GetModuleUsage(HINSTANCE instance) {
  Module* m = ModuleFor(instance);
  return m ? m->usage : 0;
}

int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size) {
  Module* m = ModuleFor(instance);
  if (!m || !buffer || size <= 0 || S().settings.module_file_name_fails) return 0;
  const int n = std::min<int>(static_cast<int>(m->path.size()), size - 1);
  std::memcpy(buffer, m->path.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

FARPROC GetProcAddress(HINSTANCE module, LPCSTR name) {
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    return GetProcAddress(module, static_cast<WORD>(reinterpret_cast<uintptr_t>(name)));
  }
  Module* m = ModuleFor(module);
  if (!m || !m->image) return nullptr;
  const std::string key = internal::UpperAnsi(name);
  for (const Export& e : m->image->exports) {
    if (!e.name.empty() && internal::UpperAnsi(e.name) == key) return e.proc;
  }
  return nullptr;
}

FARPROC GetProcAddress(HINSTANCE module, WORD ordinal) {
  Module* m = ModuleFor(module);
  if (!m || !m->image || ordinal == 0) return nullptr;
  for (const Export& e : m->image->exports) {
    if (e.ordinal == ordinal) return e.proc;
  }
  return nullptr;
}

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(FARPROC) {}

// --- Programs -------------------------------------------------------------------------------------------

UINT WinExec(LPCSTR command_line, int show) {
  internal::Session& s = S();
  std::string_view cl = command_line ? command_line : "";
  while (!cl.empty() && cl.front() == ' ') cl.remove_prefix(1);
  size_t sp = cl.find(' ');
  std::string program(cl.substr(0, sp));
  std::string args = sp == std::string_view::npos ? std::string() : std::string(cl.substr(sp + 1));
  if (program.empty()) return kErrFileNotFound;
  if (!HasExtension(program)) program += ".EXE";
  const ModuleImage* image = nullptr;
  std::string full;
  if (int err = ReadImage(program, &image, &full)) return static_cast<UINT>(err);
  if (image->is_dll || !image->win_main) return kErrBadFormat;
  const std::string name = image->module_name.empty() ? BaseName(full) : internal::UpperAnsi(image->module_name);
  Module* m = ModuleByName(name);
  HINSTANCE prev = 0;
  if (m) {
    prev = m->instances.empty() ? 0 : m->instances.front();
  } else {
    auto mod = std::make_unique<Module>();
    m = mod.get();
    m->handle = internal::NewHandle();
    m->name = name;
    m->path = full;
    m->image = image;
    AddModule(std::move(mod));
    for (const std::string& imp : image->imports) {
      const HINSTANCE h = LoadDll(imp);
      if (h <= 32) {
        ReleaseModule(m);
        return h;
      }
      m->imports.push_back(h);
    }
  }
  const HINSTANCE inst = internal::NewHandle();
  m->instances.push_back(inst);
  ++m->usage;
  const WINMAINPROC entry = image->win_main;
  auto cmd = std::make_shared<std::string>(args);
  const HTASK task = StartTask(name, [entry, inst, prev, cmd, show] {
    Task* self = internal::CurrentTask();
    self->exit_code = entry(inst, prev, cmd->data(), show);
  }, inst);
  Task* nt = internal::FindTask(task);
  nt->module = m->handle;
  nt->command_line = args;
  // The caller goes on once the new task has run up to its first yield (or its end), and
  // before any other task.
  Task* self = internal::CurrentTask();
  if (self && self->fiber == s.machine->Current()) {
    nt->exec_parent = self->handle;
    internal::Switch(self, internal::Wait::kPoll, nt);
  } else if (!self) {
    // From outside any task (WIN starting WIN.INI's programs): wait the same way.
    WaitFromOutside([&] {
      const Task* t = internal::FindTask(task);
      return !t || (t->wait != internal::Wait::kNew && s.current != t);
    });
  }
  return inst;
}

}  // namespace win
