// Machines booted from their descriptions: a DOS workstation whose AUTOEXEC.BAT runs a program
// that reads one host-backed drive and writes another through INT 21h; a Windows workstation
// whose WIN.INI starts two programs over the DOS machine, each in a PSP of its own; the file
// server's services.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/dos/crt/crt.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/shell/command.h"
#include "platform/sim/testing.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"
#include "platform/winlibs/progman.h"

namespace boot {
namespace {

namespace fsys = std::filesystem;

// Each workstation test fills a settings struct, builds the machine on the fixture's world and
// turns that world with RunUntil until the interpreter has stopped or a time limit is reached.
// Programs, boot hooks and operator callbacks run inside the machine and record into the test's
// locals, which are captured by reference and so are declared before the Workstation and outlive
// it. The test body then checks those records against the files on the host and the final screen.
// The file server test builds and takes down its machines without turning the world.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x20);

// The DOS functions (AH) that reached INT 21h of the machine, seen by a hook on its vector.
void HookInt21(std::vector<uint8_t>* seen) {
  dos::Pc* pc = dos::ThisPc();
  dos::Regs r;
  // Function 48h allocates BX paragraphs, here one of 16 bytes, and returns its segment in AX.
  // That segment gives the handler registered below a place in memory that DOS counts as taken.
  r.ax = 0x4800;
  r.bx = 1;
  dos::Int21(r);
  ASSERT_FALSE(r.Carry());
  // The old vector is read before it is replaced, because the handler must pass each call on to
  // it; without that link DOS would stop answering.
  const dos::FarPtr prev = pc->GetVector(0x21);
  pc->SetVector(0x21, pc->RegisterHandler(r.ax, [seen, prev](dos::Regs& q) {
    // AH is recorded before the call goes on, since DOS returns results in the same registers: an
    // open (3Dh) that succeeds comes back with the file handle in AX.
    seen->push_back(q.ah());
    dos::ThisPc()->CallFar(prev, q);
  }));
}

// Tells only that a function was called at least once, not when or how often; an empty record
// gives false.
bool Saw(const std::vector<uint8_t>& seen, uint8_t function) {
  for (uint8_t f : seen)
    if (f == function) return true;
  return false;
}

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/kvboottestXXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  // Runs after the test body has returned, so a Workstation local to the test is already gone when
  // its host folders are removed.
  void TearDown() override { fsys::remove_all(root_); }

