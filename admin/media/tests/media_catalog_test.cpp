// Cataloged media and media information in the console on a workstation with the stand-in:
// the cartridge rows (a subset name cut, the fixed MM/DD/YY date, format and status), deleting
// the only cartridge, the Media Information dialog's details, capacity bar and session rows
// (type letters and the continuation marks), the Session List's client types; Quick Media Info,
// importing (also following an import that runs already) and rotation. Golden pictures of the
// Media Information and rotation dialogs. A failing test prints its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "admin/media/dev_sets.h"
#include "admin/media/imp_import.h"
#include "admin/media/med_info.h"
#include "admin/media/media_calls.h"
#include "admin/media/mset_cache.h"
#include "admin/media/rot_rotation.h"
#include "admin/media/tests/media_console.h"
#include "admin/monitor/alr_alerts.h"
#include "admin/monitor/jst_status.h"
#include "admin/monitor/mon_stats.h"
#include "admin/ops/sch_rules.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/shell/tmr_ntf.h"
#include "common/util/clock.h"
#include "common/util/datetime.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/dos/kernel/localtime.h"
#include "platform/sim/testing.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::Done;
using console_test::InTask;
using console_test::RunSteps;
using console_test::StartSteps;
using console_test::TaskHwnd;
using media_test::Console;

