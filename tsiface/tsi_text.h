// Text forms of described values, for the stand-in's call log and the command-line caller:
// every record, argument and reply element shown from its description. Fields marked secret
// (passwords) are shown masked, never as their bytes.
//
//   integers      decimal
//   characters    'c', or the number when it is not printable
//   char arrays   "text" up to the first zero (bytes outside 20..7E as \xHH)
//   records       {field=value ...} with the fields that are not zero; {} for all zeros
//   arrays        [n] followed by the records, or the nonzero ids
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/program.h"
#include "tsiface/tsi_desc.h"
#include "tsiface/tsi_proc.h"

KV_PROGRAM_BEGIN

constexpr char TSI_kMasked[] = "********";

std::string TSI_RecordText(const TSI_tRecord& d, const uint8_t* record, uint32_t size);
std::string TSI_CharsText(const uint8_t* chars, uint32_t n);
// One element's value as the engine holds it: `value` as TSI_DecodeElem filled it, `n` the
// count it gave (records of an array; 0 for a null text or record).
std::string TSI_ElemText(const TSI_tParam& p, const uint8_t* value, uint32_t n);

KV_PROGRAM_END
