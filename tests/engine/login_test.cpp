// The login as the server sees it: challenge, protocol version check,
// license, digest, the reply and what the client takes from it.
#include <cstring>

#include "net/netconnection.h"
#include "net/passworddigest.h"
#include "net/tcpconnection.h"
#include "session.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

// Fields down to replyLimit script the server and the user's answer to the license; those from
// authSent on are what the client must then show. The rows of kLoginCases fill them by position,
// so a field added or moved here shifts every row.
struct LoginCase {
  const char* name;
  uint32_t version;
  uint32_t capabilities;
  const char* license;
  int licenseAnswer;  // -1: no license callback installed
  bool replyAccepted;
  const char* replyText;
  int replyLimit;  // ServerAuthReply::kNoChannelLimit: absent
  // expected
  bool authSent;
  uint32_t clientCaps;
  int status;
  const char* errorText;
  const char* user;
  int maxLocalChannels;
};

// gtest finds this by name and prints it for a failing case; without it the struct would be shown
// as raw bytes.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

constexpr int kNoLimit = net::ServerAuthReply::kNoChannelLimit;
constexpr uint32_t kV = net::kProtocolVersion;

// The version rows sit on both edges of what is accepted: 0x00020000 and 0x0002FFFE log in,
// 0x0001FFFF and 0x0002FFFF do not. The license rows differ only in the callback's answer, and
// only an answer of 1 makes clientCaps 1; a declined license still sends the login. Each name
// becomes part of a test name, so it must be unique and hold only letters, digits and underscores.
const LoginCase kLoginCases[] = {
    {"accepted", kV, 0, nullptr, -1, true, "alice@host", kNoLimit, true, 0, 0, "", "alice@host", 32},
    {"accepted_without_name", kV, 0, nullptr, -1, true, nullptr, kNoLimit, true, 0, 0, "", "alice", 32},
    {"limit_4", kV, 0, nullptr, -1, true, "alice", 4, true, 0, 0, "", "alice", 4},
    {"limit_byte_0x80_is_signed", kV, 0, nullptr, -1, true, "alice", -128, true, 0, 0, "", "alice", -128},
    {"refused_with_text", kV, 0, nullptr, -1, false, "invalid login", kNoLimit, true, 0, -2, "invalid login",
     "alice", 32},
    {"refused_without_text", kV, 0, nullptr, -1, false, nullptr, kNoLimit, true, 0, -2, "", "alice", 32},
    {"version_lowest", 0x00020000, 0, nullptr, -1, true, "alice", kNoLimit, true, 0, 0, "", "alice", 32},
    {"version_highest", 0x0002FFFE, 0, nullptr, -1, true, "alice", kNoLimit, true, 0, 0, "", "alice", 32},
    {"version_too_high", 0x0002FFFF, 0, nullptr, -1, true, "alice", kNoLimit, false, 0, -2,
     "server is incorrect protocol version", "alice", 32},
    {"version_too_low", 0x0001FFFF, 0, nullptr, -1, true, "alice", kNoLimit, false, 0, -2,
     "server is incorrect protocol version", "alice", 32},
    {"license_accepted", kV, 1, "Be nice.", 1, true, "alice", kNoLimit, true, 1, 0, "", "alice", 32},
    {"license_declined", kV, 1, "Be nice.", 0, true, "alice", kNoLimit, true, 0, 0, "", "alice", 32},
    {"license_without_callback", kV, 1, "Be nice.", -1, true, "alice", kNoLimit, true, 0, 0, "", "alice", 32},
};

class LoginTable : public SessionTest, public ::testing::WithParamInterface<LoginCase> {
 protected:
  // Static because the client takes a plain function pointer; the fixture comes back through the
  // user pointer set beside it.
  static int AnswerLicense(void* user, const char* text) {
    auto* self = static_cast<LoginTable*>(user);
    self->m_licenseText = text;
    // Noted here because the value holds only while the callback runs: the test finds 45 here and
    // 3 once the login has been sent.
    self->m_keepaliveDuringLicense = self->m_client.GetNet()->GetKeepaliveInterval();
    // The user reads for a long while; nothing pumps the connection meanwhile.
    FakeClock::Advance(200);
    // The 200 seconds are more than three intervals of 45 (135), so a login that still goes
    // through shows that the reading time does not count as a dead line.
    return self->GetParam().licenseAnswer;
  }

