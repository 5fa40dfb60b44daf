// Media names and media prompts: the three-part name of a medium (media set, subset, medium,
// each NUL-terminated, closed by one more NUL, in a 128-byte buffer), its parts and display
// text, and the texts of the alert dialog for a prompt the Tape Server sends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr size_t MED_kNameSize = 128;        // ZNT_kMaxMediaNameLen
constexpr size_t MED_kSetChars = 54, MED_kMediumChars = 20;
constexpr size_t MED_kPromptTextSize = 301;  // 300 characters and the NUL
constexpr int16_t MED_kMalformed = 3074;

// Set and subset (54 characters each, NUL-padded to 55 bytes) into the buffers given.
int16_t MED_SplitMediaName(const char* name, char* set, char* subset);
// "set subset medium" or "set medium"; `text` holds at least 54 + 1 + 54 + 1 + 20 + 1 bytes.
int16_t MED_FormatMediaName(const char* name, char* text);
constexpr size_t MED_kDisplaySize = 131;
// The medium's own name (20 characters, 21 bytes).
int16_t MED_GetMediaNamePart(const char* name, char* medium);

// The prompt's data block: two three-part names at 0 and 128 and the drive name from 258.
constexpr size_t MED_kPromptDrive = 258;
// Each output is MED_kPromptTextSize bytes.
void MED_GetPromptTexts(uint32_t prompt, const uint8_t* data, size_t data_size, char* message, char* question,
                        char* confirmation, char* alternative);

KV_PROGRAM_END
