// Client registration: the row texts, sort keys and display filter on their own; then dialog
// 528 in the console on a workstation with the stand-in and pumps on the network: both lists
// as the server gives them, Add without a password, through the Client Password dialog (a
// wrong password kept out, Cancel skipping silently) and through the TSA dialog, Remove and
// its message when only unregistered clients are selected, Auto Add, the display filter from
// the Options dialog; the stand-in refusing a registration without the pump's password, and
// no password in its call log. A failing test prints its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "admin/monitor/reg_register.h"
#include "admin/monitor/tests/standin_console.h"
#include "admin/ops/opt_options.h"
#include "admin/shell/gui_menus.h"
#include "platform/win16/msgbox.h"

namespace kvadmin {
namespace {

using console_test::Done;
using console_test::Helper;
using console_test::StartSteps;
using console_test::TaskHwnd;
using monitor_test::StandInConsole;

constexpr char kServer[] = "KVSERVER_0120_TAPE";

ADM_tPumpRec Pump(const std::string& name, int16_t client_kind, const std::string& preferred = "") {
  ADM_tPumpRec p{};
  std::memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name));
  std::memcpy(p.preferred, preferred.data(), std::min(preferred.size(), sizeof p.preferred));
  p.client_kind = client_kind;
  return p;
}

