// The bindery: scans with wildcards and the id cursor, property reads and their codes,
// rights, sets, names.
#include "platform/netware/server/bindery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nw {
namespace {

// Runs the bindery in memory through scans, property reads and writes, access rights, name rules,
// sets and the dropping of dynamic contents. The fixture tests share a small population of servers
// and pumps built in SetUp; the others start from an empty bindery. Callers of different levels
// make the same kinds of call, because the result code depends on who asks: something the caller
// may not read is reported as missing, while something readable but protected gives a privilege
// error.
constexpr BinderyCaller kSuper{kAccessSupervisor, kNoObjectId};
constexpr BinderyCaller kAnyone{};
constexpr BinderyCaller kLogged{kAccessLogged, 0x7777};
constexpr uint16_t kOtTapeServer = 0x059A;
constexpr uint16_t kOtPump = 0x0599;

// Builds the expected segment: an encoded address at the front and zeros behind. Network and node
// are laid out high byte first, so network 0x10 becomes 00 00 00 10 and node 0x1B1234 becomes 00
// 00 00 1B 12 34.
Segment AddressSegment(uint32_t net, uint64_t node, uint16_t socket) {
  NetAddress a;
  for (int i = 0; i < 4; ++i) a.network[i] = static_cast<uint8_t>(net >> (24 - 8 * i));
  for (int i = 0; i < 6; ++i) a.node[i] = static_cast<uint8_t>(node >> (40 - 8 * i));
  a.socket = socket;
  Segment s{};
  EncodeNetAddress(a, s.data());
  return s;
}

// Every name a scan returns from the all-ones cursor to its end.
std::vector<std::string> ScanAll(const Bindery& b, const BinderyCaller& c,
                                 std::string_view pattern, uint16_t type) {
  std::vector<std::string> names;
  uint32_t id = kScanFromStart;
  BinderyObjectInfo info;
  uint8_t rc;
  while ((rc = b.ScanObject(c, pattern, type, &id, &info)) == kBinderyOk) {
    names.push_back(info.name);
    EXPECT_EQ(id, info.id);
    // Guards against a cursor that does not advance, which would loop forever. Leaving here keeps
    // rc at kBinderyOk, so the check below fails and reports it.
    if (names.size() > 100) break;
  }
  EXPECT_EQ(rc, kErrNoSuchObject);
  return names;
}

class BinderyTest : public ::testing::Test {
 protected:
  // The types are interleaved and FS10 is created after FS2, so that a scan sorted by name or
  // grouped by type would give a different order from the expected one.
  void SetUp() override {
    for (auto [name, type] : std::vector<std::pair<const char*, uint16_t>>{
             {"FS1", kOtFileServer},
             {"KVSERVER_0120_TAPE1", kOtTapeServer},
             {"KVSERVER_0121_TAPE2", kOtTapeServer},
             {"KVPUMP_0120_", kOtPump},
             {"PUMP", 15},
             {"FS2", kOtFileServer},
             {"KVSERVER_0120_TAPE3", kOtTapeServer},
             {"FS10", kOtFileServer}}) {
      ASSERT_EQ(b.CreateObject(kSuper, name, type, kBfDynamic, 0x40), kBinderyOk) << name;
    }
    // Written by the server only (level 4), as SAP intake does.
    ASSERT_EQ(b.CreateProperty(kSuper, "KVSERVER_0120_TAPE1", kOtTapeServer, "NET_ADDRESS",
                               kBfDynamic | kBfItem, 0x40), kErrNoPropertyCreatePrivilege);
    // In security 0x40 the high digit is the write level and the low digit the read level: level 4
    // to write, anyone to read. That is why the supervisor was refused just above and the server's
    // own caller succeeds.
    ASSERT_EQ(b.CreateProperty(kServerCaller, "KVSERVER_0120_TAPE1", kOtTapeServer,
                               "NET_ADDRESS", kBfDynamic | kBfItem, 0x40), kBinderyOk);
    ASSERT_EQ(b.WritePropertyValue(kServerCaller, "KVSERVER_0120_TAPE1", kOtTapeServer,
                                   "NET_ADDRESS", 1, AddressSegment(0x10, 0x00001B1234, 0x8539), false),
              kBinderyOk);
  }
  Bindery b;
};

TEST_F(BinderyTest, ScansMatchPatternsAndTypesInCreationOrder) {
  // The patterns pin down the wildcards: "?" takes exactly one character, so "PUMP?" misses "PUMP"
  // and "FS?" misses "FS10", while "*" may take none, so "PUMP*" finds "PUMP". The lower-case
  // pattern shows that case does not count.
  struct Case {
    const char* pattern;
    uint16_t type;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"KVSERVER_0120*", kOtTapeServer, {"KVSERVER_0120_TAPE1", "KVSERVER_0120_TAPE3"}},
      {"kvserver_0120*", kOtTapeServer, {"KVSERVER_0120_TAPE1", "KVSERVER_0120_TAPE3"}},
      {"KVSERVER_0120*", kOtPump, {}},
      {"*", kOtFileServer, {"FS1", "FS2", "FS10"}},
      {"FS?", kOtFileServer, {"FS1", "FS2"}},
      {"F?", kOtFileServer, {}},
      {"?S1*", kOtFileServer, {"FS1", "FS10"}},
      {"*TAPE?", kOtWild, {"KVSERVER_0120_TAPE1", "KVSERVER_0121_TAPE2", "KVSERVER_0120_TAPE3"}},
      {"KVSERVER_012?_*2", kOtTapeServer, {"KVSERVER_0121_TAPE2"}},
      {"*_*_*", kOtWild, {"KVSERVER_0120_TAPE1", "KVSERVER_0121_TAPE2", "KVPUMP_0120_",
                          "KVSERVER_0120_TAPE3"}},
      {"PUMP", 15, {"PUMP"}},
      {"PUMP*", 15, {"PUMP"}},
      {"PUMP?", 15, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScanAll(b, kAnyone, c.pattern, c.type), c.names) << c.pattern;
  // The wild type with "*" must return the eight objects made in SetUp, whatever their type.
  EXPECT_EQ(ScanAll(b, kAnyone, "*", kOtWild).size(), 8u);
}

TEST_F(BinderyTest, ScanCursorContinuesAfterTheReturnedObject) {
  // A second scan from all ones gives the same list (the server list is built that way).
  EXPECT_EQ(ScanAll(b, kAnyone, "*", kOtFileServer), ScanAll(b, kAnyone, "*", kOtFileServer));

  // From here the cursor is moved by hand, so that objects can be deleted and created between two
  // steps of one scan.
  uint32_t id = kScanFromStart;
  BinderyObjectInfo info;
  ASSERT_EQ(b.ScanObject(kAnyone, "*", kOtFileServer, &id, &info), kBinderyOk);
  EXPECT_EQ(info.name, "FS1");
  EXPECT_FALSE(info.has_properties);
  // The object the cursor points at goes away: the scan still continues after its id.
  ASSERT_EQ(b.DeleteObject(kSuper, "FS1", kOtFileServer), kBinderyOk);
  ASSERT_EQ(b.ScanObject(kAnyone, "*", kOtFileServer, &id, &info), kBinderyOk);
  EXPECT_EQ(info.name, "FS2");
  // An object created during the scan comes last.
  ASSERT_EQ(b.CreateObject(kSuper, "FS0", kOtFileServer, kBfStatic, 0x30), kBinderyOk);
  // FS0 comes last although its name sorts first, because the scan follows ids and its id is the
  // newest.
  EXPECT_EQ(ScanAll(b, kAnyone, "*", kOtFileServer),
            (std::vector<std::string>{"FS2", "FS10", "FS0"}));
  // Past the last object: 252, and the cursor is left alone.
  uint32_t last = info.id;
  // Starts from the id of FS2, still held in info, and steps over FS10 and FS0 until the scan runs
  // out.
  while (b.ScanObject(kAnyone, "*", kOtFileServer, &last, &info) == kBinderyOk) {}
  const uint32_t end = last;
  EXPECT_EQ(b.ScanObject(kAnyone, "*", kOtFileServer, &last, &info), kErrNoSuchObject);
  EXPECT_EQ(last, end);
}

TEST_F(BinderyTest, ReadPropertyValueCodes) {
  // Each row but the first two spoils one part of the request: the name, the type, the property or
  // the segment number. A wrong type counts as a missing object, and segment 0 is refused because
  // segments are numbered from 1.
  struct Case {
    const char* object;
    uint16_t type;
    const char* property;
    uint8_t segment;
    uint8_t code;
  };
  const std::vector<Case> cases = {
      {"KVSERVER_0120_TAPE1", kOtTapeServer, "NET_ADDRESS", 1, kBinderyOk},
      {"kvserver_0120_tape1", kOtTapeServer, "net_address", 1, kBinderyOk},
      {"KVSERVER_0120_TAPE9", kOtTapeServer, "NET_ADDRESS", 1, kErrNoSuchObject},
      {"KVSERVER_0120_TAPE1", kOtPump, "NET_ADDRESS", 1, kErrNoSuchObject},
      {"KVSERVER_0120_TAPE1", kOtTapeServer, "PASSWORD", 1, kErrNoSuchProperty},
      {"KVSERVER_0120_TAPE1", kOtTapeServer, "NET_ADDRESS", 2, kErrNoSuchSegment},
      {"KVSERVER_0120_TAPE1", kOtTapeServer, "NET_ADDRESS", 0, kErrNoSuchSegment},
  };
  for (const Case& c : cases) {
    Segment value;
    // The outputs start with values that a correct read must overwrite, so a call that returns
    // success without filling them is caught.
    value.fill(0xAA);
    bool more = true;
    uint8_t flags = 0;
    EXPECT_EQ(b.ReadPropertyValue(kAnyone, c.object, c.type, c.property, c.segment, &value,
                                  &more, &flags),
              c.code)
        << c.object << " " << c.property << " " << int{c.segment};
    // Nothing is checked about the outputs after an error, so these tests promise callers nothing
    // about them.
    if (c.code == kBinderyOk) {
      EXPECT_EQ(value, AddressSegment(0x10, 0x00001B1234, 0x8539));
      EXPECT_FALSE(more);
      EXPECT_EQ(flags, kBfDynamic | kBfItem);
    }
  }
}

TEST_F(BinderyTest, SegmentsAreWrittenInOrderAndTruncatedByTheLastWrite) {
  ASSERT_EQ(b.CreateObject(kSuper, "NOTED", 15, kBfStatic, 0x30), kBinderyOk);
  ASSERT_EQ(b.CreateProperty(kSuper, "NOTED", 15, "NOTES", kBfStatic, 0x33), kBinderyOk);
  Segment one{}, two{};
  one.fill(1);
  two.fill(2);
  // Segment 2 can't be written while segment 1 is missing, so a value has no gaps.
  EXPECT_EQ(b.WritePropertyValue(kSuper, "NOTED", 15, "NOTES", 2, two, false), kErrNoSuchSegment);
  // The last argument says that more segments follow; it comes back as the more flag when segment
  // 1 is read below.
  EXPECT_EQ(b.WritePropertyValue(kSuper, "NOTED", 15, "NOTES", 1, one, true), kBinderyOk);
  EXPECT_EQ(b.WritePropertyValue(kSuper, "NOTED", 15, "NOTES", 2, two, false), kBinderyOk);
  Segment got;
  bool more = false;
  ASSERT_EQ(b.ReadPropertyValue(kSuper, "NOTED", 15, "NOTES", 1, &got, &more, nullptr),
            kBinderyOk);
  EXPECT_EQ(got, one);
  EXPECT_TRUE(more);
  ASSERT_EQ(b.ReadPropertyValue(kSuper, "NOTED", 15, "NOTES", 2, &got, &more, nullptr),
            kBinderyOk);
  EXPECT_EQ(got, two);
  EXPECT_FALSE(more);
  // Rewriting segment 1 as the last one drops segment 2.
  EXPECT_EQ(b.WritePropertyValue(kSuper, "NOTED", 15, "NOTES", 1, two, false), kBinderyOk);
  EXPECT_EQ(b.ReadPropertyValue(kSuper, "NOTED", 15, "NOTES", 2, &got, &more, nullptr),
            kErrNoSuchSegment);
  // Security 0x33 reads at level 3: to anyone else the property does not exist.
  EXPECT_EQ(b.ReadPropertyValue(kAnyone, "NOTED", 15, "NOTES", 1, &got, &more, nullptr),
            kErrNoSuchProperty);
  // The caller is logged in, but read level 3 hides the property from it, so the write reports it
  // as missing and not as protected.
  EXPECT_EQ(b.WritePropertyValue({kAccessLogged, 3}, "NOTED", 15, "NOTES", 1, one, false),
            kErrNoSuchProperty);
  // The server's own property on a SAP object: the supervisor reads but may not write it.
  EXPECT_EQ(b.ReadPropertyValue(kSuper, "KVSERVER_0120_TAPE1", kOtTapeServer, "NET_ADDRESS", 1,
                                &got, &more, nullptr), kBinderyOk);
  // Here the supervisor can read the property, so the refusal is a privilege error instead.
  EXPECT_EQ(b.WritePropertyValue(kSuper, "KVSERVER_0120_TAPE1", kOtTapeServer, "NET_ADDRESS",
                                 1, one, false), kErrNoPropertyWritePrivilege);
}

TEST(BinderyRights, CreateAndDeleteNeedTheSupervisor) {
  Bindery b;
  // As the installer probes it: a dynamic object, security 0x33.
  EXPECT_EQ(b.CreateObject(kAnyone, "HalvikSetupTest", 504, kBfDynamic, 0x33),
            kErrNoObjectCreatePrivilege);
  EXPECT_EQ(b.CreateObject({kAccessLogged, 7}, "HalvikSetupTest", 504, kBfDynamic, 0x33),
            kErrNoObjectCreatePrivilege);
  uint32_t id = 0;
  ASSERT_EQ(b.CreateObject(kSuper, "HalvikSetupTest", 504, kBfDynamic, 0x33, &id), kBinderyOk);
  // Names are compared without regard to case, so this is the same object again.
  EXPECT_EQ(b.CreateObject(kSuper, "HALVIKSETUPTEST", 504, kBfDynamic, 0x33),
            kErrObjectAlreadyExists);
  // The type is part of an object's identity: the same name under type 505 is a separate object.
  EXPECT_EQ(b.CreateObject(kSuper, "HalvikSetupTest", 505, kBfDynamic, 0x33), kBinderyOk);
  // Read level 3: hidden from a user that is not the supervisor.
  uint32_t got = 0;
  EXPECT_EQ(b.GetObjectId({kAccessLogged, 99}, "HalvikSetupTest", 504, &got), kErrNoSuchObject);
  EXPECT_EQ(b.GetObjectId(kSuper, "HalvikSetupTest", 504, &got), kBinderyOk);
  EXPECT_EQ(got, id);
  // Deleting an object the caller can't read gives the same code as deleting one that does not
  // exist, so the answer does not reveal it.
  EXPECT_EQ(b.DeleteObject({kAccessLogged, 99}, "HalvikSetupTest", 504), kErrNoSuchObject);
  EXPECT_EQ(b.DeleteObject(kSuper, "HalvikSetupTest", 504), kBinderyOk);
  EXPECT_EQ(b.GetObjectId(kSuper, "HalvikSetupTest", 504, &got), kErrNoSuchObject);
  EXPECT_EQ(b.DeleteObject(kSuper, "HalvikSetupTest", 504), kErrNoSuchObject);
  // A visible object that the caller may not delete.
  ASSERT_EQ(b.CreateObject(kSuper, "EVERYONE", kOtUserGroup, kBfStatic, 0x31), kBinderyOk);
  // Security 0x31 lets a logged-in user see the group, so here the code can name the missing
  // privilege.
  EXPECT_EQ(b.DeleteObject({kAccessLogged, 5}, "EVERYONE", kOtUserGroup),
            kErrNoObjectDeletePrivilege);
  EXPECT_EQ(b.GetObjectId({kAccessLogged, 5}, "EVERYONE", kOtUserGroup, &got), kBinderyOk);
  EXPECT_EQ(b.GetObjectId({kAccessLogged, 5}, "EVERYONE", kOtUser, &got), kErrNoSuchObject);
  // Ids are not reused.
  uint32_t again = 0;
  ASSERT_EQ(b.CreateObject(kSuper, "HalvikSetupTest", 504, kBfDynamic, 0x33, &again),
            kBinderyOk);
  // The deleted object's id must not come back, since an old reference to it would then point at a
  // different object.
  EXPECT_GT(again, id);
}

TEST(BinderyNames, ValidNamesAndSecurity) {
  Bindery b;
  // 47 characters is the longest name accepted; the case with one more makes 48 and must fail.
  const std::string n47(47, 'N');
  struct Case {
    std::string name;
    uint8_t code;
  };
  // Wildcards have their own code, apart from the one for an empty or overlong name, a space, a
  // colon or a control character. The accepted names differ from each other, so no row fails as a
  // duplicate.
  const std::vector<Case> cases = {
      {"A", kBinderyOk},       {n47, kBinderyOk},           {"", kErrInvalidName},
      {n47 + "X", kErrInvalidName}, {"A B", kErrInvalidName}, {"A:B", kErrInvalidName},
      {"A*", kErrWildcardNotAllowed}, {"?", kErrWildcardNotAllowed},
      {"A\x01", kErrInvalidName}, {"KV!}_~", kBinderyOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(b.CreateObject(kSuper, c.name, 9, kBfStatic, 0x31), c.code) << c.name;
  // The high digit 5 lies above level 4, the server's own.
  EXPECT_EQ(b.CreateObject(kSuper, "BADSEC", 9, kBfStatic, 0x51), kErrInvalidBinderySecurity);
  // The wild type is meant for searching, so an object can't be created with it.
  EXPECT_EQ(b.CreateObject(kSuper, "WILDTYPE", kOtWild, kBfStatic, 0x31),
            kErrWildcardNotAllowed);
  // Stored upper case, found in any case.
  ASSERT_EQ(b.CreateObject(kSuper, "pump", 15, kBfStatic, 0x31), kBinderyOk);
  uint32_t id = 0;
  EXPECT_EQ(b.GetObjectId(kAnyone, "Pump", 15, &id), kErrNoSuchObject);   // read level 1
  // The same lookup succeeds at the logged-in level, which shows that the failure above came from
  // the read level and not from the spelling.
  EXPECT_EQ(b.GetObjectId(kLogged, "Pump", 15, &id), kBinderyOk);
  BinderyObjectInfo info;
  ASSERT_EQ(b.GetObjectName(kLogged, id, &info), kBinderyOk);
  EXPECT_EQ(info.name, "PUMP");
}

TEST(BinderySets, MembersAddRemoveAndFollowDeletion) {
  Bindery b;
  ASSERT_EQ(b.CreateObject(kSuper, "EVERYONE", kOtUserGroup, kBfStatic, 0x31), kBinderyOk);
  ASSERT_EQ(b.CreateProperty(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", kBfSet, 0x31),
            kBinderyOk);
  // More members than one segment holds.
  for (int i = 0; i < 40; ++i) {
    const std::string user = "USER" + std::to_string(i);
    ASSERT_EQ(b.CreateObject(kSuper, user, kOtUser, kBfStatic, 0x31), kBinderyOk);
    ASSERT_EQ(b.AddObjectToSet(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", user,
                               kOtUser), kBinderyOk);
  }
  // Adding a member twice is an error, not a silent success, and it differs from the code for an
  // object that does not exist.
  EXPECT_EQ(b.AddObjectToSet(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "USER3",
                             kOtUser), kErrMemberAlreadyExists);
  EXPECT_EQ(b.AddObjectToSet(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "NOBODY",
                             kOtUser), kErrNoSuchObject);
  // USER39 was added last, as the fortieth member. At 4 bytes an id, 40 members take 160 bytes, so
  // the search has to go beyond the first 128-byte segment.
  EXPECT_EQ(b.IsObjectInSet(kLogged, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "USER39",
                            kOtUser), kBinderyOk);
  Segment seg;
  bool more = false;
  ASSERT_EQ(b.ReadPropertyValue(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", 1, &seg,
                                &more, nullptr), kBinderyOk);
  // The more flag confirms that the member list really runs into a second segment.
  EXPECT_TRUE(more);
  // USER3 sits in the middle of the list, so removal is tested away from both ends.
  EXPECT_EQ(b.DeleteObjectFromSet(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "USER3",
                                  kOtUser), kBinderyOk);
  EXPECT_EQ(b.IsObjectInSet(kLogged, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "USER3",
                            kOtUser), kErrNoSuchMember);
  // A deleted user leaves every set.
  ASSERT_EQ(b.DeleteObject(kSuper, "USER39", kOtUser), kBinderyOk);
  // The name is created again so that the question concerns an existing object. The new USER39 has
  // a new id and must not inherit the old one's membership.
  ASSERT_EQ(b.CreateObject(kSuper, "USER39", kOtUser, kBfStatic, 0x31), kBinderyOk);
  EXPECT_EQ(b.IsObjectInSet(kLogged, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "USER39",
                            kOtUser), kErrNoSuchMember);
  // Item and set properties do not mix.
  ASSERT_EQ(b.CreateProperty(kSuper, "EVERYONE", kOtUserGroup, "NOTE", kBfItem, 0x31),
            kBinderyOk);
  // Set calls are refused on an item property, and below a plain write is refused on a set, so raw
  // bytes can't overwrite a member list.
  EXPECT_EQ(b.AddObjectToSet(kSuper, "EVERYONE", kOtUserGroup, "NOTE", "USER1", kOtUser),
            kErrNotGroupProperty);
  EXPECT_EQ(b.WritePropertyValue(kSuper, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", 1, seg,
                                 false), kErrNotItemProperty);
}

TEST(BinderyDynamic, DropDynamicKeepsStaticContents) {
  Bindery b;
  int changes = 0;
  // The callback captures changes by reference; both live to the end of the test.
  b.SetOnStaticChange([&] { ++changes; });
  ASSERT_EQ(b.CreateObject(kSuper, "SAPPED", 15, kBfDynamic, 0x40), kBinderyOk);
  // The server's caller is needed, since an object with write level 4 takes no new property from
  // the supervisor.
  ASSERT_EQ(b.CreateProperty(kServerCaller, "SAPPED", 15, "NET_ADDRESS", kBfDynamic, 0x40),
            kBinderyOk);
  EXPECT_EQ(changes, 0);   // dynamic changes do not ask for a save
  ASSERT_EQ(b.CreateObject(kSuper, "KEPT", kOtUser, kBfStatic, 0x31), kBinderyOk);
  ASSERT_EQ(b.CreateProperty(kSuper, "KEPT", kOtUser, "ADDR", kBfDynamic, 0x31), kBinderyOk);
  ASSERT_EQ(b.CreateProperty(kSuper, "KEPT", kOtUser, "NOTE", kBfStatic, 0x31), kBinderyOk);
  // Two static creations were counted, KEPT and its NOTE. ADDR is dynamic and adds nothing,
  // although its object is static.
  EXPECT_EQ(changes, 2);
  b.DropDynamic();
  uint32_t id;
  EXPECT_EQ(b.GetObjectId(kSuper, "SAPPED", 15, &id), kErrNoSuchObject);
  EXPECT_EQ(b.GetObjectId(kSuper, "KEPT", kOtUser, &id), kBinderyOk);
  uint32_t seq = kScanFromStart;
  BinderyPropertyInfo p;
  // ADDR was created before NOTE, so finding NOTE first shows that the dynamic property has gone
  // from an object that stays.
  ASSERT_EQ(b.ScanProperty(kSuper, "KEPT", kOtUser, "*", &seq, &p), kBinderyOk);
  EXPECT_EQ(p.name, "NOTE");
  EXPECT_FALSE(p.more_properties);
  // The cursor left by the first call now stands after NOTE, so the scan ends here.
  EXPECT_EQ(b.ScanProperty(kSuper, "KEPT", kOtUser, "*", &seq, &p), kErrNoSuchProperty);
}

}  // namespace
}  // namespace nw
