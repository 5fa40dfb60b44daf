// The block checksum that a file's trailer record carries: a 32-bit rotate-add sum over the
// file's data, added to block by block.
//
// For each complete group of 4 bytes, read little-endian as w: sum = rotl1(sum + w). When 1
// to 3 bytes remain, they are packed big-endian (the first byte highest) into t: sum =
// rotl1(sum + t). The result does not depend on the processor; a 16-bit processor computes
// it with pairs of 16-bit additions and a carry rotate, a 32-bit one with 32-bit
// instructions, decided once at the first call.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- The checksum ----------------------------------------------------------------------------

// Adds count bytes to the running *sum (start from 0); reserved is 0 and not read. Returns
// the low 16 bits of the new sum. Pieces whose lengths are multiples of 4 add up to the sum of
// the whole block.
uint16_t CHK_Sum32(const uint8_t* data, uint32_t count, uint32_t reserved, uint32_t* sum);

// --- The two paths ---------------------------------------------------------------------------

// 1 when the processor has 32-bit instructions: with all flags cleared, bits 12 to 15 read
// back as all ones on the oldest processors; with bits 12 to 15 set, as all zeros on the next
// generation; any other answer means a 32-bit processor.
int16_t CHK_Is386();
// The decision of CHK_Is386 from the flags words read back after clearing all flags and after
// setting bits 12 to 15.
int16_t CHK_FlagsSay386(uint16_t after_clear, uint16_t after_set);
// The two ways of computing the sum; CHK_Sum32 takes one of them.
void _CHK_Sum32Dwords(const uint8_t* data, uint32_t count, uint32_t* sum);
void _CHK_Sum32Words(const uint8_t* data, uint32_t count, uint32_t* sum);

KV_PROGRAM_END
