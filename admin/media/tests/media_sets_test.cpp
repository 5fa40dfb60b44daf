// Media sets and device sets in the console on a workstation with the stand-in: the Media Set
// List's rows (names of 28 and 29 characters, cartridges, types, default device sets) and its
// notification bits, New Media Set with the password re-entry and its refusals, the access
// filter of a registered client, deleting a media set, the Device Sets dialog (a device scan
// and its notification, the delete rules) and Edit Device Set (Mark, Mark All, storing a set
// that names itself). Golden pictures of the Media Set List and New Media Set. A failing test
// prints its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "admin/media/dev_sets.h"
#include "admin/media/media_calls.h"
#include "admin/media/mset_cache.h"
#include "admin/media/tests/media_console.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/shell/tmr_ntf.h"
#include "common/station/pcp_station.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/sim/testing.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::Done;
using console_test::Helper;
using console_test::InTask;
using console_test::RunSteps;
using console_test::StartSteps;
using console_test::TaskHwnd;
using media_test::Console;

std::vector<win::MessageBoxRecord> Boxes() { return win::MessageBoxLog(); }

// A media set's property record as the stand-in keeps it.
tapeserver::Blob Property(const std::string& name, uint16_t type, uint8_t access, uint32_t device_set) {
  MSET_tMediaSet r{};
  std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
  r.media_type = type;
  r.client_access = access;
  r.default_device_set = device_set;
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  return tapeserver::Blob(b, b + sizeof r);
}

uint32_t AddSet(tapeserver::TapeServer& ts, const std::string& name, uint16_t type, uint8_t access,
                uint32_t device_set) {
  tapeserver::MediaSetRow row;
  row.db = 1;
  row.name = name;
  row.password.assign(32, 0);
  row.property = Property(name, type, access, device_set);
  return ts.store().AddMediaSet(row);
}

void AddCartridge(tapeserver::TapeServer& ts, uint32_t set, const std::string& name) {
  tapeserver::MediumRow m;
  m.set_id = set;
  m.subset = "WEEK";
  m.name = name;
  m.info.assign(388, 0);
  ts.store().AddMedium(m);
}

xvt::WINDOW ListWindow() { return MSET_MediaSetListWindow(); }
xvt::WINDOW Ctl(xvt::WINDOW w, int id) { return xvt::GetControl(w, id); }
bool Enabled(xvt::WINDOW w, int id) { return win::IsWindowEnabled(xvt::NativeHandle(Ctl(w, id))) != 0; }

std::vector<std::string> Rows(xvt::WINDOW w, int id) {
  std::vector<std::string> rows;
  const xvt::WINDOW list = Ctl(w, id);
  for (int i = 0; i < xvt::ListCount(list); ++i) rows.push_back(xvt::ListGet(list, i));
  return rows;
}

bool OpenList() {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1028, 0);
  return win::WaitFromOutside([] { return ListWindow() != 0 && GUI_IsRegistered(ListWindow()) && win::ScriptFinished(); },
                              sim::Sec(60));
}

// As the station's handler counts an event: the shell's next tick hands the bit to the window.
void Notify(uint32_t bit) {
  InTask([bit] {
    for (int16_t b = 0; b < 32; ++b)
      if (bit == (1u << b)) NTF_CountEvent(bit, b, 0);
  });
  RunSteps(win::Script().Wait(600));   // past the next 250 ms tick
}

std::string Row(const char* name, int carts, const char* rotated, const char* type, const char* device) {
  char row[200];
  std::snprintf(row, sizeof row, "%-28s %-7d %-9s %-7s %-s", name, carts, rotated, type, device);
  return row;
}

// --- The Media Set List ------------------------------------------------------------------------

