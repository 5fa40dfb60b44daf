// The job statistics window (504), its gauge pane (543) and the "Job submitted" dialog (547).
#include "admin/monitor/mon_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/monitor/mon_clients.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_main.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "common/util/clock.h"
#include "common/util/fmt.h"
#include "platform/win16/user.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_sets.h"

// Turns the raw bytes of a job's status mailbox into figures, and the figures into what the window
// shows. MON_DecodeStatistics fills a MON_tJobStatistics; MON_CounterPlan then picks the counter
// groups to show from the state, status code and sub-phase, and derives the times and rates; the
// formatting functions make the texts. The code keeps no state of its own. What carries over
// between calls is the caller's plan, whose times survive an update that computes none.
KV_PROGRAM_BEGIN

using namespace xvt;

// --- The job's figures --------------------------------------------------------------------------

namespace {

// Assembled byte by byte, so alignment and the host's byte order do not matter: 34 12 00 00 gives
// 0x1234. The bytes are widened before the shift, since an int shifted by 24 could reach its sign
// bit.
uint32_t U32At(const uint8_t* b, int at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
// Bytes FF FF become -1, so a negative drive count reaches the clamp in the decoder as negative.
int16_t S16At(const uint8_t* b, int at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }
// The low half is stored first but U64_Set takes the high half first, hence at + 4 before at.
U64 U64At(const uint8_t* b, int at) {
  U64 u;
  U64_Set(&u, U32At(b, at + 4), U32At(b, at));
  return u;
}

}  // namespace

uint64_t MON_ToU64(const U64& u) { return uint64_t{U64_High(&u)} << 32 | U64_Low(&u); }

// Works on a zeroed copy of fixed size: short input leaves the later fields at 0 and longer input
// is cut, so the fixed offsets below stay inside the box.
void MON_DecodeStatistics(const uint8_t* bytes, size_t size, MON_tJobStatistics* out) {
  uint8_t box[kMON_MailboxSize] = {};
  if (bytes != nullptr) std::memcpy(box, bytes, std::min<size_t>(size, sizeof box));
  MON_tJobStatistics s{};
  s.client_set = U32At(box, 0);
  s.clients_done = U32At(box, 8);
  s.clients_remaining = U32At(box, 12);
  s.files_remaining = U32At(box, 16);
  s.files_done = U32At(box, 20);
  s.bytes_remaining = U64At(box, 24);
  s.bytes_done = U64At(box, 32);
  s.seconds_elapsed = U32At(box, 52);
  s.seconds_transferring = U32At(box, 56);
  s.units_done = U32At(box, 60);
  s.units_remaining = U32At(box, 64);
  s.errors = S16At(box, 68);
  s.more_errors = S16At(box, 70);
  s.drives = S16At(box, 72);
  // Offset 74 is not a multiple of 4: the layout is packed, and the drive entries follow directly
  // at 78.
  s.sub_phase = U32At(box, 74);
  // Drive entries end where the client states begin: a larger count is the peer's error.
  s.drive_count = static_cast<int16_t>(std::clamp<int>(s.drives, 0, kMON_MaxDrives));
  // With 8 drives the last entry starts at 78 + 26 × 7 = 260 and ends at 286, where the states
  // begin. Entries past drive_count stay zero.
  for (int d = 0; d < s.drive_count; ++d) {
    const int at = kMON_DriveOffset + kMON_DriveSize * d;
    s.drive[d].client = S16At(box, at);
    s.drive[d].bytes_remaining = U64At(box, at + 2);
    s.drive[d].bytes_done = U64At(box, at + 10);
    s.drive[d].rate = U32At(box, at + 22);
  }
  for (size_t w = 0; w < std::size(s.states); ++w) s.states[w] = U32At(box, kMON_StatesOffset + static_cast<int>(4 * w));
  *out = s;
}

// Sixteen clients share a word, two bits each, the lowest client in the lowest bits: client 18 is
// word 1 shifted right by 4.
int MON_ClientState(const MON_tJobStatistics* s, int client) {
  if (client < 0 || client >= kMON_MaxClients) return 0;
  return static_cast<int>(s->states[client / 16] >> (2 * (client % 16)) & 3);
}

// --- Number scaling -----------------------------------------------------------------------------

namespace {

// A stored separator of 0 also falls back to the default; written into the text, it would end the
// number early.
char Separator(bool thousands) {
  const PRF_tBlock* b = PRF_Working();
  const char c = b == nullptr ? 0 : thousands ? b->thousand_sep : b->decimal_sep;
  return c != 0 ? c : thousands ? ',' : '.';
}

}  // namespace

// With base 1000 and threshold 100,000, the value 12,345,678 is divided once and gives "12,345"
// and 'k'; 123,456 gives "123" and 'k'. Either output may be null.
void MON_FormatScaledNumber(U64 value, char* text, char* unit, uint32_t base, uint32_t threshold) {
  int64_t v = static_cast<int64_t>(MON_ToU64(value));
  const bool negative = v < 0;
  // Negated as unsigned, which is defined even for the smallest int64_t, whose magnitude does not
  // fit the signed type.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (negative) threshold /= 10;
  // A threshold of 0 would be met by 0 itself and run through six divisions.
  threshold = std::max<uint32_t>(threshold, 1);
  int divisions = 0;
  uint64_t remainder = 0;
  // Six divisions reach the last unit letter; a base below 2 never divides.
  while (base >= 2 && u >= threshold && divisions < 6) {
    // The decimals below come from the last division's remainder alone.
    remainder = u % base;
    u /= base;
    ++divisions;
  }
  static const char kUnits[] = " kMGTPE";
  if (unit != nullptr) *unit = divisions == 1 && base == 1024 ? 'K' : kUnits[divisions];
  if (text == nullptr) return;
  const char* sign = negative ? "-" : "";
  const unsigned long long n = u;
  if (u >= 1000) {
    std::snprintf(text, kMON_ScaledSize, "%s%llu%c%03llu", sign, n / 1000, Separator(true), n % 1000);
  } else if (divisions == 0 || u >= 100) {
    std::snprintf(text, kMON_ScaledSize, "%s%llu", sign, n);
  } else if (u >= 10) {
    std::snprintf(text, kMON_ScaledSize, "%s%llu%c%01llu", sign, n, Separator(false),
                  static_cast<unsigned long long>(remainder * 10 / base));
  } else {
    // Equals remainder × 100 / base when base is a multiple of 4: 512 of 1024 gives 512 × 25 / 256
    // = 50. For other bases the quarter is rounded down, so the result is capped at 99 to stay two
    // digits.
    const uint64_t quarter = std::max<uint64_t>(base / 4, 1);
    std::snprintf(text, kMON_ScaledSize, "%s%llu%c%02llu", sign, n, Separator(false),
                  static_cast<unsigned long long>(std::min<uint64_t>(remainder * 25 / quarter, 99)));
  }
}

// --- Rates and progress -------------------------------------------------------------------------

int16_t MON_Percent(uint64_t done, uint64_t remaining) {
  // A sum smaller than done has wrapped past 64 bits and counts as no progress.
  const uint64_t sum = done + remaining;
  if (sum == 0 || sum < done) return 0;
  // done × 100 overflows only past 2^64 / 100: divide the sum first then.
  const uint64_t p = done <= UINT64_MAX / 100 ? done * 100 / sum : done / (sum / 100);
  return static_cast<int16_t>(std::min<uint64_t>(p, 100));
}

namespace {

// The rate bars' scale by MB/min: roughly the square root, 156 at 175 MB/min.
constexpr int16_t kRateScale[176] = {
    0,   11,  16,  20,  23,  26,  28,  31,  33,  35,  37,  39,  41,  42,  44,  46,  47,  49,  50,  52,
    53,  54,  56,  57,  58,  59,  60,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,
    75,  76,  77,  77,  78,  79,  80,  81,  81,  82,  83,  84,  85,  86,  86,  87,  88,  89,  90,  90,
    91,  92,  93,  94,  94,  95,  96,  97,  97,  98,  99,  100, 100, 101, 102, 103, 103, 104, 105, 105,
    106, 107, 107, 108, 109, 109, 110, 110, 111, 112, 112, 113, 113, 114, 115, 115, 116, 116, 117, 117,
    118, 119, 119, 120, 120, 121, 122, 122, 123, 123, 124, 124, 125, 126, 126, 127, 127, 128, 128, 129,
    130, 130, 131, 131, 132, 132, 133, 133, 134, 134, 135, 135, 136, 137, 137, 138, 138, 139, 139, 140,
    140, 141, 141, 142, 142, 143, 143, 144, 144, 145, 145, 146, 146, 147, 147, 148, 148, 149, 149, 150,
    150, 150, 151, 151, 152, 152, 152, 153, 153, 154, 154, 154, 155, 155, 156, 156,
};


}  // namespace

int16_t MON_RateScale(int32_t mb_per_minute) { return kRateScale[std::clamp<int32_t>(mb_per_minute, 0, 175)]; }

namespace {

// A count of seconds from the server's figures: products of two 32-bit counts fit 64 bits
// unsigned; what a time field can show is far less.
int64_t Seconds(uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX / 4)); }

