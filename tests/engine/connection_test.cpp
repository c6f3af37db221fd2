// Connection set-up and every way a connection can end, as GetStatus()
// reports it.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/wavfilewriter.h"
#include "net/netconnection.h"
#include "net/tcpconnection.h"
#include "session.h"
#include "support/intervalclientpeer.h"
#include "support/scratchdir.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

// Status 1 covers two internal states: -1, with no connection yet, and 0, while the login is under
// way. It turns 0 once the server's positive reply has been handled, so a caller reading
// GetStatus() can't tell an idle client from one still logging in.
TEST_F(SessionTest, StatusIsNotConnectedUntilTheLoginSucceeds) {
  EXPECT_EQ(m_client.GetStatus(), 1);
  EXPECT_EQ(IntervalClientTestPeer::State(m_client), -1);
  ConnectToPeer();
  EXPECT_EQ(IntervalClientTestPeer::State(m_client), 0);
  EXPECT_EQ(m_client.GetStatus(), 1);
  ASSERT_TRUE(Challenge());
  EXPECT_EQ(m_client.GetStatus(), 1);
  m_peer.Send(net::ServerAuthReply::Build(1, "alice"));
  // Waits for the status to leave 1 instead of waiting for 0, so that a refused login would end
  // the wait and show its own code in the next check.
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_client.GetStatus() != 1; }));
  EXPECT_EQ(m_client.GetStatus(), 0);
}

TEST_F(SessionTest, TheClientsSocketSendsSmallWritesAtOnce) {
  // An interval's last chunk is small; held back for an acknowledgement it
  // would reach the others a round trip late, past their boundary.
  ConnectToPeer();
  // The option is read from the client's own socket, and not before its connection reports
  // kConnected.
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] {
    return m_client.GetNet()->GetConnection()->GetState() == net::TcpConnection::kConnected;
  }));
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(::getsockopt(m_client.GetNet()->GetConnection()->GetSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length),
            0);
  EXPECT_NE(noDelay, 0);
}

// How each ending maps to the state and the public status.
struct LossCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture: whatever a scenario needs
  // has to come through these three parameters.
  void (*scenario)(SessionTest& t, engine::IntervalClient& client, ScriptedPeer& peer);
  // The internal state tells how far the connection got: in the table 1000 stands for an end
  // before the challenge was answered, 1001 for one while the reply was awaited and 1002 for one
  // after login. They pair with the public -1, -2 and -3.
  int state;
  int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make these helpers public here, because the table's lambdas are not
// members of the fixture. They cast their SessionTest& down to LossTable, which is valid since
// EndingMapsToStatus passes its own *this.
class LossTable : public SessionTest, public ::testing::WithParamInterface<LossCase> {
 public:
  using SessionTest::ConnectToPeer;
  using SessionTest::LogIn;
  using SessionTest::Challenge;
};

const LossCase kLossCases[] = {
    {"nothing_listens",
     [](SessionTest&, engine::IntervalClient& client, ScriptedPeer&) {
       client.Connect(("127.0.0.1:" + std::to_string(ClosedPort())).c_str(), "alice", "");
     },
     1000, -1},
    {"silent_server_9s",
     [](SessionTest& t, engine::IntervalClient& client, ScriptedPeer& peer) {
       static_cast<LossTable&>(t).ConnectToPeer();
       // FakeClock moves the time, so no real seconds pass. The twenty pumps let the client notice
       // 9 s of silence and stay; the tenth second is added without pumping, and the time-out is
       // then noticed in the test body's PumpUntil.
       FakeClock::Advance(9);
       for (int i = 0; i < 20; ++i) peer.Pump(client);
       EXPECT_EQ(client.GetStatus(), 1) << "9 s of silence are still within the time-out";
       FakeClock::Advance(1);
     },
     1000, -1},
    {"closed_while_awaiting_reply",
     [](SessionTest& t, engine::IntervalClient&, ScriptedPeer& peer) {
       static_cast<LossTable&>(t).ConnectToPeer();
       // A failed ASSERT here returns from this lambda alone; the test body has to ask
       // HasFatalFailure() to stop as well.
       ASSERT_TRUE(static_cast<LossTable&>(t).Challenge());
       peer.Drop();
     },
     1001, -2},
    {"closed_after_login",
     [](SessionTest& t, engine::IntervalClient&, ScriptedPeer& peer) {
       static_cast<LossTable&>(t).LogIn();
       peer.Drop();
     },
     1002, -3},
    {"silent_after_login",
     [](SessionTest& t, engine::IntervalClient&, ScriptedPeer&) {
       static_cast<LossTable&>(t).LogIn();
       FakeClock::Advance(10);
     },
     1002, -3},
    {"bad_frame_after_login",
     [](SessionTest& t, engine::IntervalClient&, ScriptedPeer& peer) {
       static_cast<LossTable&>(t).LogIn();
       // One type byte, then a four-byte length of zero: the frame is complete, so it is its type
       // that ends the connection and not a wait for more bytes.
       const unsigned char frame[5] = {0xFF, 0, 0, 0, 0};
       peer.SendRaw(frame, sizeof frame);
     },
     1002, -3},
    {"oversized_frame_before_login",
     [](SessionTest& t, engine::IntervalClient&, ScriptedPeer& peer) {
       static_cast<LossTable&>(t).ConnectToPeer();
       // The length is little-endian after the type byte: 0x01 + 0x40 * 256 = 16385. No payload
       // follows, so the header alone has to end the connection.
       const unsigned char frame[5] = {0x00, 0x01, 0x40, 0, 0};  // 16385 bytes announced
       peer.SendRaw(frame, sizeof frame);
     },
     1000, -1},
};