// An operator script run by "kvsim admin --script" from the media scripts: its screen
// against the golden picture `golden`.
void ExpectScriptScreen(const std::string& script, const std::string& golden) {
  sim::testing::TempFolder dir;
  const std::string shot = dir.File("shot.png");
  const sim::testing::CommandResult r = sim::testing::RunCommand(
      std::string(KVSIM_PATH) + " admin --script " + KV_ADMIN_MEDIA_SCRIPTS + "/" + script + " --screenshot " + shot +
      " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("screenshot written to"), std::string::npos) << r.out;
  console_test::ExpectPicture(shot, std::string(KV_ADMIN_GOLDEN) + "/" + golden);
}

void Put16(tapeserver::Blob& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(tapeserver::Blob& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(tapeserver::Blob& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
// A date-time: seconds, minutes, hours, day, month (0-11), years since 1900.
void PutTime(tapeserver::Blob& b, size_t at, int day, int month, int years, int hours = 10) {
  Put16(b, at + 4, static_cast<uint16_t>(hours));
  Put16(b, at + 6, static_cast<uint16_t>(day));
  Put16(b, at + 8, static_cast<uint16_t>(month));
  Put16(b, at + 10, static_cast<uint16_t>(years));
}

uint32_t AddSet(tapeserver::TapeServer& ts, const std::string& name, uint32_t device_set) {
  MSET_tMediaSet r{};
  std::memcpy(r.name, name.data(), name.size());
  r.media_type = 3;
  r.default_device_set = device_set;
  tapeserver::MediaSetRow row;
  row.db = 1;
  row.name = name;
  row.password.assign(32, 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  row.property.assign(b, b + sizeof r);
  return ts.store().AddMediaSet(row);
}

uint32_t AddCartridge(tapeserver::TapeServer& ts, uint32_t set, const std::string& subset, const std::string& name,
                      int16_t format, uint16_t flags, uint64_t capacity = 0, uint64_t used = 0,
                      const std::optional<std::string>& location = std::nullopt) {
  ts.store().AddSubset(set, subset);
  tapeserver::MediumRow m;
  m.location = location;
  m.set_id = set;
  m.subset = subset;
  m.name = name;
  m.info.assign(388, 0);
  PutTime(m.info, 228, 5, 2, 126);    // 5 March 2026
  Put16(m.info, 326, static_cast<uint16_t>(format));
  Put64(m.info, 336, capacity);
  Put64(m.info, 344, used);
  Put16(m.info, 354, flags);
  return ts.store().AddMedium(m);
}

struct Client {
  std::string name;
  int16_t type;
  uint32_t files;
};

void AddSession(tapeserver::TapeServer& ts, uint32_t medium, const std::string& name, uint32_t number, uint32_t type,
                uint16_t flags, uint64_t bytes, const std::vector<Client>& clients) {
  tapeserver::MediumSessionRow row;
  row.medium_id = medium;
  row.record.assign(134, 0);
  std::memcpy(row.record.data(), name.data(), name.size());
  Put32(row.record, 80, number);
  PutTime(row.record, 84, 6, 2, 126, 22);
  Put64(row.record, 114, bytes);
  Put32(row.record, 122, type);
  Put16(row.record, 128, flags);
  Put16(row.record, 132, static_cast<uint16_t>(clients.size()));
  for (const Client& c : clients) {
    tapeserver::Blob e(72, 0);
    std::memcpy(e.data(), c.name.data(), c.name.size());
    Put16(e, 64, static_cast<uint16_t>(c.type));
    row.clients.insert(row.clients.end(), e.begin(), e.end());
    row.files.push_back(c.files);
  }
  ts.store().AddMediumSession(row);
}

xvt::WINDOW Ctl(xvt::WINDOW w, int id) { return xvt::GetControl(w, id); }
bool Enabled(xvt::WINDOW w, int id) { return win::IsWindowEnabled(xvt::NativeHandle(Ctl(w, id))) != 0; }
std::string Text(xvt::WINDOW w, int id) { return xvt::GetTitle(Ctl(w, id)); }
std::vector<std::string> Rows(xvt::WINDOW w, int id) {
  std::vector<std::string> rows;
  for (int i = 0; i < xvt::ListCount(Ctl(w, id)); ++i) rows.push_back(xvt::ListGet(Ctl(w, id), i));
  return rows;
}

bool Registered(xvt::WINDOW (*which)()) {
  return win::WaitFromOutside([which] { return which() != 0 && GUI_IsRegistered(which()) && win::ScriptFinished(); },
                              sim::Sec(60));
}

// The Media Set List with the row of `set` selected, then Cataloged Media for it.
bool OpenCartridges(const std::string& set) {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1028, 0);
  if (!Registered(&MSET_MediaSetListWindow)) return false;
  if (RunSteps(win::Script().Select(7, set).Wait(50)) != "") return false;
  StartSteps(win::Script().Click(1).Wait(100));
  return Registered(&MED_CatalogedWindow);
}

std::string CartRow(const char* column, const char* format, const char* status) {
  char row[160];
  std::snprintf(row, sizeof row, " %-14s %02d/%02d/%02d  %-12s %-10s %s", column, 3, 5, 26, format, status,
                "Not Rotated");
  return row;
}

TEST(KvAdminCatalogedMedia, CartridgesTheirDetailsAndSessions) {
  Console c(3208);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
    const uint32_t file_set = ts.store().SetIds(2).front();
    const uint32_t daily = AddSet(ts, "DAILY", file_set);
    const uint32_t full = AddCartridge(ts, daily, "WEEK", "Cart 12", 1, 0x8, 1000, 250);
    AddSession(ts, full, "Foreign session of long name", 7, 4, 0x90, 2048, {{"FS1", 0x42, 12}, {"WS9", 0x8C, 3}});
    AddSession(ts, full, "Nightly", 8, 1, 0, 5000, {{"WS1", 7, 40}});
    AddCartridge(ts, daily, "ABCDEFGHIJKLMNO", "Cart 3", 4, 0);
    AddCartridge(ts, daily, "WEEK", "T1", 9, 0);
    const uint32_t solo = AddSet(ts, "SOLO", file_set);
    AddCartridge(ts, solo, "MONDAY", "Cart 1", 1, 0);
  };
  c.Run([&] {
    // A job tracking record (on the workstation: its memory is the toolkit's): zero-filled
    // entries, freed with their medium blocks.
    InTask([] {
      MED_tJobTracking* t = MED_CreateJobTracking(2, 15, 17);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->count, 2);
      EXPECT_EQ(t->kind, 15);
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(t->entries[i].job_id == 0 && t->entries[i].medium == nullptr);
      auto* m = static_cast<MED_tMediumBlock*>(xvt::GuiAlloc(sizeof(MED_tMediumBlock)));
      ASSERT_NE(m, nullptr);
      m->info = static_cast<uint8_t*>(xvt::GuiAlloc(388));
      m->console_allocated = 1;
      t->entries[1].medium = m;
      MED_FreeJobTracking(t);
      MED_FreeJobTracking(nullptr);
    });
    ASSERT_TRUE(OpenCartridges("DAILY"));
    const xvt::WINDOW d = MED_CatalogedWindow();
    EXPECT_EQ(xvt::GetTitle(d), "Cataloged Media - DAILY");
    std::vector<std::string> rows = Rows(d, 1);
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> want = {CartRow("WEEK         12", "Kestrova KV", "Full"),
                                     CartRow("ABCDEFGHI... 3", "SIDF", "Empty"),
                                     CartRow("WEEK         T1", "", "Empty")};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want);
    EXPECT_EQ(Text(d, 13), "Total of 3 cartridge(s)");
    EXPECT_TRUE(Enabled(d, 4) && Enabled(d, 5));
    EXPECT_FALSE(Enabled(d, 6)) << "no rotation: nothing to move to permanent storage";

    // Details of the full cartridge: its figures, the capacity bar and its two sessions.
    int full_row = -1;
    for (int i = 0; i < xvt::ListCount(Ctl(d, 1)); ++i)
      if (xvt::ListGet(Ctl(d, 1), i).find("WEEK         12 ") == 1) full_row = i;
    ASSERT_GE(full_row, 0);
    InTask([&] { xvt::ListSelect(Ctl(d, 1), full_row, true); });
    StartSteps(win::Script().Click(4).Wait(100));
    ASSERT_TRUE(Registered(&MED_InfoWindow));
    const xvt::WINDOW info = MED_InfoWindow();
    EXPECT_EQ(xvt::GetTitle(info), "Media Information - DAILY WEEK Cart 12");
    EXPECT_EQ(Text(info, 5), "Viewing Details");
    EXPECT_EQ(Text(info, 6), "FILEDRV");
    EXPECT_EQ(Text(info, 7), "FILE");
    EXPECT_EQ(Text(info, 8), "2");
    EXPECT_EQ(Text(info, 9), "1,000B");
    EXPECT_EQ(Text(info, 10), "750B");
    EXPECT_EQ(Text(info, 11), "Kestrova KV");
    EXPECT_EQ(Text(info, 15), "Not Rotated");
    const std::vector<std::string> sessions = Rows(info, 1);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].substr(0, 26), "Foreign session...  <X>   ") << sessions[0];
    EXPECT_EQ(sessions[1].substr(0, 26), "Nightly              F    ") << sessions[1];
    EXPECT_NE(sessions[0].find("  2      2,048  B"), std::string::npos) << sessions[0];
    c.CheckGolden("kvadmin_media_information.png");

    // The foreign session's details: its clients by their type words, sorted.
    StartSteps(win::Script().Click(4).Wait(100));
    ASSERT_TRUE(Registered(&MED_SessionWindow));
    const xvt::WINDOW s = MED_SessionWindow();
    EXPECT_EQ(xvt::GetTitle(s), "Session Information - Foreign session of long name");
    EXPECT_EQ(Text(s, 4), "Foreign");
    EXPECT_EQ(Text(s, 6), "2 clients/servers");
    EXPECT_EQ(Rows(s, 1), (std::vector<std::string>{"FS1                NetWare 3.x TSA    12",
                                                    "WS9                Unknown OS Type    3"}));
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    EXPECT_EQ(MED_CatalogedWindow(), 0u);

    // Deleting the only cartridge of a set leaves an empty list and the row buttons off.
    ASSERT_EQ(RunSteps(win::Script().Select(7, "SOLO").Wait(50)), "");
    StartSteps(win::Script().Click(1).Wait(100));
    ASSERT_TRUE(Registered(&MED_CatalogedWindow));
    const xvt::WINDOW solo = MED_CatalogedWindow();
    ASSERT_EQ(Rows(solo, 1).size(), 1u);
    ASSERT_EQ(RunSteps(win::Script().Click(5).Wait(100).Answer("Yes").Wait(100)), "");
    EXPECT_TRUE(Rows(solo, 1).empty());
    EXPECT_EQ(Text(solo, 13), "Total of 0 cartridge(s)");
    EXPECT_FALSE(Enabled(solo, 4) || Enabled(solo, 5));
    EXPECT_TRUE(c.tape->store().Media(c.tape->store().MediaSet(1, "SOLO")->id, std::nullopt).empty());
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    RunSteps(win::Script().Click(5));
  });
}

std::vector<win::MessageBoxRecord> Boxes() { return win::MessageBoxLog(); }

