// Media rotation as far as the cartridge windows need it: a media set's rotation record (set
// kind 13, 761 bytes) found by the set's name, and moving a rotated cartridge to permanent
// storage (its subset record, set kind 14, 188 bytes; a daily subset replaced by a new one).
// The Setup Media Rotation dialog is not part of this console yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr uint16_t ROT_kRotationKind = 13, ROT_kSubsetKind = 14;
constexpr size_t ROT_kRotationSize = 761, ROT_kSubsetSize = 188;
constexpr size_t ROT_kPermanentAt = 217, ROT_kLocationSize = 40, ROT_kSequenceAt = 283, ROT_kDaysAt = 287,
                 ROT_kDayNameSize = 14, ROT_kDays = 31;
constexpr int16_t ROT_kStateDaily = 2, ROT_kStatePermanent = 5;
constexpr int16_t ROT_kNoSubsetRecord = 3109;

// True when the media set that `name` begins with (up to its first NUL) has a rotation; it then
// becomes the current rotation. A read failure is reported (title 87) and counts as none.
bool ROT_FindRotation(const char* name);
// The current rotation's permanent storage location name.
std::string ROT_PermanentLocation();
// Moves a cartridge (its three-part name) of the current rotation to permanent storage; 0 or
// the first failure's code (3109 without a subset record for it).
int16_t ROT_MoveToPermanentStorage(const char* cartridge);
void ROT_Reset();

KV_PROGRAM_END
