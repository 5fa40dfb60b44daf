// The job statistics' figures without a window: number scaling, the counter plan, the phase and
// state texts, the rate scale, the percentage, the mailbox decoder's bounds, and the client
// summary's rows and drives (three clients on two drives and the job's end).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/monitor/mon_clients.h"
#include "admin/monitor/mon_stats.h"

namespace kvadmin {
namespace {

U64 Big(uint64_t v) {
  U64 u;
  U64_Set(&u, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
  return u;
}

TEST(JobStatisticsFigures, ScaledNumbers) {
  struct Case {
    int64_t value;
    uint32_t base, threshold;
    const char* text;
    char unit;
  };
  const Case cases[] = {
      {12345, 1000, 100000, "12,345", ' '},     // below the threshold: no division
      {123456, 1000, 100000, "123", 'k'},
      {99999, 1000, 100000, "99,999", ' '},
      {100000, 1000, 100000, "100", 'k'},
      {1500000, 1000, 100000, "1,500", 'k'},
      {5000000, 1024, 100000, "4,882", 'K'},    // one division by 1024: K
      {5000000, 1024, 1000, "4.76", 'M'},       // two divisions, below 10: hundredths
      {15000, 1000, 1000, "15.0", 'k'},         // 10 to 99: tenths
      {999, 1000, 1000, "999", ' '},
      {1023, 1024, 1000, "0.99", 'K'},
      {0, 1000, 10000, "0", ' '},
      {-12345, 1000, 100000, "-12.3", 'k'},     // negative: the threshold a tenth
      {INT64_MAX, 1000, 1000, "9.22", 'E'},     // the last unit letter
      {INT64_MAX, 1024, 1, "7.99", 'E'},        // never past six divisions
  };
  for (const Case& c : cases) {
    char text[kMON_ScaledSize];
    char unit = '?';
    MON_FormatScaledNumber(Big(static_cast<uint64_t>(c.value)), text, &unit, c.base, c.threshold);
    EXPECT_STREQ(text, c.text) << c.value << " base " << c.base;
    EXPECT_EQ(unit, c.unit) << c.value << " base " << c.base;
  }
  // A threshold of 0 and a base below 2 must not loop for ever.
  char text[kMON_ScaledSize];
  char unit = '?';
  MON_FormatScaledNumber(Big(5), text, &unit, 1, 0);
  EXPECT_STREQ(text, "5");
}

MON_tJobStatistics Transfer() {
  MON_tJobStatistics s{};
  s.bytes_done = Big(1000000);
  s.bytes_remaining = Big(3000000);
  s.files_done = 10;
  s.files_remaining = 30;
  s.seconds_elapsed = 100;
  s.seconds_transferring = 50;
  s.drive_count = 2;
  s.drive[0].rate = 1000;
  s.drive[1].rate = 2000;
  s.units_done = 10;
  s.units_remaining = 50;
  return s;
}

TEST(JobStatisticsFigures, CounterPlan) {
  struct Case {
    int16_t state;
    uint32_t code, sub;
    bool pane;
    bool times, clients, files, bytes;
    int64_t elapsed, remaining, average, transfer;
  };
  // Before each case the plan holds elapsed 7 and remaining 77: phases that compute no times keep them.
  const Case cases[] = {
      {1, 161, 162, false, true, true, true, true, 100, 150, 20000, 11738},   // drives' rates + 8738
      {1, 161, 162, true, true, true, true, true, 100, 77, 20000, 11738},     // the pane estimates the end
      {1, 161, 171, false, true, true, true, true, 100, 150, 20000, 20000},
      {1, 161, 172, false, true, true, true, true, 100, 150, 20000, 20000},
      {1, 161, 173, false, true, true, true, true, 7, 300, 0, 0},             // files remaining × elapsed ÷ done
      {1, 167, 0, false, true, false, false, false, 7, 500, 0, 0},            // units
      {1, 170, 0, false, true, false, false, false, 7, 500, 0, 0},
      {1, 176, 0, false, false, true, false, false, 7, 77, 0, 0},
      {1, 164, 0, false, false, false, false, false, 7, 77, 0, 0},
      {1, 161, 174, false, false, false, false, false, 7, 77, 0, 0},
      {4, 161, 162, false, false, true, true, true, 7, 77, 4000, 0},          // the completion's rate
      {5, 0, 0, false, false, true, true, true, 7, 77, 4000, 0},
  };
  const MON_tJobStatistics s = Transfer();
  MON_tJobStatistics done{};
  done.bytes_done = Big(400000);
  done.seconds_transferring = 100;
  for (const Case& c : cases) {
    MON_tCounterPlan plan{};
    plan.elapsed = 7;
    plan.remaining = 77;
    MON_CounterPlan(c.state, c.code, c.sub, &s, &done, c.pane, &plan);
    const std::string name = std::to_string(c.state) + "/" + std::to_string(c.code) + "/" + std::to_string(c.sub);
    EXPECT_EQ(plan.times, c.times) << name;
    EXPECT_EQ(plan.clients, c.clients) << name;
    EXPECT_EQ(plan.files, c.files) << name;
    EXPECT_EQ(plan.bytes, c.bytes) << name;
    EXPECT_EQ(plan.elapsed, c.elapsed) << name;
    EXPECT_EQ(plan.remaining, c.remaining) << name;
    EXPECT_EQ(plan.total, c.remaining + c.elapsed) << name;
    EXPECT_EQ(plan.average_rate, c.average) << name;
    EXPECT_EQ(plan.transfer_rate, c.transfer) << name;
  }
}

TEST(JobStatisticsFigures, EstimatesOverflowingThirtyTwoBitsAndNoTransferTime) {
  MON_tJobStatistics s = Transfer();
  // Verifying: 300,000 files remaining × 100,000 s elapsed does not fit 32 bits.
  s.files_remaining = 300000;
  s.files_done = 0;
  s.seconds_elapsed = 100000;
  MON_tCounterPlan plan{};
  MON_CounterPlan(1, 161, 173, &s, nullptr, false, &plan);
  EXPECT_EQ(plan.remaining, int64_t{30000000000});
  // The largest counts the server can send: no wrap to a negative time.
  s.files_remaining = UINT32_MAX;
  s.seconds_elapsed = UINT32_MAX;
  s.files_done = 1;
  MON_CounterPlan(1, 161, 173, &s, nullptr, false, &plan);
  EXPECT_GT(plan.remaining, int64_t{UINT32_MAX});
  EXPECT_GE(plan.total, plan.remaining);
  s.seconds_elapsed = 100000;
  // No second spent transferring yet: no average rate, and the remaining time is kept.
  s.seconds_transferring = 0;
  plan.remaining = 42;
  MON_CounterPlan(1, 161, 162, &s, nullptr, false, &plan);
  EXPECT_EQ(plan.average_rate, 0);
  EXPECT_EQ(plan.remaining, 42);
  // A job that ended without a completion record: no rate.
  MON_CounterPlan(4, 0, 0, &s, nullptr, false, &plan);
  EXPECT_EQ(plan.average_rate, 0);
}

TEST(JobStatisticsFigures, PhaseAndStateTexts) {
  struct Phase {
    uint32_t code, sub;
    const char* activity;
    const char* heading;
  };
  const Phase phases[] = {
      {161, 162, "Transferring...", "File Transfer"}, {161, 171, "Restoring Files...", "File Transfer"},
      {161, 172, "Comparing Files...", "Compare"},    {161, 173, "Verifying Files...", "Verify"},
      {161, 0, nullptr, nullptr},                     {162, 0, "Transferring...", nullptr},
      {167, 0, "Updating Library...", "Library Update"}, {170, 5, "Setting Bkp Dates", "Setting Dates"},
      {176, 0, "Calc Job Size...", "Data Potential"}, {183, 0, "Scanning Clients", nullptr},
      {163, 0, nullptr, nullptr},                     {184, 0, nullptr, nullptr},
  };
  for (const Phase& p : phases) {
    const char* activity = "x";
    const char* heading = "x";
    MON_PhaseTexts(p.code, p.sub, &activity, &heading);
    EXPECT_STREQ(activity, p.activity) << p.code << "/" << p.sub;
    EXPECT_STREQ(heading, p.heading) << p.code << "/" << p.sub;
  }
  struct State {
    int16_t state, code;
    const char* text;
  };
  const State states[] = {{1, 0, nullptr},          {2, 0, "Job Queued"},         {3, 0, "Job Suspended"},
                          {4, 0, "Job Finished"},   {5, 1838, "JOB ABORTED"},     {5, 550, "JOB ABORTED"},
                          {5, 1, "Job Finished/Error"}, {5, 1845, "Job Finished/Error"}};
  for (const State& s : states) EXPECT_STREQ(MON_StateText(s.state, s.code), s.text) << s.state << "/" << s.code;
}

TEST(JobStatisticsFigures, RateScaleAndPercentages) {
  const int32_t rates[] = {0, 1, 2, 4, 10, 20, 40, 50, 80, 100, 160, 175};
  const int16_t scale[] = {0, 11, 16, 23, 37, 53, 75, 83, 106, 118, 150, 156};
  for (size_t i = 0; i < std::size(rates); ++i) EXPECT_EQ(MON_RateScale(rates[i]), scale[i]) << rates[i];
  for (int32_t r = 1; r <= 175; ++r) EXPECT_GE(MON_RateScale(r), MON_RateScale(r - 1)) << r;
  // Empty and full bars.
  EXPECT_EQ(MON_RateScale(-3) * 100 / 156, 0);
  EXPECT_EQ(MON_RateScale(200) * 100 / 156, 100);

  EXPECT_EQ(MON_Percent(0, 0), 0);
  EXPECT_EQ(MON_Percent(1, 3), 25);
  EXPECT_EQ(MON_Percent(5, 0), 100);
  EXPECT_EQ(MON_Percent(uint64_t{1} << 62, uint64_t{1} << 62), 50);   // done × 100 past 64 bits
  EXPECT_EQ(MON_Percent(UINT64_MAX, 1), 0);                            // the sum past 64 bits
}

// A mailbox as the server writes it.
struct Box {
  uint8_t b[kMON_MailboxSize] = {};
  void U32(int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void U64v(int at, uint64_t v) {
    U32(at, static_cast<uint32_t>(v));
    U32(at + 4, static_cast<uint32_t>(v >> 32));
  }
  void S16(int at, int16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  void Drive(int d, int16_t client, uint64_t remaining, uint64_t done, uint32_t rate) {
    const int at = kMON_DriveOffset + kMON_DriveSize * d;
    S16(at, client);
    U64v(at + 2, remaining);
    U64v(at + 10, done);
    U32(at + 22, rate);
  }
  void State(int client, int state) {
    const int at = kMON_StatesOffset + 4 * (client / 16);
    uint32_t w = static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | uint32_t{b[at + 3]} << 24;
    w = (w & ~(3u << (2 * (client % 16)))) | uint32_t(state) << (2 * (client % 16));
    U32(at, w);
  }
  MON_tJobStatistics Decoded(size_t size = kMON_MailboxSize) const {
    MON_tJobStatistics s;
    MON_DecodeStatistics(b, size, &s);
    return s;
  }
};

TEST(JobStatisticsFigures, MailboxDecoderKeepsToItsBounds) {
  Box box;
  box.U32(0, 77);
  box.U32(8, 1);
  box.U64v(24, uint64_t{5} << 33);
  box.S16(72, 200);   // more drives than the entries before the states hold
  box.U32(74, 162);
  box.Drive(7, 3, 10, 20, 30);
  box.State(0, 1);
  box.State(17, 2);
  box.State(895, 3);
  MON_tJobStatistics s = box.Decoded();
  EXPECT_EQ(s.client_set, 77u);
  EXPECT_EQ(s.clients_done, 1u);
  EXPECT_EQ(MON_ToU64(s.bytes_remaining), uint64_t{5} << 33);
  EXPECT_EQ(s.drives, 200);
  EXPECT_EQ(s.drive_count, kMON_MaxDrives);
  EXPECT_EQ(s.drive[7].client, 3);
  EXPECT_EQ(MON_ToU64(s.drive[7].bytes_remaining), 10u);
  EXPECT_EQ(MON_ToU64(s.drive[7].bytes_done), 20u);
  EXPECT_EQ(s.drive[7].rate, 30u);
  EXPECT_EQ(MON_ClientState(&s, 0), 1);
  EXPECT_EQ(MON_ClientState(&s, 17), 2);
  EXPECT_EQ(MON_ClientState(&s, 16), 0);
  EXPECT_EQ(MON_ClientState(&s, 895), 3);
  EXPECT_EQ(MON_ClientState(&s, 896), 0);
  EXPECT_EQ(MON_ClientState(&s, -1), 0);
  box.S16(72, -4);
  EXPECT_EQ(box.Decoded().drive_count, 0);
  // A short block reads as zeros past its end.
  s = box.Decoded(12);
  EXPECT_EQ(s.client_set, 77u);
  EXPECT_EQ(s.clients_remaining, 0u);
  EXPECT_EQ(s.drive_count, 0);
}

// --- The client summary's rows ---------------------------------------------------------------------

std::vector<uint8_t> ClientSet(const std::vector<std::pair<std::string, uint64_t>>& clients) {
  std::vector<uint8_t> set(clients.size() * kMON_ClientEntrySize, 0);
  for (size_t i = 0; i < clients.size(); ++i) {
    uint8_t* e = set.data() + i * kMON_ClientEntrySize;
    e[0] = static_cast<uint8_t>(i + 1);
    for (int k = 0; k < 8; ++k) e[2 + k] = static_cast<uint8_t>(clients[i].second >> (8 * k));
    std::memcpy(e + 10, clients[i].first.data(), std::min<size_t>(clients[i].first.size(), kMON_ClientNameSize));
  }
  return set;
}

constexpr uint64_t kMB = 1 << 20;

// The pane's first and later refreshes, as window 540 makes them.
int16_t Refresh(MON_tClientModel* m, const MON_tJobStatistics& s, int16_t average_mb, bool first) {
  if (first) MON_SeedEstimates(m, &s, average_mb, false);
  for (int i = 0; i < m->count; ++i)
    if (const int16_t r = MON_UpdateClientRow(m, i, &s)) return r;
  MON_SeedEstimates(m, &s, average_mb, true);
  MON_AssignWaitingClients(m);
  return 0;
}

void* Calloc(long size) { return std::calloc(1, static_cast<size_t>(size)); }

// The rows on the host's heap: the console's own allocator needs a machine.
struct Model {
  MON_tClientModel m;
  Model() { MON_SetAllocator(MON_tAllocator{&Calloc, &std::free}); }
  ~Model() {
    MON_FreeClientModel(&m);
    MON_SetAllocator(MON_tAllocator{});
  }
};

TEST(ClientSummary, ThreeClientsOnTwoDrivesAndTheJobsEnd) {
  const std::vector<uint8_t> set = ClientSet({{"ALPHA", 100 * kMB}, {"BRAVO", 50 * kMB}, {"CHARLIE", 60 * kMB}});
  Model model;
  MON_tClientModel* m = &model.m;
  ASSERT_EQ(MON_BuildClientModel(m, set.data(), static_cast<uint32_t>(set.size()), 2), 0);
  ASSERT_EQ(m->count, 3);
  EXPECT_STREQ(m->rows[2].name, "CHARLIE");
  EXPECT_EQ(m->rows[1].client, 2);
  EXPECT_EQ(MON_ToU64(m->rows[0].total), 100 * kMB);

  // ALPHA on drive 0 at 1 MB/s, BRAVO on drive 1 at 0.5 MB/s (both + 8738), CHARLIE waiting.
  Box box;
  box.S16(72, 2);
  box.Drive(0, 0, 60 * kMB, 40 * kMB, 1048576 - 8738);
  box.Drive(1, 1, 10 * kMB, 40 * kMB, 524288 - 8738);
  box.State(0, 1);
  box.State(1, 1);
  const MON_tJobStatistics s1 = box.Decoded();
  // First refresh: the rows in progress take their drives; the estimates use the job's average
  // rate split over the drives (60 MB/min: 524,280 bytes a second each).
  ASSERT_EQ(Refresh(m, s1, 60, true), 0);
  EXPECT_EQ(m->rows[0].drive, 0);
  EXPECT_EQ(m->rows[1].drive, 1);
  EXPECT_EQ(m->rows[2].estimated_rate, 524280u);
  EXPECT_EQ(m->rows[2].drive, 0);   // equal loads: the first drive
  EXPECT_EQ(MON_EstimateJobEnd(m), 120u);

  // Next refresh: the rows in progress measured from their drives.
  ASSERT_EQ(Refresh(m, s1, 60, false), 0);
  EXPECT_EQ(m->rows[0].percent, 40);
  EXPECT_EQ(m->rows[1].percent, 80);
  EXPECT_STREQ(m->rows[0].remaining_text, " 0:01:00");
  EXPECT_STREQ(m->rows[1].remaining_text, " 0:00:20");
  EXPECT_STREQ(m->rows[0].rate_text, "59.91");
  EXPECT_STREQ(m->rows[1].rate_text, "29.95");
  EXPECT_STREQ(m->rows[0].status_text, "In Progress");
  EXPECT_STREQ(m->rows[2].status_text, "Waiting");
  EXPECT_EQ(m->loads[0].remaining, 60u);
  EXPECT_EQ(m->loads[1].remaining, 20u);
  // CHARLIE goes to the drive that finishes first; the job ends when drive 1 has served it.
  EXPECT_EQ(m->rows[2].drive, 1);
  EXPECT_EQ(m->loads[1].queued, 120u);
  EXPECT_EQ(MON_EstimateJobEnd(m), 140u);

  // BRAVO completes and CHARLIE starts on drive 1: BRAVO moves to the bottom of the list.
  box.State(1, 2);
  box.State(2, 1);
  box.Drive(1, 2, 60 * kMB, 0, 524288 - 8738);
  const MON_tJobStatistics s2 = box.Decoded();
  m->repaint = false;
  ASSERT_EQ(Refresh(m, s2, 60, false), 0);
  EXPECT_EQ(m->rows[1].percent, 100);
  EXPECT_STREQ(m->rows[1].status_text, "Complete");
  EXPECT_STREQ(m->rows[1].remaining_text, "");
  EXPECT_TRUE(m->repaint);
  EXPECT_EQ(m->order[0], 0);
  EXPECT_EQ(m->order[1], 2);
  EXPECT_EQ(m->order[2], 1);
  EXPECT_EQ(m->rows[2].state, 1);
  EXPECT_EQ(m->loads[1].row, 2);
  ASSERT_EQ(Refresh(m, s2, 60, false), 0);
  EXPECT_STREQ(m->rows[2].remaining_text, " 0:02:00");
  EXPECT_EQ(MON_EstimateJobEnd(m), 120u);

  // A drive that reports no rate.
  box.Drive(0, 0, 50 * kMB, 50 * kMB, 0);
  ASSERT_EQ(Refresh(m, box.Decoded(), 60, false), 0);
  EXPECT_STREQ(m->rows[0].remaining_text, "      --");
  EXPECT_EQ(m->rows[0].rate, 0u);

  // The job ends with an error: what did not complete is stopped.
  MON_MarkStopped(m);
  EXPECT_STREQ(m->rows[0].status_text, "Stopped");
  EXPECT_STREQ(m->rows[1].status_text, "Complete");
  EXPECT_STREQ(m->rows[2].status_text, "Stopped");
}

TEST(ClientSummary, BoundsOfTheServersFigures) {
  // More clients than the states bitmap holds: the rows stop at 896.
  std::vector<uint8_t> set(1000 * kMON_ClientEntrySize, 0);
  Model model;
  MON_tClientModel* m = &model.m;
  ASSERT_EQ(MON_BuildClientModel(m, set.data(), static_cast<uint32_t>(set.size()), 12), 0);
  EXPECT_EQ(m->count, kMON_MaxClients);
  EXPECT_EQ(m->drives, kMON_MaxDrives);
  // A name filling its 48 bytes has no zero of its own.
  std::vector<uint8_t> one = ClientSet({{std::string(48, 'N'), 1}});
  one.push_back(0xEE);   // part of no entry
  ASSERT_EQ(MON_BuildClientModel(m, one.data(), static_cast<uint32_t>(one.size()), 1), 0);
  EXPECT_EQ(m->count, 1);
  EXPECT_EQ(std::string(m->rows[0].name), std::string(48, 'N'));
  // A client in progress with no drive to serve it: the update fails with 2857.
  ASSERT_EQ(MON_BuildClientModel(m, one.data(), static_cast<uint32_t>(one.size()), 0), 0);
  Box box;
  box.State(0, 1);
  EXPECT_EQ(Refresh(m, box.Decoded(), 10, true), 2857);
  // An empty set.
  ASSERT_EQ(MON_BuildClientModel(m, nullptr, 0, 2), 0);
  EXPECT_EQ(m->count, 0);
  EXPECT_EQ(MON_EstimateJobEnd(m), 0u);
}

}  // namespace
}  // namespace kvadmin