  // A graceful close: what was queued leaves, then the connection ends on
  // the client's side (the socket itself goes at Disconnect).
  bool PumpUntilClosed() {
    return m_peer.PumpUntil(m_client, [&] {
      return m_client.GetNet()->GetConnection()->GetState() == net::TcpConnection::kClosed;
    });
  }

  std::string m_licenseText;
  int m_keepaliveDuringLicense = 0;
};

TEST_P(LoginTable, ServerSeesAndClientKeeps) {
  const LoginCase& c = GetParam();
  // With -1 nothing is installed, which is a case of its own; 0 and 1 both run the callback.
  if (c.licenseAnswer >= 0) {
    m_client.m_licenseCallback = &LoginTable::AnswerLicense;
    m_client.m_licenseUser = this;
  }
  // Indices 0 and 5 leave a gap on purpose: the channel list read further down must hold two
  // entries and no fillers. Neither call needs a connection yet.
  m_client.SetLocalChannelInfo(0, "guitar", false, 0, false, 0, false, false);
  m_client.SetLocalChannelInfo(5, "voice", false, 0, false, 0, false, false);
  ConnectToPeer("alice", "secret");
  EXPECT_EQ(m_client.GetStatus(), 1);

  m_peer.Send(net::ServerAuthChallenge::Build(kChallenge, c.capabilities, c.version, c.license));
  // With a version outside the range the client drops the connection by itself, before any name or
  // digest leaves.
  if (!c.authSent) {
    ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return IntervalClientTestPeer::State(m_client) != 0; }));
    EXPECT_EQ(IntervalClientTestPeer::State(m_client), 1001);
    EXPECT_TRUE(PumpUntilClosed());
    EXPECT_EQ(m_peer.Waiting() - m_peer.KeepalivesSeen(), 0) << "nothing but keepalives may be sent";
  } else {
    MessagePtr auth = m_peer.Expect(m_client);
    ASSERT_TRUE(auth);
    net::ClientAuthUser parsed;
    ASSERT_EQ(parsed.Parse(auth.get()), 0);
    EXPECT_STREQ(parsed.userName, "alice");
    EXPECT_EQ(parsed.capabilities, c.clientCaps);
    // The client states its own version, whatever the server's was: with 0x0002FFFE announced this
    // is still 0x00020000.
    EXPECT_EQ(parsed.protocolVersion, 0x00020000u);
    // Built with the same helper the net code offers, so this checks that name, password and
    // challenge went in, not the digest's algorithm.
    unsigned char digest[20];
    net::PasswordDigest("alice", "secret", kChallenge, digest);
    EXPECT_EQ(std::memcmp(parsed.digest, digest, 20), 0);
    EXPECT_EQ(IntervalClientTestPeer::AwaitingAuthReply(m_client), 1);
    if (c.license && c.licenseAnswer >= 0) {
      EXPECT_EQ(m_licenseText, c.license);
      EXPECT_EQ(m_keepaliveDuringLicense, 45);
    }
    EXPECT_EQ(m_client.GetNet()->GetKeepaliveInterval(), 3);

    m_peer.Send(net::ServerAuthReply::Build(c.replyAccepted ? 1 : 0, c.replyText, c.replyLimit));
    if (c.replyAccepted) {
      MessagePtr info = m_peer.Expect(m_client);
      ASSERT_TRUE(info);
      net::ClientSetChannelInfo channels;
      ASSERT_EQ(channels.Parse(info.get()), 0);
      EXPECT_EQ(channels.parameterSize, 4);
      net::ChannelInfoEntry entry;
      // ReadEntry returns the offset of the following entry and 0 when there is none, so each
      // result feeds the next call.
      int offset = channels.ReadEntry(channels.FirstEntryOffset(), &entry);
      ASSERT_NE(offset, 0);
      EXPECT_STREQ(entry.name, "guitar");
      EXPECT_EQ(entry.volume | entry.pan | entry.flags, 0);
      offset = channels.ReadEntry(offset, &entry);
      ASSERT_NE(offset, 0);
      EXPECT_STREQ(entry.name, "voice");
      // A third read finds nothing: the unused indices 1 to 4 were not sent.
      EXPECT_EQ(channels.ReadEntry(offset, &entry), 0);
      EXPECT_EQ(IntervalClientTestPeer::State(m_client), 2);
      EXPECT_EQ(IntervalClientTestPeer::AwaitingAuthReply(m_client), 0);
    } else {
      ASSERT_TRUE(PumpUntilClosed());
      EXPECT_EQ(IntervalClientTestPeer::State(m_client), 1001);
    }
  }
  // These hold for every path. An accepted reply's text replaces the user name, a refused one's
  // becomes the error text and leaves "alice" in place.
  EXPECT_EQ(m_client.GetStatus(), c.status);
  EXPECT_EQ(m_client.GetErrorText(), c.errorText);
  EXPECT_EQ(m_client.GetUser(), c.user);
  EXPECT_EQ(m_client.GetMaxLocalChannels(), c.maxLocalChannels);
}

