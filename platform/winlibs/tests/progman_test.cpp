// DDEML and Program Manager in a Windows session: the installer's command sequence makes a
// group with its items, kept in PROGMAN.INI and the group file, drawn on the screen, and back
// after a restart; failures and time-outs reach the client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/winlibs/ddeml.h"
#include "platform/winlibs/progman.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;

thread_local bool t_notepad_ran = false;

// DdeInitialize takes a callback, but a client that makes synchronous transactions has nothing to
// answer here.
HDDEDATA ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) { return 0; }

// What the installer's SendProgmanCommand does: 1 when Program Manager took the command.
int SendProgman(DWORD inst, const std::string& command, UINT* error = nullptr) {
  // One handle serves as both service and topic name.
  const HSZ s = DdeCreateStringHandle(inst, "PROGMAN", CP_WINANSI);
  int ok = 0;
  if (HCONV c = DdeConnect(inst, s, s, nullptr)) {
    DWORD result = 0;
    // The length includes the closing null. The call waits up to 1,000 ms, and a refused or late
    // command gives 0.
    ok = DdeClientTransaction(reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>(command.size() + 1), c, 0, CF_TEXT, XTYP_EXECUTE,
                              1000, &result) != 0;
    DdeDisconnect(c);
  }
  // Read after the disconnect, so the code of a refused command must survive it: the test expects
  // DMLERR_NOTPROCESSED by this path.
  if (error) *error = DdeGetLastError(inst);
  DdeFreeStringHandle(inst, s);
  return ok;
}

std::vector<std::string> Names(const ProgmanGroup& g) {
  std::vector<std::string> n;
  for (const ProgmanItem& i : g.items) n.push_back(i.name);
  return n;
}