TEST(KvAdminRegister, RowTextsGiveTheGroupKindSystemAndName) {
  const std::string name48(48, 'N');
  struct Case {
    ADM_tPumpRec pump;
    const char* row;
    const char* shown;
  };
  const Case cases[] = {
      {Pump("PC1", 1, "kvserver_0120_tape"), "0Pmp DOS PC1", "*Pmp DOS PC1"},
      {Pump("PC2", 7, "OTHER"), "1Pmp Win PC2", " Pmp Win PC2"},
      {Pump("PC3", 8), "1Pmp NT  PC3", " Pmp NT  PC3"},
      {Pump("PC4", 11, kServer), "0Pmp  ?  PC4", "*Pmp  ?  PC4"},
      {Pump("TSA1", 0x40 | 9, kServer), "2TSA NW4 TSA1", " TSA NW4 TSA1"},
      {Pump("PAS1", 0x80 | 5), "3Pas NW  PAS1", " Pas NW  PAS1"},
      // A name filling its 48 bytes without a zero is read whole and no further.
      {Pump(name48, 4), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    char row[REG_kSortTextSize], shown[REG_kSortTextSize];
    REG_FormatClientRow(&c.pump, kServer, row);
    REG_ShownRow(row, shown);
    if (c.row == nullptr) {
      EXPECT_EQ(std::string(row), "1Pmp OS2 " + name48);
      continue;
    }
    EXPECT_EQ(std::string(row), c.row);
    EXPECT_EQ(std::string(shown), c.shown);
  }
}

TEST(KvAdminRegister, TheDisplayFilterListsByKindOrByThePreferredServer) {
  struct Case {
    uint8_t switch_on;
    uint16_t types;
    ADM_tPumpRec pump;
    bool listed;
  };
  const Case cases[] = {
      {1, 7, Pump("A", 1, "OTHER"), true},
      {1, 6, Pump("A", 1, "OTHER"), false},           // pumps not shown
      {1, 6, Pump("A", 1, kServer), true},            // ... but one preferring this server is
      {1, 1, Pump("T", 0x40 | 2, "OTHER"), false},    // TSA clients not shown
      {1, 2, Pump("T", 0x40 | 2, "OTHER"), true},
      {1, 3, Pump("P", 0x80, "OTHER"), false},        // passive clients not shown
      {1, 4, Pump("P", 0x80, ""), true},
      {0, 7, Pump("A", 1, "OTHER"), false},           // preferred clients only
      {0, 7, Pump("A", 1, "kvServer_0120_Tape"), true},
      {0, 0, Pump("A", 1, ""), false},
  };
  for (const Case& c : cases) {
    OPT_tRegisterData o;
    o.show_selected = c.switch_on;
    o.client_types = c.types;
    EXPECT_EQ(REG_FilterLists(&o, &c.pump, kServer), c.listed)
        << c.pump.name << " switch " << int(c.switch_on) << " types " << c.types;
  }
}

// Rows sorted by the keys of a primary and a secondary choice.
std::vector<std::string> Sorted(int primary, int secondary, const std::vector<ADM_tPumpRec>& pumps) {
  const REG_tSortKeys keys = REG_MakeSortKeys(primary, secondary);
  LST_tList list;
  LST_Init(&list);
  for (const ADM_tPumpRec& p : pumps) {
    REG_tClientRecord* r = REG_NewClient();
    r->pump = p;
    REG_FormatClientRow(&r->pump, kServer, r->sort_text);
    REG_InsertClientSorted(&keys, &list, r, nullptr);
  }
  std::vector<std::string> out;
  for (LST_tNode* n = nullptr; LST_Iterate(&list, &n);) out.emplace_back(reinterpret_cast<REG_tClientRecord*>(n)->sort_text);
  REG_FreeClients(&list);
  return out;
}

TEST(KvAdminRegister, SortKeysOrderTheRowsKeyByKey) {
  const std::vector<ADM_tPumpRec> pumps = {Pump("NWB", 2, "OTHER"), Pump("DOSB", 1, "OTHER"), Pump("NWA", 2, kServer),
                                           Pump("DOSA", 1, "OTHER"), Pump("TSA", 0x40 | 1, "OTHER")};
  // Operating system, then name: every DOS client before every NW client, each by name.
  EXPECT_EQ(Sorted(1, 2, pumps), (std::vector<std::string>{"1Pmp DOS DOSA", "1Pmp DOS DOSB", "2TSA DOS TSA",
                                                           "0Pmp NW  NWA", "1Pmp NW  NWB"}));
  // Client type, then system: this server's pumps first.
  EXPECT_EQ(Sorted(0, 1, pumps), (std::vector<std::string>{"0Pmp NW  NWA", "1Pmp DOS DOSA", "1Pmp DOS DOSB",
                                                           "1Pmp NW  NWB", "2TSA DOS TSA"}));
  // Name first.
  EXPECT_EQ(Sorted(2, 0, pumps), (std::vector<std::string>{"1Pmp DOS DOSA", "1Pmp DOS DOSB", "0Pmp NW  NWA",
                                                           "1Pmp NW  NWB", "2TSA DOS TSA"}));
}

// --- The dialog in the console -------------------------------------------------------------------

constexpr char kNoAutoRegister[] = "[Register Clients Options]\r\nAuto Register Clients at startup=no\r\n";

// The network's clients: PC1 and PC3 prefer this server, PC2 another and has a password; a
// TSA client and a passive client; REG1 registered already.
void NetworkClients(StandInConsole& c) {
  using Station = tapeserver::TapeServer::PumpStation;
  const std::string own = c.tape()->name();
  c.AdvertisePump("PC1", 0x1C0101, Station{.password = "", .preferred = own, .client_kind = 1, .os_version = 0x0616});
  c.AdvertisePump("PC2", 0x1C0102, Station{.password = "Secret2", .preferred = "KVSERVER_0120_OTHER", .client_kind = 7,
                                           .os_version = 0x030A});
  c.AdvertisePump("PC3", 0x1C0103, Station{.password = "", .preferred = own, .client_kind = 2, .os_version = 0x0311});
  c.AdvertisePump("TSA1", 0x1C0104, Station{.password = "", .preferred = "", .client_kind = 0x40 | 9});
  c.AdvertisePump("PAS1", 0x1C0105, Station{.password = "", .preferred = "", .client_kind = 0x80});
  c.tape()->AddPump("REG1", "pw", 2, 1);
}

std::string LastBox() { return win::MessageBoxLog().empty() ? "" : win::MessageBoxLog().back().text; }

bool OpenRegister() {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1027, 0);
  return win::WaitFromOutside(
      [] { return REG_RegisterDialog() != 0 && GUI_IsRegistered(REG_RegisterDialog()) && win::ScriptFinished(); },
      sim::Sec(120));
}