  std::string root_;
  // The order of these members matters: world_ takes its seed from trace_, and inet_ is given the
  // address of world_. They are destroyed in reverse, the internetwork before its world.
  sim::testing::SeedTrace trace_{sim::testing::TestSeed(3)};
  sim::World world_{sim::WorldConfig{.seed = trace_.seed()}};
  net::Internetwork inet_{&world_};
};

TEST_F(BootTest, DosWorkstationRunsAutoexecAndItsProgramsFilesReachTheHostFolders) {
  fsys::create_directories(root_ + "/d");
  // The line ends in a bare LF, while the copy is expected to end in CR LF: the program writes its
  // report in text mode, which expands the newline.
  std::ofstream(root_ + "/d/in.txt") << "from d\n";
  inet_.AddNetwork(kNet);
  std::vector<uint8_t> seen;
  int ipx_answer = 0;

  DosWorkstationSettings s;
  s.network = kNet;
  s.node = 0x1B0001;
  s.drives = {{.letter = 'D', .host_dir = root_ + "/d", .label = ""}};
  // REPORT is given without a folder, so it is found only through the PATH line before it. The
  // final ECHO leaves the word that the test looks for on the screen.
  s.autoexec = "@ECHO OFF\r\nPATH C:\\BIN\r\nREPORT D:\\IN.TXT\r\nECHO booted\r\n";
  s.programs = {{"C:\\BIN\\REPORT.EXE", "REPORT", [&] {
    dos::RegisterProgram("REPORT", [&](const dos::ProgramArgs& a) {
      // The NetWare client's DOS side answers on INT 2Fh.
      dos::Regs r;
      // AX=7A00h on INT 2Fh is the IPX installation check; AL comes back as FFh when a driver is
      // present. ipx_answer starts at 0, so a program that never ran cannot pass for an answer.
      r.ax = 0x7A00;
      dos::ThisPc()->Int(0x2F, r);
      ipx_answer = r.al();
      dos::crt::FILE* in = dos::crt::fopen(a.argv.at(1).c_str(), "r");
      if (!in) return 1;
      char line[80] = {};
      dos::crt::fgets(line, sizeof line, in);
      dos::crt::fclose(in);
      if (dos::crt::mkdir("C:\\OUT") != 0) return 2;
      dos::crt::FILE* out = dos::crt::fopen("C:\\OUT\\REPORT.TXT", "w");
      if (!out) return 3;
      dos::crt::fprintf(out, "read: %s", line);
      dos::crt::fclose(out);
      return 0;
    });
  }}};
  // on_boot runs before AUTOEXEC.BAT, so the hook is in place for the calls REPORT makes.
  s.on_boot = [&] { HookInt21(&seen); };
  Workstation ws(world_, &inet_, s);
  ASSERT_TRUE(ws.ok()) << ws.status();
  ASSERT_NE(ws.client(), nullptr);
  world_.RunUntil([&] { return ws.finished(); }, sim::Sec(60));

  ASSERT_TRUE(ws.finished()) << ws.screen();
  EXPECT_NE(ws.screen().find("booted"), std::string::npos) << ws.screen();
  EXPECT_EQ(ipx_answer, 0xFF);
  EXPECT_EQ(ws.ReadFile("c:\\out\\report.txt"), "read: from d\r\n");
  EXPECT_TRUE(fsys::exists(ws.drive_c() + "/OUT/REPORT.TXT"));   // as DOS names it
  // The program's C calls must arrive as DOS functions: 3Dh opens the input, 3Ch creates the
  // report, 40h writes it and 39h makes the directory.
  EXPECT_TRUE(Saw(seen, 0x3D) && Saw(seen, 0x3C) && Saw(seen, 0x40) && Saw(seen, 0x39));
}

// A drive's free-space figures set from outside the machine (C: and the others alike) are what
// DOS reports, and files that grow take clusters from them; a drive not set keeps its own.
TEST_F(BootTest, DriveFreeSpaceFiguresSetFromOutside) {
  fsys::create_directories(root_ + "/d");
  fsys::create_directories(root_ + "/e");
  std::vector<std::string> seen;
  // Holds the program in its kbhit loop until the controller has set the figures, so that the
  // first readings cannot come too early.
  bool go = false;
  DosWorkstationSettings s;
  s.drive_c = root_ + "/c";
  s.drives = {{.letter = 'D', .host_dir = root_ + "/d"}, {.letter = 'E', .host_dir = root_ + "/e"}};
  s.autoexec = "C:\\FREE.EXE\r\n";
  s.programs = {{"C:\\FREE.EXE", "FREE", [&] {
    dos::RegisterProgram("FREE", [&](const dos::ProgramArgs&) {
      while (!go) dos::crt::kbhit();
      // Drive numbers count from 1 for A:, so 3, 4 and 5 below are C:, D: and E:.
      auto free = [&](int drive) {
        dos::crt::diskfree_t df{};
        if (dos::crt::getdiskfree(drive, &df) != 0) return;
        // The first factor is widened to 64 bits before multiplying, because the product of three
        // 16-bit figures can exceed 32 bits.
        seen.push_back(std::to_string(uint64_t{df.avail_clusters} * df.sectors_per_cluster * df.bytes_per_sector));
      };
      free(3);
      free(4);
      free(5);
      // 1,000 bytes take two clusters of 500 bytes from C:.
      const int fd = dos::crt::open("C:\\K.BIN", dos::crt::O_CREAT | dos::crt::O_WRONLY | dos::crt::O_BINARY);
      dos::crt::write(fd, std::string(1000, 'k').data(), 1000);
      dos::crt::close(fd);
      free(3);
      return 0;
    });
  }}};
  Workstation ws(world_, nullptr, s);
  ASSERT_TRUE(ws.ok()) << ws.status();
  // The condition is never true, so this simply runs the machine for one second. The same call
  // after SetDiskSpace gives the machine the turn in which the new figures take effect.
  world_.RunUntil([&] { return false; }, world_.Now() + sim::Sec(1));
  ws.SetDiskSpace('c', DiskSpace{.sectors_per_cluster = 1, .bytes_per_sector = 500, .total_clusters = 900,
                                 .free_clusters = 600});
  // The fields are in declaration order: 2521 free clusters x 7 sectors x 17 bytes = 299999, an
  // odd figure that comes out right only if all three factors are kept exactly.
  ws.SetDiskSpace('D', DiskSpace{7, 17, 3000, 2521});
  world_.RunUntil([&] { return false; }, world_.Now() + sim::Sec(1));
  go = true;
  world_.RunUntil([&] { return ws.finished(); }, world_.Now() + sim::Sec(60));
  ASSERT_TRUE(ws.finished()) << ws.screen();
  // C: first has 600 x 1 x 500 = 300000 bytes free. The 1,000-byte file takes two clusters,
  // leaving 598 x 500 = 299000. E: was not set and reports the defaults of DiskSpace.
  EXPECT_EQ(seen, (std::vector<std::string>{"300000", "299999", std::to_string(60000ull * 8 * 512), "299000"}));
}

TEST_F(BootTest, AFolderMadeForDriveCGoesWithTheMachine) {
  std::string c;
  {
    Workstation ws(world_, nullptr, DosWorkstationSettings{});
    ASSERT_TRUE(ws.ok()) << ws.status();
    // The path is copied, since drive_c() returns a reference into the workstation, which is
    // destroyed at the end of this block.
    c = ws.drive_c();
    EXPECT_TRUE(fsys::is_directory(c));
    EXPECT_EQ(ws.client(), nullptr);   // no card, no client
    // With no stop condition in the settings the interpreter ends at its first prompt, so the
    // machine finishes without running any program.
    world_.RunUntil([&] { return ws.finished(); }, sim::Sec(60));
    EXPECT_TRUE(ws.finished());
  }
  EXPECT_FALSE(fsys::exists(c));
}

// What the Windows programs of the next test record.
struct WinRecord {
  uint16_t writer_psp = 0, side_psp = 0;
  win::UINT written = 0;
};
// A WinMain is a plain function and cannot capture a test's locals, so it reaches the record
// through this pointer. A test sets it before building its workstation and clears it after the
// run, because the record is on that test's stack.
WinRecord* t_rec = nullptr;

// Asks DOS for the current PSP (function 62h, answer in BX), so the value is the one DOS holds for
// the running task.
uint16_t CurrentPspByDos() {
  dos::Regs r;
  r.ax = 0x6200;
  dos::Int21(r);
  return r.bx;
}

int WriterMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
  t_rec->writer_psp = CurrentPspByDos();
  const win::HFILE f = win::_lcreat("C:\\WORK\\OUT.TXT", 0);
  if (f == win::HFILE_ERROR) return 1;
  // The text is 17 characters plus CR LF, hence 19. If the create fails, written stays 0 and the
  // test's check of it fails.
  t_rec->written = win::_lwrite(f, "written by a task\r\n", 19);
  win::_lclose(f);
  return 0;
}

int SideMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
  t_rec->side_psp = CurrentPspByDos();
  return 0;
}

Program WinProgram(const std::string& path, const std::string& entry, win::WINMAINPROC main) {
  // entry and main are captured by value, because the registration runs later on the machine's
  // thread, when this function has returned. The same entry name goes into the stub file and the
  // module image, which is how the two are matched.
  return Program{path, entry, [entry, main] {
    win::ModuleImage image;
    image.entry = entry;
    image.win_main = main;
    win::RegisterModuleImage(image);
  }};
}

TEST_F(BootTest, WindowsWorkstationStartsWinIniProgramsOverTheDosMachine) {
  WinRecord rec;
  t_rec = &rec;
  std::vector<uint8_t> seen;
  uint16_t shell_psp = 0;
  bool operator_ran = false;

  WindowsWorkstationSettings s;
  s.load = "SIDE.EXE";
  s.run = "C:\\KV\\WRITER.EXE";
  // The empty file is there for its folder: creating a file through DOS does not make missing
  // directories, so WriterMain needs C:\WORK to exist already.
  s.dos.files = {{"C:\\WORK\\KEEP.TXT", ""}};
  s.dos.programs = {WinProgram("C:\\WINDOWS\\SIDE.EXE", "SIDE", SideMain),
                    WinProgram("C:\\KV\\WRITER.EXE", "WRITER", WriterMain)};
  s.dos.on_boot = [&] {
    HookInt21(&seen);
    shell_psp = dos::ShellPsp();
  };
  s.win.on_started = [&] { operator_ran = win::SessionRunning(); };
  Workstation ws(world_, nullptr, s);
  ASSERT_TRUE(ws.ok()) << ws.status();
  world_.RunUntil([&] { return ws.finished(); }, sim::Sec(600));
  t_rec = nullptr;

  ASSERT_TRUE(ws.finished()) << ws.screen();
  const win::WinRun& run = ws.win_run();
  EXPECT_TRUE(run.ended);
  ASSERT_EQ(run.started.size(), 2u);
  // By the WinExec convention a result of 32 or less is an error code, and a larger one means that
  // the program started.
  EXPECT_GT(run.started[0].result, 32u);
  EXPECT_GT(run.started[1].result, 32u);
  EXPECT_TRUE(operator_ran);
  EXPECT_EQ(ws.ReadFile("C:\\WORK\\OUT.TXT"), "written by a task\r\n");
  EXPECT_EQ(rec.written, 19u);
  // 55h is the DOS call that creates a child PSP; seeing it shows that the tasks' PSPs come from
  // the DOS machine underneath.
  EXPECT_TRUE(Saw(seen, 0x3C) && Saw(seen, 0x40) && Saw(seen, 0x55));   // through INT 21h
  // Each task ran in a PSP of its own, none the interpreter's.
  EXPECT_NE(rec.writer_psp, 0);
  EXPECT_NE(rec.side_psp, 0);
  EXPECT_NE(rec.writer_psp, rec.side_psp);
  EXPECT_NE(rec.writer_psp, shell_psp);
  EXPECT_NE(rec.side_psp, shell_psp);
  EXPECT_NE(ws.ReadFile("C:\\WINDOWS\\WIN.INI").find("load=SIDE.EXE"), std::string::npos);
}