tapeserver::Blob Field(const std::string& s, size_t size) {
  tapeserver::Blob b(size, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), size - 1));
  return b;
}

// A rotation subset record: set, NUL, subset, NUL; the location state.
tapeserver::Blob SubsetRecord(const std::string& set, const std::string& subset, int16_t state) {
  tapeserver::Blob r(188, 0);
  std::memcpy(r.data(), set.data(), set.size());
  std::memcpy(r.data() + set.size() + 1, subset.data(), subset.size());
  Put16(r, 128, static_cast<uint16_t>(state));
  return r;
}

// A rotated set: a cartridge on the daily shelf, one in permanent storage, one outside the
// rotation. Moving the daily one to permanent storage replaces its day subset; moving it again
// changes nothing more.
TEST(KvAdminCatalogedMedia, PermanentStorageOfARotatedCartridge) {
  Console c(3208);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
    const uint32_t set = AddSet(ts, "ROT", ts.store().SetIds(2).front());
    AddCartridge(ts, set, "R00001 DAY01", "Cart 1", 1, 0, 0, 0, "Daily Shelf");
    AddCartridge(ts, set, "R00002 DAY02", "Cart 2", 1, 0, 0, 0, "Off-Site Vault");
    AddCartridge(ts, set, "EXTRA", "Cart 3", 1, 0);
    tapeserver::Blob rot(761, 0);
    std::memcpy(rot.data(), "ROT", 3);
    const std::pair<size_t, const char*> places[] = {{57, "Available Bin"}, {97, "Daily Shelf"},
                                                     {137, "Weekly File Cabinet"}, {177, "Monthly Safe"},
                                                     {217, "Off-Site Vault"}};
    for (const auto& [at, text] : places) std::memcpy(rot.data() + at, text, std::strlen(text));
    Put32(rot, 283, 2);
    std::memcpy(rot.data() + 287, "R00001 DAY01", 12);
    std::memcpy(rot.data() + 301, "R00002 DAY02", 12);
    ts.store().AddSet(13, rot);
    ts.store().AddSet(14, SubsetRecord("ROT", "R00001 DAY01", 2));
    ts.store().AddSet(14, SubsetRecord("ROT", "R00002 DAY02", 5));
  };
  c.Run([&] {
    ASSERT_TRUE(OpenCartridges("ROT"));
    const xvt::WINDOW d = MED_CatalogedWindow();
    auto row_of = [&](const std::string& subset) {
      for (int i = 0; i < xvt::ListCount(Ctl(d, 1)); ++i)
        if (xvt::ListGet(Ctl(d, 1), i).find(subset.substr(0, 9)) == 1) return i;
      return -1;
    };
    auto ends = [&](int row) {
      const std::string r = xvt::ListGet(Ctl(d, 1), row);
      return r.substr(r.find_last_not_of(' ') == std::string::npos ? 0 : r.rfind("  ") + 2);
    };
    const int daily = row_of("R00001 DAY01"), vault = row_of("R00002 DAY02"), extra = row_of("EXTRA");
    ASSERT_TRUE(daily >= 0 && vault >= 0 && extra >= 0) << ::testing::PrintToString(Rows(d, 1));
    EXPECT_EQ(ends(daily), "Daily Shelf");
    EXPECT_EQ(ends(vault), "Off-Site Vault");
    EXPECT_EQ(ends(extra), "Not Rotated");
    // Only the cartridge still in its rotation can be moved.
    for (const auto& [row, movable] : {std::pair{vault, false}, std::pair{extra, false}, std::pair{daily, true}}) {
      ASSERT_EQ(RunSteps(win::Script().Select(1, xvt::ListGet(Ctl(d, 1), row)).Wait(50)), "");
      EXPECT_EQ(Enabled(d, 6), movable) << row;
    }
    const size_t before = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Click(6).Wait(100).Answer("Yes").Wait(100).Answer("OK").Wait(50)), "");
    ASSERT_EQ(Boxes().size(), before + 2);
    EXPECT_EQ(Boxes()[before + 1].text, "Don't forget to physically move the cartridge to its Permanent Storage Location!");
    auto subsets = [&] {
      std::vector<std::string> rows;
      for (const auto& [id, data] : c.tape->store().Sets(14)) {
        const std::string set(reinterpret_cast<const char*>(data.data()));
        const std::string sub(reinterpret_cast<const char*>(data.data()) + set.size() + 1);
        rows.push_back(sub + "/" + std::to_string(data[128]));
      }
      return rows;
    };
    EXPECT_EQ(subsets(), (std::vector<std::string>{"R00001 DAY01/5", "R00002 DAY02/5", "R00003 DAY01/2"}));
    const auto rot = c.tape->store().Sets(13);
    ASSERT_EQ(rot.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rot[0].second.data()) + 287), "R00003 DAY01");
    EXPECT_EQ(rot[0].second[283], 3);
    const auto subs = c.tape->store().Subsets(c.tape->store().MediaSet(1, "ROT")->id);
    EXPECT_NE(std::find(subs.begin(), subs.end(), "R00003 DAY01"), subs.end());
    // Done twice: the record is in permanent storage already; nothing more is made.
    const int again = row_of("R00001 DAY01");
    ASSERT_EQ(RunSteps(win::Script().Select(1, xvt::ListGet(Ctl(d, 1), again)).Wait(50)), "");
    if (Enabled(d, 6)) {
      ASSERT_EQ(RunSteps(win::Script().Click(6).Wait(100).Answer("Yes").Wait(100).Answer("OK").Wait(50)), "");
    }
    EXPECT_EQ(subsets(), (std::vector<std::string>{"R00001 DAY01/5", "R00002 DAY02/5", "R00003 DAY01/2"}));
    EXPECT_EQ(c.tape->store().Sets(13)[0].second[283], 3);
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    // The set's properties show its rotation.
    StartSteps(win::Script().Click(3).Wait(100));
    ASSERT_TRUE(Registered(&MSET_PropertiesDialog));
    EXPECT_TRUE(xvt::IsChecked(Ctl(MSET_PropertiesDialog(), 12)));
    EXPECT_FALSE(Enabled(MSET_PropertiesDialog(), 12));
    EXPECT_TRUE(Enabled(MSET_PropertiesDialog(), 13));
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    RunSteps(win::Script().Click(5));
  });
}

