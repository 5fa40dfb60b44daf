// The stubs made from adm_media.def and adm_logs.def.
#include "tsiface/adm_media.h"

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DEFINE
#include "tsiface/adm_media.def"
#include "tsiface/adm_logs.def"
#undef TSI_PROC

KV_PROGRAM_END