// Program Manager as the session's shell: it starts first and its StartUp group's items with
// it, keeps Windows up after every other program has ended, refuses ExitProgman, and closing it
// ends Windows after the operator agrees (Cancel keeps it running).
TEST_F(BootTest, ProgramManagerIsTheShellAndClosingItEndsWindows) {
  WinRecord rec;
  t_rec = &rec;
  // These start at the opposite of what the test expects, so a callback that never ran fails the
  // checks.
  bool exit_progman = true, up_when_alone = false, up_after_cancel = false;
  int tasks_alone = 0;
  std::vector<std::string> boxes;
  std::string script_failure;
  WindowsWorkstationSettings s;
  s.program_manager_shell = true;
  s.run = "C:\\KV\\WRITER.EXE";
  // PROGMAN.INI leads to the group file, whose StartUp item names SIDE.EXE. No load= line names it
  // here, so a recorded side_psp means that Program Manager started it.
  s.dos.files = {{"C:\\WORK\\KEEP.TXT", ""},
                 {"C:\\WINDOWS\\PROGMAN.INI", "[Groups]\r\nGroup1=C:\\WINDOWS\\STARTUP.GRP\r\n"},
                 {"C:\\WINDOWS\\STARTUP.GRP",
                  "[Group]\r\nName=StartUp\r\nItems=1\r\n[Item1]\r\nName=Side\r\nCommand=C:\\KV\\SIDE.EXE\r\n"}};
  s.dos.programs = {WinProgram("C:\\KV\\SIDE.EXE", "SIDE", SideMain),
                    WinProgram("C:\\KV\\WRITER.EXE", "WRITER", WriterMain)};
  s.win.on_started = [&] {
    // Both other programs end at once; the shell stays.
    win::WaitFromOutside([] { return win::TaskCount() == 1; }, sim::Sec(30));
    // Nothing ends this wait early: five more seconds give Windows time to close, if it were going
    // to, before the session is checked.
    win::WaitFromOutside([] { return false; }, sim::Sec(5));
    up_when_alone = win::SessionRunning();
    tasks_alone = win::TaskCount();
    bool done = false;
    win::StartTask("probe", [&] {
      exit_progman = win::ProgmanExecute("[ExitProgman(1)]");
      win::SetActiveWindow(win::FindWindow("Progman", nullptr));
      done = true;
    });
    win::WaitFromOutside([&] { return done; }, sim::Sec(10));
    win::RunScript(win::Script().Menu("File/Exit Windows...").Answer("Cancel"));
    win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(30));
    win::WaitFromOutside([] { return false; }, sim::Sec(2));
    up_after_cancel = win::SessionRunning() && !win::ExitWindowsAgreed();
    win::RunScript(win::Script().Menu("File/Exit Windows...").Answer("OK"));
    // Either event ends the wait, since agreeing to the exit may come before the script counts as
    // finished.
    win::WaitFromOutside([] { return win::ScriptFinished() || win::ExitWindowsAgreed(); }, sim::Sec(30));
    script_failure = win::ScriptFailure();
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) boxes.push_back(b.caption + ": " + b.text);
  };
  Workstation ws(world_, nullptr, s);
  ASSERT_TRUE(ws.ok()) << ws.status();
  world_.RunUntil([&] { return ws.finished(); }, sim::Sec(600));
  t_rec = nullptr;

  ASSERT_TRUE(ws.finished()) << ws.screen();
  const win::WinRun& run = ws.win_run();
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.shell.name, "PROGMAN.EXE");
  EXPECT_GT(run.shell.result, 32u);
  // Only the run= program is counted here; the shell has its own entry in the run, and the StartUp
  // item is not among these.
  ASSERT_EQ(run.started.size(), 1u);
  EXPECT_NE(rec.side_psp, 0);                   // the StartUp group's item ran
  EXPECT_EQ(rec.written, 19u);                  // and WIN.INI's run= line
  EXPECT_TRUE(up_when_alone);
  EXPECT_EQ(tasks_alone, 1);
  EXPECT_FALSE(exit_progman);
  EXPECT_TRUE(up_after_cancel);
  EXPECT_EQ(script_failure, "");
  EXPECT_EQ(boxes, (std::vector<std::string>{"Exit Windows: This will end your Windows session.",
                                              "Exit Windows: This will end your Windows session."}));
  EXPECT_NE(ws.ReadFile("C:\\WINDOWS\\SYSTEM.INI").find("shell=PROGMAN.EXE"), std::string::npos);
}