TEST(Progman, GroupsAndItemsAfterTheInstallersCommands) {
  char tmpl[] = "/tmp/kv_progman_test_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  RunWindows([&](testing::WinEnv& env) {
    RegisterProgramManager();
    env.dos.AddFile("C:\\WINDOWS\\PROGMAN.EXE", MakeStubFile("PROGMAN"));
    RunAsTask([&] { EXPECT_GT(WinExec("PROGMAN.EXE", SW_SHOWNORMAL), 32u); });
    RunAsTask([&] {
      DWORD inst = 0;
      // A fatal assertion in a lambda leaves the lambda, not the test, so the checks after this
      // task still run.
      ASSERT_EQ(DdeInitialize(&inst, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
      const std::string w = "C:\\KESKV";
      const char* sequence[] = {
          "[CreateGroup(Kestrova KV)]",
          "[ShowGroup(Kestrova KV,1)]",
          "[ReplaceItem(Kestrova KV Setup)]",   // not there: fails, as Program Manager's does
          "[ReplaceItem(Kestrova KV Administrator)]",
          "[AddItem(C:\\KESKV\\KVAdmin.EXE,Kestrova KV Administrator,C:\\KESKV\\KVAdmin.EXE,0)]",
          "[ReplaceItem(Read Me File)]",
          "[AddItem(notepad.exe C:\\KESKV\\README.TXT,Read Me File,notepad.exe,0)]",
          "[AddItem(\"winhelp.exe C:\\KESKV\\QDUPGRAD.HLP\",\"Upgrade, Information\",winhelp.exe,0)]",
          // A second run replaces the Administrator item in its slot, before the others.
          "[CreateGroup(Kestrova KV)][ReplaceItem(Kestrova KV Administrator)]"
          "[AddItem(C:\\KESKV\\KVAdmin.EXE,Kestrova KV Administrator,,0)]",
      };
      // Matches sequence entry by entry; a command added there needs its result here. The zeros,
      // at indexes 2, 3 and 5, are replacements of items that do not exist yet. The last entry
      // holds three commands in one string and gives one result.
      const int want[] = {1, 1, 0, 0, 1, 0, 1, 1, 1};
      for (size_t i = 0; i < std::size(sequence); ++i)
        EXPECT_EQ(SendProgman(inst, sequence[i]), want[i]) << sequence[i];
      UINT error = 0;
      EXPECT_EQ(SendProgman(inst, "[NoSuchCommand(x)]", &error), 0);
      EXPECT_EQ(error, DMLERR_NOTPROCESSED);
      EXPECT_EQ(SendProgman(inst, "CreateGroup(missing brackets)"), 0);
      DdeUninitialize(inst);
    });
    ASSERT_EQ(ProgmanGroups().size(), 1u);
    const ProgmanGroup& g = ProgmanGroups()[0];
    EXPECT_EQ(g.name, "Kestrova KV");
    // The Administrator item was added again last yet stays first, which shows that the
    // replacement kept its slot.
    EXPECT_EQ(Names(g), (std::vector<std::string>{"Kestrova KV Administrator", "Read Me File",
                                                  "Upgrade, Information"}));
    // The quotes around a field are dropped from what is stored, and a comma inside them does not
    // split the name.
    EXPECT_EQ(g.items[2].command, "winhelp.exe C:\\KESKV\\QDUPGRAD.HLP");
    // The base name is the first eight letters of the group name in upper case, as much as a DOS
    // name holds.
    EXPECT_EQ(g.file, "C:\\WINDOWS\\KESTROVA.GRP");
    EXPECT_NE(env.dos.FileContent("C:\\WINDOWS\\PROGMAN.INI").find("Group1=C:\\WINDOWS\\KESTROVA.GRP"),
              std::string::npos);
    EXPECT_NE(env.dos.FileContent(g.file).find("Command=notepad.exe C:\\KESKV\\README.TXT"),
              std::string::npos);
    // Drawn: the group window with its title inside Program Manager's window.
    RedrawScreen();
    const std::string dump = StructuralDump();
    EXPECT_NE(dump.find("Program Manager"), std::string::npos);
    EXPECT_NE(dump.find("Kestrova KV"), std::string::npos);
    // Goes to the host's temporary directory, not the DOS side; its size is checked after the
    // session.
    EXPECT_TRUE(WriteScreenshot(dir + "/progman.png"));

    // File Run starts a command line; an unknown program is reported and the box stays.
    env.dos.AddFile("C:\\WINDOWS\\NOTEPAD.EXE", MakeStubFile("NOTEPAD"));
    bool reported = false;
    t_notepad_ran = false;
    ModuleImage np;
    // The same name as in the stub file above.
    np.entry = "NOTEPAD";
    np.win_main = [](HINSTANCE, HINSTANCE, LPSTR, int) {
      t_notepad_ran = true;
      return 0;
    };
    RegisterModuleImage(np);
    // The script's menu choice goes to the active window, so Program Manager has to be in front.
    RunAsTask([&] { SetActiveWindow(FindWindow("Progman", nullptr)); });
    Script run;
    // The box still holds nosuch.exe after the message, so the Home and End keys make the second
    // name replace it instead of joining it.
    run.Menu("File/Run...").Type("nosuch.exe").Click(IDOK).Answer("OK").Key(VK_HOME)
        .Key(VK_END, false, true).Type("notepad.exe").Click(IDOK);
    RunScript(run);
    // The script's failure text is final once it has finished.
    EXPECT_TRUE(WaitFromOutside([] { return ScriptFinished(); }, sim::Sec(30)));
    EXPECT_TRUE(ScriptFailure().empty()) << ScriptFailure();
    for (const MessageBoxRecord& b : MessageBoxLog())
      if (b.caption == "Program Manager") reported = true;   // the failure was reported
    EXPECT_TRUE(reported);
    EXPECT_TRUE(WaitFromOutside([] { return t_notepad_ran; }, sim::Sec(10)));

    // Program Manager ends and comes back with the group from its files.
    RunAsTask([&] { EXPECT_TRUE(ProgmanExecute("[ExitProgman(1)]")); });
    // An empty group list is the sign that Program Manager has ended; starting it sooner would not
    // test the reload.
    EXPECT_TRUE(WaitFromOutside([] { return ProgmanGroups().empty(); }, sim::Sec(10)));
    RunAsTask([&] { EXPECT_GT(WinExec("PROGMAN.EXE", SW_SHOWNORMAL), 32u); });
    // No command was sent since the restart, so the group and its three items can come just from
    // the files.
    ASSERT_EQ(ProgmanGroups().size(), 1u);
    EXPECT_EQ(Names(ProgmanGroups()[0]).size(), 3u);
    RunAsTask([&] { EXPECT_TRUE(ProgmanExecute("[ExitProgman(1)]")); });
    EXPECT_TRUE(WaitFromOutside([] { return ProgmanGroups().empty(); }, sim::Sec(10)));
  });
  EXPECT_TRUE(std::filesystem::file_size(dir + "/progman.png") > 1000);
  // With an error code, a failed removal does not throw.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Accepts the conversation, then spends 3,000 ms on a command, so its acknowledgement comes after
// the client's 1,000 ms limit.
HDDEDATA SlowServer(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
  if (type == XTYP_CONNECT) return 1;
  if (type == XTYP_EXECUTE) {
    testing::SpinFor(3000);
    return DDE_FACK;
  }
  return 0;
}

TEST(Ddeml, NoServerAndATimeOut) {
  RunWindows([&](testing::WinEnv&) {
    // Shows at the end that the server task left its loop.
    bool served = false;
    RunAsTask([&] {
      DWORD client = 0;
      ASSERT_EQ(DdeInitialize(&client, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
      // Nobody registered PROGMAN: no conversation.
      EXPECT_EQ(SendProgman(client, "[CreateGroup(x)]"), 0);
      const HSZ none = DdeCreateStringHandle(client, "PROGMAN", CP_WINANSI);
      EXPECT_EQ(DdeConnect(client, none, none, nullptr), 0u);
      EXPECT_EQ(DdeGetLastError(client), DMLERR_NO_CONV_ESTABLISHED);
      // A client-only instance cannot serve.
      EXPECT_EQ(DdeNameService(client, none, 0, DNS_REGISTER), 0u);
      DdeFreeStringHandle(client, none);

      // A server in another task that takes 3 s: the 1,000 ms transaction times out.
      bool up = false, stop = false;
      // The task uses up and stop by reference from the client's frame, so the client must not
      // return before the server has finished.
      StartTask("slow", [&] {
        DWORD server = 0;
        DdeInitialize(&server, SlowServer, APPCLASS_STANDARD, 0);
        const HSZ s = DdeCreateStringHandle(server, "SLOW", CP_WINANSI);
        DdeNameService(server, s, 0, DNS_REGISTER);
        // Set after the registration, so the client cannot connect too early.
        up = true;
        MSG m;
        // PeekMessage returns without a message too, which lets the loop notice stop.
        while (!stop) {
          if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        }
        served = true;
        DdeUninitialize(server);
      });
      while (!up) testing::SpinFor(55);
      const HSZ s = DdeCreateStringHandle(client, "SLOW", CP_WINANSI);
      const HCONV c = DdeConnect(client, s, s, nullptr);
      ASSERT_NE(c, 0u);
      const DWORD start = GetTickCount();
      DWORD result = 0;
      // Four bytes: "[x]" and its null.
      EXPECT_EQ(DdeClientTransaction(reinterpret_cast<const BYTE*>("[x]"), 4, c, 0, CF_TEXT,
                                     XTYP_EXECUTE, 1000, &result), 0u);
      EXPECT_EQ(DdeGetLastError(client), DMLERR_EXECACKTIMEOUT);
      // Together the bounds show that the client waited its full limit and gave up well before the
      // server's 3,000 ms were over.
      EXPECT_GE(GetTickCount() - start, 1000u);
      EXPECT_LT(GetTickCount() - start, 2000u);
      DdeDisconnect(c);
      DdeFreeStringHandle(client, s);
      DdeUninitialize(client);
      // Lets the server finish its slow command and return to its loop. After stop is set, the
      // short wait gives it time to leave the loop, set served and uninitialize.
      testing::SpinFor(3000);
      stop = true;
      testing::SpinFor(110);
    });
    EXPECT_TRUE(served);
  });
}

}  // namespace
}  // namespace win
