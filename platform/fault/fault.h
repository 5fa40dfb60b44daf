// Faults on demand at the platform's edges. A test arms an injector on a machine (it is kept
// per machine thread); the edges ask it, call by call, whether this call fails and how:
// allocations (GlobalAlloc, LocalAlloc, DOS memory blocks), the DOS kernel's file calls, IPX
// and SPX event control blocks (submission and completion), the file server's bindery calls,
// the GUI toolkit's windows, dialogs, timers, clipboard and printing (the call's name is the
// window title or the dialog's resource number).
//
// Arming
//   A plan names the sites it watches and, optionally, a predicate over the call. Of the calls
//   it watches and accepts, the countdown fails the nth (1: the next one), and with `every`
//   each one after it too; a seeded chance fails each with a probability drawn from the plan's
//   own random stream, so a run depends only on the plan. The error is the plan's, or the
//   site's usual one; a read or write may instead be cut short (a write cut to 0 bytes is a
//   full disk, as DOS reports it: no error, fewer bytes).
//
// Edges and their usual errors
//   GlobalAlloc/LocalAlloc return 0. DOS memory: error 8 (BX 0). DOS file calls: error 5; the
//   plan's error may be any DOS number (32 sharing violation, 3 path not found, ...), and 21
//   (not ready: a removable disk gone) goes through INT 24h as DOS does, a retry doing the
//   call. IPX sends complete FEh, listens FFh; completions turn a good code into FEh (or the
//   plan's). SPX establish answers EFh, sends complete EEh. Bindery requests answer 96h. The GUI
//   toolkit's calls give null or false (their error is not used).
//
// Threading: one injector per machine thread (thread_local); arm it on the machine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sim/rng.h"

namespace fault {

// --- Types ---------------------------------------------------------------------------------

enum class Site : uint8_t {
  kGlobalAlloc,        // GlobalAlloc, GlobalReAlloc to a new size
  kLocalAlloc,         // LocalAlloc, LocalReAlloc to a new size
  kDosAlloc,           // DOS memory blocks: 48h, 4Ah growing, EXEC's blocks
  kDosOpen,            // INT 21h 3Dh
  kDosCreate,          // 3Ch, 5Bh
  kDosRead,            // 3Fh on a file
  kDosWrite,           // 40h on a file
  kDosNames,           // 39h, 3Ah, 41h, 43h set, 56h: directories, delete, attributes, rename
  kDosFind,            // 4Eh
  kIpxSubmit,          // IPXSendPacket, IPXListenForPacket
  kIpxComplete,        // the completion code of an IPX or SPX block
  kSpxSubmit,          // SPX establish, listen for connection, send, listen
  kBindery,            // a bindery request at the file server
  kGuiWindow,          // the GUI toolkit: a window created by call
  kGuiDialog,          // a resource window or dialog
  kGuiTimer,           // a toolkit timer (SetTimer)
  kGuiClipboard,       // opening the clipboard for the toolkit's clipboard calls
  kGuiPrintRecord,     // a print record of the default printer
  kGuiPrintWindow,     // a print window
  kCount
};

using SiteSet = uint32_t;
constexpr SiteSet Bit(Site s) { return SiteSet{1} << static_cast<unsigned>(s); }
constexpr SiteSet kAllocations = Bit(Site::kGlobalAlloc) | Bit(Site::kLocalAlloc) | Bit(Site::kDosAlloc);
constexpr SiteSet kFileCalls = Bit(Site::kDosOpen) | Bit(Site::kDosCreate) | Bit(Site::kDosRead) |
                               Bit(Site::kDosWrite) | Bit(Site::kDosNames) | Bit(Site::kDosFind);
constexpr SiteSet kNetwork = Bit(Site::kIpxSubmit) | Bit(Site::kIpxComplete) | Bit(Site::kSpxSubmit) |
                             Bit(Site::kBindery);
constexpr SiteSet kGui = Bit(Site::kGuiWindow) | Bit(Site::kGuiDialog) | Bit(Site::kGuiTimer) |
                         Bit(Site::kGuiClipboard) | Bit(Site::kGuiPrintRecord) | Bit(Site::kGuiPrintWindow);

// One call at an edge, as the predicate sees it.
struct Call {
  Site site = Site::kCount;
  std::string_view name;   // a file call's path, a bindery object's name; else ""
  uint32_t size = 0;       // bytes asked for (allocations, reads, writes); for other DOS
                           // calls the function number (AH); for IPX and SPX submissions the
                           // call's function number, for a completion the block's in-use flag
                           // (FFh a send, FEh a listen, ...); for bindery calls the function
};

struct Plan {
  SiteSet sites = 0;
  std::function<bool(const Call&)> match = nullptr;   // nullptr: every call of the sites
  uint32_t nth = 0;        // the nth watched call fails (1: the next); 0: no countdown
  bool every = false;      // and each watched call after it
  double chance = 0;       // each watched call fails with this probability (seeded)
  uint64_t seed = 1;
  uint16_t error = 0;      // 0: the site's usual error
  int32_t short_bytes = -1;   // reads and writes: move only this many bytes, without error
};

// What an edge does with a call that fails.
struct Effect {
  uint16_t error = 0;      // the code to return (0 with a short count)
  bool cut = false;        // a read or write moves only `bytes`
  uint32_t bytes = 0;
};

// What the injector saw since it was armed.
struct Report {
  uint64_t watched = 0;    // calls of the plan's sites that its predicate accepted
  uint64_t fired = 0;      // calls that failed
  Site first_site = Site::kCount;   // the first call that failed
  std::string first_name;
};

// --- Tests -------------------------------------------------------------------------------------
void Arm(Plan plan);
void Disarm();             // the report stays readable
bool Armed();
Report Stats();
const char* SiteName(Site s);

// --- Edges -------------------------------------------------------------------------------------
// Counts the call when the plan watches it; true when it fails, with what to do in *effect
// (`usual` is the site's own error, used when the plan names none).
bool Hit(const Call& call, uint16_t usual, Effect* effect);
inline bool Hit(Site site, std::string_view name, uint32_t size, uint16_t usual, Effect* effect) {
  return Hit(Call{site, name, size}, usual, effect);
}

}  // namespace fault