std::vector<std::string> Rows(int id) {
  std::vector<std::string> out;
  const xvt::WINDOW l = xvt::GetControl(REG_RegisterDialog(), id);
  for (int i = 0; i < xvt::ListCount(l); ++i) out.push_back(xvt::ListGet(l, i));
  return out;
}

std::string Text(int id) { return xvt::GetTitle(xvt::GetControl(REG_RegisterDialog(), id)); }
bool Enabled(int id) { return win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(REG_RegisterDialog(), id))) != 0; }

// Selects one row of a list by its text, as a click on it does.
void Choose(int id, const std::string& row) {
  StartSteps(win::Script().Select(id, row).Wait(20));
  ASSERT_TRUE(Done()) << win::ScriptFailure();
}

void Steps(const win::Script& s) {
  StartSteps(s);
  ASSERT_TRUE(Done()) << win::ScriptFailure();
}


ADM_tPumpRec Stored(StandInConsole& c, const std::string& name) {
  ADM_tPumpRec p{};
  const auto b = c.tape()->store().Pump(name);
  if (b && b->size() == sizeof p) std::memcpy(&p, b->data(), sizeof p);
  return p;
}

TEST(KvAdminRegister, ClientsMoveBetweenTheListsThroughBothPasswordDialogs) {
  StandInConsole c(106, kNoAutoRegister);
  c.Run(
      [&] {
        ASSERT_TRUE(OpenRegister()) << LastBox();
        EXPECT_EQ(xvt::GetTitle(REG_RegisterDialog()), std::string("Register Clients on Tape Server - ") + kServer);
        // Client type first, then system: this server's pumps with "*".
        EXPECT_EQ(Rows(REG_kUnregisteredList), (std::vector<std::string>{"*Pmp DOS PC1", "*Pmp NW  PC3", " Pmp Win PC2",
                                                                          " TSA NW4 TSA1", " Pas NW  PAS1"}));
        EXPECT_EQ(Rows(REG_kRegisteredList), (std::vector<std::string>{"*Pmp DOS REG1"}));
        EXPECT_EQ(Text(REG_kUnregisteredTotal), "Total of 5 client(s)");
        EXPECT_EQ(Text(REG_kRegisteredTotal), "Total of 1 client(s)");
        EXPECT_TRUE(Enabled(REG_kAutoAdd));
        // Row 0 is selected and shown.
        EXPECT_EQ(Text(REG_kSelName), "PC1");
        EXPECT_EQ(Text(REG_kSelType), "Client Pump (Preferred)");
        EXPECT_EQ(Text(REG_kSelSystem), "DOS 6.22");
        // Remove with only an unregistered client selected asks for registered ones.
        Steps(win::Script().Click(REG_kRemove).Wait(20).Answer("OK"));
        EXPECT_NE(LastBox().find("No clients selected.  Choose clients from the Registered Clients list."),
                  std::string::npos)
            << LastBox();
        EXPECT_TRUE(c.tape()->store().Pump("REG1").has_value());

        // A pump of this server registers without a password.
        Choose(REG_kUnregisteredList, "*Pmp DOS PC1");
        Steps(win::Script().Click(REG_kAdd).Wait(20));
        EXPECT_EQ(Rows(REG_kRegisteredList), (std::vector<std::string>{"*Pmp DOS PC1", "*Pmp DOS REG1"}));
        EXPECT_TRUE(c.tape()->store().Pump("PC1").has_value());
        EXPECT_FALSE(Enabled(REG_kAdd));

        // Another server's pump with a password: the Client Password dialog. A wrong password
        // is reported and the field emptied; the right one registers it.
        Choose(REG_kUnregisteredList, " Pmp Win PC2");
        EXPECT_EQ(Text(REG_kSelSystem), "Windows 3.10");
        StartSteps(win::Script()
                       .Click(REG_kAdd)
                       .Wait(50)
                       .Type("wrong")
                       .Click(REG_kPwOk)
                       .Wait(20)
                       .Answer("OK")
                       .Wait(20));
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_NE(LastBox().find("Could not register pump"), std::string::npos) << LastBox();
        ASSERT_NE(REG_PasswordDialog(), 0u) << "still asking";
        EXPECT_EQ(xvt::GetTitle(xvt::GetControl(REG_PasswordDialog(), REG_kPwPassword)), "");
        EXPECT_EQ(xvt::GetTitle(xvt::GetControl(REG_PasswordDialog(), REG_kPwPrompt)), "Registering Windows Client Pump:");
        Steps(win::Script().Type("secret2").Click(REG_kPwOk).Wait(50));
        EXPECT_EQ(REG_PasswordDialog(), 0u);
        EXPECT_TRUE(c.tape()->store().Pump("PC2").has_value());
        EXPECT_EQ(Rows(REG_kUnregisteredList),
                  (std::vector<std::string>{"*Pmp NW  PC3", " TSA NW4 TSA1", " Pas NW  PAS1"}));

        // The TSA client: its user name and password go into its record.
        Choose(REG_kUnregisteredList, " TSA NW4 TSA1");
        Steps(win::Script()
                .Click(REG_kAdd)
                .Wait(50)
                .Type("ADMIN")
                .Click(REG_kPwPassword)
                .Type("tsapw")
                .Click(REG_kPwOk)
                .Wait(50));
        const ADM_tPumpRec tsa = Stored(c, "TSA1");
        EXPECT_EQ(std::string(tsa.user), "ADMIN");
        EXPECT_EQ(std::memcmp(tsa.password, tapeserver::TapeServer::ScramblePassword("TSAPW", "TSA1").data(), 32), 0);

        // Cancel in the TSA dialog skips the passive client without a report.
        const size_t boxes = win::MessageBoxLog().size();
        Choose(REG_kUnregisteredList, " Pas NW  PAS1");
        Steps(win::Script().Click(REG_kAdd).Wait(50).Click(REG_kPwCancel).Wait(50));
        EXPECT_EQ(win::MessageBoxLog().size(), boxes);
        EXPECT_FALSE(c.tape()->store().Pump("PAS1").has_value());
        EXPECT_EQ(Rows(REG_kUnregisteredList), (std::vector<std::string>{"*Pmp NW  PC3", " Pas NW  PAS1"}));

        // Removing REG1: gone from the server, listed as unregistered.
        Choose(REG_kRegisteredList, "*Pmp DOS REG1");
        Steps(win::Script().Click(REG_kRemove).Wait(20));
        EXPECT_FALSE(c.tape()->store().Pump("REG1").has_value());
        EXPECT_EQ(Rows(REG_kUnregisteredList),
                  (std::vector<std::string>{"*Pmp DOS REG1", "*Pmp NW  PC3", " Pas NW  PAS1"}));

        // Auto Add takes the clients preferring this server only.
        Steps(win::Script().Click(REG_kAutoAdd).Wait(20));
        EXPECT_TRUE(c.tape()->store().Pump("PC3").has_value());
        EXPECT_TRUE(c.tape()->store().Pump("REG1").has_value());
        EXPECT_EQ(Rows(REG_kUnregisteredList), (std::vector<std::string>{" Pas NW  PAS1"}));
        EXPECT_EQ(Text(REG_kUnregisteredTotal), "Total of 1 client(s)");
        EXPECT_EQ(Text(REG_kRegisteredTotal), "Total of 5 client(s)");
        EXPECT_FALSE(Enabled(REG_kAutoAdd));

        // Options: "Preferred Client Pumps Only" searches again and lists no other client.
        Steps(win::Script().Click(REG_kOptions).Wait(100).Click(OPT_kPreferredOnly).Wait(20).Click(1).Wait(100));
        ASSERT_TRUE(win::WaitFromOutside([] { return OPT_OptionsWindow(OPT_kOptionsMode) == 0; }, sim::Sec(60)));
        EXPECT_TRUE(Rows(REG_kUnregisteredList).empty());
        EXPECT_EQ(Rows(REG_kRegisteredList),
                  (std::vector<std::string>{"*Pmp DOS PC1", "*Pmp DOS REG1", "*Pmp NW  PC3", " Pmp Win PC2",
                                            " TSA NW4 TSA1"}))
            << LastBox();
        EXPECT_EQ(REG_Data()->options.show_selected, 0);

        Steps(win::Script().Click(REG_kClose).Wait(50));
        EXPECT_EQ(REG_RegisterDialog(), 0u);
        EXPECT_EQ(SHL_CurrentOperation(), 0);
      },
      [&] { NetworkClients(c); });
}

