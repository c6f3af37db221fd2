// The mix of one stretch: the local channels (monitoring, and their input
// to the upload queues), the remote channels from their playbacks, the
// recording tap, the master stage and the metronome.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audiopath/audiopath.h"
#include "engine/audiopath/mixmath.h"
#include "engine/intervalclient.h"
#include "engine/localchannel.h"
#include "engine/remoteuser.h"

namespace engine {

// Works in place on the device buffers, so the order of the passes is the signal path: local and
// remote channels add onto what the stretch already holds, the recording queue is handed that sum,
// the master gain scales it, and the click goes on last. The stretch must therefore hold silence
// on entry. The offset applies to the device buffers alone; scratch samples start at 0. The local
// and the remote pass each hold their own lock, one after the other, while the later stages run on
// relaxed atomics and carry the meter, countdown and click position over to the next stretch.
void AudioPath::MixChunk(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                              int sampleRate, int offset, bool monitorOnly) {
  // Meters fall by a factor of 64 per second whatever the stretch length.
  const double decay = std::pow(0.015625, static_cast<double>(frames) / sampleRate);

  MixLocalChannels(inputs, inputCount, outputs, outputCount, frames, offset, monitorOnly, decay);
  if (!monitorOnly) {
    MixRemoteChannels(outputs, outputCount, frames, sampleRate, offset, decay);
    // The recordings get the mix before the master stage, without the click.
    if (outputCount > 0 && m_client.IsRecordingOutput())
      m_client.m_outputQueue.AddBlock(outputs[0] + offset, frames, (outputCount > 1 ? outputs[1] : outputs[0]) + offset);
  }

  // Master stage; the streamer does the final clipping.
  double peak = decay * m_outputPeak.load(std::memory_order_relaxed);
  if (outputCount > 0) {
    const float volume = m_client.m_masterMute.load(std::memory_order_relaxed) ? 0.0f
                                                                        : m_client.m_masterVolume.load(std::memory_order_relaxed);
    // With a single output both entries stay at the plain volume and the pan has no effect.
    float gains[2] = {volume, volume};
    if (outputCount >= 2) PanGains(volume, m_client.m_masterPan.load(std::memory_order_relaxed), &gains[0], &gains[1]);
    // Outputs beyond the second are neither scaled nor metered. The meter reads the scaled
    // samples, so under master mute it falls by the decay alone.
    for (int c = 0; c < outputCount && c < 2; ++c) {
      const float largest = ScaleAndMeasure(outputs[c] + offset, frames, gains[c]);
      if (largest > peak) peak = largest;
    }
  }
  m_outputPeak.store(peak, std::memory_order_relaxed);

  // Added after the meter is stored, so neither the master volume nor the output peak covers the
  // click. A monitor-only stretch leaves the beat countdown where it was.
  if (!monitorOnly) MixMetronome(outputs, outputCount, frames, sampleRate, offset);
}

void AudioPath::MixLocalChannels(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                                      int offset, bool monitorOnly, double decay) {
  const ChannelSourceCallback sourceCallback = m_client.m_channelSourceCallback.load(std::memory_order_relaxed);
  void* const sourceUser = m_client.m_channelSourceUser.load(std::memory_order_relaxed);
  const int solo = m_client.m_soloActive.load(std::memory_order_relaxed);

  platform::AudioLockGuard lock(m_client.m_localLock);
  // Read under the lock: Disconnect stops the clock and then passes this
  // lock before it clears the queues.
  const bool upload = !monitorOnly && m_clockRunning.load(std::memory_order_relaxed);
  // The limit counts list positions: a channel past it is neither heard nor uploaded, and its
  // meter keeps its last value.
  const int limit = m_client.m_maxLocalChannels.load(std::memory_order_relaxed);
  const auto& channels = m_client.m_localChannels;
  for (int index = 0; index < static_cast<int>(channels.size()) && index < limit; ++index) {
    LocalChannel* channel = channels[static_cast<size_t>(index)].get();
    const int source = channel->m_source;
    // A source outside the device's inputs gives null, which forces the scratch path below, so the
    // samples are never null once they are used.
    const float* input = source >= 0 && source < inputCount ? inputs[source] + offset : nullptr;
    const float* samples = input;

    // The copy lets a process callback edit its samples without changing the device input, which
    // another channel may share. With no callback and a valid source, the input is read directly.
    if (channel->m_processCallback || !input || sourceCallback) {
      // Grows only while the device's block size rises; warm, it stays put.
      if (m_scratch.size() < static_cast<size_t>(frames)) m_scratch.resize(static_cast<size_t>(frames));
      float* scratch = m_scratch.data();
      const bool supplied =
          sourceCallback && sourceCallback(sourceUser, inputs, offset, inputCount, source, scratch, frames) != 0;
      // When the source callback returns 0, whatever it wrote is overwritten by the input or by
      // silence.
      if (!supplied) {
        if (input)
          std::memcpy(scratch, input, static_cast<size_t>(frames) * sizeof(float));
        else
          std::memset(scratch, 0, static_cast<size_t>(frames) * sizeof(float));
      }
      if (channel->m_processCallback) channel->m_processCallback(scratch, frames, channel->m_processUser);
      samples = scratch;
    }

    // What goes up is the processed input before the monitoring controls.
    if (upload && channel->m_broadcasting) channel->m_uploadQueue.AddBlock(samples, frames);

    // A channel's own solo overrides its mute. This test comes after the upload, so a channel
    // silenced here still goes up.
    const bool heard = (solo == 0 && !channel->m_mute) || channel->m_solo;
    if (!heard || outputCount <= 0) {
      channel->m_peak.store(0.0, std::memory_order_relaxed);
      continue;
    }
    float gainLeft = channel->m_volume, gainRight = channel->m_volume;
    // Volume 0.8 with pan 0.5 gives 0.4 on the left and 0.8 on the right.
    if (outputCount >= 2) PanGains(channel->m_volume, channel->m_pan, &gainLeft, &gainRight);
    double peak = decay * channel->m_peak.load(std::memory_order_relaxed);
    AddLimited(outputs[0] + offset, samples, frames, gainLeft);
    float loudest = std::fabs(gainLeft);
    if (outputCount >= 2) {
      AddLimited(outputs[1] + offset, samples, frames, gainRight);
      loudest = std::max(loudest, std::fabs(gainRight));
    }
    // The largest |gain × sample| on either side.
    const double largest = static_cast<double>(MaxAbs(samples, frames)) * loudest;
    if (largest > peak) peak = largest;
    channel->m_peak.store(peak, std::memory_order_relaxed);
  }
}

void AudioPath::MixRemoteChannels(float** outputs, int outputCount, int frames, int sampleRate, int offset,
                                       double decay) {
  // Also a precondition of the playbacks, which use the first output without checking the count.
  if (outputCount <= 0) return;
  const bool solo = m_client.m_soloActive.load(std::memory_order_relaxed) != 0;
  const int debugLevel = m_client.m_debugLevel.load(std::memory_order_relaxed);
  platform::AudioLockGuard lock(m_client.m_remoteLock);
  // A pass of its own, so that the later channels' samples are already being fetched into the
  // cache while the earlier ones are mixed. It moves no read position.
  for (const auto& user : m_client.m_remoteUsers)
    for (int c = 0; c < kMaxRemoteChannels; ++c)
      if (const IntervalPlayback* playing = user->m_channels[c].m_playing.get()) playing->Prefetch(frames, sampleRate);
  for (const auto& user : m_client.m_remoteUsers) {
    const uint32_t muteMask = user->m_muteMask.load(std::memory_order_relaxed);
    const uint32_t soloMask = user->m_soloMask.load(std::memory_order_relaxed);
    const bool userMuted = user->m_muted.load(std::memory_order_relaxed) != 0;
    const float userVolume = user->m_volume.load(std::memory_order_relaxed);
    const float userPan = user->m_pan.load(std::memory_order_relaxed);
    for (int c = 0; c < kMaxRemoteChannels; ++c) {
      RemoteChannel& channel = user->m_channels[c];
      if (!channel.m_playing) continue;
      const uint32_t bit = 1u << c;
      // A channel at 0.75 and a user at 0.5 add up to 1.25, held at 1: right side only.
      float pan = channel.m_pan.load(std::memory_order_relaxed) + userPan;
      pan = ClampPan(pan);
      // Solo is global: any soloed channel, local or remote, silences every
      // channel that is not soloed.
      const bool muted = solo ? !(soloMask & bit) : ((muteMask & bit) != 0 || userMuted);
      const float gain = channel.m_volume.load(std::memory_order_relaxed) * userVolume;
      // Called for muted channels too, because the call is what moves the read position on;
      // skipping it would let the part fall behind the interval clock.
      channel.m_playing->MixRemoteChannel(muted, gain, pan, outputs, frames, sampleRate, outputCount, offset, decay,
                                          debugLevel);
    }
  }
}

void AudioPath::MixMetronome(float** outputs, int outputCount, int frames, int sampleRate, int offset) {
  if (sampleRate <= 0) return;
  // At 48000 this is 480. The position runs from 1 to 479 before it returns to 0, so a click lasts
  // just under 10 ms.
  const int clickLength = sampleRate / 100;
  // Radians per sample: 0.125 at 48000, about 955 Hz at any rate. The unaccented click doubles the
  // pitch at a quarter of the level.
  const double step = 6000.0 / sampleRate;
  const float volume = m_client.m_metronomeVolume.load(std::memory_order_relaxed);
  const bool audible = volume > 0.0001f && outputCount > 0;
  const float gain = m_client.m_metronomeMute.load(std::memory_order_relaxed) ? 0.0f : volume;
  float gainLeft = gain, gainRight = gain;
  if (outputCount >= 2) PanGains(gain, m_client.m_metronomePan.load(std::memory_order_relaxed), &gainLeft, &gainRight);
  float* out0 = outputCount > 0 ? outputs[0] + offset : nullptr;
  float* out1 = outputCount >= 2 ? outputs[1] + offset : nullptr;

  // Taken as the position of this stretch's first sample, so the clock may move on only after this
  // call.
  const int position = m_intervalPos.load(std::memory_order_relaxed);
  const int samplesPerBeat = m_samplesPerBeat.load(std::memory_order_relaxed);
  double countdown = m_beatCountdown.load(std::memory_order_relaxed);
  int clickPos = m_clickPos.load(std::memory_order_relaxed);
  int accent = m_clickAccent.load(std::memory_order_relaxed);
  // Most blocks lie between clicks: the beat countdown just moves on.
  if (clickPos <= 0 && countdown > frames) {
    // With 300 samples left and 256 frames, 44 is stored and the next stretch clicks at its sample
    // 44.
    m_beatCountdown.store(countdown - frames, std::memory_order_relaxed);
    return;
  }
  for (int i = 0; i < frames; ++i) {
    if (countdown <= 0.0) {
      clickPos = 1;
      // Only a beat that falls within the interval's first beat length is accented: with 24000
      // samples per beat, one at position 24000 is plain.
      accent = position + i < samplesPerBeat ? 1 : 0;
      // Added, not assigned, so a fraction below zero carries into the next beat.
      countdown += samplesPerBeat;
    }
    countdown -= 1.0;
    if (clickPos <= 0) continue;
    if (audible) {
      const float v = accent ? static_cast<float>(std::sin(clickPos * step))
                             : static_cast<float>(0.25 * std::sin(2.0 * clickPos * step));
      out0[i] += v * gainLeft;
      if (out1) out1[i] += v * gainRight;
    }
    // Outside the audible test, so a silent click runs out on time as well.
    if (++clickPos >= clickLength) clickPos = 0;
  }
  m_beatCountdown.store(countdown, std::memory_order_relaxed);
  m_clickPos.store(clickPos, std::memory_order_relaxed);
  m_clickAccent.store(accent, std::memory_order_relaxed);
}

}  // namespace engine
