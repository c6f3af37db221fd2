#pragma once
// Ogg Vorbis decoding from small pieces into memory. The mixer reads interval
// files a few bytes at a time and takes decoded frames from the front of the
// sample buffer; chained logical streams decode one after the other.
//
// Created on one thread and then used by one thread at a time; nothing here
// locks.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <memory>

#include "codec/vorbissetupcache.h"
#include "platform/growablebuffer.h"

namespace codec {

// Frames [from, from + frames) of the decoder's planes (one per channel),
// interleaved into out.
void InterleavePlanes(const float* const* planes, int from, int frames, int channels, float* out);

class VorbisStreamDecoder {
 public:
  VorbisStreamDecoder();
  // Shares header sets with the other decoders of `cache` (those of one
  // remote channel); see vorbissetupcache.h for the threading rule.
  explicit VorbisStreamDecoder(std::shared_ptr<VorbisSetupCache> cache);
  ~VorbisStreamDecoder();
  VorbisStreamDecoder(const VorbisStreamDecoder&) = delete;
  VorbisStreamDecoder& operator=(const VorbisStreamDecoder&) = delete;

  // Room for up to n bytes that the caller fills (a file may be read straight
  // into it); nullptr when the sync layer cannot grow.
  char* FeedBuffer(int n);
  // Commits n bytes written into the room given by FeedBuffer and decodes
  // every page that is now complete. Committing 0 decodes nothing new.
  void FeedCommit(int n);
  // FeedBuffer + copy + FeedCommit.
  void Feed(const void* data, int n);

  // 0 channels and rate 0 until the identification header has been read.
  int Channels() const { return m_set ? m_set->Info()->channels : 0; }
  int Rate() const { return m_set ? static_cast<int>(m_set->Info()->rate) : 0; }

  // Decoded samples, interleaved by channel. At least 4096 frames of slack
  // follow the last one inside the allocation (none with a frame sink).
  float* Samples() const { return static_cast<float*>(m_samples.Get()); }
  // Float values held (all channels together, not frames).
  int SampleCount() const { return m_sampleCount; }
  // Float values the allocation holds from Samples() on.
  int SampleCapacity() const { return m_samples.GetSize() / 4; }
  // Removes n float values from the front.
  void ConsumeSamples(int n);
  // Grows the sample buffer now to hold `frames` frames (plus the slack), so
  // that later decoding up to that much never allocates; for a decoder
  // prepared on one thread and then run on a time-critical one. False when
  // the channel count is not known yet or memory could not be had.
  bool Reserve(int frames);

  // Takes decoded frames straight out of the synthesis, one plane per
  // channel, and returns how many it took from the front; those it leaves
  // go to the sample buffer. Offered frames only while that buffer is empty,
  // so that they arrive in order. Saves a decoder that feeds a buffer of its
  // own (a playback's ring) the copy through this one. A sink that leaves
  // frames is full: decoding stops after that packet, so the sample buffer
  // holds at most one packet's frames, and the rest waits (Waiting) until
  // Resume or the next feed.
  using FrameSink = int (*)(void* user, const float* const* planes, int frames);
  // The cache this decoder shares header sets with, or null.
  const VorbisSetupCache* Cache() const { return m_cache.get(); }
  // Whether it holds a synthesis state: from its headers to its stream's
  // last packet (then the state goes back to the cache).
  bool HoldsSynthesis() const { return m_synthesis != nullptr; }
  void SetFrameSink(FrameSink sink, void* user) {
    m_sink = sink;
    m_sinkUser = user;
  }
  // Whether fed bytes wait undecoded because the sink was full.
  bool Waiting() const { return m_waiting; }
  // Decodes what waits (until the sink is full again); false when nothing
  // waited.
  bool Resume();

 private:
  void Decode();
  // The stream's packets as far as they go; false when decoding stops
  // before the next page (a bad header, or the sink is full).
  bool DecodePackets();
  // The synthesis goes back to the cache (or away).
  void ReleaseSynthesis();
  void ResetStream(int serial);
  int HeaderIn();
  void StartSynthesis();
  void AppendFrames(const float* const* pcm, int from, int frames);

  FrameSink m_sink = nullptr;
  void* m_sinkUser = nullptr;
  platform::GrowableBuffer m_samples;
  int m_sampleCount = 0;
  int m_packetCount = 0;
  ogg_sync_state m_sync{};
  ogg_stream_state m_stream{};
  ogg_page m_page{};
  ogg_packet m_packet{};
  std::shared_ptr<VorbisSetupCache> m_cache;
  // The current stream's headers: the cache's set while every header so far
  // repeated it (m_matching), else a set of this decoder's own.
  std::shared_ptr<VorbisHeaderSet> m_set;
  bool m_matching = false;
  bool m_ended = false;  // the current page held the stream's last packet
  bool m_waiting = false;  // packets (and pages) held back for a full sink
  std::unique_ptr<VorbisSynthesis> m_synthesis;  // once the three headers are in
};

}  // namespace codec