TEST(KvAdminMediaSets, ListRowsAndTheirNotificationBits) {
  Console c(3207);
  const std::string n28 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ12", n29 = "abcdefghijklmnopqrstuvwxyz123";
  c.fixture = [&](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.AddDrive(1, 8, "DATDRV");
    ts.ScanDrives();
    uint32_t file_set = 0;
    for (const auto& [id, data] : ts.store().Sets(2))
      if (std::string(reinterpret_cast<const char*>(data.data())) == "FILEDRV") file_set = id;
    const uint32_t s28 = AddSet(ts, n28, 3, 0, file_set);
    AddCartridge(ts, s28, "T1");
    AddCartridge(ts, s28, "T2");
    AddSet(ts, n29, 1, 0, 999);   // its default is gone: the first DAT set shows
    AddSet(ts, "QSET", 0, 0, 0);  // no QIC set at all
  };
  c.Run([&] {
    ASSERT_TRUE(OpenList());
    const xvt::WINDOW w = ListWindow();
    const std::string shown29 = n29.substr(0, 25) + "...";
    // Sorted by name without regard to case; a 28-character name whole, a 29-character one cut.
    const std::vector<std::string> rows = {Row(n28.c_str(), 2, "No", "FILE", "FILEDRV"),
                                           Row(shown29.c_str(), 0, "No", "DAT", "DATDRV"),
                                           Row("QSET", 0, "No", "QIC", "None Available")};
    EXPECT_EQ(Rows(w, 7), rows);
    EXPECT_EQ(xvt::ListFirstSelected(Ctl(w, 7)), 0);
    EXPECT_TRUE(Enabled(w, 1) && Enabled(w, 3) && Enabled(w, 4));
    EXPECT_TRUE(GUI_MediaListOpen());
    c.CheckGolden("kvadmin_media_set_list.png");

    // Bit 0 rebuilds the rows from the cached list: a new cartridge counts, a new set does not
    // show yet; bit 1 reloads the list; bit 3 reloads the device sets too. The selection
    // follows its set by name.
    InTask([&] { xvt::ListSelect(Ctl(w, 7), 2, true); });
    AddCartridge(*c.tape, c.tape->store().MediaSet(1, "QSET")->id, "Q1");
    AddSet(*c.tape, "BETA", 0, 0, 0);
    Notify(1u << 0);
    ASSERT_NE(ListWindow(), 0u) << (Boxes().empty() ? "" : Boxes().back().text);
    EXPECT_EQ(Rows(w, 7).size(), 3u);
    EXPECT_EQ(Rows(w, 7)[2], Row("QSET", 1, "No", "QIC", "None Available"));
    Notify(1u << 1);
    ASSERT_EQ(Rows(w, 7).size(), 4u);
    EXPECT_EQ(Rows(w, 7)[2], Row("BETA", 0, "No", "QIC", "None Available"));
    EXPECT_EQ(xvt::ListGet(Ctl(w, 7), xvt::ListFirstSelected(Ctl(w, 7))).substr(0, 4), "QSET");
    c.tape->AddDeviceSet("QICSET", 0, DEV_kEditedFlags, {});
    Notify(1u << 1);
    EXPECT_EQ(Rows(w, 7)[2], Row("BETA", 0, "No", "QIC", "None Available")) << "device sets stay as cached";
    Notify(1u << 3);
    EXPECT_EQ(Rows(w, 7)[2], Row("BETA", 0, "No", "QIC", "QICSET"));

    // A set that is gone from the server leaves the list on bit 1; with no rows left the row
    // buttons are off.
    for (const auto& s : c.tape->store().MediaSets(1)) c.tape->store().DeleteMediaSet(s.id);
    Notify(1u << 1);
    EXPECT_TRUE(Rows(w, 7).empty());
    EXPECT_FALSE(Enabled(w, 1) || Enabled(w, 3) || Enabled(w, 4));
    EXPECT_TRUE(Enabled(w, 2));
    ASSERT_EQ(RunSteps(win::Script().Click(5).Wait(50)), "");
    EXPECT_EQ(ListWindow(), 0u);
    EXPECT_FALSE(GUI_MediaListOpen());
  });
}

