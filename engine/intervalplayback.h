#pragma once
// One remote interval that is being (or is about to be) heard on a remote
// channel: its stream in memory, and the decoding side (m_decoder) that turns
// it into samples ahead of time. It lives in one of the channel's three
// slots and is owned by it.
//
// Threads: created on the run-entry (GUI) thread, which places it in a slot
// under m_remoteLock. The engine's decoding thread fills its ring; the audio
// thread only reads the ring, resamples and mixes (MixRemoteChannel, under
// m_remoteLock); the peak it writes is read by the GUI thread. A playback
// taken out of a slot is destroyed outside m_remoteLock, on the GUI thread,
// which first takes it from the decoding thread, so the decoder, the ring
// and the stream are all freed there.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/intervalstream.h"
#include "engine/playbackdecoder.h"
#include "engine/remoteusertally.h"
#include "net/channelguid.h"

namespace engine {

class DecodingThread;

class IntervalPlayback {
 public:
  IntervalPlayback() = default;
  explicit IntervalPlayback(const net::ChannelGuid& guid) : m_guid(guid) {}
  // Takes the decoding side back from the decoding thread, lets go of the
  // stream and deletes the interval file when m_deleteName names it.
  ~IntervalPlayback();
  IntervalPlayback(const IntervalPlayback&) = delete;
  IntervalPlayback& operator=(const IntervalPlayback&) = delete;

  // A playback of the stream, its decoding served by `thread`, sharing the
  // header sets of its channel's `cache`. primeHere: the cache is new, so no
  // other thread can be using it yet, and the caller decodes the headers
  // and the ring's start before the thread takes over. Without a thread
  // (or when it cannot serve) the playback decodes on the thread that mixes
  // it, whenever its ring runs short of a stretch, and without the cache; it
  // is primed here then, on the caller's thread. Without a stream the
  // playback stays silent. deleteName: the interval file to delete when the
  // playback is destroyed, or empty to keep it.
  static std::unique_ptr<IntervalPlayback> Open(const net::ChannelGuid& guid, std::shared_ptr<IntervalStream> stream,
                                const std::string& deleteName, DecodingThread* thread = nullptr,
                                std::shared_ptr<codec::VorbisSetupCache> cache = nullptr, bool primeHere = false);

  // Adds this interval's next stretch of `frames` device frames to
  // out[0..1] from `offset` on, resampled to `rate`. Muted or not, the stream
  // moves on by one stretch; data that has not arrived in time costs that
  // stretch (silence) but never delays what follows. debugLevel above 0
  // reports underruns to the debugger output.
  void MixRemoteChannel(bool muted, float gain, float pan, float** out, int frames, int rate, int outChannels,
                        int offset, double decay, int debugLevel);
  // Asks for the next stretch's samples ahead of the mix (audio thread).
  // They were decoded long ago, most likely on another core, and are in no
  // cache near this one: fetched for every channel at once, the channels'
  // waits overlap instead of coming one after the other.
  void Prefetch(int frames, int rate) const;

  net::ChannelGuid m_guid;
  std::atomic<double> m_peak{0.0};
  std::string m_deleteName;  // empty: keep the file
  std::shared_ptr<IntervalStream> m_stream;
  // Shared with the decoding thread while it serves the playback.
  std::shared_ptr<PlaybackDecoder> m_decoder;
  DecodingThread* m_decodingThread = nullptr;  // none: decoded by the mixing thread
  // Audio thread: the ring position of the next stretch's first float (not
  // counting m_skip), and the decoded floats to drop before it.
  int64_t m_readPos = 0;
  int m_skip = 0;
  // The decoder's written position as last read: while it covers the
  // stretch, the audio thread does not look at the producer's line again.
  int64_t m_seenWritten = 0;
  double m_resamplePos = 0;   // fractional source position carried between stretches
  // The channel's tally (owned by the engine, outliving the playback), or
  // none; the audio thread counts into it.
  RemoteChannelTally* m_tally = nullptr;
  bool m_late = false;   // set when placed, counted when it starts playing
  bool m_heard = false;  // audio thread: a stretch of it has been mixed
  // Retired by the slot rotation on the audio thread, waiting for the GUI
  // thread to destroy it (guarded by m_remoteLock).
  std::unique_ptr<IntervalPlayback> m_retiredNext;

 private:
  // One stretch whose source frames fit the ring's window.
  void MixStretch(bool muted, float gain, float pan, float** out, int frames, int rate, int outChannels, int offset,
                  double decay, int debugLevel);
  // x: the stretch's first source frame; available: frames decoded from
  // there; pos: the fraction carried in from the previous stretch. Returns
  // the stretch's largest magnitude where the mix reads each of its samples
  // once anyway (a mono stream at the device rate onto two outputs), else a
  // negative number for the caller to measure it.
  float ResampleMix(const float* x, int available, double pos, int srcRate, int ch, float* out0, float* out1,
                    int rate, int frames, float gain, float pan);
};

}  // namespace engine