// Averages over the transfer time, not the elapsed time. The 0 for no transfer time also tells
// MON_CounterPlan that no remaining time can be estimated.
int64_t AverageRate(const MON_tJobStatistics& s) {
  if (s.seconds_transferring == 0) return 0;
  return static_cast<int64_t>(MON_ToU64(s.bytes_done) / s.seconds_transferring);
}

}  // namespace

// The flags and rates are cleared at each call but the times are not, so the caller must zero the
// plan before the first call and then pass the same one again. State 4 or 5 takes precedence over
// the status code.
void MON_CounterPlan(int16_t state, uint32_t status_code, uint32_t sub_phase, const MON_tJobStatistics* s,
                     const MON_tJobStatistics* completion, bool with_pane, MON_tCounterPlan* plan) {
  plan->times = plan->clients = plan->files = plan->bytes = false;
  plan->average_rate = plan->transfer_rate = 0;
  if (state == 4 || state == 5) {
    plan->clients = plan->files = plan->bytes = true;
    if (completion != nullptr) plan->average_rate = AverageRate(*completion);
  } else if (status_code == 161 && (sub_phase == 162 || sub_phase == 171 || sub_phase == 172)) {
    plan->times = plan->clients = plan->files = plan->bytes = true;
    plan->elapsed = s->seconds_elapsed;
    plan->average_rate = AverageRate(*s);
    if (sub_phase == 162) {
      int64_t sum = 0;
      for (int d = 0; d < s->drive_count; ++d) sum += s->drive[d].rate;
      // Half of MON_kBytesPerMbMinute, so that the caller's truncating division rounds to the
      // nearest: 26,214 + 8,738 = 34,952 gives 2 MB/min instead of 1.
      plan->transfer_rate = sum + MON_kRateFloor;
    } else {
      plan->transfer_rate = plan->average_rate;
    }
    // With a client pane the remaining time is left as it stands in the plan. The test on the
    // average also guards the division.
    if (!with_pane && plan->average_rate > 0)
      plan->remaining = Seconds(MON_ToU64(s->bytes_remaining) / static_cast<uint64_t>(plan->average_rate));
  } else if (status_code == 161 && sub_phase == 173) {
    plan->times = plan->clients = plan->files = plan->bytes = true;
    // Extrapolates the pace so far: 40 files done in 20 seconds with 100 left gives 100 × 20 / 40
    // = 50 seconds. The product is taken in 64 bits, and no file done yet divides by 1.
    plan->remaining = Seconds(uint64_t{s->files_remaining} * s->seconds_elapsed / std::max<uint32_t>(s->files_done, 1));
  } else if (status_code == 167 || status_code == 170) {
    plan->times = true;
    plan->remaining = Seconds(uint64_t{s->units_remaining} * s->seconds_elapsed / std::max<uint32_t>(s->units_done, 1));
  } else if (status_code == 176) {
    plan->clients = true;
  }
  plan->total = plan->remaining + plan->elapsed;
}