TEST(KvAdminMediaSets, NewMediaSetWithItsPasswordReentered) {
  Console c(3207);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
  };
  c.Run([&] {
    ASSERT_TRUE(OpenList());
    StartSteps(win::Script().Click(2).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return MSET_NewMediaSetDialog() != 0 && GUI_IsRegistered(MSET_NewMediaSetDialog()) && win::ScriptFinished(); },
                                     sim::Sec(60)));
    const xvt::WINDOW d = MSET_NewMediaSetDialog();
    EXPECT_EQ(Rows(d, 8), std::vector<std::string>{"FILEDRV"});
    ASSERT_EQ(RunSteps(win::Script().Click(6).Type("  WEEKLY  ").Click(10).Type("secret")), "");
    c.CheckGolden("kvadmin_new_media_set.png");
    // OK asks for the password again; an answer in another case matches.
    StartSteps(win::Script().Click(1).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return MSET_PasswordDialog() != 0 && win::ScriptFinished(); },
                                     sim::Sec(60)));
    ASSERT_EQ(RunSteps(win::Script().Type("SeCrEt").Click(1).Wait(200)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return MSET_NewMediaSetDialog() == 0; }, sim::Sec(60)));
    const auto made = c.tape->store().MediaSet(1, "WEEKLY");
    ASSERT_TRUE(made.has_value()) << "the name is stripped of its blanks";
    const auto scrambled = tapeserver::TapeServer::ScramblePassword("SECRET", "WEEKLY");
    EXPECT_EQ(made->password, tapeserver::Blob(scrambled.begin(), scrambled.end()));
    MSET_tMediaSet p{};
    std::memcpy(&p, made->property.data(), sizeof p);
    EXPECT_EQ(p.media_type, 3);
    EXPECT_EQ(p.client_access, 0);
    EXPECT_NE(uint32_t{p.default_device_set}, 0u);
    EXPECT_STREQ(PRF_Working()->media_set, "WEEKLY");
    EXPECT_EQ(c.tape->LogText().find("SECRET"), std::string::npos) << "no password in the server's log";
    ASSERT_TRUE(win::WaitFromOutside([] { return Rows(ListWindow(), 7).size() == 1; }, sim::Sec(30)));
    EXPECT_EQ(Rows(ListWindow(), 7)[0].substr(0, 6), "WEEKLY");

    // A re-entry that differs is refused; the dialog stays with an empty password field. (The
    // dialog opened from the Media menu this time: the menu's commands go to the list.)
    const size_t before = Boxes().size();
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1052, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return MSET_NewMediaSetDialog() != 0 && GUI_IsRegistered(MSET_NewMediaSetDialog()) && win::ScriptFinished(); },
                                     sim::Sec(60)));
    StartSteps(win::Script().Click(6).Type("MONTHLY").Click(10).Type("abc").Click(1).Wait(200).Type("abd").Click(1)
                   .Wait(100).Answer("OK").Wait(100));
    ASSERT_TRUE(Done());
    ASSERT_GT(Boxes().size(), before);
    EXPECT_NE(Boxes()[before].text.find("Access denied.  Try again."), std::string::npos) << Boxes()[before].text;
    ASSERT_NE(MSET_NewMediaSetDialog(), 0u);
    char field[40] = {};
    win::GetWindowText(xvt::NativeHandle(Ctl(MSET_NewMediaSetDialog(), 10)), field, sizeof field);
    EXPECT_STREQ(field, "");
    EXPECT_FALSE(c.tape->store().MediaSet(1, "MONTHLY").has_value());

    // A name of blanks only, without a password: 2865, nothing created.
    const size_t blank = Boxes().size();
    StartSteps(win::Script().Click(6).Key(win::VK_END));
    ASSERT_TRUE(Done());
    InTask([] { win::SetWindowText(xvt::NativeHandle(Ctl(MSET_NewMediaSetDialog(), 6)), "   "); });
    StartSteps(win::Script().Click(1).Wait(100).Answer("OK").Wait(100));
    ASSERT_TRUE(Done());
    ASSERT_GT(Boxes().size(), blank);
    EXPECT_NE(Boxes()[blank].text.find("Invalid Media Set name.  Enter a valid name."), std::string::npos)
        << Boxes()[blank].text;
    EXPECT_EQ(c.tape->store().MediaSets(1).size(), 1u);
    if (MSET_NewMediaSetDialog() != 0) RunSteps(win::Script().Click(2));
    RunSteps(win::Script().Click(5));
  });
}

// A registered client sees sets by their access and the current operation (the list reloaded
// on bit 1 with the identity and operation of each case).
TEST(KvAdminMediaSets, ClientAccessFiltersTheList) {
  Console c(3207);
  c.fixture = [](tapeserver::TapeServer& ts) {
    AddSet(ts, "NONE", 3, 0, 0);
    AddSet(ts, "RW", 3, 1, 0);
    AddSet(ts, "RO", 3, 2, 0);
  };
  c.Run([&] {
    ASSERT_TRUE(OpenList());
    struct Case {
      const char* attach_as;
      int op;
      std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", 0, {"NONE", "RO", "RW"}},  {"", 1021, {"NONE", "RO", "RW"}}, {"WS1", 1021, {"RW"}},
        {"WS1", 1022, {"RO", "RW"}},    {"WS1", 1023, {"RO", "RW"}},      {"WS1", 0, {}},
    };
    std::string kept;
    InTask([&] { kept = SHL_State()->attached->identity.name; });
    for (const Case& k : cases) {
      InTask([&] {
        std::snprintf(SHL_State()->attached->identity.name, sizeof SHL_State()->attached->identity.name, "%s",
                      k.attach_as);
        SHL_SetCurrentOperation(k.op);
      });
      Notify(1u << 1);
      std::vector<std::string> names;
      InTask([&] {
        MSET_tMediaSet r;
        for (int i = 0; MSET_GetNthMediaSet(MSET_ListCache()->media_sets, -1, &i, &r) == 0;) names.push_back(r.name);
      });
      EXPECT_EQ(names, k.names) << k.attach_as << " " << k.op;
      EXPECT_EQ(Rows(ListWindow(), 7).size(), k.names.size());
    }
    InTask([&] {
      std::snprintf(SHL_State()->attached->identity.name, sizeof SHL_State()->attached->identity.name, "%s",
                    kept.c_str());
      SHL_SetCurrentOperation(0);
    });
    RunSteps(win::Script().Click(5));
  });
}