TEST_P(LossTable, EndingMapsToStatus) {
  const LossCase& c = GetParam();
  c.scenario(*this, m_client, m_peer);
  if (HasFatalFailure()) return;
  // Set by hand because several scenarios never get a tempo from the server. Without it the
  // IsClockRunning() check below would pass even if the ending left the clock alone.
  IntervalClientTestPeer::ClockRunning(m_client) = 1;
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return IntervalClientTestPeer::State(m_client) == c.state; }))
      << "state " << IntervalClientTestPeer::State(m_client);
  EXPECT_EQ(m_client.GetStatus(), c.status);
  EXPECT_FALSE(m_client.IsClockRunning());
  // Once the connection has ended, Run() keeps returning 1 and neither frees the connection nor
  // changes the state; that is left to Disconnect().
  EXPECT_EQ(m_client.Run(), 1);
  // The ended connection stays until Disconnect.
  EXPECT_NE(m_client.GetNet(), nullptr);
  m_client.Disconnect();
  EXPECT_EQ(m_client.GetNet(), nullptr);
  EXPECT_EQ(m_client.GetStatus(), 1);
}

// GoogleTest builds the test names from these strings, so a new case needs a unique name of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engine, LossTable, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
  const char* address;
  const char* host;
  int port;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class AddressTable : public ::testing::TestWithParam<AddressCase> {};

// Run() is not called, so this checks what Connect() has set by the time it returns. GetHost()
// keeps the address as typed, while the connection holds the split host and port.
TEST_P(AddressTable, HostAndPort) {
  const AddressCase& c = GetParam();
  engine::IntervalClient client;
  client.Connect(c.address, "alice", "");
  ASSERT_NE(client.GetNet(), nullptr);
  EXPECT_EQ(client.GetHost(), c.address);
  EXPECT_STREQ(client.GetNet()->GetConnection()->GetHostName(), c.host);
  EXPECT_EQ(client.GetNet()->GetConnection()->GetPort(), c.port);
}

// Digits count up to the first other character, so "2050x" gives 2050. A port that comes out as
// zero, be it "0", "abc" or nothing after the colon, falls back to 2049.
INSTANTIATE_TEST_SUITE_P(Engine, AddressTable,
                         ::testing::Values(AddressCase{"jam.example", "jam.example", 2049},
                                           AddressCase{"jam.example:2050", "jam.example", 2050},
                                           AddressCase{"10.0.0.1:2050x", "10.0.0.1", 2050},
                                           AddressCase{"jam.example:abc", "jam.example", 2049},
                                           AddressCase{"jam.example:0", "jam.example", 2049},
                                           AddressCase{"jam.example:", "jam.example", 2049}));

