#pragma once
// One remote interval that is being (or is about to be) heard on a remote
// channel. It lives in one of the channel's three slots and is owned by it.
//
// The run entry places and removes these under m_remoteLock; the audio thread
// mixes the one in m_playing under the same lock and writes its peak, which
// the GUI thread reads without a lock. The decoding state (file, decoder,
// resampling position) joins this record with the download side.
#include <atomic>

#include "net/channelguid.h"

namespace engine {

class IntervalPlayback {
 public:
  IntervalPlayback() = default;
  explicit IntervalPlayback(const net::ChannelGuid& guid) : m_guid(guid) {}
  IntervalPlayback(const IntervalPlayback&) = delete;
  IntervalPlayback& operator=(const IntervalPlayback&) = delete;

  net::ChannelGuid m_guid;
  std::atomic<double> m_peak{0.0};
};

}  // namespace engine