// Media Set Properties: the access and the default device set go to the server, the set
// becomes the preferred one.
TEST(KvAdminMediaSets, PropertiesChangeAccessAndDefaultDeviceSet) {
  Console c(3207);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILE1");
    ts.AddDrive(3, 8, "FILE2");
    ts.ScanDrives();
    AddSet(ts, "PROPS", 3, 0, ts.store().SetIds(2).front());
  };
  c.Run([&] {
    ASSERT_TRUE(OpenList());
    StartSteps(win::Script().Click(3).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside(
        [] { return MSET_PropertiesDialog() != 0 && GUI_IsRegistered(MSET_PropertiesDialog()) && win::ScriptFinished(); },
        sim::Sec(60)));
    const xvt::WINDOW d = MSET_PropertiesDialog();
    EXPECT_EQ(xvt::GetTitle(d), "Media Set Properties - PROPS");
    EXPECT_EQ(xvt::GetTitle(Ctl(d, 5)), "FILE");
    EXPECT_TRUE(xvt::IsChecked(Ctl(d, 11))) << "access None";
    EXPECT_EQ(Rows(d, 7), (std::vector<std::string>{"FILE1", "FILE2"}));
    EXPECT_EQ(xvt::ListFirstSelected(Ctl(d, 7)), 0);
    EXPECT_FALSE(Enabled(d, 13));
    // Define Rotation without Rotate Media: refused.
    size_t boxes = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Click(13).Wait(50)), "") << "a disabled button does nothing";
    EXPECT_EQ(Boxes().size(), boxes);
    ASSERT_EQ(RunSteps(win::Script().Click(10).Select(7, "FILE2").Wait(50).Click(1).Wait(200)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return MSET_PropertiesDialog() == 0; }, sim::Sec(30)));
    const auto set = c.tape->store().MediaSet(1, "PROPS");
    ASSERT_TRUE(set.has_value());
    MSET_tMediaSet p{};
    std::memcpy(&p, set->property.data(), sizeof p);
    EXPECT_EQ(p.client_access, 2);
    EXPECT_EQ(uint32_t{p.default_device_set}, c.tape->store().SetIds(2).back());
    EXPECT_EQ(p.media_type, 3);
    EXPECT_STREQ(PRF_Working()->media_set, "PROPS");
    ASSERT_TRUE(win::WaitFromOutside([] { return Rows(ListWindow(), 7).size() == 1 &&
                                                 Rows(ListWindow(), 7)[0].find("FILE2") != std::string::npos; },
                                     sim::Sec(30)))
        << Rows(ListWindow(), 7)[0];
    RunSteps(win::Script().Click(5));
  });
}

// Deleting: a set in use is refused; otherwise the deletion job takes it away and the list
// follows the server's notification; the set's properties stay until the job has run.
TEST(KvAdminMediaSets, DeletingAMediaSet) {
  Console c(3207);
  c.fixture = [](tapeserver::TapeServer& ts) {
    AddSet(ts, "BUSY", 3, 0, 0);
    AddSet(ts, "OLD", 3, 0, 0);
    AddSet(ts, "SPARE", 3, 0, 0);
  };
  c.Run([&] {
    ASSERT_TRUE(OpenList());
    const xvt::WINDOW w = ListWindow();
    ASSERT_EQ(Rows(w, 7).size(), 3u);
    // "BUSY" is in use by a job: the warning, and nothing is sent.
    c.tape->store().SetInUse("BUSY", true);
    const size_t sent = c.tape->store().SetIds(18).size();
    size_t boxes = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Click(4).Wait(100).Answer("OK").Wait(50)), "");
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_NE(Boxes()[boxes].text.find("currently in use"), std::string::npos) << Boxes()[boxes].text;
    EXPECT_EQ(c.tape->store().SetIds(18).size(), sent);
    // "OLD": asked, answered Yes; the stand-in's job removes it.
    InTask([&] { xvt::ListSelect(Ctl(w, 7), 1, true); });
    const size_t before = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Click(4).Wait(100).Answer("Yes").Wait(100)), "");
    ASSERT_GT(Boxes().size(), before);
    EXPECT_NE(Boxes()[before].text.find("Do you really want to delete the media set?"), std::string::npos);
    EXPECT_FALSE(c.tape->store().MediaSet(1, "OLD").has_value());
    EXPECT_EQ(c.tape->LogText().find("1518"), std::string::npos) << "no properties sent: " << c.tape->LogText();
    ASSERT_TRUE(win::WaitFromOutside([&] { return Rows(w, 7).size() == 2; }, sim::Sec(30)));
    EXPECT_EQ(Rows(w, 7)[1].substr(0, 5), "SPARE");
    // The job record cannot be made: reported, both stored sets go again, the set stays.
    const size_t names = c.tape->store().SetIds(18).size(), params = c.tape->store().SetIds(0).size();
    InTask([] { MSET_FailNextJobRecord(); });
    boxes = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Click(4).Wait(100).Answer("Yes").Wait(100).Answer("OK").Wait(100)), "");
    ASSERT_EQ(Boxes().size(), boxes + 2);
    EXPECT_EQ(Boxes()[boxes + 1].text.rfind("The media operation failed", 0), 0u) << Boxes()[boxes + 1].text;
    EXPECT_EQ(c.tape->store().SetIds(18).size(), names);
    EXPECT_EQ(c.tape->store().SetIds(0).size(), params);
    EXPECT_TRUE(c.tape->store().MediaSet(1, "SPARE").has_value());
    RunSteps(win::Script().Click(5));
  });
}