TEST_F(BootTest, FileServerRunsItsServicesInOrderAndReportsTheFirstThatFails) {
  inet_.AddNetwork(kNet);
  inet_.AddNetwork(net::NetworkNumber::FromU32(0x21));
  std::vector<std::string> ran;
  FileServerSettings s;
  s.networks = {kNet, net::NetworkNumber::FromU32(0x21)};
  s.nodes = {0x10, 0x11};
  // A service's object ends before the server: it still finds its socket to give back.
  struct Service {
    nw::FileServer* fs = nullptr;
    std::vector<std::string>* ran = nullptr;
    ~Service() {
      // Listen serves as a probe: it succeeds only if the socket is free. "taken" therefore shows
      // that the server still existed and still held the service's socket when the service was
      // destroyed.
      ran->push_back(fs->Listen(0x4321, nullptr) ? "free" : "taken");
      fs->Unlisten(0x4321);
    }
  };
  s.services = {[&](net::Internetwork&, nw::FileServer& fs) {
                  ran.push_back("a:" + fs.name());
                  EXPECT_TRUE(fs.Listen(0x4321, [](nw::FileServer&, const nw::ServerPacket&) {}));
                  auto service = std::make_shared<Service>();
                  service->fs = &fs;
                  service->ran = &ran;
                  return RunningService{service, ""};
                },
                [&](net::Internetwork&, nw::FileServer&) {
                  ran.push_back("b");
                  return RunningService{nullptr, "no tape"};
                },
                [&](net::Internetwork&, nw::FileServer&) {
                  ran.push_back("c");
                  return RunningService{};
                }};
  // Held by pointer so that the test can destroy the machine itself and look at ran afterwards.
  auto fs_machine = std::make_unique<FileServerMachine>(inet_, s);
  FileServerMachine& fs = *fs_machine;
  EXPECT_EQ(fs.status(), "no tape");
  // The failure text of the second service stops the start, so "c" is missing, while the first
  // service stays until the machine goes.
  EXPECT_EQ(ran, (std::vector<std::string>{"a:FS1", "b"}));
  ASSERT_EQ(fs.server().interfaces().size(), 2u);
  EXPECT_EQ(fs.server().Address(0).node, net::Node::FromU64(0x10));

  // A workstation attached to it has its bindery calls go there.
  DosWorkstationSettings w;
  w.network = net::NetworkNumber::FromU32(0x21);
  w.node = 0x1B0002;
  w.server = &fs.server();
  Workstation ws(world_, &inet_, w);
  ASSERT_TRUE(ws.ok()) << ws.status();
  EXPECT_TRUE(ws.client()->settings().has_server);
  // The workstation's card is on network 21h, the server's second, yet the client is given the
  // node of the server's first address, 10h.
  EXPECT_EQ(ws.client()->settings().server.node, fs.server().Address(0).node.b);
  fs_machine.reset();
  EXPECT_EQ(ran.back(), "taken");
}

