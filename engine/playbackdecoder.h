#pragma once
// The decoding side of one remote interval's playback: the stream's reader,
// the Vorbis decoder and a ring of decoded samples that the audio thread
// reads. Decoding runs in long runs, as far as the bytes that have arrived
// and the ring's room allow, so that the audio thread only resamples and
// mixes and each decoder's state stays warm while it works.
//
// Threads: one producer and one consumer.
// - The producer (Decode, DecodeFor) is the engine's decoding thread, or,
//   for a playback no decoding thread serves, the thread that mixes it. It
//   alone touches the reader and the decoder.
// - The consumer (Ready, Written, Samples, Release) is the audio thread.
// The two meet only through the release/acquire pair of the write and read
// positions (and the ready flag, once, when the format is known); neither
// ever waits for the other.
//
// Positions count floats (all channels together) from the stream's first
// decoded sample. The consumer may release past what has been written: the
// producer then drops decoded floats up to that point instead of storing
// them, which is how a stretch lost to an underrun is skipped however long
// the gap was.
#include <atomic>
#include <cstdint>
#include <memory>

#include "codec/vorbisdecoder.h"
#include "engine/intervalstream.h"

namespace engine {

class BufferPool;

class PlaybackDecoder {
 public:
  // Frames the ring holds (about 0.34 s at 48 kHz), and the refill mark: the
  // producer tops the ring up only once it holds less than half of that,
  // which leaves the decoding thread several of its looks to come round
  // and still makes its runs long. A remote channel holds two rings towards
  // the end of an interval (the interval playing and the next one), a good
  // part of what it costs in memory.
  static constexpr int kRingFrames = 16384;
  // The most source frames one read may need contiguous from any position
  // (a stretch and the two frames the interpolation looks past it): the
  // ring's first frames are mirrored behind its end by that much. Longer
  // stretches are mixed in parts.
  static constexpr int kWindowFrames = 2048;
  // Bytes fed to the decoder at a time while decoding ahead; the producer
  // looks at the ring (and at a cancellation) between pieces.
  static constexpr int kReadPiece = 2048;
  // Bytes at a time when decoding just what one stretch needs, so that a
  // thread that mixes as it decodes spreads the work evenly.
  static constexpr int kStretchPiece = 128;
  // What a ring should hold before any ring gets its long run: an interval
  // that arrives just before its boundary, on many channels at once, starts
  // on every one of them rather than on one after the other.
  static constexpr int kStartFrames = 4096;
  static constexpr int kStartPiece = 512;

  // Without a stream the producer never has anything to decode. With a
  // cache (its remote channel's), only the decoding thread may feed or
  // destroy it.
  explicit PlaybackDecoder(const IntervalStream* stream, std::shared_ptr<codec::VorbisSetupCache> cache = nullptr);
  PlaybackDecoder(const PlaybackDecoder&) = delete;
  PlaybackDecoder& operator=(const PlaybackDecoder&) = delete;

  // ---- Producer --------------------------------------------------------------
  // Decodes what has arrived into the ring: nothing while it is at least half
  // full, else until it is full or the bytes run out. Allocates the ring once
  // the identification header is known. True when it read or stored
  // anything.
  bool Decode();
  // Decodes what the ring lacks of kStartFrames, if anything; true when it
  // read or stored anything.
  bool DecodeStart();
  // Whether DecodeStart or Decode would find work now; cheap enough for the
  // decoding thread to ask of every job often.
  bool WantsStart() const;
  bool WantsRun() const;
  // Decodes in small pieces until the floats before `position` are stored,
  // the ring is full or the bytes run out; for the thread that mixes a
  // playback no decoding thread serves.
  void DecodeFor(int64_t position);
  // A remote channel's intervals take turns with one synthesis state: the
  // next one begins once the one before has decoded all it has (its last
  // packet gives the state back), so that a channel never holds two. Its
  // remote channel (the setup cache it shares), or null.
  const void* Channel() const { return m_decoder.Cache(); }
  // Whether nothing of the stream has been read yet.
  bool Unstarted() const { return !m_ring && m_reader.Position() == 0; }
  // Whether it holds a synthesis state and has more to decode with it now:
  // the next interval of its channel waits for it.
  bool Busy() const {
    return m_decoder.HoldsSynthesis() &&
           (m_reader.Unread() > 0 || m_decoder.SampleCount() > 0 || m_decoder.Waiting());
  }
  // Set by whoever lets go of the playback; the producer stops at the next
  // piece.
  void Cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

