// The media catalogue calls the Library reads (media sets, subsets, media, sessions), on the
// attached Tape Server with the current database of the preferences. A translation unit of its
// own: the interface's media records carry a U64 of their own, which the trees' records (the
// common library's U64) cannot meet in one unit. Names are 128-byte fields; lists are read
// into arrays of 128-byte entries; sessions come as their 134-byte records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr size_t TMED_kNameSize = 128;
constexpr size_t TMED_kSessionSize = 134;

int16_t TMED_MediaSetCount(uint32_t* count);
int16_t TMED_MediaSetList(char* names, uint32_t capacity, uint32_t* count);
int16_t TMED_SubsetCount(const char* set, uint32_t* count);
int16_t TMED_SubsetNames(const char* set, char* names, uint32_t capacity, uint32_t* count);
int16_t TMED_MediaNameCount(const char* set, const char* subset, uint32_t* count);
int16_t TMED_MediaNames(const char* set, const char* subset, char* names, uint32_t capacity, uint32_t* count);
int16_t TMED_SessionCount(const char* set, const char* subset, const char* medium, uint32_t* count);
// The session records of a medium: *count in (asked) and out (given), their bytes in *records.
int16_t TMED_Sessions(const char* medium, uint32_t* count, std::vector<uint8_t>* records);

KV_PROGRAM_END
