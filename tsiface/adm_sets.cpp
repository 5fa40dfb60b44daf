// The stubs made from adm_sets.def.
#include "tsiface/adm_sets.h"

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DEFINE
#include "tsiface/adm_sets.def"
#undef TSI_PROC

KV_PROGRAM_END
