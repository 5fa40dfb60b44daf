// KVAdmin's pictures: every number has the name the console loads it by, every name a picture
// of the right size, tag boxes of the three sizes, and the rotation pictures mark their box.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "admin/pictures/pictures.h"
#include "platform/win16/resource.h"

namespace admin {
namespace {

// ART_AddPictures stores pictures under upper-case keys, and the tests look them up in the maps
// directly, so a name from the lists must pass through here first. The cast keeps a negative char
// from reaching toupper, where it would be undefined.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each test draws its own full set, so no test depends on what another did to it.
win::ResourceSet Pictures() {
  win::ResourceSet set;
  ART_AddPictures(&set);
  return set;
}

// Positions follow from the list's construction: 4 leading names, then two halves of 3 x 20 client
// names plus 2, so the drives start at 4 + 2 x 62 = 128. Inserting a name shifts every later
// number.
TEST(Pictures, EveryIconNumberHasItsNameAndEveryNameAPictureOfItsSize) {
  const std::vector<std::string>& names = ART_IconNames();
  // Fatal on purpose: the lookups below index up to 208 and would run past a shorter list.
  ASSERT_EQ(names.size(), static_cast<size_t>(kIconCount));
  // The ends of every block of the set.
  const std::map<int, std::string> at = {
      {0, "wtreent"},    {3, "wtrexgrp"},   {4, "wtrepmp"},   {5, "wtrexpmp"},  {23, "wtrexnov"},
      {24, "wtrepmp"},   {44, "wtrepmp"},   {63, "wtrexnov"}, {64, "wtrends"},  {65, "wtrexnds"},
      {66, "wtrepmp"},   {125, "wtrexnov"}, {126, "wtrends"}, {127, "wtrexnds"}, {128, "wtrefdk"},
      {140, "wtrebdk"},  {141, "wtredir"},  {146, "wtrexpdr"}, {147, "wtredir"}, {152, "wtrexpdr"},
      {153, "wtrefil"},  {156, "wtrefil"},  {161, "wtrecart"}, {169, "wtresess"}, {170, "wtaguntg"},
      {172, "wtagtag"},  {176, "wtagmost"}, {178, "wtagdis"},  {179, "wtbguntg"}, {188, "wtcguntg"},
      {196, "wtcgdis"},  {197, "wtlbbkup"}, {208, "wtlbhelp"}};
  for (const auto& [n, name] : at) EXPECT_EQ(names[static_cast<size_t>(n)], name) << n;
  const win::ResourceSet set = Pictures();
  // Repeated names find the same entry, since the set holds one picture for each distinct name.
  for (const std::string& name : names) {
    auto it = set.icons.find(Upper(name));
    ASSERT_NE(it, set.icons.end()) << name;
    const win::Picture p = win::PictureFrom(it->second);
    EXPECT_EQ(p.width, 32) << name;
    EXPECT_EQ(p.height, 32) << name;
  }
  const std::vector<std::string>& bitmaps = ART_BitmapNames();
  ASSERT_EQ(bitmaps.size(), static_cast<size_t>(kBitmapCount));
  EXPECT_EQ(bitmaps[0], "wbboard");
  EXPECT_EQ(bitmaps[5], "permrot");
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    auto it = set.bitmaps.find(Upper(bitmaps[i]));
    ASSERT_NE(it, set.bitmaps.end()) << bitmaps[i];
    const win::Picture p = win::PictureFrom(it->second);
    EXPECT_EQ(p.width, i == 0 ? 460 : 540) << bitmaps[i];
    EXPECT_EQ(p.height, i == 0 ? 250 : 204) << bitmaps[i];
    // An opaque value of 0 marks a clear pixel; the bitmaps start from a solid colour, so none may
    // remain.
    EXPECT_EQ(std::count(p.opaque.begin(), p.opaque.end(), 0), 0) << bitmaps[i] << " has holes";
  }
}

TEST(Pictures, DifferentNamesDrawDifferentPictures) {
  const win::ResourceSet set = Pictures();
  // Keyed by the drawing itself: emplace refuses rows already present and returns the earlier
  // entry, whose name goes into the message.
  std::map<std::vector<std::string>, std::string> seen;
  for (const auto& [key, spec] : set.icons) {
    if (key.size() > 4 && key.substr(key.size() - 3) == "DIS") continue;   // the three empty ones
    auto [it, fresh] = seen.emplace(spec.rows, key);
    EXPECT_TRUE(fresh) << key << " draws as " << it->second;
  }
}

TEST(Pictures, TagBoxesAreCentredSquaresOfTheirBlocksSizeAndDisIsEmpty) {
  const win::ResourceSet set = Pictures();
  const struct {
    const char* prefix;
    int size;
  } blocks[] = {{"WTAG", 16}, {"WTBG", 20}, {"WTCG", 24}};
  for (const auto& b : blocks) {
    for (const char* state : {"UNTG", "PUNT", "TAG", "PTAG", "PART", "PPRT", "MOST", "PMST"}) {
      const win::Picture p = win::PictureFrom(set.icons.at(std::string(b.prefix) + state));
      // The bounds start inverted so that the first opaque pixel sets all four; a picture with
      // none would give a width of -32 and fail.
      int x0 = 32, y0 = 32, x1 = -1, y1 = -1;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          if (p.opaque[static_cast<size_t>(y * 32 + x)]) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      // Both bounds are inclusive, hence the + 1: a box of 20 spans 6 to 25.
      EXPECT_EQ(x1 - x0 + 1, b.size) << b.prefix << state;
      EXPECT_EQ(y1 - y0 + 1, b.size) << b.prefix << state;
      EXPECT_EQ(x0, (32 - b.size) / 2) << b.prefix << state;
    }
    const win::Picture none = win::PictureFrom(set.icons.at(std::string(b.prefix) + "DIS"));
    EXPECT_EQ(std::count(none.opaque.begin(), none.opaque.end(), 1), 0) << b.prefix;
  }
}

TEST(Pictures, EachRotationPictureFillsTheBoxOfItsLocation) {
  const win::ResourceSet set = Pictures();
  // These repeat the left edges in RotationPicture and must change with them.
  const int left[] = {0, 160, 240, 320, 420};
  for (int chosen = 0; chosen < 5; ++chosen) {
    // Bitmap 0 is the start-up picture, so box 0 belongs to bitmap 1.
    const win::Picture p = win::PictureFrom(set.bitmaps.at(Upper(ART_BitmapNames()[chosen + 1])));
    for (int box = 0; box < 5; ++box) {
      // Inside each box, clear of its label: light cyan (11) for the chosen one, grey (7) else.
      const int index = p.index[static_cast<size_t>(64 * p.width + left[box] + 4)];
      EXPECT_EQ(index, box == chosen ? 11 : 7) << "picture " << chosen << " box " << box;
    }
  }
}

}  // namespace
}  // namespace admin