  // ---- Consumer --------------------------------------------------------------
  // Whether the format is known and the ring allocated; until then nothing
  // has been written.
  bool Ready() const { return m_ready.load(std::memory_order_acquire); }
  // Channels and rate of the stream; valid once Ready.
  int Channels() const { return m_channels; }
  int Rate() const { return m_rate; }
  // The position up to which floats have been stored.
  int64_t Written() const { return m_written.load(std::memory_order_acquire); }
  // The stored floats from `position` on, contiguous for WindowFloats(); the
  // position must lie within what is written and not yet released.
  const float* Samples(int64_t position) const { return m_ring.get() + position % m_ringFloats; }
  int WindowFloats() const { return kWindowFrames * m_channels; }
  // The largest magnitude among the n floats from `position` on (n at most
  // the ring's size), wherever the ring wraps.
  float MaxAbs(int64_t position, int n) const;
  // Bytes of the stream fed to the decoder so far, for the underrun notes.
  int64_t BytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }
  // Everything before `position` is done with; it may lie beyond Written().
  void Release(int64_t position) { m_read.store(position, std::memory_order_release); }

 private:
  // Stores decoded floats and feeds pieces of `piece` bytes until the
  // floats before `until` are stored, the ring is full or the bytes run
  // out; the ring is allocated on the way. True when it read or stored
  // anything.
  bool Run(int piece, int64_t until, bool onlyBelowMark);
  // One piece of the stream into the decoder; false when nothing more has
  // arrived for now.
  bool ReadPiece(int piece);
  // Moves decoded floats into the ring (dropping those released already)
  // while it has room; false when it is full.
  bool Store();
  bool AllocateRing();
  // Of `offered` decoded floats, those the consumer has released already
  // (dropped, not stored) and the room after them; returns the consumer's
  // position it looked at.
  int64_t Plan(int64_t offered, int64_t* drop, int64_t* room) const;
  // Writes `floats` floats at `written` through copy(to, done, length), in
  // segments that end at the ring's end, and mirrors the ring's start.
  template <typename Copy>
  void Put(int64_t written, int floats, Copy copy);
  // Hands the consumer everything up to `written`.
  void Publish(int64_t written);
  // The decoder's frame sink: frames go straight into the ring.
  static int TakeFrames(void* user, const float* const* planes, int frames);
  // Floats stored ahead of the consumer (producer side).
  int64_t Lead() const;
  // Whether the ring holds less than `mark` floats ahead and there is
  // something left to decode (or, before the ring exists, to read).
  bool WantsBelow(int64_t mark) const;

  // The two threads touch each other's cache lines only where they must:
  // the producer's working state, what is set once when the ring is
  // allocated and read by both from then on, and each side's position on a
  // line of its own, so that neither side's writes evict what the other
  // reads every block.
  static constexpr size_t kLine = 64;

  // Producer.
  IntervalStream::Reader m_reader;
  codec::VorbisStreamDecoder m_decoder;
  int64_t m_producerWritten = 0;  // producer's copy of m_written
  std::atomic<int64_t> m_bytesRead{0};
  std::atomic<bool> m_cancelled{false};

  // A ring goes back to the pool of its size (when it has one).
  struct RingRelease {
    BufferPool* pool;  // null: the ring came from operator new
    void operator()(float* ring) const;
  };

  // Set once, before m_ready.
  alignas(kLine) std::unique_ptr<float[], RingRelease> m_ring;
  int m_ringFloats = 0;    // without the mirrored tail
  int m_mirrorFloats = 0;  // floats mirrored behind the end
  int m_channels = 0;
  int m_rate = 0;
  std::atomic<bool> m_ready{false};

  alignas(kLine) std::atomic<int64_t> m_written{0};
  alignas(kLine) std::atomic<int64_t> m_read{0};  // the object's size ends its line
};

}  // namespace engine
