// The session driver's wait between pumps ends as soon as there is work: a
// block from the audio thread (a second thread stands in for it) or bytes
// from a real peer on loopback. Each wait is given far longer than the test
// grants it, so a wait that misses its wake-up fails the test.
#include "client/sessiondriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "client/sessionsettings.h"
#include "engine/intervalclient.h"
#include "net/netconnection.h"
#include "net/tcpconnection.h"
#include "platform/socket.h"
#include "support/loopback.h"
#include "toolkit/configstore.h"

namespace {

constexpr int kLongWaitMs = 30000;
constexpr auto kGrace = std::chrono::seconds(10);

class SessionDriverWait : public ::testing::Test {
 protected:
  // Runs one wait on another thread and pokes every few milliseconds until
  // it ends or the grace time is over; whether it ended.
  bool EndsWhenPoked(const std::function<void()>& poke) {
    auto wait = std::async(std::launch::async, [this] { m_driver.WaitForWork(kLongWaitMs); });
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    while (std::chrono::steady_clock::now() < deadline) {
      poke();
      if (wait.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) return true;
    }
    return false;
  }

  toolkit::ConfigStore m_store;
  guiclient::SessionSettings m_settings{&m_store};
  engine::IntervalClient m_client;
  guiclient::SessionDriver m_driver{m_client, m_settings};
};

TEST_F(SessionDriverWait, EndsWhenTheAudioThreadHandsOverABlock) {
  std::thread audio;
  EXPECT_TRUE(EndsWhenPoked([&] {
    if (audio.joinable()) audio.join();
    audio = std::thread([this] { m_driver.NoteAudioBlock(); });
  }));
  if (audio.joinable()) audio.join();
}

TEST_F(SessionDriverWait, EndsWhenThePeerSends) {
  testsupport::LoopbackListener listener;
  m_client.Connect(("127.0.0.1:" + std::to_string(listener.Port())).c_str(), "bob", "");
  // The connect happens in the run entry.
  int peer = -1;
  for (int i = 0; i < 1000 && peer < 0; ++i) {
    m_driver.Pump();
    peer = listener.Accept(10);
  }
  ASSERT_GE(peer, 0);
  for (int i = 0; i < 1000; ++i) {
    m_driver.Pump();
    if (m_client.GetNet()->GetConnection()->GetState() == net::TcpConnection::kConnected) break;
    m_driver.WaitForWork(10);
  }
  ASSERT_EQ(m_client.GetNet()->GetConnection()->GetState(), net::TcpConnection::kConnected);
  bool sent = false;
  EXPECT_TRUE(EndsWhenPoked([&] {
    // One byte, once: a part of a frame that the wait must notice arriving.
    if (!sent) sent = platform::SocketSend(peer, "\0", 1) == 1;
  }));
  EXPECT_TRUE(sent);
  testsupport::ClosePeer(peer);
}

}  // namespace
