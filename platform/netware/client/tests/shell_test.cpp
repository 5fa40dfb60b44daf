// The workstation's NetWare shell against the file server: logins, connections, drive
// mappings onto volumes, NetWare path names, trustee rights, the server version, and the
// login program running the system login script.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/dos/crt/crt.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/diag.h"
#include "platform/netware/client/shell.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/dos_side.h"
#include "platform/win16/kernel.h"

namespace nw {
namespace {

namespace fs = std::filesystem;
using namespace nwnetapi;

constexpr net::NetworkNumber kNet1 = net::NetworkNumber::FromU32(1);

// Returns the file's bytes unchanged, and an empty string for a file that cannot be opened. A
// comparison with non-empty text therefore also proves that the file is there.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Holds one simulated world with a file server and its workstations; the server's volumes are host
// directories under root_. A test calls StartServer first, since AddWorkstation takes the address
// of the running server, then runs code on a station through On. Host file calls on root_ go round
// the server and its rights, so tests use them to prepare files and to check what reached the
// disk.
class ShellTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared: seed_ has to stay ahead of trace_ and
  // world_, which read it, and world_ ahead of inet_, which is built on it.
  ShellTest() : seed_(sim::testing::TestSeed(5)), trace_(seed_), world_({.seed = seed_}),
                inet_(&world_) {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/kv_shell_test_XXXXXX";
    root_ = mkdtemp(tmpl);
    inet_.AddNetwork(kNet1);
  }
  // Workstations go first because their settings point at the server object, then the server, and
  // last the directory that holds its volumes. The error_code form of remove_all reports a file
  // system error instead of throwing from the destructor.
  ~ShellTest() override {
    machines_.clear();
    server_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void StartServer(uint8_t major = 3, uint8_t minor = 11, std::string login_script = "") {
    boot::FileServerSettings s{.networks = {kNet1}};
    s.config.version_major = major;
    s.config.version_minor = minor;
    s.config.volumes = {{"SYS", root_ + "/sys"}, {"DATA", root_ + "/data"}};
    s.config.supervisor_password = "Secret";
    s.config.users = {{"JOE", "pw1", {"STAFF"}}, {"ANN", "", {}}};
    s.config.login_script = std::move(login_script);
    server_ = std::make_unique<boot::FileServerMachine>(inet_, s);
    ASSERT_TRUE(server_->ok()) << server_->status();
    // Made on the host and not by a user's call, these directories carry no trustee grants; tests
    // count on JOE having no rights in KESKV until they grant some.
    fs::create_directories(root_ + "/sys/KESKV/NODEPREP");
    fs::create_directories(root_ + "/data/BACKUP");
  }

  // Boots a station and returns when its start-up, autoexec lines included, has finished or 600
  // simulated seconds have gone by. The node number becomes the end of the station's address, as
  // 0x17 gives 0, 0, 0, 0, 0, 0x17, so it has to differ between the stations of a test. The checks
  // are EXPECT because a function that returns a value cannot use ASSERT.
  boot::Workstation* AddWorkstation(uint64_t node, std::string autoexec = "",
                                    std::vector<boot::Program> programs = {}) {
    boot::DosWorkstationSettings s;
    s.name = "ws" + std::to_string(node);
    s.network = kNet1;
    s.node = node;
    s.server = &server_->server();
    s.netware_shell = true;
    s.autoexec = std::move(autoexec);
    s.programs = std::move(programs);
    machines_.push_back(std::make_unique<boot::Workstation>(world_, &inet_, s));
    // machines_ owns the station. The raw pointer stays good when the vector grows, since only the
    // unique_ptr moves.
    boot::Workstation* w = machines_.back().get();
    EXPECT_TRUE(w->ok()) << w->status();
    world_.RunUntil([&] { return w->finished(); }, world_.Now() + sim::Sec(600));
    EXPECT_TRUE(w->finished());
    return w;
  }

  // Runs fn as a program on the station's machine and drives the world until it returns, so client
  // calls inside fn act for that station and successive calls of On do not overlap. An ASSERT that
  // fails in fn leaves only fn: done is still set, and the test goes on after On with the failure
  // recorded.
  void On(boot::Workstation* ws, const std::function<void()>& fn) {
    bool done = false;
    ws->machine().Spawn("program", [&] {
      fn();
      done = true;
    });
    world_.RunUntil([&] { return done; }, world_.Now() + sim::Sec(600));
    ASSERT_TRUE(done);
  }

  std::string root_;
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::unique_ptr<boot::FileServerMachine> server_;
  std::vector<std::unique_ptr<boot::Workstation>> machines_;
};

TEST_F(ShellTest, ServerVolumesHoldTheServersOwnFiles) {
  StartServer();
  for (const char* f : {"SYSTEM/AUTOEXEC.NCF", "SYSTEM/SYS$LOG.ERR", "PUBLIC/NET$LOG.DAT",
                        "LOGIN/LOGIN.EXE"})
    EXPECT_TRUE(fs::exists(root_ + "/sys/" + f)) << f;
  // StartServer sets no name, so FS1 is the default of the server's settings; other tests count on
  // it as well.
  EXPECT_NE(Slurp(root_ + "/sys/SYSTEM/AUTOEXEC.NCF").find("file server name FS1"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(root_ + "/data"));
  // The password is kept as a hash the server alone may read.
  Segment seg{};
  bool more = false;
  uint8_t flags = 0;
  Bindery& b = server_->server().bindery();
  // A caller with supervisor access is told that the property does not exist, not that it may not
  // read it. The server's own caller then gets the stored segment, which must not contain the
  // clear text.
  EXPECT_EQ(b.ReadPropertyValue({kAccessSupervisor, 0}, "JOE", kOtUser, kPasswordProperty, 1, &seg,
                                &more, &flags),
            kErrNoSuchProperty);
  ASSERT_EQ(b.ReadPropertyValue(kServerCaller, "JOE", kOtUser, kPasswordProperty, 1, &seg, &more,
                                &flags),
            kBinderyOk);
  EXPECT_EQ(std::string(seg.begin(), seg.end()).find("pw1"), std::string::npos);
}

TEST_F(ShellTest, LoginWithRightAndWrongPasswordsAndASecondLogin) {
  StartServer();
  boot::Workstation* ws = AddWorkstation(0x10);
  On(ws, [&] {
    const uint16_t id = GetPrimaryConnectionID();
    ASSERT_NE(id, 0);
    char name[48];
    GetFileServerName(id, name);
    EXPECT_STREQ(name, "FS1");
    const uint16_t number = GetConnectionNumber();
    EXPECT_NE(number, 0);

    // Rows run in order on one connection, each successful login replacing the user before. An
    // unknown name gives 252 and a wrong or empty password 255, while "secret" passes for
    // "Secret". The row for ann stays last because the checks below look for ANN as the user
    // logged in.
    struct Case {
      const char* user;
      const char* password;
      int want;
    };
    const Case cases[] = {{"NOBODY", "x", 252}, {"JOE", "wrong", 255}, {"JOE", "", 255},
                          {"SUPERVISOR", "secret", 0},   // passwords do not depend on case
                          {"JOE", "PW1", 0}, {"ann", "", 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.user);
      EXPECT_EQ(LoginToFileServer(c.user, kOtUser, c.password), c.want);
    }
    // The last login replaced the earlier ones on the same connection.
    uint16_t type = 0;
    uint32_t object = 0;
    uint8_t when[7];
    ASSERT_EQ(GetConnectionInformation(number, name, &type, &object, when), 0);
    EXPECT_STREQ(name, "ANN");
    EXPECT_EQ(GetConnectionNumber(), number);

    // The installer's probe: only the supervisor creates (and deletes) a dynamic object.
    EXPECT_EQ(CreateBinderyObject("HalvikSetupTest", 504, kBfDynamic, 0x33), 245);
    // ANN was still logged in for the refusal above; as supervisor the same call succeeds. The
    // object is deleted again, so the last try, after the logout, fails for want of rights and not
    // because the name is taken.
    ASSERT_EQ(LoginToFileServer("SUPERVISOR", kOtUser, "Secret"), 0);
    EXPECT_EQ(CreateBinderyObject("HalvikSetupTest", 504, kBfDynamic, 0x33), 0);
    EXPECT_EQ(DeleteBinderyObject("HalvikSetupTest", 504), 0);
    uint32_t everyone = 0;
    EXPECT_EQ(GetBinderyObjectID("EVERYONE", kOtUserGroup, &everyone), 0);
    EXPECT_NE(everyone, 0u);

    LogoutFromFileServer(id);
    ASSERT_EQ(GetConnectionInformation(number, name, &type, &object, when), 0);
    EXPECT_STREQ(name, "");   // still attached, nobody logged in
    EXPECT_EQ(CreateBinderyObject("HalvikSetupTest", 504, kBfDynamic, 0x33), 245);

    // Attaching again gives the existing connection; an unknown server is refused.
    uint16_t again = 0;
    // The result 248 comes with the id filled in, so a caller that takes every non-zero result for
    // a failure would miss a usable connection. The server's name is matched without regard to
    // case.
    EXPECT_EQ(AttachToFileServer("fs1", &again), 248);
    EXPECT_EQ(again, id);
    EXPECT_EQ(AttachToFileServer("FS9", &again), 252);
  });
}

// GetDriveInformation counts drives from 0, so C: is 2 and F: is 5, while MapDrive takes the
// letter itself. The kernel's Drive(4) below is E: by the same count.
TEST_F(ShellTest, DriveMappingsOfVolumesAndTheFreeLetterSearch) {
  StartServer();
  boot::Workstation* ws = AddWorkstation(0x11);
  On(ws, [&] {
    const uint16_t id = GetPrimaryConnectionID();
    ASSERT_EQ(LoginToFileServer("SUPERVISOR", kOtUser, "Secret"), 0);   // rights everywhere
    // C: is local, F: is the shell's mapping to SYS:LOGIN, D: and E: are free.
    uint16_t conn = 0;
    uint8_t handle = 0;
    EXPECT_EQ(GetDriveInformation(2, &conn, &handle), kDriveLocal);
    EXPECT_EQ(GetDriveInformation(5, &conn, &handle), kDrivePermanent);
    EXPECT_EQ(conn, id);
    EXPECT_EQ(GetDriveInformation(3, nullptr, nullptr), 0);

    struct Case {
      const char* path;
      char letter;
      int want;
    };
    // The first two rows make D: and E:, used below. The failing rows tell apart an unknown volume
    // (152), a missing directory (156), a path without a colon (50) and a letter held by a local
    // drive (15), and they leave G: free.
    const Case cases[] = {{"SYS:", 'D', 0},           {"DATA:\\BACKUP", 'E', 0},
                          {"NOVOL:", 'G', 152},       {"SYS:\\NO\\SUCH", 'G', 156},
                          {"NOCOLON", 'G', 50},       {"SYS:", 'C', 15}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(MapDrive(id, kNoDirHandle, c.path, kMapDrive, 0, c.letter), c.want);
    }
    EXPECT_EQ(GetDriveInformation(6, nullptr, nullptr), 0);   // G: stayed free

    // Through DOS: D: is SYS:'s root, E: is DATA:\BACKUP.
    int fd = dos::crt::open("E:\\SET1.DAT", dos::crt::O_CREAT | dos::crt::O_WRONLY | dos::crt::O_BINARY);
    ASSERT_GE(fd, 0);
    dos::crt::write(fd, "tape", 4);
    dos::crt::close(fd);
    EXPECT_EQ(dos::crt::access("D:\\SYSTEM\\SYS$LOG.ERR", 0), 0);
    EXPECT_EQ(dos::KernelFs().Drive(4).kind, dos::DriveKind::kNetwork);

    // Mapped relative to a drive's handle: D:'s root + KESKV.
    EXPECT_EQ(GetDriveInformation(3, &conn, &handle), kDrivePermanent);
    EXPECT_EQ(MapDrive(id, handle, "KESKV", kMapDrive, 1, 'H'), 0);
    EXPECT_EQ(GetDriveInformation(7, nullptr, nullptr), kDriveTemporary);
    EXPECT_EQ(dos::crt::access("H:\\NODEPREP", 0), 0);

    // Deleting frees the letter for DOS too.
    EXPECT_EQ(MapDrive(id, kNoDirHandle, "", kDeleteDrive, 0, 'E'), 0);
    EXPECT_EQ(GetDriveInformation(4, nullptr, nullptr), 0);
    EXPECT_EQ(dos::crt::access("E:\\SET1.DAT", 0), -1);
    EXPECT_EQ(MapDrive(id, kNoDirHandle, "", kDeleteDrive, 0, 'E'), 15);

    // Detaching removes the server's drives.
    DetachFromFileServer(id);
    // D: was mapped by the test and F: by the shell at boot; both belong to this connection and go
    // with it.
    EXPECT_EQ(GetDriveInformation(3, nullptr, nullptr), 0);
    EXPECT_EQ(GetDriveInformation(5, nullptr, nullptr), 0);
    EXPECT_EQ(GetConnectionNumber(), 0);
  });
  EXPECT_EQ(Slurp(root_ + "/data/BACKUP/SET1.DAT"), "tape");
}

// Paths that begin with a volume, or with server and volume, go through ordinary DOS file calls
// here. They are accepted in capitals or small letters, and with or without a backslash after the
// colon.
TEST_F(ShellTest, NetWareNamesThroughDos) {
  StartServer();
  boot::Workstation* ws = AddWorkstation(0x18);
  std::ofstream(root_ + "/data/BACKUP/SET1.DAT") << "tape";
  On(ws, [&] {
    namespace crt = dos::crt;
    EXPECT_EQ(crt::access("F:\\LOGIN.EXE", 0), 0);   // the shell's own drive, before login
    ASSERT_EQ(LoginToFileServer("SUPERVISOR", kOtUser, "Secret"), 0);
    EXPECT_EQ(crt::access("SYS:\\SYSTEM\\AUTOEXEC.NCF", 0), 0);
    EXPECT_EQ(crt::access("sys:system\\sys$log.err", 0), 0);
    crt::find_t f;
    ASSERT_EQ(crt::findfirst("FS1/DATA:\\BACKUP\\*.*", 0, &f), 0);
    EXPECT_EQ(f.name, "SET1.DAT");
    const int fd = crt::open("SYS:\\KESKV\\NEW.TXT", crt::O_CREAT | crt::O_WRONLY | crt::O_BINARY);
    ASSERT_GE(fd, 0);
    crt::write(fd, "new", 3);
    crt::close(fd);
    // Renamed with NetWare names on both sides, the second with its server.
    crt::close(crt::open("SYS:\\KESKV\\OLD.TXT", crt::O_CREAT | crt::O_WRONLY | crt::O_BINARY));
    EXPECT_EQ(crt::rename("SYS:\\KESKV\\OLD.TXT", "FS1/SYS:KESKV\\MOVED.TXT"), 0);
    // The first rename moved the source away, so this one has nothing to rename. The unknown
    // volume and the unknown server below fail with the same -1.
    EXPECT_EQ(crt::rename("SYS:\\KESKV\\OLD.TXT", "SYS:\\KESKV\\AGAIN.TXT"), -1);
    EXPECT_EQ(crt::access("NOVOL:\\X", 0), -1);
    EXPECT_EQ(crt::access("FS9/SYS:\\SYSTEM", 0), -1);
    // The temporary drives that carried the names are network drives of the shell.
    EXPECT_EQ(GetDriveInformation('Z' - 'A', nullptr, nullptr), kDriveTemporary);
  });
  EXPECT_EQ(Slurp(root_ + "/sys/KESKV/NEW.TXT"), "new");
  EXPECT_TRUE(fs::exists(root_ + "/sys/KESKV/MOVED.TXT"));
  EXPECT_FALSE(fs::exists(root_ + "/sys/KESKV/OLD.TXT"));
}

// The probe task runs inside the Windows session and stores its results in vectors, which the test
// compares after the station has finished. Their order is the key: types holds C:, F:, G: and H:,
// and opened and listed hold one entry for each step in the order taken.
TEST_F(ShellTest, WindowsSeesMappedDrivesAsRemote) {
  StartServer();
  boot::WindowsWorkstationSettings s;
  s.dos.name = "win1";
  s.dos.network = kNet1;
  s.dos.node = 0x19;
  s.dos.server = &server_->server();
  s.dos.netware_shell = true;
  std::vector<win::UINT> types;
  std::vector<bool> opened;
  std::vector<size_t> listed;
  std::string found;
  // Starts the probe as a task of its own and waits for done, for up to 60 simulated seconds, so
  // that the session does not move on from its start while the probe is still at work.
  s.win.on_started = [&] {
    bool done = false;
    win::StartTask("probe", [&] {
      // Mapping needs no login: nobody has logged in at this point, yet G: must be made.
      ASSERT_EQ(MapDrive(GetPrimaryConnectionID(), kNoDirHandle, "DATA:BACKUP", kMapDrive, 0, 'G'), 0);
      for (int d : {2, 5, 6, 7}) types.push_back(win::GetDriveType(d));
      // KERNEL's file calls take NetWare names as DOS calls do, and the user's rights hold.
      win::OFSTRUCT of;
      opened.push_back(win::OpenFile("SYS:\\LOGIN\\LOGIN.EXE", &of, win::OF_EXIST) != win::HFILE_ERROR);
      opened.push_back(win::_lcreat("SYS:\\KESKV\\WIN.TXT", 0) != win::HFILE_ERROR);   // not logged in
      // A directory listing (the common dialogs' walk) shows only what File Scan allows.
      std::vector<std::string> dirs, files;
      win::SessionDosSide()->ListDirectory("SYS:\\", &dirs, &files);
      listed.push_back(dirs.size());
      win::SessionDosSide()->ListDirectory("SYS:\\LOGIN", &dirs, &files);
      listed.push_back(files.size());
      EXPECT_EQ(LoginToFileServer("SUPERVISOR", kOtUser, "Secret"), 0);
      // Empties dirs so that the last count cannot include names from the two listings before.
      dirs.clear();
      win::SessionDosSide()->ListDirectory("SYS:\\", &dirs, &files);
      listed.push_back(dirs.size());
      const win::HFILE f = win::_lcreat("SYS:\\KESKV\\WIN.TXT", 0);
      opened.push_back(f != win::HFILE_ERROR);
      win::_lwrite(f, "win", 3);
      win::_lclose(f);
      // The file was written under its SYS: name and is now looked up with the server's name in
      // front; szPathName gives the DOS path that the name was turned into.
      opened.push_back(win::OpenFile("FS1/SYS:KESKV\\WIN.TXT", &of, win::OF_EXIST) != win::HFILE_ERROR);
      found = of.szPathName;
      done = true;
    });
    win::WaitFromOutside([&] { return done; }, sim::Sec(60));
  };
  // AddWorkstation builds DOS stations, so this test repeats its steps with the Windows settings.
  // The station goes into machines_ to be destroyed before the server.
  machines_.push_back(std::make_unique<boot::Workstation>(world_, &inet_, s));
  boot::Workstation* w = machines_.back().get();
  ASSERT_TRUE(w->ok()) << w->status();
  world_.RunUntil([&] { return w->finished(); }, world_.Now() + sim::Sec(600));
  ASSERT_TRUE(w->finished());
  // C: fixed, F: (SYS:LOGIN) and G: (mapped from Windows) remote, H: none.
  EXPECT_EQ(types, (std::vector<win::UINT>{3, 4, 4, 0}));
  EXPECT_EQ(opened, (std::vector<bool>{true, false, true, true}));
  // Before login nothing in SYS:'s root, LOGIN.EXE in SYS:LOGIN; the supervisor sees SYSTEM,
  // PUBLIC, LOGIN, MAIL and KESKV.
  EXPECT_EQ(listed, (std::vector<size_t>{0, 1, 5}));
  // The drive letter is cut off because the test does not fix which drive carries the name. The
  // size check keeps substr from throwing on an empty string.
  EXPECT_EQ(found.size() > 1 ? found.substr(1) : found, ":\\KESKV\\WIN.TXT");
  EXPECT_EQ(Slurp(root_ + "/sys/KESKV/WIN.TXT"), "win");
}

// ParsePath works from the text and the drive table, without asking whether the place exists:
// neither the server OTHER nor KV\X under PUBLIC is set up here, and both still parse with result
// 0.
TEST_F(ShellTest, ParsePathForms) {
  StartServer();
  boot::Workstation* ws = AddWorkstation(0x12);
  On(ws, [&] {
    const uint16_t id = GetPrimaryConnectionID();
    ASSERT_EQ(MapDrive(id, kNoDirHandle, "SYS:PUBLIC", kMapDrive, 0, 'G'), 0);
    struct Case {
      const char* path;
      const char* server;
      const char* volume;
      const char* dir;
    };
    // Names come back in capitals, with backslashes and without separators at either end:
    // other/vol1:dir/sub/ gives OTHER, VOL1 and DIR\SUB. A volume with no server named gets FS1.
    // On a mapped drive the mapped directory goes in front, so g:\kv\x gives PUBLIC\KV\X although
    // the path starts at the drive's root.
    const Case cases[] = {
        {"SYS:\\KESKV", "FS1", "SYS", "KESKV"},
        {"FS1/DATA:\\BACKUP", "FS1", "DATA", "BACKUP"},
        {"other/vol1:dir/sub/", "OTHER", "VOL1", "DIR\\SUB"},
        {"G:", "FS1", "SYS", "PUBLIC"},
        {"g:\\kv\\x", "FS1", "SYS", "PUBLIC\\KV\\X"},
        {"C:\\DOS", "", "", "DOS"},        // a local drive
        {"K:\\", "", "", ""},              // an unmapped one
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      char server[48], volume[17], dir[256];
      ASSERT_EQ(ParsePath(c.path, server, volume, dir), 0);
      EXPECT_STREQ(server, c.server);
      EXPECT_STREQ(volume, c.volume);
      EXPECT_STREQ(dir, c.dir);
    }
  });
}

// Three programs run in turn on two stations: JOE without rights, the supervisor granting, then
// JOE again. JOE's login from the first is still in force in the third, which does not log in.
TEST_F(ShellTest, TrusteeGrantsSeenFromAnotherUser) {
  StartServer();
  boot::Workstation* admin = AddWorkstation(0x13);
  boot::Workstation* joe = AddWorkstation(0x14);
  On(joe, [&] {
    ASSERT_EQ(LoginToFileServer("JOE", kOtUser, "pw1"), 0);
    // Starts with all bits set, so the 0 expected below has to come from the call.
    uint16_t rights = 0xFFFF;
    ASSERT_EQ(GetEffectiveDirectoryRights(GetPrimaryConnectionID(), kNoDirHandle,
                                          "SYS:KESKV\\NODEPREP", &rights), 0);
    EXPECT_EQ(rights, 0);
    // Only the supervisor grants.
    EXPECT_EQ(AddTrusteeToDirectory(GetPrimaryConnectionID(), kNoDirHandle, "SYS:KESKV", 1, 0x41),
              kErrNoModifyPrivileges);
  });
  uint32_t everyone = 0;
  On(admin, [&] {
    const uint16_t id = GetPrimaryConnectionID();
    ASSERT_EQ(LoginToFileServer("SUPERVISOR", kOtUser, "Secret"), 0);
    ASSERT_EQ(GetBinderyObjectID("EVERYONE", kOtUserGroup, &everyone), 0);
    ASSERT_EQ(MapDrive(id, kNoDirHandle, "SYS:", kMapDrive, 0, 'S'), 0);
    uint16_t conn = 0;
    uint8_t handle = 0;
    GetDriveInformation('S' - 'A', &conn, &handle);
    // Relative to the drive's handle, as the installer grants it.
    EXPECT_EQ(AddTrusteeToDirectory(conn, handle, "\\KESKV\\NODEPREP", everyone, 0x41), 0);
    // A missing directory and an unknown object are refused with different errors; 0x7777777
    // serves as an id that no bindery object has.
    EXPECT_EQ(AddTrusteeToDirectory(conn, handle, "\\KESKV\\MISSING", everyone, 0x41),
              kErrInvalidPath);
    EXPECT_EQ(AddTrusteeToDirectory(conn, handle, "\\KESKV", 0x7777777, 0x41), kErrNoSuchObject);
  });
  On(joe, [&] {
    const uint16_t id = GetPrimaryConnectionID();
    // seq starts at 0 and carries the position from one call to the next. The one grant comes back
    // first, its 0x41 being Read plus File Scan, and the second call ends the scan with
    // kErrNoSuchObject.
    uint32_t seq = 0, object = 0;
    uint16_t rights = 0;
    ASSERT_EQ(ScanDirectoryForTrustees(id, kNoDirHandle, "SYS:\\KESKV\\NODEPREP", &seq, &object,
                                       &rights), 0);
    EXPECT_EQ(object, everyone);
    EXPECT_EQ(rights, kRightRead | kRightFileScan);
    EXPECT_EQ(ScanDirectoryForTrustees(id, kNoDirHandle, "SYS:\\KESKV\\NODEPREP", &seq, &object,
                                       &rights), kErrNoSuchObject);
    // JOE is in EVERYONE: the grant is his, and reaches below the directory.
    ASSERT_EQ(GetEffectiveDirectoryRights(id, kNoDirHandle, "SYS:KESKV\\NODEPREP", &rights), 0);
    EXPECT_EQ(rights, 0x41);
    // PUMP is made after the grant and gets none of its own, so its rights have to flow down from
    // NODEPREP. KESKV above stays at 0, as a grant does not reach upwards.
    fs::create_directories(root_ + "/sys/KESKV/NODEPREP/PUMP");
    ASSERT_EQ(GetEffectiveDirectoryRights(id, kNoDirHandle, "SYS:KESKV\\NODEPREP\\PUMP", &rights), 0);
    EXPECT_EQ(rights, 0x41);
    ASSERT_EQ(GetEffectiveDirectoryRights(id, kNoDirHandle, "SYS:KESKV", &rights), 0);
    EXPECT_EQ(rights, 0);
  });
}

// DOS calls on a mapped drive of a user who holds no rights there are refused as the file
// server refuses them; grants (to the user, to a group, further up the tree) open exactly
// what their rights allow, and the supervisor may do anything.
TEST_F(ShellTest, TrusteeRightsHoldOnTheWorkstationsFileCalls) {
  StartServer();
  // Both are made on the host. WORK gets a grant of its own later, and READ.TXT has to keep its
  // text through all the refused calls.
  fs::create_directories(root_ + "/sys/KESKV/WORK");
  std::ofstream(root_ + "/sys/KESKV/READ.TXT") << "read me";
  boot::Workstation* admin = AddWorkstation(0x21);
  boot::Workstation* joe = AddWorkstation(0x22);

  // One DOS call with its names in a block of DOS memory: 0 or the DOS error.
  auto dos_call = [](uint8_t ah, uint8_t al, const std::string& name, const std::string& name2 = "") {
    dos::Regs m;
    // AH=48h allocates 16 paragraphs, 256 bytes, and returns the segment in AX. The first name
    // goes at 0 and the second at 128, so a name longer than its half would run into the next.
    m.ax = 0x4800;
    m.bx = 16;
    dos::Int21(m);
    const uint16_t seg = m.ax;
    dos::Memory& mem = dos::ThisPc()->mem();
    mem.WriteString(seg, 0, name);
    mem.WriteString(seg, 128, name2);
    dos::Regs r;
    r.ax = static_cast<uint16_t>(ah << 8 | al);
    // DOS takes the first name at DS:DX and the new name of a rename at ES:DI, so both segment
    // registers point at the block.
    r.ds = r.es = seg;
    r.dx = 0;
    r.di = 128;
    // For Find First, CX is the attribute mask: without the directory bit the search would pass
    // over subdirectories. For Create and for setting attributes, 0 means a plain file.
    r.cx = ah == 0x4E ? dos::kAttrDirectory : 0;
    dos::Int21(r);
    const int result = r.Carry() ? r.ax : 0;
    // Create and Open return a handle in AX. It is closed at once, so that later rows do not meet
    // an open file and handles do not run out.
    if (!r.Carry() && (ah == 0x3C || ah == 0x3D)) {
      dos::Regs c;
      c.ax = 0x3E00;
      c.bx = r.ax;
      dos::Int21(c);
    }
    dos::Regs f;
    f.ax = 0x4900;
    f.es = seg;
    dos::Int21(f);
    return result;
  };
  // al is the access mode for Open, 3Dh (0 read, 1 write, 2 both), and chooses between reading (0)
  // and setting (1) for the attribute call 43h. name2 matters to the rename, 56h. want is 0 or the
  // DOS error code.
  struct Call {
    uint8_t ah, al;
    const char* name;
    const char* name2;
    int want;
  };
  // A failed row does not stop the table, and the trace names its function in hex. Rows share the
  // disk, so a row may need what an earlier one made.
  auto run = [&](const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      SCOPED_TRACE(testing::Message() << std::hex << int{c.ah} << " " << c.name << " " << c.name2);
      EXPECT_EQ(dos_call(c.ah, c.al, c.name, c.name2), c.want);
    }
  };

  On(joe, [&] {
    ASSERT_EQ(LoginToFileServer("JOE", kOtUser, "pw1"), 0);
    ASSERT_EQ(MapDrive(GetPrimaryConnectionID(), kNoDirHandle, "SYS:", kMapDrive, 0, 'S'), 0);
    // Without rights the error depends on the call. Opening, creating, deleting and renaming give
    // 5 (access denied), but a search gives 18 (no more files), an attribute query 2 (file not
    // found) and a change of directory 3 (path not found), as if nothing were there.
    run({{0x3D, 0, "S:\\KESKV\\READ.TXT", "", 5},
         {0x4E, 0, "S:\\KESKV\\*.*", "", 18},           // nothing to be seen
         {0x43, 0, "S:\\KESKV\\READ.TXT", "", 2},
         {0x3C, 0, "S:\\KESKV\\NEW.TXT", "", 5},
         {0x39, 0, "S:\\KESKV\\SUB", "", 5},
         {0x41, 0, "S:\\KESKV\\READ.TXT", "", 5},
         {0x56, 0, "S:\\KESKV\\READ.TXT", "S:\\KESKV\\R2.TXT", 5},
         {0x3B, 0, "S:\\KESKV", "", 3},
         {0x3D, 0, "SYS:\\KESKV\\READ.TXT", "", 5},      // the NetWare name too
         // A new server's own grants: EVERYONE reads SYS:PUBLIC, creates nothing there.
         {0x3D, 0, "S:\\PUBLIC\\NET$LOG.DAT", "", 0},
         {0x3C, 0, "S:\\PUBLIC\\X.TXT", "", 5},
         {0x3D, 0, "S:\\LOGIN\\LOGIN.EXE", "", 0}});
  });
  uint32_t joe_id = 0, staff = 0;
  On(admin, [&] {
    ASSERT_EQ(LoginToFileServer("SUPERVISOR", kOtUser, "Secret"), 0);
    ASSERT_EQ(GetBinderyObjectID("JOE", kOtUser, &joe_id), 0);
    ASSERT_EQ(GetBinderyObjectID("STAFF", kOtUserGroup, &staff), 0);
    const uint16_t id = GetPrimaryConnectionID();
    // JOE gets Read and File Scan in KESKV as a member of STAFF. His own grant starts one level
    // down, at WORK, so the next table can tell the two apart by directory.
    ASSERT_EQ(AddTrusteeToDirectory(id, kNoDirHandle, "SYS:KESKV", staff, kRightRead | kRightFileScan), 0);
    ASSERT_EQ(AddTrusteeToDirectory(id, kNoDirHandle, "SYS:KESKV\\WORK", joe_id,
                                    kRightRead | kRightWrite | kRightCreate | kRightErase |
                                        kRightModify | kRightFileScan), 0);
    // The supervisor is refused nothing.
    run({{0x3C, 0, "SYS:\\KESKV\\BYADMIN.TXT", "", 0}, {0x39, 0, "SYS:\\KESKV\\ADMIN", "", 0}});
  });
  On(joe, [&] {
    // The rows on WORK depend on one another: NEW.TXT is created, created over, renamed to
    // OLD.TXT, refused a move up to KESKV, and deleted as OLD.TXT in the last row. In KESKV itself
    // the group's grant lets JOE read, list and enter, and the other calls get 5.
    run({{0x3D, 0, "S:\\KESKV\\READ.TXT", "", 0},       // STAFF's grant
         {0x3D, 1, "S:\\KESKV\\READ.TXT", "", 5},       // but no writing
         {0x3D, 2, "S:\\KESKV\\READ.TXT", "", 5},
         {0x4E, 0, "S:\\KESKV\\*.*", "", 0},
         {0x3C, 0, "S:\\KESKV\\NEW.TXT", "", 5},
         {0x3B, 0, "S:\\KESKV", "", 0},
         {0x3C, 0, "S:\\KESKV\\WORK\\NEW.TXT", "", 0},  // his own grant below
         {0x3C, 0, "S:\\KESKV\\WORK\\NEW.TXT", "", 0},  // over an existing file: Write
         {0x56, 0, "S:\\KESKV\\WORK\\NEW.TXT", "SYS:\\KESKV\\WORK\\OLD.TXT", 0},
         {0x56, 0, "S:\\KESKV\\WORK\\OLD.TXT", "S:\\KESKV\\MOVED.TXT", 5},   // no Create there
         {0x39, 0, "S:\\KESKV\\WORK\\SUB", "", 0},
         {0x3A, 0, "S:\\KESKV\\WORK\\SUB", "", 0},
         {0x41, 0, "S:\\KESKV\\READ.TXT", "", 5},
         {0x43, 1, "S:\\KESKV\\READ.TXT", "", 5},
         {0x41, 0, "S:\\KESKV\\WORK\\OLD.TXT", "", 0}});
  });
  // A connection the server has ended is granted nothing, whatever it held.
  server_->server().sessions().Detach(NetAddress{{0, 0, 0, 1}, {0, 0, 0, 0, 0, 0x22}, 0});
  On(joe, [&] { run({{0x3D, 0, "S:\\KESKV\\READ.TXT", "", 5}, {0x3C, 0, "C:\\LOCAL.TXT", "", 0}}); });
  // An error code alone would not show that nothing happened, so the host's files are checked too:
  // READ.TXT must hold its old text after the refused writes, rename and deletes.
  EXPECT_FALSE(fs::exists(root_ + "/sys/KESKV/NEW.TXT"));
  EXPECT_FALSE(fs::exists(root_ + "/sys/KESKV/MOVED.TXT"));
  EXPECT_FALSE(fs::exists(root_ + "/sys/KESKV/WORK/OLD.TXT"));
  EXPECT_TRUE(fs::exists(root_ + "/sys/KESKV/BYADMIN.TXT"));
  EXPECT_EQ(Slurp(root_ + "/sys/KESKV/READ.TXT"), "read me");
}

// The station asks its own responder, at the address taken from its own connection. Each round
// changes the LAN driver's name after boot and expects the new text, so the answer has to follow
// the current setting.
TEST_F(ShellTest, TheLanDriverAnswersTheDiagnosticsOfItsOwnStation) {
  StartServer();
  boot::Workstation* ws = AddWorkstation(0x17);
  On(ws, [&] {
    // As the installers test for a 3C503 board: the own address with socket 0456h.
    IpxAddress target;
    uint16_t socket = 0;
    ASSERT_EQ(GetInternetAddress(GetConnectionNumber(), target.network.data(), target.node.data(),
                                 &socket), 0);
    EXPECT_EQ(target.node, (NodeAddr{0, 0, 0, 0, 0, 0x17}));
    EXPECT_EQ(target.network, (NetNumber{0, 0, 0, 1}));
    target.socket = IntSwap(kDiagnosticSocket);
    struct Case {
      const char* driver;
      bool is_3c503;
    };
    for (const Case& c : {Case{"3Com 3C503 EtherLink II", true}, Case{"NE2000 Ethernet", false}}) {
      SCOPED_TRACE(c.driver);
      CurrentClient()->settings().lan_driver = c.driver;
      uint16_t session = 0;
      uint8_t list[kDiagComponentListSize] = {};
      ASSERT_EQ(doslib::BeginDiagnostics(&target, &session, list), 0);
      const int offset = doslib::FindComponentOffset(list, kDiagShellDriver);
      ASSERT_GE(offset, 0);
      ShellDriverConfiguration cfg;
      ASSERT_EQ(doslib::GetShellDriverConfiguration(session, static_cast<uint8_t>(offset), &cfg), 0);
      // The board is looked for in capitals, since the setting says "3Com" and the search text
      // "3COM 3C503". The cast to unsigned char is needed because toupper is undefined for most
      // negative values.
      std::string d = cfg.description;
      for (char& ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(d.find("3COM 3C503") != std::string::npos, c.is_3c503);
      char answer[80];
      ASSERT_EQ(nwipxspx::GetSpecificComponent(session, static_cast<uint8_t>(offset), answer,
                                               sizeof answer), 0);
      EXPECT_STREQ(answer, c.driver);
      EXPECT_EQ(doslib::EndDiagnostics(session), 0);
      EXPECT_EQ(doslib::EndDiagnostics(session), kDiagNoAnswer);
    }
    // No station here has node 0x99, so the call has to come back with kDiagNoAnswer instead of
    // waiting without end.
    IpxAddress other = target;
    other.node[5] = 0x99;
    uint16_t session = 0;
    uint8_t list[kDiagComponentListSize] = {};
    EXPECT_EQ(doslib::BeginDiagnostics(&other, &session, list), kDiagNoAnswer);
  });
}

// Another station's responder answers over the network with its own LAN driver's
// description; the sessions of the asking station are its own and end without a word.
TEST_F(ShellTest, AnotherStationAnswersDiagnosticsOverTheNetwork) {
  StartServer();
  boot::Workstation* asker = AddWorkstation(0x23);
  boot::Workstation* board = AddWorkstation(0x24);
  // The asker's own setting is left as it is, so this text can reach it only from the other
  // station.
  board->client()->settings().lan_driver = "3Com 3C503 EtherLink II";
  const uint64_t received_before = board->client()->ipx().counters().received;
  On(asker, [&] {
    IpxAddress target;
    target.node = {0, 0, 0, 0, 0, 0x24};   // network 0: this one; socket 0: 0456h
    uint16_t a = 0, b = 0;
    uint8_t list[kDiagComponentListSize] = {};
    ASSERT_EQ(nwipxspx::BeginDiagnostics(&target, &a, list), 0);
    // list[0] is the number of components, here 3. The offset counts the entries after it from 0,
    // so 1 means that the LAN driver is the second.
    ASSERT_EQ(list[0], 3);
    const int offset = nwipxspx::FindComponentOffset(list, kDiagShellDriver);
    ASSERT_EQ(offset, 1);
    ASSERT_EQ(nwipxspx::BeginDiagnostics(&target, &b, list), 0);   // a second session
    EXPECT_NE(a, b);
    char answer[80] = {};
    ASSERT_EQ(nwipxspx::GetSpecificComponent(a, static_cast<uint8_t>(offset), answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "3Com 3C503 EtherLink II");
    // Five bytes hold four characters and the terminator, so the description is cut to "3Com" and
    // the call still returns 0.
    char small[5] = {};
    ASSERT_EQ(nwipxspx::GetSpecificComponent(b, static_cast<uint8_t>(offset), small, sizeof small), 0);
    EXPECT_STREQ(small, "3Com");
    // Only the LAN driver's component has a configuration to give.
    EXPECT_EQ(nwipxspx::GetSpecificComponent(a, 0, answer, sizeof answer), kDiagNoAnswer);
    EXPECT_EQ(nwipxspx::EndDiagnostics(a), 0);
    // Session a is ended while b stays open: a query on a now fails, and b can still be ended
    // once.
    EXPECT_EQ(nwipxspx::GetSpecificComponent(a, static_cast<uint8_t>(offset), answer, sizeof answer),
              kDiagNoAnswer);
    EXPECT_EQ(nwipxspx::EndDiagnostics(b), 0);
    EXPECT_EQ(nwipxspx::EndDiagnostics(b), kDiagNoAnswer);
  });
  // Two configuration requests and two component requests reached it.
  EXPECT_GE(board->client()->ipx().counters().received - received_before, 4u);
}

// One server version, and whether it meets the minimums 3.11 and 4.0.
struct VersionCase {
  uint8_t major, minor;
  bool at_least_311, at_least_400;
};

class ShellVersionTest : public ShellTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ShellVersionTest, TheServerVersionIsASetting) {
  const VersionCase& c = GetParam();
  StartServer(c.major, c.minor);
  boot::Workstation* ws = AddWorkstation(0x20);
  On(ws, [&] {
    // CheckNetWareVersion returns 0 when the server is at least the version asked for.
    EXPECT_EQ(CheckNetWareVersion(3, 11, 0, 0, 0) == 0, c.at_least_311);
    EXPECT_EQ(CheckNetWareVersion(4, 0, 0, 0, 0) == 0, c.at_least_400);
    uint8_t info[kServerInfoSize];
    ASSERT_EQ(GetServerInformation(kServerInfoSize, info), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(info), "FS1");
    EXPECT_EQ(info[kSiMajor], c.major);
    EXPECT_EQ(info[kSiMinor], c.minor);
    // The count takes two bytes and + 1 picks the low one. The station's own connection makes it
    // at least 1.
    EXPECT_GE(info[kSiConnectionsInUse + 1], 1);
  });
}

// The rows lie on both sides of the limits. 3.10 misses 3.11 by its minor number, while 4.0 passes
// it with a minor of 0, because the major number decides first.
INSTANTIATE_TEST_SUITE_P(Versions, ShellVersionTest,
                         ::testing::Values(VersionCase{3, 10, false, false},
                                           VersionCase{3, 11, true, false},
                                           VersionCase{3, 12, true, false},
                                           VersionCase{4, 0, true, true},
                                           VersionCase{4, 1, true, true},
                                           VersionCase{4, 10, true, true}));

// Three stations boot with LOGIN in their autoexec: ANN before the grant, ANN after it, and
// NOBODY. They share runs, which shows whether the script's # line started the program.
TEST_F(ShellTest, TheLoginProgramRunsTheSystemLoginScript) {
  StartServer(3, 11,
              "Remark: Startup command for the NodePrep program\r\n"
              "Remark: \r\n"
              "MAP G:=DATA:BACKUP\r\n"
              "#SYS:\\KESKV\\NODEPREP\\NODEPREP.EXE /Q\r\n");
  // The stub on the server's volume carries the name NODEPREP, the same one under which the
  // handler below is registered. The handler stands in for the program and records its path and
  // command tail.
  std::ofstream(root_ + "/sys/KESKV/NODEPREP/NODEPREP.EXE", std::ios::binary)
      << dos::MakeStub("NODEPREP");
  std::vector<std::string> runs;
  boot::Program nodeprep{"C:\\UNUSED\\NODEPREP.EXE", "NODEPREP", [&runs] {
                           dos::RegisterProgram("NODEPREP", [&runs](const dos::ProgramArgs& a) {
                             runs.push_back(a.path + "|" + a.tail);
                             return 0;
                           });
                         }};
  // Before the installer grants EVERYONE Read and File Scan there, ANN may not run it.
  AddWorkstation(0x1A, "F:\r\nLOGIN ANN\r\nC:\r\n", {nodeprep});
  // The login itself succeeds, as the screen text shows; the missing rights stop only the program.
  EXPECT_TRUE(runs.empty()) << machines_.back()->screen();
  EXPECT_NE(machines_.back()->screen().find("You are logged in to FS1 as ANN."), std::string::npos);
  uint32_t everyone = 0;
  Sessions& sessions = server_->server().sessions();
  ASSERT_EQ(server_->server().bindery().GetObjectId(kServerCaller, "EVERYONE", kOtUserGroup, &everyone), 0);
  // Granted at the server with supervisor access, so no station has to log in as supervisor for
  // it.
  ASSERT_EQ(sessions.AddTrustee({kAccessSupervisor, 1}, "SYS", "KESKV\\NODEPREP", everyone,
                                kRightRead | kRightFileScan), 0);
  boot::Workstation* ws = AddWorkstation(0x15, "F:\r\nLOGIN ANN\r\nC:\r\n", {nodeprep});
  ASSERT_EQ(runs.size(), 1u) << ws->screen();
  // The drive letter is left out because the program runs from a temporary drive. The rest must be
  // the path on the server's volume, not the C:\UNUSED one given above, and the tail keeps the
  // blank before /Q.
  EXPECT_EQ(runs[0].substr(1), ":\\KESKV\\NODEPREP\\NODEPREP.EXE| /Q");
  EXPECT_NE(ws->screen().find("You are logged in to FS1 as ANN."), std::string::npos);
  On(ws, [&] {
    EXPECT_EQ(GetDriveInformation('G' - 'A', nullptr, nullptr), kDrivePermanent);
    // The temporary drive for the program is gone again.
    EXPECT_EQ(GetDriveInformation('Z' - 'A', nullptr, nullptr), 0);
  });

  // A wrong password at the prompt denies the login and runs no script.
  runs.clear();
  // NOBODY is not among the server's users. runs was cleared first, so an entry in it could come
  // only from this boot.
  AddWorkstation(0x16, "F:\r\nLOGIN NOBODY\r\nC:\r\n", {nodeprep});
  EXPECT_TRUE(runs.empty());
  EXPECT_NE(machines_.back()->screen().find("Access to server FS1 denied."), std::string::npos);
}

}  // namespace
}  // namespace nw
