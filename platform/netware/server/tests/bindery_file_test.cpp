// The bindery's file: static contents survive a save and a load, dynamic ones do not, ids
// go on where they stopped, and a damaged or truncated file is refused without harm.
#include "platform/netware/server/bindery_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace nw {
namespace {

// Checks saving and loading a bindery, both through a folder on disk and directly on the encoded
// image. Fill builds one bindery with static and dynamic objects, a set and a two-segment
// property, which the tests then save, reload or damage. Calls run as supervisor so that access
// levels do not hide what is being compared.
constexpr BinderyCaller kSuper{kAccessSupervisor, kNoObjectId};

// Owns a fresh folder under /tmp for one test and removes it with its contents at the end of the
// scope.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array, not
    // a pointer to a literal.
    char tmpl[] = "/tmp/kv_bindery_XXXXXX";
    const char* p = ::mkdtemp(tmpl);
    EXPECT_NE(p, nullptr);
    path_ = p ? p : "";
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A failed ASSERT here returns from Fill alone; the calling test carries on with a partly filled
// bindery.
void Fill(Bindery* b) {
  ASSERT_EQ(b->CreateObject(kSuper, "SUPERVISOR", kOtUser, kBfStatic, 0x33), kBinderyOk);
  ASSERT_EQ(b->CreateObject(kSuper, "EVERYONE", kOtUserGroup, kBfStatic, 0x31), kBinderyOk);
  ASSERT_EQ(b->CreateProperty(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", kBfSet, 0x31),
            kBinderyOk);
  ASSERT_EQ(b->AddObjectToSet(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "SUPERVISOR",
                              kOtUser), kBinderyOk);
  ASSERT_EQ(b->CreateProperty(kSuper, "SUPERVISOR", kOtUser, "NOTE", kBfItem, 0x33), kBinderyOk);
  Segment s;
  s.fill(0x42);
  ASSERT_EQ(b->WritePropertyValue(kSuper, "SUPERVISOR", kOtUser, "NOTE", 1, s, true), kBinderyOk);
  s.fill(0x43);
  ASSERT_EQ(b->WritePropertyValue(kSuper, "SUPERVISOR", kOtUser, "NOTE", 2, s, false),
            kBinderyOk);
  // This object and the SEEN_AT property on a static object are the two dynamic cases that a
  // reload must drop.
  ASSERT_EQ(b->CreateObject(kSuper, "KVPUMP_0120_", 0x0599, kBfDynamic, 0x40), kBinderyOk);
  ASSERT_EQ(b->CreateProperty(kSuper, "SUPERVISOR", kOtUser, "SEEN_AT", kBfDynamic, 0x33),
            kBinderyOk);
}

TEST(BinderyFile, SavedAndReloadedInAFolder) {
  TempFolder dir;
  Bindery b;
  Fill(&b);
  // Run before the first save, so a missing file must be told apart from a corrupt one.
  EXPECT_EQ(LoadBinderyFile(dir.path(), &b), BinderyFileStatus::kNotFound);
  ASSERT_EQ(SaveBinderyFile(b, dir.path()), BinderyFileStatus::kOk);
  // No ".new" file may remain beside the saved one after a successful save.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/bindery.dat.new"));

  Bindery r;
  ASSERT_EQ(LoadBinderyFile(dir.path(), &r), BinderyFileStatus::kOk);
  uint32_t id_a = 0, id_b = 0;
  ASSERT_EQ(b.GetObjectId(kSuper, "SUPERVISOR", kOtUser, &id_a), kBinderyOk);
  ASSERT_EQ(r.GetObjectId(kSuper, "SUPERVISOR", kOtUser, &id_b), kBinderyOk);
  EXPECT_EQ(id_a, id_b);
  EXPECT_EQ(r.IsObjectInSet(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "SUPERVISOR",
                            kOtUser), kBinderyOk);
  Segment s;
  bool more = false;
  ASSERT_EQ(r.ReadPropertyValue(kSuper, "SUPERVISOR", kOtUser, "NOTE", 2, &s, &more, nullptr),
            kBinderyOk);
  // Index 127 is the end of the segment, so this shows that the second segment came back to its
  // full length.
  EXPECT_EQ(s[127], 0x43);
  EXPECT_FALSE(more);
  // Dynamic objects and properties are gone.
  uint32_t id = 0;
  EXPECT_EQ(r.GetObjectId(kSuper, "KVPUMP_0120_", 0x0599, &id), kErrNoSuchObject);
  EXPECT_EQ(r.ReadPropertyValue(kSuper, "SUPERVISOR", kOtUser, "SEEN_AT", 1, &s, &more,
                                nullptr), kErrNoSuchProperty);
  // New objects get new ids, never one used before the restart.
  uint32_t fresh = 0;
  ASSERT_EQ(r.CreateObject(kSuper, "GUEST", kOtUser, kBfStatic, 0x31, &fresh), kBinderyOk);
  EXPECT_GE(fresh, b.next_id());
}

TEST(BinderyFile, DamagedImagesAreRefusedAndChangeNothing) {
  Bindery b;
  Fill(&b);
  const std::vector<uint8_t> image = EncodeBinderyImage(b);
  Bindery target;
  ASSERT_EQ(target.CreateObject(kSuper, "UNTOUCHED", kOtUser, kBfStatic, 0x31), kBinderyOk);
  // Tries each shorter prefix, from empty up to one byte short of the image.
  for (size_t n = 0; n < image.size(); ++n)
    ASSERT_EQ(DecodeBinderyImage(std::span(image).first(n), &target),
              BinderyFileStatus::kCorrupt) << n;
  // Flips one bit in each byte in turn, so there is no position where damage may pass unnoticed.
  for (size_t i = 0; i < image.size(); ++i) {
    std::vector<uint8_t> bad = image;
    bad[i] ^= 0x10;
    ASSERT_EQ(DecodeBinderyImage(bad, &target), BinderyFileStatus::kCorrupt) << i;
  }
  uint32_t id;
  EXPECT_EQ(target.GetObjectId(kSuper, "UNTOUCHED", kOtUser, &id), kBinderyOk);
  EXPECT_EQ(target.size(), 1u);
  // The intact image is accepted and replaces the contents instead of merging with them, so
  // UNTOUCHED is gone afterwards.
  EXPECT_EQ(DecodeBinderyImage(image, &target), BinderyFileStatus::kOk);
  EXPECT_EQ(target.GetObjectId(kSuper, "UNTOUCHED", kOtUser, &id), kErrNoSuchObject);
}

TEST(BinderyFile, UnwritableFolderIsAnError) {
  Bindery b;
  Fill(&b);
  EXPECT_EQ(SaveBinderyFile(b, "/nonexistent/kv/folder"), BinderyFileStatus::kIoError);
}

}  // namespace
}  // namespace nw