// The operator script creates a media set through "kvsim admin --script" and shows its (empty)
// Cataloged Media dialog: the screen as the golden picture has it.
TEST(KvsimAdminScript, TheMediaScriptCreatesASetAndShowsItsCartridges) {
  ExpectScriptScreen("new_media_set.kvs", "kvadmin_media_script.png");
}

// The operator script creates the media set PROJECTS, backs the pump's DOCS up into it from the
// Backup window and opens the cartridge the backup wrote: the Media Information of a PROJECTS
// cartridge with the backup's session listed, as the golden picture has it (a backup that
// landed in another set leaves PROJECTS without a cartridge, and the script fails).
TEST(KvsimAdminScript, TheBackupScriptWritesIntoTheNewSetAndListsItsSession) {
  ExpectScriptScreen("back_up_into_a_new_set.kvs", "kvadmin_backup_into_a_new_set.png");
}

// Quick Media Info from the Import dialog: the identify job names the medium in the drive; a
// protected medium the database does not know asks for its password, four wrong answers end
// it; an empty drive is reported.
TEST(KvAdminCatalogedMedia, QuickMediaInfoAndItsPassword) {
  Console c(3208);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
    AddSet(ts, "DAILY", ts.store().SetIds(2).front());
    ts.SetDriveMedium("FOREIGN", "WEEK", "Cart 9", "topsecret");
  };
  c.Run([&] {
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1028, 0);
    ASSERT_TRUE(Registered(&MSET_MediaSetListWindow));
    StartSteps(win::Script().Click(6).Wait(100));
    ASSERT_TRUE(Registered(&IMP_ImportWindow));
    const xvt::WINDOW d = IMP_ImportWindow();
    EXPECT_EQ(Rows(d, 5), std::vector<std::string>{"FILEDRV"});
    EXPECT_EQ(Rows(d, 8), (std::vector<std::string>{"DAILY", IMP_kMediumInDrive}));
    EXPECT_EQ(xvt::ListFirstSelected(Ctl(d, 8)), 1);
    EXPECT_TRUE(Enabled(d, 1));
    const size_t sets = c.tape->store().SetIds(2).size();

    // Four wrong passwords: three refusals in the dialog, then the identification ends.
    const size_t before = Boxes().size();
    StartSteps(win::Script().Click(9).Wait(100));
    ASSERT_TRUE(Registered(&IMP_PasswordWindow));
    EXPECT_EQ(Text(IMP_PasswordWindow(), 7), "FOREIGN");
    win::Script wrong;
    for (int i = 0; i < 3; ++i) wrong.Type("nope").Click(1).Wait(100).Answer("OK").Wait(50);
    wrong.Type("nope").Click(1).Wait(100).Answer("OK").Wait(100);
    ASSERT_EQ(RunSteps(wrong), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return MED_InfoWindow() == 0 && IMP_PasswordWindow() == 0; }, sim::Sec(30)));
    ASSERT_EQ(Boxes().size(), before + 4);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Boxes()[before + i].text.rfind("Media import not started:  Access denied.  Try again.", 0), 0u)
          << Boxes()[before + i].text;
    EXPECT_NE(Boxes()[before + 3].text.find("Access denied."), std::string::npos) << Boxes()[before + 3].text;
    EXPECT_EQ(c.tape->LogText().find("NOPE"), std::string::npos);

    // The right password (in another case): the medium's details.
    StartSteps(win::Script().Click(9).Wait(100));
    ASSERT_TRUE(Registered(&IMP_PasswordWindow));
    StartSteps(win::Script().Type("TopSecret").Click(1).Wait(200));
    ASSERT_TRUE(win::WaitFromOutside([] { return MED_InfoWindow() != 0 && win::ScriptFinished() &&
                                                 xvt::GetTitle(MED_InfoWindow()).rfind("Media Information", 0) == 0; },
                                     sim::Sec(30)));
    const xvt::WINDOW info = MED_InfoWindow();
    EXPECT_EQ(xvt::GetTitle(info), "Media Information - FOREIGN WEEK Cart 9");
    EXPECT_EQ(Text(info, 5), "Viewing Details");
    EXPECT_EQ(Text(info, 8), "----");
    EXPECT_EQ(Text(info, 6), "FILEDRV");
    EXPECT_FALSE(Enabled(info, 4));
    c.CheckGolden("kvadmin_quick_media_info.png");
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(100)), "");
    // Each identify job's device set copy is gone once the job has ended.
    EXPECT_EQ(c.tape->store().SetIds(2).size(), sets);
    // An empty drive: the identification fails and is reported; the dialog closes.
    c.tape->ClearDriveMedium();
    const size_t empty = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Click(9).Wait(3000).Answer("OK").Wait(100)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return MED_InfoWindow() == 0; }, sim::Sec(30)));
    ASSERT_EQ(Boxes().size(), empty + 1);
    EXPECT_EQ(Boxes()[empty].text.rfind("Could not identify the media:", 0), 0u) << Boxes()[empty].text;
    EXPECT_EQ(c.tape->store().SetIds(2).size(), sets);
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    EXPECT_EQ(IMP_ImportWindow(), 0u);
    RunSteps(win::Script().Click(5));
  });
}

// --- Rotations and their day subsets ------------------------------------------------------------

// The Tape Server's clock for the rotation tests: 20 October 1996, 15:00 Eastern daylight time,
// a week before daylight saving ends (27 October).
int16_t RotationServerTime(int32_t* seconds) {
  *seconds = static_cast<int32_t>(dos::DaysFromCivil(1996, 10, 20) * 86400 + 19 * 3600);
  return 0;
}
const sys::TimeZone* EasternZone(void*) {
  thread_local sys::TimeZone zone{-300, sys::DstRule::kUnitedStates, "EST", "EDT"};
  return &zone;
}
thread_local CLK_tSource t_eastern{nullptr, nullptr, nullptr, &EasternZone};

