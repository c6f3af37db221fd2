// The audio entry's frame: the interval clock, the tempo change at a
// boundary, the boundary work and the slot rotation.
#include "engine/audiopath/audiopath.h"

#include <cstring>

#include "engine/intervalclient.h"
#include "engine/intervallength.h"
#include "engine/localchannel.h"
#include "engine/remoteuser.h"

namespace engine {

AudioPath::AudioPath(IntervalClient& client) : m_client(client) {}

// The engine destroys what was retired before the audio path goes.
AudioPath::~AudioPath() = default;

void AudioPath::Process(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                        int sampleRate) {
  if (frames <= 0) return;
  m_sampleRate.store(sampleRate, std::memory_order_relaxed);
  for (int c = 0; c < outputCount; ++c) std::memset(outputs[c], 0, static_cast<size_t>(frames) * sizeof(float));

  if (!m_clockRunning.load(std::memory_order_relaxed)) {
    MixChunk(inputs, inputCount, outputs, outputCount, frames, sampleRate, 0, true);
    return;
  }

  if (sampleRate > 0) {
    const unsigned rate = static_cast<unsigned>(sampleRate);
    unsigned elapsed = static_cast<unsigned>(m_elapsedSamples.load(std::memory_order_relaxed)) +
                       static_cast<unsigned>(frames);
    if (elapsed >= rate) {
      m_elapsedMs.store(static_cast<int>(static_cast<unsigned>(m_elapsedMs.load(std::memory_order_relaxed)) +
                                         elapsed / rate * 1000u),
                        std::memory_order_relaxed);
      elapsed %= rate;
    }
    m_elapsedSamples.store(static_cast<int>(elapsed), std::memory_order_relaxed);
  }

  int left = frames;
  int offset = 0;
  while (left > 0) {
    int pos = m_intervalPos.load(std::memory_order_relaxed);
    if (pos < 0 || pos >= m_intervalLength.load(std::memory_order_relaxed)) {
      {
        platform::AudioLockGuard lock(m_tempoLock);
        if (m_tempoChangePending) ApplyTempoChange(sampleRate);
      }
      StartNextInterval();
      pos = 0;
      m_intervalPos.store(0, std::memory_order_relaxed);
    }
    int n = m_intervalLength.load(std::memory_order_relaxed) - pos;
    if (n > left) n = left;
    MixChunk(inputs, inputCount, outputs, outputCount, n, sampleRate, offset, false);
    m_intervalPos.store(pos + n, std::memory_order_relaxed);
    left -= n;
    offset += n;
  }
}

void AudioPath::ApplyTempoChange(int sampleRate) {
  m_tempoChangePending = 0;
  // A tempo or interval length of 0 would divide by zero and stall the
  // clock; such a change is not taken.
  if (m_pendingBpm <= 0 || m_pendingBpi <= 0) return;
  const int length = engine::IntervalLength(m_pendingBpm, m_pendingBpi, sampleRate);
  m_intervalLength.store(length, std::memory_order_relaxed);
  m_activeBpm.store(m_pendingBpm, std::memory_order_relaxed);
  m_activeBpi.store(m_pendingBpi, std::memory_order_relaxed);
  m_samplesPerBeat.store(static_cast<int>(static_cast<double>(length) / m_pendingBpi), std::memory_order_relaxed);
}

void AudioPath::StartNextInterval() {
  const int count = m_intervalCount.fetch_add(1, std::memory_order_relaxed) + 1;
  {
    platform::AudioLockGuard lock(m_client.m_logLock);
    if (m_client.m_logFile)
      m_client.m_logPending.AddInterval(count, m_activeBpm.load(std::memory_order_relaxed),
                                        m_activeBpi.load(std::memory_order_relaxed));
  }
  m_beatCountdown.store(0.0, std::memory_order_relaxed);
  {
    platform::AudioLockGuard lock(m_client.m_localLock);
    const bool running = m_clockRunning.load(std::memory_order_relaxed);
    const int limit = m_client.m_maxLocalChannels.load(std::memory_order_relaxed);
    const auto& channels = m_client.m_localChannels;
    for (int i = 0; running && i < static_cast<int>(channels.size()) && i < limit; ++i) {
      LocalChannel& channel = *channels[static_cast<size_t>(i)];
      const bool was = channel.m_broadcasting != 0;
      if (was) channel.m_uploadQueue.AddMarker(SampleBlockQueue::kMarkEndOfInterval);
      channel.m_broadcasting = channel.m_broadcast;
      if (was && !channel.m_broadcasting) channel.m_uploadQueue.AddMarker(SampleBlockQueue::kMarkStop);
    }
  }
  platform::AudioLockGuard lock(m_client.m_remoteLock);
  RotateSlots();
}

void AudioPath::Retire(std::unique_ptr<IntervalPlayback> playback) {
  if (!playback) return;
  playback->m_retiredNext = std::move(m_retired);
  m_retired = std::move(playback);
}

std::unique_ptr<IntervalPlayback> AudioPath::TakeRetired() { return std::move(m_retired); }

void AudioPath::RotateSlots() {
  const bool catchUp = m_client.m_catchUpLateUsers.load(std::memory_order_relaxed);
  // Under m_remoteLock already; the clip log's lock nests inside it.
  platform::AudioLockGuard log(m_client.m_logLock);
  const bool logging = m_client.m_logFile != nullptr;
  for (const auto& user : m_client.m_remoteUsers) {
    const uint32_t live = user->m_subscribedMask & user->m_presentMask;
    for (int c = 0; c < kMaxRemoteChannels; ++c) {
      RemoteChannel& channel = user->m_channels[c];
      // Two intervals waiting means the older one missed its boundary. A
      // link that jitters about the boundary makes that happen once now and
      // then and sets itself right; only a user late at two boundaries
      // running stays behind, and loses the older interval to catch up.
      const bool behind = channel.m_next && channel.m_afterNext;
      channel.m_lateBoundaries = behind ? channel.m_lateBoundaries + 1 : 0;
      if (catchUp && behind && channel.m_lateBoundaries >= 2) {
        if (channel.m_next->m_tally) channel.m_next->m_tally->m_dropped.fetch_add(1, std::memory_order_relaxed);
        Retire(std::move(channel.m_next));
        channel.m_next = std::move(channel.m_afterNext);
        channel.m_lateBoundaries = 0;
      }
      // Destroying means closing (perhaps deleting) a file and freeing the
      // decoder; the GUI thread does that, not the audio thread.
      const bool wasPlaying = channel.m_playing != nullptr;
      const bool quiet = channel.m_nextQuiet;
      Retire(std::move(channel.m_playing));
      if (live & (1u << c))
        channel.m_playing = std::move(channel.m_next);
      else
        Retire(std::move(channel.m_next));
      channel.m_next = std::move(channel.m_afterNext);
      channel.m_nextQuiet = channel.m_afterNextQuiet;
      channel.m_afterNextQuiet = false;
      // A gap after a played interval, unannounced: whatever the channel
      // sends next has missed this boundary (and stays late however many
      // more it misses).
      channel.m_awaitingLate = (live & (1u << c)) && !channel.m_playing && !quiet &&
                               (wasPlaying || channel.m_awaitingLate);
      if (channel.m_playing) {
        if (channel.m_playing->m_late && channel.m_playing->m_tally)
          channel.m_playing->m_tally->m_late.fetch_add(1, std::memory_order_relaxed);
        if (logging) m_client.m_logPending.AddPlaying(channel.m_playing->m_guid, user->m_name, c, channel.m_name);
      }
    }
  }
}

void AudioPath::Reset() {
  {
    platform::LockGuard lock(m_tempoLock);
    m_pendingBpm = 120;
    m_pendingBpi = 32;
    m_tempoChangePending = 1;
  }
  m_activeBpm = 120;
  m_activeBpi = 32;
  m_clockRunning = 0;
  m_outputPeak = 0.0;
  m_intervalLength = 1000;
  m_intervalPos = -1;
  m_samplesPerBeat = 0;
  m_clickPos = 0;
  m_clickAccent = 0;
  m_beatCountdown = 0.0;
}

void AudioPath::ResetElapsed() {
  m_elapsedMs = 0;
  m_elapsedSamples = 0;
}

void AudioPath::QueueTempoChange(int bpm, int bpi) {
  platform::LockGuard lock(m_tempoLock);
  m_pendingBpm = bpm;
  m_pendingBpi = bpi;
  m_tempoChangePending = 1;
}

void AudioPath::GetPendingTempo(int* bpm, int* bpi) const {
  platform::LockGuard lock(m_tempoLock);
  *bpm = m_pendingBpm;
  *bpi = m_pendingBpi;
}

bool AudioPath::IsTempoChangePending() const {
  platform::LockGuard lock(m_tempoLock);
  return m_tempoChangePending != 0;
}

unsigned AudioPath::ElapsedMs() const {
  const unsigned ms = static_cast<unsigned>(m_elapsedMs.load(std::memory_order_relaxed));
  const unsigned rate = static_cast<unsigned>(m_sampleRate.load(std::memory_order_relaxed));
  if (rate == 0) return ms;
  return ms + static_cast<unsigned>(m_elapsedSamples.load(std::memory_order_relaxed)) * 1000u / rate;
}

}  // namespace engine
