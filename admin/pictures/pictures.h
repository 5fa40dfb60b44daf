// KVAdmin's pictures: the icon set (209 icons, numbered 0 to 208, each loaded by its resource
// name) and the six bitmaps (the start-up picture and the five media rotation pictures), all
// drawings of our own, made here as the resource set's pictures.
//
// Icons are 32 x 32; the node types of half-height rows draw in the 24 x 16 band from (4, 8).
// The tag-box icons hold a box of 16 (170-178), 20 (179-187) or 24 pixels
// (188-196) centred in the icon; the last of each block ("dis") is empty. The start-up picture
// "wbboard" is 460 x 250; the rotation pictures are 540 x 204 with five boxes from 60 to 139
// down, across 0-89, 160-239, 240-319, 320-419 and 420-539, the chosen one filled.
#pragma once

#include <string>
#include <vector>

#include "platform/win16/resource.h"

namespace admin {

constexpr int kIconCount = 209;
constexpr int kBitmapCount = 6;

// The resource name of each icon by its number ("wtreent" for 0); names repeat where the set
// draws two numbers alike.
const std::vector<std::string>& ART_IconNames();
// "wbboard", "availrot", "dayrot", "weekrot", "monthrot", "permrot".
const std::vector<std::string>& ART_BitmapNames();
// Adds every icon and bitmap to `set` by name (lower-case names; resources match without
// regard to case).
void ART_AddPictures(win::ResourceSet* set);

}  // namespace admin