// Distribution disks: the label of the disk in A:, a disk swapped at the program's prompt, and
// the run-time calls an installer makes on them.
TEST_F(BootTest, DistributionDisksAreSwappedAtThePrompt) {
  for (const char* d : {"/disk1", "/disk2", "/c"}) fsys::create_directories(root_ + d);
  std::ofstream(root_ + "/disk1/KVSETUP.EX_") << "one";
  std::ofstream(root_ + "/disk2/BWCC.DL_") << "two";
  std::vector<std::string> labels;
  std::string temp_name, second_open, sizes, last_label;
  DosWorkstationSettings s;
  s.drive_c = root_ + "/c";
  s.drives = {{.letter = 'A', .kind = dos::DriveKind::kRemovable, .host_dir = root_ + "/disk1",
               .label = "KVWIN_1"}};
  // The A: line makes the floppy the current drive, and SETUP.EXE is started from C: with A: still
  // current.
  s.autoexec = "@ECHO OFF\r\nA:\r\nC:\\SETUP.EXE\r\n";
  s.programs = {{"C:\\SETUP.EXE", "SETUP", [&] {
    dos::RegisterProgram("SETUP", [&](const dos::ProgramArgs&) {
      auto label = [] {
        dos::crt::find_t f;
        return dos::crt::findfirst("A:\\*.*", dos::kAttrVolume, &f) == 0 ? f.name : std::string();
      };
      labels.push_back(label());
      dos::crt::printf("Please insert floppy number 2 in drive 'A'\r\n");
      while ((last_label = label()) != "KVWIN_2") dos::crt::kbhit();   // a person swaps the disk meanwhile
      labels.push_back(label());
      // access returns 0 for a file that exists, so both halves matter: the second disk's file
      // must be there and the first disk's file must be gone.
      if (dos::crt::access("A:\\BWCC.DL_", 0) != 0 || dos::crt::access("A:\\KVSETUP.EX_", 0) == 0)
        return 1;
      // The installer's scratch name lies in the current directory (A:, the new disk).
      temp_name = dos::crt::tmpnam();
      // A file shared deny-write is not opened for writing a second time.
      const int a = dos::crt::sopen("C:\\KV.CFG", dos::crt::O_CREAT | dos::crt::O_RDWR, dos::crt::SH_DENYWR);
      // This open denies nothing itself; it is the first handle's deny-write mode that must refuse
      // it, because it asks for write access.
      const int b = dos::crt::sopen("C:\\KV.CFG", dos::crt::O_RDWR, dos::crt::SH_DENYNO);
      second_open = b < 0 ? "refused" : "opened";
      dos::crt::chsize(a, 300);
      // DOS packs a date as years since 1980, month and day, so this is 1 June 1994; the time has
      // the hour in its top five bits, giving 10:00.
      dos::crt::setftime(a, (14 << 9) | (6 << 5) | 1, (10 << 11));
      dos::crt::close(a);
      dos::crt::stat_t st;
      dos::crt::stat("C:\\KV.CFG", &st);
      dos::crt::diskfree_t df;
      dos::crt::getdiskfree(1, &df);
      sizes = std::to_string(st.st_size) + " " + std::to_string(df.bytes_per_sector);
      return 0;
    });
  }}};
  Workstation ws(world_, nullptr, s);
  ASSERT_TRUE(ws.ok()) << ws.status();
  // Stops once the first label is recorded. The next run gives the program two more seconds in
  // which it must not finish, which shows that it really waits for the swap.
  world_.RunUntil([&] { return ws.finished() || !labels.empty(); }, sim::Sec(60));
  world_.RunUntil([&] { return ws.finished(); }, world_.Now() + sim::Sec(2));
  EXPECT_FALSE(ws.finished());   // waiting for the disk
  ws.InsertDisk('A', root_ + "/disk2", "KVWIN_2");
  world_.RunUntil([&] { return ws.finished(); }, world_.Now() + sim::Sec(60));
  ASSERT_TRUE(ws.finished()) << last_label;
  EXPECT_EQ(labels, (std::vector<std::string>{"KVWIN_1", "KVWIN_2"}));
  EXPECT_NE(ws.screen().find("Please insert floppy number 2"), std::string::npos);
  // A name without a colon or backslash is relative to the current directory.
  EXPECT_EQ(temp_name.find_first_of(":\\"), std::string::npos);
  EXPECT_EQ(second_open, "refused");
  EXPECT_EQ(sizes, "300 512");
}

}  // namespace
}  // namespace boot