TEST_F(SessionTest, SecondConnectClearsTheSessionAndStartsOver) {
  // A writable array, since mkdtemp() replaces the X's in place.
  char dir[] = "/tmp/zarvel-reconnect-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  m_client.SetWorkDir(dir);
  LogIn();
  net::ServerUserInfoChange::Builder items;
  items.Add(1, 0, 0, 0, 0, "bob", "bass");
  Deliver(items.Take());
  ASSERT_EQ(m_client.GetRemoteUserCount(), 1);
  // An interval of bob's half downloaded, and local audio waiting to go up.
  net::ChannelGuid guid;
  guid.bytes[0] = 0x5a;
  Deliver(net::ServerIntervalBegin::Build(guid, 0, net::kFormatOggVorbis, 0, "bob"));
  // Flag 0 instead of kIntervalWriteLast keeps the download open, so there is one for the second
  // Connect() to drop. The 9 is the text without its terminating zero.
  Deliver(net::ServerIntervalWrite::Build(guid, 0, "OggS-half", 9));
  ASSERT_EQ(IntervalClientTestPeer::Downloads(m_client).size(), 1u);
  m_client.SetLocalChannelInfo(0, "gtr", true, 0, false, 0, true, true);
  const float block[64] = {};
  {
    // LocalLock guards the channel list and is held for this block alone, so it is free again
    // before the client is next called.
    platform::LockGuard lock(IntervalClientTestPeer::LocalLock(m_client));
    ASSERT_EQ(IntervalClientTestPeer::LocalChannels(m_client)[0]->m_uploadQueue.AddBlock(block, 64), 1);
  }
  // Taking the flag resets it. Bob's arrival has set it already, so without this the check after
  // the second Connect() would prove nothing.
  m_client.TakeUserListChanged();
  // Planted so that the empty text expected later shows that Connect() clears it.
  IntervalClientTestPeer::ErrorText(m_client) = "old text";

  ScriptedPeer second;
  // No Disconnect() comes first: Connect() itself has to end the old session, while m_peer still
  // holds its side of the first connection open.
  m_client.Connect(second.Address().c_str(), "carol", "pw");
  EXPECT_EQ(m_client.GetRemoteUserCount(), 0);
  EXPECT_TRUE(IntervalClientTestPeer::Downloads(m_client).empty());
  {
    platform::LockGuard lock(IntervalClientTestPeer::LocalLock(m_client));
    ASSERT_EQ(IntervalClientTestPeer::LocalChannels(m_client).size(), 1u);  // the channel itself stays
    EXPECT_EQ(IntervalClientTestPeer::LocalChannels(m_client)[0]->m_uploadQueue.Waiting(), 0);
  }
  EXPECT_TRUE(m_client.TakeUserListChanged());
  EXPECT_EQ(IntervalClientTestPeer::State(m_client), 0);
  EXPECT_EQ(m_client.GetStatus(), 1);
  EXPECT_EQ(m_client.GetErrorText(), "");
  EXPECT_EQ(m_client.GetUser(), "carol");
  EXPECT_EQ(m_client.GetMaxLocalChannels(), 32);

  // The new login is followed up to the client's answer, to show that the name sent is carol and
  // not the one from the first session.
  ASSERT_TRUE(second.PumpUntil(m_client, [&] { return second.Connected(); }));
  second.Send(net::ServerAuthChallenge::Build(kChallenge, 0, net::kProtocolVersion, nullptr));
  MessagePtr auth = second.Expect(m_client);
  ASSERT_TRUE(auth);
  net::ClientAuthUser parsed;
  ASSERT_EQ(parsed.Parse(auth.get()), 0);
  EXPECT_STREQ(parsed.userName, "carol");
  // The first server sees its connection end.
  EXPECT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_peer.SawClose(); }));
  // The client lets go of the directory before it is deleted, as m_client outlives this test body.
  m_client.SetWorkDir(nullptr);
  std::filesystem::remove_all(dir);
}

TEST(EngineDefaults, ConstructedClientHasItsDefaults) {
  engine::IntervalClient client;
  EXPECT_EQ(client.m_autoSubscribe, 1);
  EXPECT_EQ(client.m_downloadPrebuffer, 8192);
  EXPECT_EQ(client.m_metronomeVolume.load(), 0.5f);
  EXPECT_EQ(client.m_masterVolume.load(), 1.0f);
  EXPECT_EQ(client.GetMaxLocalChannels(), 32);
  EXPECT_EQ(IntervalClientTestPeer::ActiveBpm(client).load(), 120);
  EXPECT_EQ(IntervalClientTestPeer::ActiveBpi(client).load(), 32);
  EXPECT_EQ(IntervalClientTestPeer::SampleRate(client).load(), 48000);
  // The -5 is a value the clock would not give, so the 0 below shows that the position was really
  // written. Before any tempo has been applied the length is 1000.
  int pos = -5, length = 0;
  client.GetIntervalPosition(&pos, &length);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(length, 1000);
  // 72000 samples at the default 48000 Hz are 1.5 s, hence the 1500 ms.
  IntervalClientTestPeer::ElapsedSamples(client) = 72000;
  EXPECT_EQ(client.GetElapsedMs(), 1500u);
  EXPECT_EQ(client.Run(), 1);
  // Without a connection there is nothing to check afterwards; the call just has to return.
  client.SendChatMessage("MSG", "nobody hears this");
}

