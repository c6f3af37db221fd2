#pragma once
// Another musician on the server, with its 32 channel slots.
//
// The list of users and the present/subscribed masks change on the GUI thread
// under m_remoteLock; the audio thread reads them under the same lock. The
// mixing settings (volumes, pans, mute and solo masks) are also stored by the
// GUI thread without the lock while the audio thread reads them, so they are
// relaxed atomics: each is one independent word, no ordering is implied.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/intervalplayback.h"
#include "net/messages.h"

namespace engine {

constexpr int kMaxRemoteChannels = net::kMaxUserChannels;

struct RemoteChannel {
  std::atomic<float> m_volume{1.0f};
  std::atomic<float> m_pan{0.0f};
  // Written by the GUI thread under m_remoteLock; the audio thread's slot
  // rotation reads it under that lock for the clip log.
  std::string m_name;
  // Changed only under m_remoteLock; a playback taken out is destroyed
  // after the lock is released.
  std::unique_ptr<IntervalPlayback> m_playing;
  std::unique_ptr<IntervalPlayback> m_next;
  std::unique_ptr<IntervalPlayback> m_afterNext;
  // Under m_remoteLock. The pending slots were emptied on purpose (the
  // channel has nothing for that interval), so a gap there is no lateness.
  bool m_nextQuiet = false;
  bool m_afterNextQuiet = false;
  // The channel played an interval and nothing followed it at the boundary
  // though nothing said it would stop: the next stream to come is late.
  bool m_awaitingLate = false;
  // Boundaries running at which two intervals were waiting (the older one
  // had missed its boundary); catching up acts on the second.
  int m_lateBoundaries = 0;
  // The header sets its intervals' decoders share: made on the GUI thread
  // with the channel's first interval, used only by the decoding thread.
  std::shared_ptr<codec::VorbisSetupCache> m_setupCache;
};

struct RemoteUser {
  explicit RemoteUser(const char* name) : m_name(name) {}
  RemoteUser(const RemoteUser&) = delete;
  RemoteUser& operator=(const RemoteUser&) = delete;

  // Whole-user settings: nothing changes them after creation, the mixer
  // honours them.
  std::atomic<uint8_t> m_muted{0};
  std::atomic<float> m_volume{1.0f};
  std::atomic<float> m_pan{0.0f};

  std::string m_name;  // unique in the list, compared byte for byte
  uint32_t m_subscribedMask = 0;
  uint32_t m_presentMask = 0;
  // GUI thread: the subscribed mask changed (or was announced again) and
  // has not been queued for the server since.
  bool m_maskToSend = false;
  std::atomic<uint32_t> m_muteMask{0};
  std::atomic<uint32_t> m_soloMask{0};
  RemoteChannel m_channels[kMaxRemoteChannels];
};

}  // namespace engine