// Attached by hand from a helper task, which then owns the connection: the Attach dialog
// cancelled, the stand-in found in the bindery.
void AttachFrom(Helper& h, const std::string& name) {
  RunSteps(win::Script().Click(2));
  h.Do([&] {
    PCP_SetServer(nullptr, PCP_kDrop, nullptr);
    SHL_tAttachedServer* a = SHL_State()->attached;
    ASSERT_EQ(PCP_FindTapeServer(&a->address), 0);
    std::snprintf(a->name, sizeof a->name, "%s", name.c_str());
    a->attached = 1;
    PRF_Working()->database_id = 1;
  });
}

std::string Name32(const char* field) { return std::string(field, strnlen(field, 32)); }

// The cache and list calls the operation windows make, against the stand-in's store.
TEST(KvAdminMediaSets, CachesQueriesAndCopies) {
  Console c(3207);
  c.attach_by_dialog = false;
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(1, 31, "DAT1");
    ts.AddDrive(3, 32, "DISK");
    ts.ScanDrives();
    ts.AddDeviceSet("TWIN", 1, 0, {31});           // not listed ...
    ts.AddDeviceSet("HIDDEN", 3, 0x4, {32});       // only the second attribute
    ts.AddDeviceSet("TWIN", 1, DEV_kEditedFlags, {31});   // ... replaced in its place by a listed one
    AddSet(ts, "beta", 1, 0, 0);
    AddSet(ts, "Alpha", 3, 0, 0);
    const uint32_t set = AddSet(ts, "GAMMA", 3, 0, 0);
    AddCartridge(ts, set, "G1");
  };
  c.Run([&] {
    Helper h;
    AttachFrom(h, c.tape->name());
    h.Do([&] {
      uint32_t devs = 0;
      ASSERT_EQ(DEV_OpenDeviceSetCache(&devs), 0);
      // Sets in store order, one per name; masks select by flags and class.
      struct Mask {
        int type, mask;
        std::vector<std::string> names;
      };
      const Mask masks[] = {{-1, DEV_kMaskListed, {"DAT1", "DISK", "TWIN"}},
                            {-1, DEV_kMaskEvery, {"DAT1", "DISK", "TWIN", "HIDDEN"}},
                            {-1, DEV_kMaskAttrListed, {"DAT1", "DISK", "TWIN"}},
                            {-1, DEV_kMaskListedTape, {"DAT1", "TWIN"}},
                            {-1, DEV_kMaskAttrSet | DEV_kMaskListedClear, {"HIDDEN"}},
                            {3, DEV_kMaskListed, {"DISK"}},
                            {2, DEV_kMaskEvery, {}}};
      for (const Mask& m : masks) {
        std::vector<std::string> names;
        DEV_tDeviceSetEntry e;
        for (int i = 0; DEV_GetNthDeviceSet(devs, m.type, m.mask, &i, &e) == 0;) names.push_back(Name32(e.name));
        EXPECT_EQ(names, m.names) << m.type << " " << m.mask;
      }
      uint32_t twin = 0, none = 7;
      EXPECT_EQ(DEV_FindDeviceSetByName(devs, "TWIN", &twin), 0);
      EXPECT_EQ(DEV_FindDeviceSetByName(devs, "NOPE", &none), DEV_kNotFound);
      EXPECT_EQ(none, 0u);
      int users = 0;
      DEV_CountSetsWithDevice(devs, "DAT1", &users);
      EXPECT_EQ(users, 2) << "DAT1's own set and TWIN";
      // A job's copy: flags 0x4 and 0x8 cleared, stored under a new id that it names itself.
      uint32_t copy = 0;
      ASSERT_EQ(DEV_CopyDeviceSet(twin, &copy), 0);
      EXPECT_NE(copy, twin);
      DEV_tDeviceSetHead* read = DEV_ReadDeviceSet(copy);
      ASSERT_NE(read, nullptr);
      DEV_tDeviceSetHead head;
      std::memcpy(&head, read, sizeof head);
      EXPECT_EQ(uint32_t{head.own_id}, copy);
      EXPECT_EQ(head.flags, DEV_kEditedFlags & ~(DEV_kFlagAttr | DEV_kFlagListed));
      EXPECT_EQ(head.count, 1);
      EXPECT_STREQ(head.name, "TWIN");
      xvt::GuiFree(read);
      EXPECT_EQ(DEV_CopyDeviceSet(99999, &copy), MSET_kNoMemory);
      DEV_CloseDeviceSetCache(devs);

      // Media set lists: sorted without regard to case (a byte order would put beta last).
      uint32_t list = 0;
      ASSERT_EQ(MSET_LoadMediaSetList(&list), 0);
      EXPECT_GE(list, 1024u);
      std::vector<std::string> all, file;
      MSET_tMediaSet r;
      for (int i = 0; MSET_GetNthMediaSet(list, -1, &i, &r) == 0;) all.push_back(r.name);
      for (int i = 0; MSET_GetNthMediaSet(list, 3, &i, &r) == 0;) file.push_back(r.name);
      EXPECT_EQ(all, (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
      EXPECT_EQ(file, (std::vector<std::string>{"Alpha", "GAMMA"}));
      EXPECT_EQ(MSET_FindMediaSetByName(list, "alpha", &r), MSET_kNotFound) << "names match exactly";
      EXPECT_EQ(MSET_FindMediaSetByName(list, "beta", &r), 0);
      EXPECT_EQ(r.media_type, 1);
      // A reload keeps the handle; a failed one keeps the list.
      c.tape->store().DeleteMediaSet(c.tape->store().MediaSet(1, "beta")->id);
      ASSERT_EQ(MSET_ReloadMediaSets(list), 0);
      EXPECT_EQ(MSET_MediaSetCount(list), 2);
      PRF_Working()->database_id = 77;   // no such database: the load fails
      EXPECT_NE(MSET_ReloadMediaSets(list), 0);
      PRF_Working()->database_id = 1;
      EXPECT_EQ(MSET_MediaSetCount(list), 2);
      MSET_DropMediaSetList(list);

      // A console-made job record: type, start mode, database, the name cut to 31 characters.
      JBM_tJobInfo* job = MSET_NewJobRecord(0, 1, "A job name of more than thirty-one characters", 1);
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->spec.job_type, 0);
      EXPECT_EQ(job->spec.options.start_mode, 1);
      EXPECT_EQ(uint32_t{job->spec.database_id}, 1u);
      EXPECT_EQ(std::string(job->name), "A job name of more than thirty-");
      xvt::GuiFree(job);

      // A medium deletion job: the stand-in's job removes the cartridge.
      char name[128] = {};
      std::memcpy(name, "GAMMA\0WEEK\0G1", 14);
      EXPECT_EQ(MSET_SubmitMediaJob(MSET_kMediumNameKind, name, nullptr), 0);
    });
    EXPECT_TRUE(c.tape->store().Media(c.tape->store().MediaSet(1, "GAMMA")->id, std::nullopt).empty());
    const auto jobs = c.tape->store().SetIds(19);
    ASSERT_EQ(jobs.size(), 1u);
  });
}

