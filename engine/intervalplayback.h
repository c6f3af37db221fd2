#pragma once
// One remote interval that is being (or is about to be) heard on a remote
// channel: its stream in memory, read with a reader of its own, and the
// decoder that turns it into samples stretch by stretch. It lives in one of
// the channel's three slots and is owned by it.
//
// Threads: created and primed on the run-entry (GUI) thread, which places it
// in a slot under m_remoteLock. From then on only the audio thread feeds and
// reads the decoder (MixRemoteChannel, under m_remoteLock); the peak it
// writes is read by the GUI thread. A playback taken out of a slot is
// destroyed outside m_remoteLock, on the GUI thread.
#include <atomic>
#include <memory>
#include <string>

#include "codec/vorbisdecoder.h"
#include "engine/intervalstream.h"
#include "engine/remoteusertally.h"
#include "net/channelguid.h"

namespace engine {

// Prints the underruns the audio thread noted since the last call (debug
// level 1 and up). Run entry only: the audio thread never prints.
void PrintUnderrunNotes();

class IntervalPlayback {
 public:
  // Bytes read from the stream at a time, so that decoding is spread
  // evenly over the interval.
  static constexpr int kReadPiece = 128;
  // Frames decoded ahead when a playback is opened, and the frames its
  // sample buffer is grown to then (a device block at a low device rate
  // resampled up, plus a long Vorbis block, fits well inside).
  static constexpr int kPrimeFrames = 4096;
  static constexpr int kReserveFrames = 16384;

  IntervalPlayback() = default;
  explicit IntervalPlayback(const net::ChannelGuid& guid) : m_guid(guid) {}
  // Lets go of the stream and deletes the interval file when m_deleteName
  // names it.
  ~IntervalPlayback();
  IntervalPlayback(const IntervalPlayback&) = delete;
  IntervalPlayback& operator=(const IntervalPlayback&) = delete;

  // Primes a decoder with what of the stream has arrived (the headers and
  // the first samples, or less while the rest is still coming). Without a
  // stream the playback stays silent. deleteName: the interval file to
  // delete when the playback is destroyed, or empty to keep it.
  static IntervalPlayback* Open(const net::ChannelGuid& guid, std::shared_ptr<IntervalStream> stream,
                                const std::string& deleteName);

  // Adds this interval's next stretch of `frames` device frames to
  // out[0..1] from `offset` on, resampled to `rate`. Muted or not, the stream
  // moves on by one stretch; data that has not arrived in time costs that
  // stretch (silence) but never delays what follows. debugLevel above 0
  // reports underruns to the debugger output.
  void MixRemoteChannel(bool muted, float gain, float pan, float** out, int frames, int rate, int outChannels,
                        int offset, double decay, int debugLevel);

  net::ChannelGuid m_guid;
  std::atomic<double> m_peak{0.0};
  std::string m_deleteName;  // empty: keep the file
  std::shared_ptr<IntervalStream> m_stream;
  IntervalStream::Reader m_reader;
  std::unique_ptr<codec::VorbisStreamDecoder> m_decoder;
  int m_skip = 0;             // decoded floats to drop before the next stretch
  double m_resamplePos = 0;   // fractional source position carried between stretches
  // The channel's tally (owned by the engine, outliving the playback), or
  // none; the audio thread counts into it.
  RemoteChannelTally* m_tally = nullptr;
  bool m_late = false;   // set when placed, counted when it starts playing
  bool m_heard = false;  // audio thread: a stretch of it has been mixed
  // Retired by the slot rotation on the audio thread, waiting for the GUI
  // thread to destroy it (guarded by m_remoteLock).
  IntervalPlayback* m_retiredNext = nullptr;

 private:
  // One piece of the stream into the decoder; false when nothing more has
  // arrived for now (a later read sees what the download appends).
  bool ReadPiece();
  // x: the stretch's first source frame; available: frames decoded from
  // there; pos: the fraction carried in from the previous stretch.
  void ResampleMix(const float* x, int available, double pos, int srcRate, int ch, float* out0, float* out1,
                   int rate, int frames, float gain, float pan);
};

}  // namespace engine
