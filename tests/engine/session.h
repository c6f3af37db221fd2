#pragma once
// The fixture most engine tests share: a network clock the test moves, a client
// and a scripted peer, and the steps of a login.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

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
  // A full login; the client ends logged in.
  void LogIn(uint32_t capabilities = 0);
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

}  // namespace enginetest