// --- Device sets -----------------------------------------------------------------------------

std::vector<std::string> DeviceSetRows() { return Rows(DEV_DeviceSetsWindow(), 1); }

bool OpenDeviceSets() {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1029, 0);
  return win::WaitFromOutside([] { return DEV_DeviceSetsWindow() != 0 && GUI_IsRegistered(DEV_DeviceSetsWindow()) && win::ScriptFinished(); }, sim::Sec(60));
}

std::string SetRow(const char* name, const char* type) {
  char row[80];
  std::snprintf(row, sizeof row, "%-19s %s", name, type);
  return row;
}

TEST(KvAdminDeviceSets, ScanDeleteRulesAndTheirNotifications) {
  Console c(3207);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(1, 11, "DAT1");
    ts.AddDrive(1, 12, "DAT2");
    ts.ScanDrives();
    ts.AddDeviceSet("BOTH", 1, DEV_kEditedFlags, {11, 12});
  };
  c.Run([&] {
    ASSERT_TRUE(OpenDeviceSets());
    const xvt::WINDOW d = DEV_DeviceSetsWindow();
    EXPECT_EQ(DeviceSetRows(),
              (std::vector<std::string>{SetRow("DAT1", "DAT"), SetRow("DAT2", "DAT"), SetRow("BOTH", "DAT")}));
    // A device's own set cannot be edited; a set of the operator's can.
    EXPECT_FALSE(Enabled(d, 5));
    EXPECT_TRUE(Enabled(d, 6));
    ASSERT_EQ(RunSteps(win::Script().Select(1, SetRow("BOTH", "DAT")).Wait(50)), "");
    EXPECT_TRUE(Enabled(d, 5));

    // DAT1 is in BOTH as well: refused.
    size_t before = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Select(1, SetRow("DAT1", "DAT")).Wait(50).Click(6).Wait(100).Answer("OK")), "");
    ASSERT_GT(Boxes().size(), before);
    EXPECT_NE(Boxes()[before].text.find("referenced by at least one other device set"), std::string::npos);
    EXPECT_EQ(DeviceSetRows().size(), 3u);
    // BOTH goes; the list follows the server's notification, DAT1 stays selected.
    ASSERT_EQ(RunSteps(win::Script().Select(1, SetRow("BOTH", "DAT")).Wait(50).Click(6).Wait(100).Answer("Yes")), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return DeviceSetRows().size() == 2; }, sim::Sec(30)));
    EXPECT_TRUE(DEV_DialogChanged());
    // Now DAT1 is in its own set only: the set and the device's record go.
    const size_t devices = c.tape->store().SetIds(4).size();
    ASSERT_EQ(RunSteps(win::Script().Select(1, SetRow("DAT1", "DAT")).Wait(50).Click(6).Wait(100).Answer("Yes")), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return DeviceSetRows().size() == 1; }, sim::Sec(30)));
    EXPECT_EQ(c.tape->store().SetIds(4).size(), devices - 1);
    EXPECT_EQ(DeviceSetRows(), std::vector<std::string>{SetRow("DAT2", "DAT")});

    // Auto Scan: the drives found show once the scan's notification arrives (DAT1's drive is
    // still there and is found again, with a new drive).
    c.tape->AddDrive(0, 13, "QIC1");
    ASSERT_EQ(RunSteps(win::Script().Click(3)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return DeviceSetRows().size() == 3; }, sim::Sec(30)));
    EXPECT_EQ(DeviceSetRows(),
              (std::vector<std::string>{SetRow("DAT2", "DAT"), SetRow("DAT1", "DAT"), SetRow("QIC1", "QIC")}));
    ASSERT_EQ(RunSteps(win::Script().Click(2)), "");
    EXPECT_EQ(DEV_DeviceSetsWindow(), 0u);
  });
}

