#pragma once
// What one remote channel's intervals came to on this client since Connect,
// for an end-of-session summary: whether the jam worked is seen at a glance.
//
// The run-entry (GUI) thread creates the tallies and reads them; the audio
// thread only counts, through a pointer each playback carries, with relaxed
// atomic adds (no allocation, no lock of its own). A tally outlives the
// user it names: the summary also covers those who left before the end.
#include <atomic>
#include <cstdint>
#include <string>

namespace engine {

struct RemoteChannelTally {
  RemoteChannelTally(const std::string& userName, int channel) : m_userName(userName), m_channel(channel) {}

  const std::string m_userName;
  const int m_channel;
  // Intervals of which at least one stretch was mixed (muted or not).
  std::atomic<int> m_heard{0};
  // Intervals whose stream arrived after the boundary at which they were due
  // (the channel had played its previous interval and found nothing to
  // follow it), so they were heard one boundary later.
  std::atomic<int> m_late{0};
  // Intervals dropped unheard to catch a late user up.
  std::atomic<int> m_dropped{0};
  // Stretches lost because their data had not arrived (or decoded) in time.
  std::atomic<int> m_underruns{0};
};

// A tally as the application reads it.
struct RemoteChannelSummary {
  std::string userName;
  int channel = 0;
  int heard = 0;
  int late = 0;
  int dropped = 0;
  int underruns = 0;
};

// This client's own uploads since Connect: intervals whose stream was sent to
// its end, and every stream byte sent (an unfinished interval's too).
struct UploadSummary {
  int intervals = 0;
  int64_t bytes = 0;
};

}  // namespace engine
