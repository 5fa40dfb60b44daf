// Media names and prompt texts (med_names.h).
#include "admin/media/med_names.h"

#include <initializer_list>

KV_PROGRAM_BEGIN

int16_t MED_SplitMediaName(const char*, char*, char*) { return MED_kMalformed; }
int16_t MED_FormatMediaName(const char*, char*) { return MED_kMalformed; }
int16_t MED_GetMediaNamePart(const char*, char*) { return MED_kMalformed; }
void MED_GetPromptTexts(uint32_t, const uint8_t*, size_t, char* message, char* question, char* confirmation,
                        char* alternative) {
  for (char* t : {message, question, confirmation, alternative})
    if (t) t[0] = 0;
}

KV_PROGRAM_END
