// What the Restore and Compare window asks of the Library selection: the sessions chosen by
// the source mode of the media set its list shows, and the media the chosen sessions are on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// The Restore/Compare window's media-set list and required-media list (its controls 9 and 13),
// and the user event it gets when the Library made its media-set list show another media set
// (it refills its device-set list).
constexpr int SEL_kOperationMediaList = 9, SEL_kOperationRequiredList = 13;
constexpr long SEL_kMediaSetShown = 0x522;

// Applies the SourceFormat preference to the Library selection for the media set that the
// operation window's media-set list shows ("recent": only the most recent sessions of it,
// "all": all its sessions, "selected": what the operator tags in the Library window, which
// opens on the media set; `fresh` clears the selection first). Then the Library window's tag
// states are asked again and the Network tree is refreshed in place.
void SEL_RefreshSessionSelection(bool fresh);

// Adds "media set subset cartridge" to the list control for every cartridge of the selection
// that holds one of the numbers; 0, or 2817 when out of memory.
int16_t TREE_ListRequiredMedia(xvt::WINDOW list, size_t count, const uint32_t* numbers);

KV_PROGRAM_END
