// The dialog templates of media sets and device sets: the Media Set List window (577), New
// Media Set (570), Media Set Password (571), Media Set Properties (561), Device Sets (144) and
// Edit Device Set (145).
#pragma once

#include "platform/sys/program.h"
#include "platform/win16/resource.h"

KV_PROGRAM_BEGIN

void MEDIA_AddResources(win::ResourceSet* resources);

KV_PROGRAM_END
