/*
 * Moves one client through a session against a scripted server, with a chat line called FENCE
 * marking the point up to which messages have been handled. Deliver sends it behind a message and
 * pumps until the chat callback counts it, while TrafficUntilFence has the client send it and
 * gathers the frames that come before. Both rest on frames keeping their order. A separate class
 * drives the audio entry from a real thread, which must be stopped before the client goes.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>


namespace enginetest {

const unsigned char kChallenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void SessionTest::ConnectToPeer(const char* user, const char* pass) {
  m_client.Connect(m_peer.Address().c_str(), user, pass);
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_peer.Connected(); }));
}

MessagePtr SessionTest::Challenge(uint32_t capabilities, uint32_t version, const char* license) {
  m_peer.Send(net::ServerAuthChallenge::Build(kChallenge, capabilities, version, license));
  return m_peer.Expect(m_client);
}

void SessionTest::LogIn(uint32_t capabilities, const char* confirmedName, int channelLimit) {
  ConnectToPeer();
  MessagePtr auth = Challenge(capabilities);
  ASSERT_TRUE(auth);
  ASSERT_EQ(auth->GetType(), net::kClientAuthUser);
  m_peer.Send(net::ServerAuthReply::Build(1, confirmedName, channelLimit));
  // The client sends its channel info once the reply is accepted, so this frame marks the end of
  // the login; taking it here keeps it out of what the test reads later.
  MessagePtr info = m_peer.Expect(m_client);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->GetType(), net::kClientSetChannelInfo);
  ASSERT_EQ(m_client.GetStatus(), 0);
}

void SessionTest::PlaySilence(int frames, int rate) {
  constexpr int kBlock = 4096;
  std::vector<float> in(kBlock), left(kBlock), right(kBlock);
  float* inputs[1] = {in.data()};
  float* outputs[2] = {left.data(), right.data()};
  for (int done = 0; done < frames;) {
    // The last block may be shorter: 10000 frames go out as 4096, 4096 and 1808.
    const int n = std::min(kBlock, frames - done);
    m_client.ProcessAudioBlock(inputs, 1, outputs, 2, n, rate);
    done += n;
  }
}

SessionTest::SessionTest() {
  m_client.m_chatCallback = &SessionTest::RecordChat;
  m_client.m_chatUser = this;
}

void SessionTest::RecordChat(void* user, engine::IntervalClient* client, const char** fields, int count) {
  auto* self = static_cast<SessionTest*>(user);
  if (count == 5 && fields[0] && std::strcmp(fields[0], "FENCE") == 0) {
    ++self->m_fences;
    return;
  }
  ChatLine line;
  line.client = client;
  line.count = count;
  for (int i = 0; i < count && i < 5; ++i) {
    // A null field and an empty one both leave fields[i] empty, so present[i] tells them apart.
    line.present[i] = fields[i] != nullptr;
    if (fields[i]) line.fields[i] = fields[i];
  }
  self->m_chats.push_back(line);
}

void SessionTest::Deliver(net::NetMessage* msg) {
  // Compared with a count, not a flag, so fences of earlier calls are not mistaken for this one.
  const int before = m_fences;
  m_peer.Send(msg);
  m_peer.Send(net::ChatMessage::Build("FENCE"));
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_fences > before; }));
}

std::vector<MessagePtr> SessionTest::TrafficUntilFence() {
  m_client.SendChatMessage("FENCE");
  std::vector<MessagePtr> traffic;
  for (;;) {
    MessagePtr frame = m_peer.Expect(m_client);
    if (!frame) {
      ADD_FAILURE() << "no fence came back";
      return traffic;
    }
    net::ChatMessage chat;
    if (chat.Parse(frame.get()) == 0 && std::strcmp(chat.fields[0], "FENCE") == 0) return traffic;
    traffic.push_back(std::move(frame));
  }
}

AudioThread::AudioThread(engine::IntervalClient& client, int frames, float input, Check check) {
  m_thread = std::thread([this, &client, frames, input, check] {
    std::vector<float> in(static_cast<size_t>(frames), input), left(in.size()), right(in.size());
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    while (!m_stop.load()) {
      client.ProcessAudioBlock(inputs, 1, outputs, 2, frames, 48000);
      if (check) check(left.data(), right.data(), frames);
      m_blocks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
}

void AudioThread::Stop() {
  m_stop.store(true);
  // joinable() is false after the first join, so the destructor may call Stop again.
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace enginetest