// Runs a body on the console's own task (remote calls go over the connection of the task that
// makes them): a software timer's event reaches a window of a helper task, whose handler runs
// the body. The clock above is in force and reports are off (a failure returns its code at
// once instead of waiting on a box).
struct RotationJob {
  std::function<void()> body;
  bool ran = false;
};
thread_local RotationJob* t_job = nullptr;
long RotationJobEvents(xvt::WINDOW w, xvt::Event* ev) {
  if (ev->type != xvt::E_TIMER || t_job == nullptr || t_job->ran) return 0;
  TMR_KillTimer(w);
  CLK_SetSource(&t_eastern);
  SCH_SetHooks(SCH_tHooks{&RotationServerTime, nullptr, nullptr});
  ERR_EnableReports(0);
  t_job->body();
  ERR_EnableReports(1);
  SCH_SetHooks(SCH_tHooks{});
  MCALL_SetHooks(MCALL_tHooks{});
  CLK_SetSource(nullptr);
  t_job->ran = true;
  return 0;
}
void WithRotationClock(const std::function<void()>& body) {
  console_test::Helper h;
  RotationJob job{body};
  xvt::WINDOW w = 0;
  h.Do([&] {
    t_job = &job;
    w = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{0, 0, 1, 1}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE,
                       xvt::kAllEvents, &RotationJobEvents, 0);
    TMR_SetTimer(w, 1);
  });
  EXPECT_TRUE(win::WaitFromOutside([&] { return job.ran; }, sim::Sec(3600)));
  h.Do([&] {
    xvt::CloseWindow(w);
    t_job = nullptr;
  });
}

// A set's subset records: "subset/state/MM-DD hh:mm:ss dst".
std::vector<std::string> SubsetRows(tapeserver::TapeServer& ts, const std::string& set) {
  std::vector<std::string> rows;
  for (const auto& [id, data] : ts.store().Sets(14)) {
    if (data.size() < 188 || std::string(reinterpret_cast<const char*>(data.data())) != set) continue;
    const std::string sub(reinterpret_cast<const char*>(data.data()) + set.size() + 1);
    ZNT_tDateTime d;
    DT_Load(data.data() + 130, &d);
    char row[80];
    std::snprintf(row, sizeof row, "%s/%d/%02d-%02d %02d:%02d:%02d %d", sub.c_str(), data[128], d.month + 1, d.day,
                  d.hours, d.minutes, d.seconds, d.dst);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> DayRows(uint32_t first, int count, int month, int day) {
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) {
    const int days_in = month == 10 ? 31 : 30;
    const int d = day + i > days_in ? day + i - days_in : day + i, m = day + i > days_in ? month + 1 : month;
    // Daylight saving ends on 27 October 1996 at 02:00, so that day's midnight is still daylight time.
    const bool daylight = m == 10 && d <= 27;
    char row[80];
    std::snprintf(row, sizeof row, "R%05u DAY%02d/2/%02d-%02d 00:00:00 %d", first + i, i + 1, m, d, daylight ? 1 : 0);
    rows.push_back(row);
  }
  return rows;
}

// A new rotation with the defaults makes fourteen day subsets dated from today across the end of
// daylight saving, each at midnight; changing the daily length to 7 replaces them by seven
// numbered on from the stored sequence.
TEST(KvAdminMediaRotation, DaySubsetsAcrossADaylightSavingChange) {
  Console c(3208);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
    AddSet(ts, "ROT", ts.store().SetIds(2).front());
  };
  c.Run([&] {
    WithRotationClock([&] {
      ROT_tRecord r;
      uint32_t id = 99;
      ASSERT_EQ(ROT_LoadRotation("ROT", &r, &id), 0);
      EXPECT_EQ(id, 0u);
      ZNT_tDateTime start;
      DT_Load(r.data() + ROT_kStartAt, &start);
      EXPECT_EQ(std::vector<int>({start.day, start.month, start.years, start.hours, start.dst}),
                std::vector<int>({20, 9, 96, 0, 1}));
      EXPECT_EQ(std::vector<int>({ROT_Get16(r, ROT_kDailyKeepAt), ROT_Get16(r, ROT_kWeeklyKeepAt),
                                  ROT_Get16(r, ROT_kMonthlyKeepAt), ROT_Get16(r, ROT_kNewTapeAt)}),
                std::vector<int>({14, 42, 364, 7}));
      ASSERT_EQ(ROT_SaveRotation(&r, &id, false), 0);
      EXPECT_NE(id, 0u);
      EXPECT_EQ(SubsetRows(*c.tape, "ROT"), DayRows(1, 14, 10, 20));
      EXPECT_EQ(ROT_Sequence(r), 14u);
      EXPECT_EQ(ROT_DayName(r, 13), "R00014 DAY14");
      EXPECT_EQ(ROT_DayName(r, 14), "");
      const auto stored = c.tape->store().Sets(13);
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].first, id);
      EXPECT_EQ(tapeserver::Blob(r.begin(), r.end()), stored[0].second);
      const auto subs = c.tape->store().Subsets(c.tape->store().MediaSet(1, "ROT")->id);
      EXPECT_EQ(subs.size(), 14u);

      // Found again, the record loads without a complaint and resets to seven days.
      ROT_tRecord again;
      uint32_t again_id = 0;
      ASSERT_EQ(ROT_LoadRotation("ROT", &again, &again_id), 0);
      EXPECT_EQ(again_id, id);
      ROT_Put16(&again, ROT_kDailyKeepAt, 7);
      ASSERT_EQ(ROT_SaveRotation(&again, &again_id, true), 0);
      EXPECT_EQ(again_id, id);
      EXPECT_EQ(SubsetRows(*c.tape, "ROT"), DayRows(15, 7, 10, 20));
      EXPECT_EQ(ROT_Sequence(again), 21u);
      EXPECT_EQ(ROT_DayName(again, 7), "");
      EXPECT_EQ(c.tape->store().Sets(13).size(), 1u);
    });
  });
}

// A failure while the day subsets are made, or when the rotation record is stored, removes the
// subsets and subset records already made; saving again then makes the same names afresh.
thread_local int t_fail_kind = 0, t_fail_at = 0, t_stores = 0;
int16_t FailingInsert(uint16_t kind, const uint8_t* data, uint32_t size, uint32_t* set_id) {
  if (kind == t_fail_kind && ++t_stores == t_fail_at) return 0x0C01;
  return MCALL_ServerInsertSet(kind, data, size, set_id);
}

