#pragma once
// One local channel: what the user sends to the server and hears locally.
//
// The list and the settings change on the GUI thread under m_localLock; the
// audio thread walks the list under that lock for its whole pass. The peak is
// written by the audio thread and read by the GUI thread without a lock.
// The upload side (sample queue, encoder, per-interval files) joins this
// record with the local-channel audio work.
#include <atomic>
#include <string>

#include "net/netmessage.h"

namespace engine {

using ChannelProcessCallback = void (*)(float* samples, int frames, void* user);

struct LocalChannel {
  LocalChannel() = default;
  ~LocalChannel() { DropPendingBegin(); }
  LocalChannel(const LocalChannel&) = delete;
  LocalChannel& operator=(const LocalChannel&) = delete;

  void DropPendingBegin() {
    if (m_pendingBegin) m_pendingBegin->Release();
    m_pendingBegin = nullptr;
  }

  int m_id = 0;  // 0..31, the channel number on the wire and the key of every operation
  int m_source = 0;
  int m_bitrate = 64;
  float m_volume = 1.0f;
  float m_pan = 0.0f;
  uint8_t m_mute = 0;
  uint8_t m_solo = 0;
  uint8_t m_broadcast = 0;
  uint8_t m_broadcasting = 0;
  ChannelProcessCallback m_processCallback = nullptr;
  void* m_processUser = nullptr;
  std::atomic<double> m_peak{0.0};
  uint8_t m_newInterval = 1;
  int m_encoderBitrate = 0;
  // The interval announcement, held (one reference) until its first data goes out.
  net::NetMessage* m_pendingBegin = nullptr;
  std::string m_name;
};

}  // namespace engine
