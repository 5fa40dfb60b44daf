// The stubs made from adm_browse.def.
#include "tsiface/adm_browse.h"

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DEFINE
#include "tsiface/adm_browse.def"
#undef TSI_PROC

KV_PROGRAM_END