// A local solo is the user's own setting and outlives the session; a remote
// one goes with the remote users. Heard or not shows in the peaks of a
// monitored block (the clock stands still after Disconnect, back at its start).
TEST_F(SessionTest, DisconnectKeepsALocalSoloAndDropsARemoteOne) {
  LogIn();
  net::ServerUserInfoChange::Builder bob;
  bob.Add(1, 0, 0, 0, 0, "bob", "bass");
  Deliver(bob.Take());
  // The arguments go in pairs, a flag saying whether to set and then the value. Here just the last
  // pair, the solo, is applied.
  m_client.SetRemoteChannelInfo(0, 0, false, false, false, 0, false, 0, false, false, true, true);
  for (int id : {0, 1}) m_client.SetLocalChannelInfo(id, "local", true, 0, false, 0, false, false);
  m_client.SetLocalChannelMonitoring(0, false, 0, false, 0, false, false, true, true);
  Deliver(net::ServerConfigChange::Build(120, 32));
  std::vector<float> in(64, 0.5f), left(64), right(64);
  float* inputs[1] = {in.data()};
  float* outputs[2] = {left.data(), right.data()};
  // The first block applies the tempo and moves the clock on by its 64 frames. That makes the 0
  // after Disconnect() a real reset and not a clock that never ran.
  m_client.ProcessAudioBlock(inputs, 1, outputs, 2, 64, 48000);
  int pos = 0, length = 0;
  m_client.GetIntervalPosition(&pos, &length);
  ASSERT_EQ(pos, 64);
  m_client.Disconnect();
  m_client.GetIntervalPosition(&pos, &length);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(length, 1000) << "the clock is back where it starts";

  m_client.ProcessAudioBlock(inputs, 1, outputs, 2, 64, 48000);
  // The input is a constant 0.5, so a channel that is heard peaks above 0.4 and a silenced one
  // stays at exactly 0.
  EXPECT_GT(m_client.GetLocalChannelPeak(0), 0.4) << "the soloed channel";
  EXPECT_EQ(m_client.GetLocalChannelPeak(1), 0.0) << "silenced by the local solo";
  // With the local solo lifted, a remote solo that had survived Disconnect() would still silence
  // channel 1, so this is the step that tests for it.
  m_client.SetLocalChannelMonitoring(0, false, 0, false, 0, false, false, true, false);
  m_client.ProcessAudioBlock(inputs, 1, outputs, 2, 64, 48000);
  EXPECT_GT(m_client.GetLocalChannelPeak(1), 0.4) << "no remote solo is left to silence it";
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST(EngineRecording, RunHandsMixedBlocksToTheWavRecording) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("output.wav");
  {
    // The inner scope destroys the client, and the writer it owns, before the file is measured.
    // The scratch directory is declared outside it and so outlives both.
    engine::IntervalClient client;
    client.SetOutputWav(std::make_unique<engine::WavFileWriter>(path, 24, 2, 48000, false));
    const float left[4] = {0.1f, 0.2f, 0.3f, 0.4f}, right[4] = {-0.1f, -0.2f, -0.3f, -0.4f};
    // The blocks go straight into the queue, with no audio callback; Run() empties it into the
    // writer even though no connection exists.
    ASSERT_EQ(IntervalClientTestPeer::OutputQueue(client).AddBlock(left, 4, right), 1);
    ASSERT_EQ(IntervalClientTestPeer::OutputQueue(client).AddBlock(left, 4, right), 1);
    EXPECT_EQ(client.Run(), 1);
    EXPECT_EQ(IntervalClientTestPeer::OutputQueue(client).Waiting(), 0);
  }  // the engine finalises and destroys the writer
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  // A 44-byte header, then 2 blocks of 4 frames with 2 channels of 3 bytes each: 44 + 48 = 92
  // bytes.
  EXPECT_EQ(std::ftell(f), 44 + 2 * 4 * 2 * 3);
  std::fclose(f);
}

// No writer is set and no connection was ever made, so neither Run() nor a session's end would
// take the block; Disconnect() must empty the queue regardless.
TEST(EngineRecording, DisconnectFreesWaitingBlocks) {
  engine::IntervalClient client;
  const float left[4] = {};
  ASSERT_EQ(IntervalClientTestPeer::OutputQueue(client).AddBlock(left, 4, left), 1);
  client.Disconnect();
  EXPECT_EQ(IntervalClientTestPeer::OutputQueue(client).Waiting(), 0);
}

}  // namespace
}  // namespace enginetest