char* MON_FormatHms(int64_t seconds, char* buffer) {
  const int64_t s = std::clamp<int64_t>(seconds, 0, INT32_MAX);
  return INTL_FormatTime(buffer, static_cast<int>(s / 3600), static_cast<int>(s % 3600 / 60), static_cast<int>(s % 60), 1);
}

namespace {

struct Phase {
  uint32_t code, sub;   // sub 0: any
  const char* activity;
  const char* heading;
};
// Searched from the top, first match wins. Code 161 needs a listed sub-phase; with another one it
// matches no row and both texts stay null.
constexpr Phase kPhases[] = {
    {161, 162, "Transferring...", "File Transfer"},
    {161, 171, "Restoring Files...", "File Transfer"},
    {161, 172, "Comparing Files...", "Compare"},
    {161, 173, "Verifying Files...", "Verify"},
    {162, 0, "Transferring...", nullptr},
    {164, 0, "Opening Media...", nullptr},
    {165, 0, "Updating Media...", nullptr},
    {166, 0, "Formatting...", nullptr},
    {167, 0, "Updating Library...", "Library Update"},
    {168, 0, "Writing Session Cat", nullptr},
    {169, 0, "Scanning Library...", nullptr},
    {170, 0, "Setting Bkp Dates", "Setting Dates"},
    {171, 0, "Restoring Files...", nullptr},
    {172, 0, "Comparing Files...", nullptr},
    {173, 0, "Verifying Files...", nullptr},
    {176, 0, "Calc Job Size...", "Data Potential"},
    {180, 0, "Deleting Media...", nullptr},
    {181, 0, "Opening Session", nullptr},
    {182, 0, "Creating Session", nullptr},
    {183, 0, "Scanning Clients", nullptr},
};

}  // namespace

void MON_PhaseTexts(uint32_t status_code, uint32_t sub_phase, const char** activity, const char** heading) {
  *activity = nullptr;
  *heading = nullptr;
  for (const Phase& p : kPhases) {
    if (p.code == status_code && (p.sub == 0 || p.sub == sub_phase)) {
      *activity = p.activity;
      *heading = p.heading;
      return;
    }
  }
}

const char* MON_StateText(int16_t state, int16_t completion_code) {
  switch (state) {
    case 2: return "Job Queued";
    case 3: return "Job Suspended";
    case 4: return "Job Finished";
    case 5: return completion_code == 550 || completion_code == 1838 ? "JOB ABORTED" : "Job Finished/Error";
    default: return nullptr;
  }
}

KV_PROGRAM_END