TEST(KvAdminMediaRotation, AFailedSaveRemovesTheDaySubsetsItMade) {
  struct Case {
    int kind, at;
  };
  for (const Case& k : {Case{14, 5}, Case{14, 1}, Case{13, 1}}) {
    SCOPED_TRACE("failing store " + std::to_string(k.at) + " of kind " + std::to_string(k.kind));
    Console c(3208);
    c.fixture = [](tapeserver::TapeServer& ts) {
      ts.AddDrive(3, 7, "FILEDRV");
      ts.ScanDrives();
      const uint32_t set = AddSet(ts, "ROT", ts.store().SetIds(2).front());
      ts.store().AddSubset(set, "OTHER");
      ts.store().AddSet(14, SubsetRecord("ELSE", "R00001 DAY01", 2));
    };
    c.Run([&] {
      WithRotationClock([&] {
        ROT_tRecord r;
        uint32_t id = 0;
        ASSERT_EQ(ROT_LoadRotation("ROT", &r, &id), 0);
        const ROT_tRecord before = r;
        t_fail_kind = k.kind;
        t_fail_at = k.at;
        t_stores = 0;
        MCALL_SetHooks(MCALL_tHooks{&FailingInsert, nullptr});
        EXPECT_EQ(ROT_SaveRotation(&r, &id, false), 0x0C01);
        EXPECT_EQ(id, 0u);
        EXPECT_TRUE(r == before);
        EXPECT_TRUE(SubsetRows(*c.tape, "ROT").empty());
        EXPECT_EQ(SubsetRows(*c.tape, "ELSE").size(), 1u);
        EXPECT_TRUE(c.tape->store().Sets(13).empty());
        const uint32_t set = c.tape->store().MediaSet(1, "ROT")->id;
        EXPECT_EQ(c.tape->store().Subsets(set), std::vector<std::string>{"OTHER"});
        MCALL_SetHooks(MCALL_tHooks{});
        ASSERT_EQ(ROT_SaveRotation(&r, &id, false), 0);
        EXPECT_EQ(SubsetRows(*c.tape, "ROT"), DayRows(1, 14, 10, 20));
        EXPECT_EQ(c.tape->store().Subsets(set).size(), 15u);
      });
    });
  }
}

// Importing the cartridge in the drive: the identify job, then the import job, whose statistics
// window ends with the imported medium's Media Information. The stand-in puts the cartridge and
// its sessions into the catalogue; a media set of that name that exists already (2084) is used
// as it is. Every device set copy is purged once its job has ended.
TEST(KvAdminCatalogedMedia, ImportEndsWithMediaInformation) {
  struct Case {
    const char* what;
    bool set_exists;
    int16_t format;          // the medium's format code, 1 this system's own
  };
  for (const Case& k : {Case{"a new media set", false, 1}, Case{"an existing media set", true, 1},
                        Case{"a foreign format, read on the first drive of two", false, 2}}) {
    SCOPED_TRACE(k.what);
    Console c(3208);
    c.fixture = [&](tapeserver::TapeServer& ts) {
      ts.AddDrive(3, 7, "FILEDRV");
      ts.AddDrive(3, 8, "FILEDR2");
      ts.ScanDrives();
      AddSet(ts, "DAILY", ts.store().SetIds(2).front());
      ts.AddDeviceSet("BOTH", 3, 13, {7, 8});
      if (k.set_exists) ts.AddMediaSet("FOREIGN");
      ts.SetDriveMedium("FOREIGN", "WEEK", "Cart 9", "", k.format);
      ts.AddDriveMediumSession("Accounts", 4, 1, {{"ACCT", 7, 12}});
      ts.AddDriveMediumSession("Payroll", 5, 2, {{"PAY", 7, 3}});
    };
    c.Run([&] {
      win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1028, 0);
      ASSERT_TRUE(Registered(&MSET_MediaSetListWindow));
      StartSteps(win::Script().Click(6).Wait(100));
      ASSERT_TRUE(Registered(&IMP_ImportWindow));
      const size_t sets = c.tape->store().SetIds(2).size();
      const size_t boxes = Boxes().size();
      // OK on "<Use Name of Media in Drive>", with the two drives.
      ASSERT_EQ(RunSteps(win::Script().Select(5, "BOTH").Wait(50)), "");
      StartSteps(win::Script().Click(1).Wait(100));
      ASSERT_TRUE(win::WaitFromOutside([] { return MED_InfoWindow() != 0 && win::ScriptFinished() &&
                                                   Text(MED_InfoWindow(), 5) == "Viewing Details"; },
                                       sim::Sec(60)));
      EXPECT_EQ(IMP_ImportWindow(), 0u);
      const xvt::WINDOW info = MED_InfoWindow();
      EXPECT_EQ(xvt::GetTitle(info), "Media Information - FOREIGN WEEK Cart 9");
      EXPECT_EQ(Boxes().size(), boxes) << Boxes().back().text;
      ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(200)), "");
      ASSERT_TRUE(win::WaitFromOutside([] { return MED_InfoWindow() == 0; }, sim::Sec(30)));
      EXPECT_EQ(IMP_StatisticsWindow(), 0u);
      auto& store = c.tape->store();
      const auto set = store.MediaSet(1, "FOREIGN");
      ASSERT_TRUE(set.has_value());
      const auto medium = store.FindMedium(set->id, "WEEK", "Cart 9");
      ASSERT_TRUE(medium.has_value());
      const auto sessions = store.MediumSessions(medium->id);
      ASSERT_EQ(sessions.size(), 2u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sessions[1].record.data())), "Payroll");
      EXPECT_EQ(store.SetIds(2).size(), sets);
      EXPECT_NE(c.tape->LogText().find(k.format == 1 ? "import: FOREIGN/WEEK/Cart 9 on FILEDRV, FILEDR2\n"
                                                     : "import: FOREIGN/WEEK/Cart 9 on FILEDRV\n"),
                std::string::npos)
          << c.tape->LogText();
      RunSteps(win::Script().Click(5));
    });
  }
}

