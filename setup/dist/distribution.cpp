// The distribution disks (see distribution.h).
#include "setup/dist/distribution.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "nodeprep/np_texts.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/winlibs/szdd.h"

namespace kvdist {
namespace {

// Builds the contents of three distribution disks and writes them to folders. Manifest is the
// single source: WriteDisks stores each of its files, and InstallList turns the same entries into
// the sectioned list that goes on disk 1. The order of kSections is the order of that list, and an
// entry whose section is not among them is still written to its disk but appears in no list.
constexpr char kInstaller[] = "Installer";
constexpr char kNodePrep[] = "NodePrep";
constexpr char kAdministrator[] = "Administrator";
constexpr char kWindowsPump[] = "WindowsPump";
constexpr char kAdminAndPump[] = "AdministratorAndWindowsPump";
constexpr char kDosPump[] = "DOSPump";
constexpr char kNetWarePump[] = "NetWarePump";
constexpr char kServerDBase[] = "NetwareServerDBase";
constexpr char kServerSystem[] = "NetwareServerSystem";
constexpr char kServerAndPump[] = "NetWareServerAndPump";
constexpr const char* kSections[] = {kInstaller,   kNodePrep,    kAdministrator, kWindowsPump,   kAdminAndPump,
                                     kDosPump,     kNetWarePump, kServerDBase,   kServerSystem,  kServerAndPump};

// A program or library: its stub naming the entry the machine runs.
DistFile Program(const char* name, const char* entry, const char* section, int floppy, bool ask = false,
                 bool backup = false) {
  // Filled by position, so the order must follow DistFile; two swapped flags would still compile.
  // Programs are marked compressed here without a parameter for it.
  return {name, section, floppy, ask, backup, true, dos::MakeStub(entry)};
}

// A data file with its own text.
DistFile Data(const char* name, const char* section, int floppy, std::string content, bool compressed = true,
              bool ask = false, bool backup = false) {
  // Here compressed comes before ask and backup, so a caller that sets those two has to spell out
  // all three.
  return {name, section, floppy, ask, backup, compressed, std::move(content)};
}

// A server module: the platform loads no NLMs, so it is a marked file naming its module.
std::string Module(const char* name) { return std::string("Kestrova KV server module ") + name + "\r\n"; }

}  // namespace

std::string NodePrepConfig() {
  return "; NODEPREP.CFG: where the Workstation Installer puts the pumps and what it starts.\r\n"
         "DEFAULT_DIR = C:\\KESKV\r\n"
         "DEST_DOS_DIR = DOS\r\n"
         "DOS_PUMP = KVTSR\r\n"
         "WIN_PUMP = KVPUMPW.EXE\r\n";
}

std::vector<DistFile> Manifest() {
  // Disk numbers must stay within 1 to 3, the folders that WriteDisks creates. On one disk, and
  // across all of them when written flat, two compressed names must differ in more than the last
  // character, which DiskName replaces.
  std::vector<DistFile> m = {
      // The installer's own files (listed; no install step copies them).
      Program("KVSETUP.EXE", "KVSETUP", kInstaller, 1),
      Program("BWCC.DLL", "BWCC", kInstaller, 1),
      Program("NWNETAPI.DLL", "NWNETAPI", kInstaller, 1),
      Program("NWIPXSPX.DLL", "NWIPXSPX", kInstaller, 1),
      // The Workstation Installer and its files.
      Program("NODEPREP.EXE", "NODEPREP", kNodePrep, 1),
      Data("NODEPREP.CFG", kNodePrep, 1, NodePrepConfig(), false, true, true),
      Data("NODEPREP.TXT", kNodePrep, 1, nodeprep_texts::MessageFile(nodeprep_texts::BuiltInMessageText()), false),
      // The Administrator.
      Program("KVADMIN.EXE", "KVADMIN", kAdministrator, 2),
      Data("README.TXT", kAdministrator, 2, "Kestrova KV: read me.\r\n", false),
      Data("QDUPGRAD.HLP", kAdministrator, 2, "Kestrova KV upgrade information.\r\n", false),
      // The Windows pump, and what it shares with the Administrator in the system directory.
      Program("KVPUMPW.EXE", "KVPUMPW", kWindowsPump, 2, true, true),
      Program("NLTRANS.DLL", "NLTRANS", kAdminAndPump, 2, true, true),
      Program("NLSTART.EXE", "NLSTART", kAdminAndPump, 2, true, true),
      Data("VIPX.386", kAdminAndPump, 2, "Virtual IPX driver\r\n", true, true, true),
      // The DOS pump.
      Program("KVTSR.EXE", "KVTSR", kDosPump, 2),
      Program("KVPUMPD.EXE", "KVPUMPD", kDosPump, 2),
      // The NetWare pump.
      Data("KVPUMPN.NLM", kNetWarePump, 3, Module("KVPUMPN")),
      // The Tape Server.
      Data("KVSERVER.MSG", kServerDBase, 3, "Kestrova KV Tape Server messages\r\n"),
      Data("KVSERVER.NLM", kServerSystem, 3, Module("KVSERVER"), true, true, true),
      Data("ASPITRAN.DSK", kServerSystem, 3, Module("ASPITRAN 3.x")),
      Data("ASPITRAN.4SK", kServerSystem, 3, Module("ASPITRAN 4.x")),
      Data("AHA1540.DSK", kServerSystem, 3, Module("AHA1540 3.x")),
      Data("AHA1540.4SK", kServerSystem, 3, Module("AHA1540 4.x")),
      Data("PM401.NLM", kServerSystem, 3, Module("PM401")),
      Data("SPXDDFIX.NLM", kServerSystem, 3, Module("SPXDDFIX")),
      Data("SPXFIX2.NLM", kServerSystem, 3, Module("SPXFIX2")),
      Data("CLIB.NLM", kServerAndPump, 3, Module("CLIB"), true, true, true),
  };
  // Files of the disks that the list does not name.
  m.push_back(Program("KVSET.EXE", "KVSET", "", 1));
  // Program has no parameter for this, so the entry just added is changed in place; it has to
  // happen before the next push_back.
  m.back().compressed = false;
  m.push_back(Data("README.WRI", "", 1, "Kestrova KV README\r\n"));
  m.push_back(Data("QDSetup.HLP", "", 1, "Kestrova KV Setup help\r\n"));
  return m;
}

std::string InstallList(const std::vector<DistFile>& files) {
  std::string out = "; KVINSTAL.LST: the files of the distribution, by section.\r\n";
  for (const char* section : kSections) {
    // Collected first because numfiles has to stand before the entries; a section without files
    // still gets its heading and a count of 0.
    std::vector<const DistFile*> in;
    for (const DistFile& f : files) {
      if (f.section == section) in.push_back(&f);
    }
    out += "[" + std::string(section) + "]\r\nnumfiles=" + std::to_string(in.size()) + "\r\n";
    for (size_t i = 0; i < in.size(); ++i) {
      const DistFile& f = *in[i];
      // Sizes are those of the uncompressed content. VIPX.386, third in its section with 18
      // characters and a line end, gives file3=VIPX.386,20,2,YES,YES.
      out += "file" + std::to_string(i + 1) + "=" + f.name + "," + std::to_string(f.content.size()) + "," +
             std::to_string(f.floppy) + "," + (f.ask_overwrite ? "YES" : "NO") + "," + (f.make_backup ? "YES" : "NO") +
             "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

// KVTSR.EXE becomes KVTSR.EX_, while NODEPREP.CFG keeps its name. The name must not be empty,
// since back() needs a last character.
std::string DiskName(const DistFile& f) {
  if (!f.compressed) return f.name;
  std::string n = f.name;
  n.back() = '_';
  return n;
}

std::string DiskLabel(int floppy) { return "KVWIN_" + std::to_string(floppy); }

// Returns an empty string on success, or the text of the first failure; what was written before it
// stays in place. The list is written last, after the files.
std::string WriteDisks(const std::string& dir, bool flat) {
  namespace fs = std::filesystem;
  const std::vector<DistFile> files = Manifest();
  auto folder = [&](int floppy) { return flat ? fs::path(dir) : fs::path(dir) / DiskLabel(floppy); };
  std::error_code ec;
  for (int d = 1; d <= 3; ++d) {
    // An existing folder is no error, which is why ec is tested and not the return value. With
    // flat set all three passes name the same folder.
    fs::create_directories(folder(d), ec);
    if (ec) return "cannot create " + folder(d).string() + ": " + ec.message();
  }
  auto write = [&](const fs::path& p, const std::string& bytes) -> std::string {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, as the last buffered bytes may fail to reach the disk just then; a
    // failed open shows in the same test.
    out.close();
    return out ? "" : "cannot write " + p.string();
  };
  for (const DistFile& f : files) {
    std::string bytes = f.content;
    if (f.compressed) {
      std::vector<uint8_t> packed;
      const std::vector<uint8_t> raw(f.content.begin(), f.content.end());
      // The last character of the name is handed to the packer, E for KVTSR.EXE, since DiskName
      // takes it off the file name.
      win::szdd::Compress(raw, static_cast<uint8_t>(f.name.back()), &packed);
      bytes.assign(packed.begin(), packed.end());
    }
    if (std::string e = write(folder(f.floppy) / DiskName(f), bytes); !e.empty()) return e;
  }
  return write(folder(1) / "KVINSTAL.LST", InstallList(files));
}

}  // namespace kvdist
