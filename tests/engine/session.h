#pragma once
// The fixture most engine tests share: a network clock the test moves, a client
// and a scripted peer, and the steps of a login.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engine/intervalclient.h"
#include "net/messages.h"
#include "scriptedpeer.h"
#include "support/fakeclock.h"

namespace enginetest {

using testsupport::FakeClock;

extern const unsigned char kChallenge[8];

class SessionTest : public ::testing::Test {
 protected:
  // Connects to the peer and waits until it has accepted.
  void ConnectToPeer(const char* user = "alice", const char* pass = "secret");
  // The challenge goes out and the client's ClientAuthUser comes back.
  MessagePtr Challenge(uint32_t capabilities = 0, uint32_t version = net::kProtocolVersion,
                       const char* license = nullptr);
  // A full login; the client ends logged in, under the name the server
  // confirms, with the server's channel limit.
  void LogIn(uint32_t capabilities = 0, const char* confirmedName = "alice", int channelLimit = net::ServerAuthReply::kNoChannelLimit);
  // Silent device blocks (one input, two outputs) through the audio entry,
  // as a device at `rate` would play them.
  void PlaySilence(int frames, int rate = 48000);
  SessionTest();
  // Sends one message to the client, then a chat line behind it, and pumps
  // until the chat line has reached the callback: the client handles frames
  // in order, so the message before it has been handled too.
  void Deliver(net::NetMessage* msg);
  // Client traffic between here and a chat line the test sends behind it.
  std::vector<MessagePtr> TrafficUntilFence();

  struct ChatLine {
    engine::IntervalClient* client = nullptr;
    int count = 0;
    bool present[5] = {};
    std::string fields[5];
  };
  static void RecordChat(void* user, engine::IntervalClient* client, const char** fields, int count);
  std::vector<ChatLine> m_chats;  // fences left out
  int m_fences = 0;

  FakeClock m_clock;
  engine::IntervalClient m_client;
  ScriptedPeer m_peer;
};

// A real audio thread: plays blocks of `frames` frames at 48000 Hz through
// the client, one input holding `input`, two outputs, each block handed to
// `check` (on the audio thread), until Stop. A 300 us pause after each block
// keeps it faster than a device, yet within what the uploads can follow.
class AudioThread {
 public:
  using Check = std::function<void(const float* left, const float* right, int frames)>;
  AudioThread(engine::IntervalClient& client, int frames, float input, Check check = nullptr);
  ~AudioThread() { Stop(); }
  void Stop();
  long Blocks() const { return m_blocks.load(); }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_blocks{0};
  std::thread m_thread;
};

}  // namespace enginetest