// Following an import that runs already, from the Status window's Details: the statistics
// window reads the medium, its device set and the session from the job's status; a suspended
// job's alert is shown once and stays offered under Get Alerts; the ended job shows the
// imported medium's information; Cancel asks before it stops a job. A running import whose
// status names no medium cannot be followed; one only scheduled shows "Job submitted".
TEST(KvAdminCatalogedMedia, FollowingARunningImportFromTheStatusWindow) {
  Console c(3208);
  uint32_t job = 0, other = 0, later = 0;
  c.fixture = [&](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
    ts.AddMedium(ts.AddMediaSet("FOREIGN"), "WEEK", "Cart 9");
    job = ts.AddJob(tapeserver::JobState::kRunning, "FOREIGN", 24);
    ts.SetImportStatus(job, "FOREIGN", "WEEK", "Cart 9", 3, "FILEDRV", 1);
    ts.AddJob(tapeserver::JobState::kRunning, "NONAME", 24);
    other = ts.AddJob(tapeserver::JobState::kRunning, "OTHER", 24);
    later = ts.AddJob(tapeserver::JobState::kQueued, "LATER", 24);
    ts.SetImportStatus(other, "OTHER", "MONTH", "Cart 2", 3, "FILEDRV", 0);
  };
  auto details = [](const std::string& row) {
    Done();
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1024, 0);
    if (!Registered(&JST_StatusWindow)) return false;
    const std::string ran = RunSteps(win::Script().Wait(1500).Select(JST_kList, row).Wait(50));
    EXPECT_EQ(ran, "") << row;
    if (ran != "") return false;
    StartSteps(win::Script().Click(JST_kDetails).Wait(200));
    return true;
  };
  c.Run([&] {
    // No medium in its status: reported, no window.
    size_t boxes = Boxes().size();
    ASSERT_TRUE(details("Import Media NONAME"));
    StartSteps(win::Script().Answer("OK").Wait(100));
    ASSERT_TRUE(win::WaitFromOutside([&] { return win::ScriptFinished() && Boxes().size() > boxes; }, sim::Sec(30)));
    EXPECT_EQ(Boxes()[boxes].text.rfind("Cannot return to media operation:  ", 0), 0u) << Boxes()[boxes].text;
    EXPECT_EQ(IMP_StatisticsWindow(), 0u);

    ASSERT_TRUE(details("Import Media FOREIGN")) << "seed " << c.seed();
    ASSERT_TRUE(Registered(&IMP_StatisticsWindow));
    const xvt::WINDOW w = IMP_StatisticsWindow();
    EXPECT_EQ(xvt::GetTitle(w), "Import Status - FILEDRV");
    RunSteps(win::Script().Wait(1500));
    EXPECT_EQ(Text(w, 8), "FOREIGN WEEK Cart 9");
    EXPECT_EQ(Text(w, 6), "2") << "the second session";
    EXPECT_FALSE(Enabled(w, 4)) << "no alert pending";
    EXPECT_TRUE(Enabled(w, 2));
    // Asked for again (as Details does), the job's window comes to the front; the new
    // request is freed.
    InTask([&] {
      auto* q = static_cast<MediaRequest*>(xvt::GuiAlloc(sizeof(MediaRequest)));
      q->import_job = job;
      q->attach = 1;
      EXPECT_EQ(IMP_OpenImportStatistics(reinterpret_cast<uintptr_t>(q)), w);
    });
    // The job stops at a prompt: its alert is shown once, and Get Alerts offers it again.
    c.tape->AddAlert(job, 1, 3, 7, "FILEDRV");
    c.tape->SetJobState(job, tapeserver::JobState::kSuspended);
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_AlertsDialog() != 0 && win::ScriptFinished(); }, sim::Sec(60)))
        << "seed " << c.seed();
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kClose).Wait(1500)), "");
    EXPECT_EQ(ALR_AlertsDialog(), 0u);
    EXPECT_TRUE(Enabled(w, 4));
    StartSteps(win::Script().Click(4).Wait(200));
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_AlertsDialog() != 0 && win::ScriptFinished(); }, sim::Sec(30)));
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kClose).Wait(100)), "");
    // The import ends: the imported medium's information, and the window goes.
    c.tape->SetJobState(job, tapeserver::JobState::kRunning);
    tapeserver::Blob done(334 + 128, 0);
    const std::string name = std::string("FOREIGN") + '\0' + "WEEK" + '\0' + "Cart 9";
    std::memcpy(done.data() + 334, name.data(), name.size());
    c.tape->AddCompletion(job, 0, 0, done);
    c.tape->SetJobState(job, tapeserver::JobState::kEnded);
    ASSERT_TRUE(win::WaitFromOutside([] { return MED_InfoWindow() != 0 && win::ScriptFinished() &&
                                                 Text(MED_InfoWindow(), 5) == "Viewing Details"; },
                                     sim::Sec(60)))
        << "seed " << c.seed();
    EXPECT_EQ(xvt::GetTitle(MED_InfoWindow()), "Media Information - FOREIGN WEEK Cart 9");
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(200)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return MED_InfoWindow() == 0; }, sim::Sec(30)));
    EXPECT_EQ(IMP_StatisticsWindow(), 0u);
    // Cancel asks first; Yes stops the job and closes the window.
    ASSERT_TRUE(details("Import Media OTHER"));
    ASSERT_TRUE(Registered(&IMP_StatisticsWindow));
    EXPECT_EQ(RunSteps(win::Script().Wait(1500)), "");
    EXPECT_EQ(Text(IMP_StatisticsWindow(), 6), "1");
    EXPECT_EQ(RunSteps(win::Script().Click(2).Wait(100).Answer("No").Wait(200)), "");
    EXPECT_EQ(c.tape->store().Job(other)->state, tapeserver::JobState::kRunning);
    EXPECT_NE(IMP_StatisticsWindow(), 0u);
    EXPECT_EQ(RunSteps(win::Script().Click(2).Wait(100).Answer("Yes").Wait(200)), "");
    EXPECT_EQ(c.tape->store().Job(other)->state, tapeserver::JobState::kCancelling);
    EXPECT_EQ(IMP_StatisticsWindow(), 0u);
    // An import only scheduled yet: "Job submitted" in place of the window.
    console_test::Helper h;
    monitor_test::OnConsole(h, [&] {
      auto* q = static_cast<MediaRequest*>(xvt::GuiAlloc(sizeof(MediaRequest)));
      q->import_job = later;
      EXPECT_EQ(IMP_OpenImportStatistics(reinterpret_cast<uintptr_t>(q)), 0u);
      EXPECT_NE(MON_JobSubmittedDialog(), 0u);
    });
    EXPECT_EQ(IMP_StatisticsWindow(), 0u);
    ASSERT_NE(MON_JobSubmittedDialog(), 0u);
    EXPECT_EQ(xvt::GetTitle(Ctl(MON_JobSubmittedDialog(), 3)), "has been submitted");
    monitor_test::OnConsole(h, [] { xvt::CloseWindow(MON_JobSubmittedDialog()); });
  });
}