INSTANTIATE_TEST_SUITE_P(Engine, LoginTable, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The loop stops as soon as the state leaves 0, so last is what the very call that refused the
// version returned. It starts at 1, so a loop that never ran would fail.
TEST_F(SessionTest, RejectedVersionEndsTheCallAskingForAnother) {
  ConnectToPeer();
  m_peer.Send(net::ServerAuthChallenge::Build(kChallenge, 0, 0x0002FFFF, nullptr));
  int last = 1;
  for (int i = 0; i < 3000 && IntervalClientTestPeer::State(m_client) == 0; ++i) last = m_client.Run();
  EXPECT_EQ(last, 0);
  EXPECT_EQ(IntervalClientTestPeer::State(m_client), 1001);
}

// The message is sent even with nothing to list, and then has no payload at all.
TEST_F(SessionTest, NoLocalChannelsGiveAnEmptyChannelInfo) {
  ConnectToPeer();
  ASSERT_TRUE(Challenge());
  m_peer.Send(net::ServerAuthReply::Build(1, "alice"));
  MessagePtr info = m_peer.Expect(m_client);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetType(), net::kClientSetChannelInfo);
  EXPECT_EQ(info->GetSize(), 0);
}

// The keepalive interval the server announces, and the receive time-out of
// three intervals that follows from it.
struct KeepaliveCase {
  // The interval travels above the low byte: 0x00001400 holds 0x14, which is 20. With 0 nothing is
  // announced and the client stays at 3 seconds.
  uint32_t capabilities;
  int interval;
};

void PrintTo(const KeepaliveCase& c, std::ostream* os) { *os << c.interval << " s"; }

class KeepaliveTable : public SessionTest, public ::testing::WithParamInterface<KeepaliveCase> {};

// With an interval of 3 the steps are: silent at 3 seconds, a keepalive at 4, still connected at
// 9, timed out at 10. Both limits are strict. Times are set from start, so the steps do not add
// up.
TEST_P(KeepaliveTable, IdleLineGetsKeepalivesThenTimesOut) {
  const KeepaliveCase& c = GetParam();
  LogIn(c.capabilities);
  EXPECT_EQ(IntervalClientTestPeer::ServerKeepalive(m_client), c.capabilities ? c.interval : 0);
  const int64_t start = FakeClock::Now();
  const int seen = m_peer.KeepalivesSeen();

  FakeClock::Set(start + c.interval);
  // Something that must not happen cannot be waited for, so a fixed number of pumps gives it the
  // chance.
  for (int i = 0; i < 20; ++i) m_peer.Pump(m_client);
  EXPECT_EQ(m_peer.KeepalivesSeen(), seen);

  FakeClock::Set(start + c.interval + 1);
  EXPECT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_peer.KeepalivesSeen() == seen + 1; }));

  FakeClock::Set(start + 3 * c.interval);
  for (int i = 0; i < 20; ++i) m_peer.Pump(m_client);
  EXPECT_EQ(m_client.GetStatus(), 0);

  // The keepalive the client sent meanwhile does not put this off: only what arrives counts, and
  // the peer has sent nothing since the login.
  FakeClock::Set(start + 3 * c.interval + 1);
  m_peer.Pump(m_client);
  EXPECT_EQ(m_client.GetStatus(), -3);
  EXPECT_EQ(IntervalClientTestPeer::State(m_client), 1002);
}

// The capabilities appear in decimal in the test names: caps_0 and caps_5120.
INSTANTIATE_TEST_SUITE_P(Engine, KeepaliveTable,
                         ::testing::Values(KeepaliveCase{0, 3}, KeepaliveCase{0x00001400, 20}),
                         [](const auto& info) { return "caps_" + std::to_string(info.param.capabilities); });

}  // namespace
}  // namespace enginetest