TEST(KvAdminRegister, TheStandInRefusesAPumpWithoutItsPasswordAndLogsNone) {
  StandInConsole c(107, kNoAutoRegister);
  c.Run(
      [&] {
        Helper h;
        monitor_test::OnConsole(h, [&] {
          NL_tConnId* conn = PCP_GetServerConn(&SHL_State()->attached->address);
          ADM_tPumpRec p = Pump("PC2", 7, "KVSERVER_0120_OTHER");
          EXPECT_EQ(ADM_RegisterPump(conn, &p), 1328) << "no password";
          const auto right = tapeserver::TapeServer::ScramblePassword("SECRET2", "PC2");
          std::memcpy(p.password, right.data(), right.size());
          EXPECT_EQ(ADM_RegisterPump(conn, &p), 0);
        });
        EXPECT_TRUE(c.tape()->store().Pump("PC2").has_value());
        // The scrambled bytes never appear in the log, nor as text.
        const std::string log = c.tape()->log().Text();
        const auto right = tapeserver::TapeServer::ScramblePassword("SECRET2", "PC2");
        char hex[3];
        std::string as_hex;
        for (int i = 0; i < 8; ++i) {
          std::snprintf(hex, sizeof hex, "%02X", right[static_cast<size_t>(i)]);
          as_hex += hex;
        }
        EXPECT_EQ(log.find(as_hex), std::string::npos);
        EXPECT_EQ(log.find(std::string(reinterpret_cast<const char*>(right.data()), 8)), std::string::npos);
        EXPECT_NE(log.find("ADM_RegisterPump"), std::string::npos) << log;
      },
      [&] { NetworkClients(c); });
}