thread_local int t_store_calls = 0;

std::vector<std::string> DeviceRows() { return Rows(DEV_EditWindow(), 11); }

void SelectDevices(const std::vector<int>& rows) {
  InTask([&] {
    const xvt::WINDOW list = Ctl(DEV_EditWindow(), 11);
    xvt::ListSelect(list, -1, false);
    for (int r : rows) xvt::ListSelect(list, r, true);
    xvt::Event ev;
    ev.type = xvt::E_CONTROL;
    ev.ctl.id = 11;
    ev.ctl.sub = xvt::CS_SELECT;
    xvt::SendEvent(DEV_EditWindow(), &ev);
  });
}

TEST(KvAdminDeviceSets, EditDeviceSetMarksAndStores) {
  Console c(3207);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(1, 21, "DATA");
    ts.AddDrive(1, 22, "DATB");
    ts.AddDrive(1, 23, "DATC");
    ts.AddDrive(3, 24, "FILE1");
    ts.ScanDrives();
  };
  c.Run([&] {
    ASSERT_TRUE(OpenDeviceSets());
    StartSteps(win::Script().Click(4).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return DEV_EditWindow() != 0 && GUI_IsRegistered(DEV_EditWindow()) && win::ScriptFinished(); }, sim::Sec(60)));
    const xvt::WINDOW e = DEV_EditWindow();
    EXPECT_EQ(xvt::GetTitle(e), "New Device Set");
    // The first type (QIC) has no devices: nothing to mark, OK off.
    EXPECT_TRUE(DeviceRows().empty());
    EXPECT_FALSE(Enabled(e, 1));
    ASSERT_EQ(RunSteps(win::Script().Select(9, "DAT").Wait(50)), "");
    EXPECT_EQ(DeviceRows(), (std::vector<std::string>{"*DATA ", "*DATB ", "*DATC "}));
    EXPECT_TRUE(Enabled(e, 1));
    EXPECT_FALSE(Enabled(e, 4) || Enabled(e, 5)) << "no row selected";
    // Three rows selected, one unmarked: Mark marks all three, again unmarks them.
    StartSteps(win::Script().Wait(10));
    ASSERT_TRUE(Done());
    InTask([] {
      xvt::Event ev;
      ev.type = xvt::E_CONTROL;
      ev.ctl.id = 11;
      ev.ctl.sub = xvt::CS_DOUBLE;
      xvt::ListSelect(Ctl(DEV_EditWindow(), 11), 1, true);
      xvt::SendEvent(DEV_EditWindow(), &ev);
    });
    EXPECT_EQ(DeviceRows(), (std::vector<std::string>{"*DATA ", " DATB ", "*DATC "}));
    SelectDevices({0, 1, 2});
    EXPECT_TRUE(Enabled(e, 4) && Enabled(e, 5));
    ASSERT_EQ(RunSteps(win::Script().Click(4)), "");
    EXPECT_EQ(DeviceRows(), (std::vector<std::string>{"*DATA ", "*DATB ", "*DATC "}));
    ASSERT_EQ(RunSteps(win::Script().Click(4)), "");
    EXPECT_EQ(DeviceRows(), (std::vector<std::string>{" DATA ", " DATB ", " DATC "}));
    EXPECT_FALSE(Enabled(e, 1)) << "nothing marked";
    EXPECT_EQ(xvt::ListSelected(Ctl(e, 11)), (std::vector<int>{0, 1, 2})) << "the selection is kept";
    ASSERT_EQ(RunSteps(win::Script().Click(5)), "");
    EXPECT_EQ(DeviceRows(), (std::vector<std::string>{"*DATA ", "*DATB ", "*DATC "}));
    SelectDevices({0});
    ASSERT_EQ(RunSteps(win::Script().Click(4)), "");
    // OK stores the set: two members, flags 13, its own id in bytes 38 to 41.
    ASSERT_EQ(RunSteps(win::Script().Click(7).Type("PAIR").Click(1).Wait(100)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return DEV_EditWindow() == 0; }, sim::Sec(30)));
    uint32_t pair = 0;
    tapeserver::Blob stored;
    for (const auto& [id, data] : c.tape->store().Sets(2))
      if (std::string(reinterpret_cast<const char*>(data.data())) == "PAIR") {
        pair = id;
        stored = data;
      }
    ASSERT_NE(pair, 0u);
    ASSERT_EQ(stored.size(), 42u + 2 * 38);
    DEV_tDeviceSetHead h;
    std::memcpy(&h, stored.data(), sizeof h);
    EXPECT_EQ(uint32_t{h.own_id}, pair);
    EXPECT_EQ(h.flags, DEV_kEditedFlags);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.count, 2);
    DEV_tDevice m;
    std::memcpy(&m, stored.data() + 42, sizeof m);
    EXPECT_STREQ(m.name, "DATB");
    ASSERT_TRUE(win::WaitFromOutside([] { return DeviceSetRows().size() == 5; }, sim::Sec(30)));

    // The same name again is refused and nothing is stored.
    const size_t sets = c.tape->store().SetIds(2).size();
    StartSteps(win::Script().Click(4).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return DEV_EditWindow() != 0 && GUI_IsRegistered(DEV_EditWindow()) && win::ScriptFinished(); }, sim::Sec(60)));
    const size_t before = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Select(9, "DAT").Wait(50).Click(7).Type("PAIR").Click(1).Wait(100).Answer("OK")), "");
    ASSERT_GT(Boxes().size(), before);
    EXPECT_EQ(Boxes()[before].text, "Device set not created. The Device Set name already exists.");
    EXPECT_EQ(c.tape->store().SetIds(2).size(), sets);
    ASSERT_EQ(RunSteps(win::Script().Click(2)), "");

    // A failed second store is reported and leaves no set behind (none that names itself 0).
    InTask([] {
      t_store_calls = 0;
      MCALL_SetHooks({.insert_set = [](uint16_t kind, const uint8_t* data, uint32_t size, uint32_t* id) -> int16_t {
        return t_store_calls++ == 0 ? MCALL_ServerInsertSet(kind, data, size, id) : int16_t{1575};
      }});
    });
    StartSteps(win::Script().Click(4).Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([] { return DEV_EditWindow() != 0 && GUI_IsRegistered(DEV_EditWindow()) && win::ScriptFinished(); }, sim::Sec(60)));
    const size_t failed = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Select(9, "DAT").Wait(50).Click(7).Type("LOST").Click(1).Wait(100).Answer("OK")), "");
    InTask([] { MCALL_SetHooks({}); });
    ASSERT_GT(Boxes().size(), failed);
    EXPECT_EQ(Boxes()[failed].text.rfind("Cannot create device set", 0), 0u) << Boxes()[failed].text;
    EXPECT_EQ(DEV_EditWindow(), 0u) << "a failed save closes the dialog";
    EXPECT_EQ(t_store_calls, 2);
    EXPECT_EQ(c.tape->store().SetIds(2).size(), sets);
    ASSERT_EQ(RunSteps(win::Script().Click(2)), "");
  });
}

}  // namespace
}  // namespace kvadmin