// The Setup Media Rotation dialog from a set's properties: a new rotation shows its defaults
// location by location (the golden picture), and saving it with the defaults asks about the
// tape accumulation, makes the fourteen day subsets and the saved record, and disables the
// properties' Rotate Media check box.
TEST(KvAdminMediaRotation, SetupMediaRotationDialog) {
  Console c(3208);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
    AddSet(ts, "ROT", ts.store().SetIds(2).front());
  };
  c.Run([&] {
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1028, 0);
    ASSERT_TRUE(Registered(&MSET_MediaSetListWindow));
    ASSERT_EQ(RunSteps(win::Script().Select(7, "ROT").Wait(50)), "");
    StartSteps(win::Script().Click(3).Wait(100));
    ASSERT_TRUE(Registered(&MSET_PropertiesDialog));
    ASSERT_EQ(RunSteps(win::Script().Click(12).Wait(50)), "");
    StartSteps(win::Script().Click(13).Wait(100));
    ASSERT_TRUE(Registered(&ROT_RotationDialog));
    const xvt::WINDOW d = ROT_RotationDialog();
    EXPECT_EQ(xvt::GetTitle(d), "Setup Media Rotation - ROT");
    EXPECT_EQ(Rows(d, 5), (std::vector<std::string>{"Available Tapes", "Daily Backups", "Weekly Backups",
                                                     "Monthly Backups", "Permanent Storage"}));
    c.CheckGolden("kvadmin_media_rotation.png");
    struct Shown {
      const char* row;
      const char* name;
      const char* keep;    // the keep length, or text 13 when it has none
      const char* unit;
    };
    for (const Shown& s : {Shown{"Available Tapes", "Available Bin", "[Not Applicable]", ""},
                           Shown{"Daily Backups", "Daily Shelf", "14", "Days"},
                           Shown{"Weekly Backups", "Weekly File Cabinet", "6", "Weeks"},
                           Shown{"Monthly Backups", "Monthly Safe", "13", "Months"},
                           Shown{"Permanent Storage", "Off-Site Vault", "Forever", ""}}) {
      SCOPED_TRACE(s.row);
      ASSERT_EQ(RunSteps(win::Script().Select(5, s.row).Wait(50)), "");
      EXPECT_EQ(Text(d, 8), s.name);
      const bool keeps = *s.unit != 0;
      EXPECT_EQ(Text(d, keeps ? 10 : 13), s.keep);
      if (keeps) EXPECT_EQ(xvt::ListGet(Ctl(d, 12), xvt::ListFirstSelected(Ctl(d, 12))), s.unit);
    }
    const size_t before = Boxes().size();
    ASSERT_EQ(RunSteps(win::Script().Click(1).Wait(100).Answer("Yes").Wait(200)), "");
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes()[before].text, "You have set the \"Use a New Tape Every:\" field to 7 days. This will accumulate "
                                    "7 days data onto one tape. Is this OK ?");
    EXPECT_EQ(ROT_RotationDialog(), 0u);
    EXPECT_EQ(SubsetRows(*c.tape, "ROT").size(), 14u);
    const auto rot = c.tape->store().Sets(13);
    ASSERT_EQ(rot.size(), 1u);
    EXPECT_EQ(rot[0].second[54], 1);
    EXPECT_EQ(rot[0].second[283], 14);
    EXPECT_FALSE(Enabled(MSET_PropertiesDialog(), 12));
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    RunSteps(win::Script().Click(5));
  });
}

// A stored rotation read with a daily length out of range warns and the dialog opens anyway; a
// weekly length typed as 95 shows 90 once the edit loses the focus, and is saved in weeks.
TEST(KvAdminMediaRotation, AStoredRotationWithABadLengthAndATypedOne) {
  Console c(3208);
  c.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 7, "FILEDRV");
    ts.ScanDrives();
    AddSet(ts, "ROT", ts.store().SetIds(2).front());
    tapeserver::Blob rot(761, 0);
    std::memcpy(rot.data(), "ROT", 3);
    rot[55] = rot[56] = 1;
    Put16(rot, 257, 40);
    Put16(rot, 259, 42);
    Put16(rot, 261, 364);
    Put16(rot, 263, 7);
    Put32(rot, 283, 31);
    for (int i = 0; i < 31; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "R%05d DAY%02d", i + 1, i + 1);
      std::memcpy(rot.data() + 287 + 14 * i, name, 12);
    }
    ts.store().AddSet(13, rot);
  };
  c.Run([&] {
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1028, 0);
    ASSERT_TRUE(Registered(&MSET_MediaSetListWindow));
    ASSERT_EQ(RunSteps(win::Script().Select(7, "ROT").Wait(50)), "");
    StartSteps(win::Script().Click(3).Wait(100));
    ASSERT_TRUE(Registered(&MSET_PropertiesDialog));
    const size_t before = Boxes().size();
    StartSteps(win::Script().Click(13).Wait(100).Answer("OK").Wait(100));
    ASSERT_TRUE(Registered(&ROT_RotationDialog));
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_NE(Boxes()[before].text.find("Bad number read from DB: Daily keep length is not within range"),
              std::string::npos);
    const xvt::WINDOW d = ROT_RotationDialog();
    ASSERT_EQ(RunSteps(win::Script()
                           .Select(5, "Weekly Backups")
                           .Wait(50)
                           .Click(10)
                           .Key(win::VK_END)
                           .Key(win::VK_BACK)
                           .Key(win::VK_BACK)
                           .Type("95")
                           .Click(8)
                           .Wait(50)),
              "");
    EXPECT_EQ(Text(d, 10), "90");
    // The daily length is unchanged: saving asks nothing and keeps the record's id.
    ASSERT_EQ(RunSteps(win::Script().Click(1).Wait(200)), "");
    EXPECT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(ROT_RotationDialog(), 0u);
    const auto rot = c.tape->store().Sets(13);
    ASSERT_EQ(rot.size(), 1u);
    EXPECT_EQ(rot[0].second[259] | (rot[0].second[260] << 8), 630);
    EXPECT_EQ(rot[0].second[54], 1);
    ASSERT_EQ(RunSteps(win::Script().Click(2).Wait(50)), "");
    RunSteps(win::Script().Click(5));
  });
}

}  // namespace
}  // namespace kvadmin
