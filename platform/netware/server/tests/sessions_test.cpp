// The server's sessions on their own: the login hashes, the session functions' packets, and
// path handling on volumes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/netware/server/bindery_wire.h"
#include "platform/netware/server/login_hash.h"
#include "platform/netware/server/sessions.h"

namespace nw {
namespace {

namespace fs = std::filesystem;

// Writes the high nibble of each byte first, so 0xBA becomes "ba" and a 32-byte digest gives 64
// lowercase characters, the form in which the expected values below are written.
std::string Hex(const Sha256Digest& d) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += k[b >> 4];
    s += k[b & 15];
  }
  return s;
}

TEST(LoginHash, Sha256KnownVectors) {
  const std::string abc = "abc";
  // SHA-256 works on 64-byte blocks: 100 bytes fill one and leave 36 for a second, which also has
  // room for the padding and the length. "abc" needs just one block.
  const std::string hundred(100, 'a');   // more than one block
  EXPECT_EQ(Hex(Sha256({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(Sha256({reinterpret_cast<const uint8_t*>(hundred.data()), hundred.size()})),
            "2816597888e4a0d3a36b82b83316ab32680eb8f00f8cd3b904d681246d285a0e");
  // Passwords do not depend on case; the object id salts them.
  EXPECT_EQ(PasswordHash(7, "Secret"), PasswordHash(7, "SECRET"));
  EXPECT_NE(PasswordHash(7, "SECRET"), PasswordHash(8, "SECRET"));
}

// Every field is filled for every function, and the encoder picks those the function carries. The
// loop therefore needs no table of which field belongs to which function.
TEST(SessionWire, EveryFunctionRoundTrips) {
  for (uint8_t f : {kBfnAttach, kBfnDetach, kBfnServerInfo, kBfnConnectionInfo,
                    kBfnConnectionAddress, kBfnLoginKey, kBfnKeyedLogin, kBfnLogout,
                    kBfnCheckPath, kBfnAddTrustee, kBfnScanTrustees, kBfnEffectiveRights}) {
    SCOPED_TRACE(static_cast<int>(f));
    BinderyRequest q;
    q.function = f;
    q.request_id = 0x1234;
    q.type = 1;
    q.object = "JOE";
    q.connection = 9;
    q.proof.fill(0xAB);
    q.volume = "SYS";
    q.path = "KESKV\\NODEPREP";
    q.object_id = 0x01020304;
    q.rights = 0x41;
    q.sequence = 5;
    std::vector<uint8_t> bytes;
    EncodeBinderyRequest(q, &bytes);
    BinderyRequest back;
    ASSERT_EQ(DecodeBinderyRequest(bytes, &back), BinderyWireStatus::kOk);
    EXPECT_EQ(back.function, f);
    bytes.push_back(0);
    EXPECT_EQ(DecodeBinderyRequest(bytes, &back), BinderyWireStatus::kTrailingBytes);

    BinderyReply p;
    p.function = f;
    p.request_id = 0x1234;
    p.connection = 3;
    p.server_name = "FS1";
    p.major = 4;
    p.minor = 1;
    p.object.id = 77;
    p.object.name = "ANN";
    p.key.fill(0x5A);
    p.rights = 0x41;
    p.trustee = 99;
    p.total_bytes = 1000;
    p.free_bytes = 10;
    std::vector<uint8_t> rb;
    EncodeBinderyReply(p, &rb);
    BinderyReply pb;
    ASSERT_EQ(DecodeBinderyReply(rb, &pb), BinderyWireStatus::kOk);
    std::vector<uint8_t> again;
    // Replies are compared as bytes, not field by field: a field the function does not carry is
    // lost in decoding and would differ from p, but it does not show in the encoded form.
    EncodeBinderyReply(pb, &again);
    EXPECT_EQ(again, rb);
  }
  // The keyed login's bytes: header, type, name, then the 32-byte proof.
  BinderyRequest q;
  q.function = kBfnKeyedLogin;
  q.request_id = 1;
  q.type = 1;
  q.object = "AB";
  q.proof.fill(0x11);
  std::vector<uint8_t> bytes;
  EncodeBinderyRequest(q, &bytes);
  // In order: two magic bytes, version 1, the function, request id 1 and type 1 with the high byte
  // first, then the name's length 2 and its characters. With the proof that makes 11 + 32 = 43
  // bytes.
  std::vector<uint8_t> want = {0x4B, 0x42, 0x01, 0x67, 0x00, 0x01, 0x00, 0x01, 0x02, 'A', 'B'};
  want.insert(want.end(), 32, 0x11);
  EXPECT_EQ(bytes, want);
}

TEST(Sessions, PathsStayInsideTheVolume) {
  // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/kv_sessions_test_XXXXXX";
  const std::string root = mkdtemp(tmpl);
  fs::create_directories(root + "/vol/Public/Sub");
  // This sibling of the volume really exists. A path that climbed out with ".." would find a
  // directory here, so the refusals below come from the path handling and not from a missing
  // target.
  fs::create_directories(root + "/outside");
  Bindery b;
  Sessions s(&b, nullptr);
  s.AddVolume({"sys", root + "/vol"});
  struct Case {
    const char* volume;
    const char* path;
    uint8_t want;
  };
  // The volume was added as "sys", so the first three cases show that case and a trailing colon do
  // not matter in its name. They also show that PUBLIC\SUB finds Public/Sub on disk, and that
  // either slash is accepted, also at the ends.
  const Case cases[] = {{"SYS", "", 0},           {"sys:", "PUBLIC\\SUB", 0},
                        {"SYS", "/public/sub/", 0}, {"SYS", "PUBLIC\\NONE", kErrInvalidPath},
                        {"SYS", "..\\outside", kErrInvalidPath},
                        {"SYS", "PUBLIC\\..\\..\\outside", kErrInvalidPath},
                        {"DATA", "", kErrVolumeDoesNotExist}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.volume) + " " + c.path);
    EXPECT_EQ(s.CheckPath(c.volume, c.path, nullptr), c.want);
  }
  // Attaching twice keeps the number; a login without a key asked first is refused.
  NetAddress st;
  st.node = {0, 0, 0, 0, 0, 5};
  st.socket = 0x4003;
  uint16_t n1 = 0, n2 = 0;
  ASSERT_EQ(s.Attach(st, &n1), 0);
  st.socket = 0x4010;   // another socket of the same station
  ASSERT_EQ(s.Attach(st, &n2), 0);
  EXPECT_EQ(n1, n2);
  b.CreateObject(kServerCaller, "SUPERVISOR", kOtUser, kBfStatic, 0x33);
  // The object exists by now, so this refusal is not about an unknown name: the station has not
  // yet asked for a key that a proof could be checked against.
  EXPECT_EQ(s.Login(st, "SUPERVISOR", kOtUser, Sha256Digest{}, &n2), kErrBadPassword);
  LoginKey key;
  uint32_t id = 0;
  // The reply brings the object id along with the key because the id salts the password hash: the
  // client needs both to compute its proof.
  ASSERT_EQ(s.GetLoginKey(st, "SUPERVISOR", kOtUser, &key, &id), 0);
  EXPECT_EQ(s.Login(st, "SUPERVISOR", kOtUser, LoginProof(key, PasswordHash(id, "")), &n2), 0);
  EXPECT_EQ(s.CallerOf(st).level, kAccessSupervisor);
  // The key served its one attempt.
  EXPECT_EQ(s.Login(st, "SUPERVISOR", kOtUser, LoginProof(key, PasswordHash(id, "")), &n2),
            kErrBadPassword);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace nw