TEST(KvAdminRegister, AnAttachToANewDatabaseRegistersThePumpsPreferringTheServer) {
  StandInConsole c(108, kNoAutoRegister);
  c.new_database = true;
  c.Run(
      [&] {
        ASSERT_TRUE(win::WaitFromOutside(
            [] { return REG_RegisterDialog() != 0 && GUI_IsRegistered(REG_RegisterDialog()) && win::ScriptFinished(); },
            sim::Sec(120)))
            << LastBox();
        EXPECT_EQ(Rows(REG_kRegisteredList),
                  (std::vector<std::string>{"*Pmp DOS PC1", "*Pmp DOS REG1", "*Pmp NW  PC3"}));
        EXPECT_EQ(Rows(REG_kUnregisteredList),
                  (std::vector<std::string>{" Pmp Win PC2", " TSA NW4 TSA1", " Pas NW  PAS1"}));
        EXPECT_TRUE(c.tape()->store().Pump("PC1").has_value());
        EXPECT_TRUE(c.tape()->store().Pump("PC3").has_value());
        Steps(win::Script().Click(REG_kClose).Wait(50));
        EXPECT_EQ(REG_RegisterDialog(), 0u);
      },
      [&] { NetworkClients(c); });
}

}  // namespace
}  // namespace kvadmin
