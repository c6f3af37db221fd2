// A playback's decoding ahead: the stream fed to the decoder in pieces and
// the decoded floats stored into the ring, with its start mirrored behind its
// end so that the consumer reads any window without a seam.
#include "engine/playbackdecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/audiopath/mixmath.h"
#include "engine/bufferpool.h"

namespace engine {

namespace {

// Every interval of a channel takes a ring of the same size: mono and
// stereo ones are kept for the next (see BufferPool).
BufferPool* RingPool(int channels) {
  constexpr size_t kFloats = PlaybackDecoder::kRingFrames + PlaybackDecoder::kWindowFrames;
  // Never destroyed: a playback may go after the statics do.
  static BufferPool* const pools[2] = {new BufferPool(kFloats * sizeof(float)),
                                       new BufferPool(2 * kFloats * sizeof(float))};
  return channels == 1 || channels == 2 ? pools[channels - 1] : nullptr;
}

}  // namespace

void PlaybackDecoder::RingRelease::operator()(float* ring) const {
  if (pool)
    pool->Give(ring);
  else
    ::operator delete(ring);
}

PlaybackDecoder::PlaybackDecoder(const IntervalStream* stream, std::shared_ptr<codec::VorbisSetupCache> cache)
    : m_reader(stream), m_decoder(std::move(cache)) {
  m_decoder.SetFrameSink(&PlaybackDecoder::TakeFrames, this);
}

bool PlaybackDecoder::ReadPiece(int piece) {
  char* room = m_decoder.FeedBuffer(piece);
  if (!room) return false;
  const int got = m_reader.Read(room, piece);
  if (got == 0) return false;
  m_decoder.FeedCommit(got);
  m_bytesRead.store(m_reader.Position(), std::memory_order_relaxed);
  return true;
}

bool PlaybackDecoder::AllocateRing() {
  const int channels = m_decoder.Channels();
  const int ringFloats = kRingFrames * channels;
  const int mirrorFloats = kWindowFrames * channels;
  const size_t bytes = static_cast<size_t>(ringFloats + mirrorFloats) * sizeof(float);
  BufferPool* pool = RingPool(channels);
  void* memory = pool ? pool->Take() : ::operator new(bytes, std::nothrow);
  if (!memory) return false;
  m_ring = std::unique_ptr<float[], RingRelease>(static_cast<float*>(memory), RingRelease{pool});
  m_ringFloats = ringFloats;
  m_mirrorFloats = mirrorFloats;
  m_channels = channels;
  m_rate = m_decoder.Rate();
  m_ready.store(true, std::memory_order_release);
  return true;
}

int64_t PlaybackDecoder::Plan(int64_t offered, int64_t* drop, int64_t* room) const {
  const int64_t read = m_read.load(std::memory_order_acquire);
  // Released before they were decoded: the consumer lost them to an
  // underrun, so they are never stored.
  *drop = std::clamp<int64_t>(read - m_producerWritten, 0, offered);
  const int64_t written = m_producerWritten + *drop;
  *room = written < read ? 0 : read + m_ringFloats - written;
  return read;
}

template <typename Copy>
void PlaybackDecoder::Put(int64_t written, int floats, Copy copy) {
  for (int done = 0; done < floats;) {
    const int slot = static_cast<int>((written + done) % m_ringFloats);
    const int length = std::min(floats - done, m_ringFloats - slot);
    copy(m_ring.get() + slot, done, length);
    if (slot < m_mirrorFloats)
      std::memcpy(m_ring.get() + m_ringFloats + slot, m_ring.get() + slot,
                  static_cast<size_t>(std::min(length, m_mirrorFloats - slot)) * sizeof(float));
    done += length;
  }
}

void PlaybackDecoder::Publish(int64_t written) {
  if (written == m_producerWritten) return;
  m_producerWritten = written;
  m_written.store(written, std::memory_order_release);
}

bool PlaybackDecoder::Store() {
  const int held = m_decoder.SampleCount();
  int64_t drop, room;
  const int64_t read = Plan(held, &drop, &room);
  const int n = static_cast<int>(std::min<int64_t>(room, held - drop));
  const float* from = m_decoder.Samples() + drop;
  Put(m_producerWritten + drop, n, [from](float* to, int done, int length) {
    std::memcpy(to, from + done, static_cast<size_t>(length) * sizeof(float));
  });
  m_decoder.ConsumeSamples(static_cast<int>(drop) + n);
  Publish(m_producerWritten + drop + n);
  return m_producerWritten < read + m_ringFloats;
}

int PlaybackDecoder::TakeFrames(void* user, const float* const* planes, int frames) {
  auto* self = static_cast<PlaybackDecoder*>(user);
  const int ch = self->m_channels;
  // Before the ring exists, or past a change of format in a chained stream,
  // the frames wait in the decoder's own buffer.
  if (!self->m_ring || self->m_decoder.Channels() != ch) return 0;
  int64_t drop, room;
  self->Plan(int64_t{frames} * ch, &drop, &room);
  // Only whole frames go in here; a consumer that moves by parts of frames
  // is served through the decoder's buffer.
  if (ch > 1 && (self->m_producerWritten % ch != 0 || drop % ch != 0)) return 0;
  const int dropFrames = static_cast<int>(drop / ch);
  const int n = static_cast<int>(std::min<int64_t>(room / ch, frames - dropFrames));
  const int64_t at = self->m_producerWritten + drop;
  // Ring segments start and end on whole frames: the ring holds whole frames.
  self->Put(at, n * ch, [planes, dropFrames, ch](float* to, int done, int length) {
    codec::InterleavePlanes(planes, dropFrames + done / ch, length / ch, ch, to);
  });
  self->Publish(at + int64_t{n} * ch);
  return dropFrames + n;
}

bool PlaybackDecoder::Decode() { return Run(kReadPiece, INT64_MAX, true); }

int64_t PlaybackDecoder::Lead() const { return m_producerWritten - m_read.load(std::memory_order_acquire); }

bool PlaybackDecoder::WantsBelow(int64_t mark) const {
  if (!m_ring) return m_reader.Unread() > 0;
  return Lead() < mark && (m_reader.Unread() > 0 || m_decoder.SampleCount() > 0 || m_decoder.Waiting());
}

bool PlaybackDecoder::WantsStart() const { return WantsBelow(int64_t{kStartFrames} * m_channels); }

bool PlaybackDecoder::WantsRun() const { return WantsBelow(m_ringFloats / 2); }

bool PlaybackDecoder::DecodeStart() {
  const int64_t read = m_read.load(std::memory_order_acquire);
  const int64_t start = read + int64_t{kStartFrames} * std::max(1, m_channels);
  if (m_ring && m_producerWritten >= start) return false;
  return Run(kStartPiece, start, false);
}

void PlaybackDecoder::DecodeFor(int64_t position) { Run(kStretchPiece, position, false); }

bool PlaybackDecoder::Run(int piece, int64_t until, bool onlyBelowMark) {
  const int64_t startWritten = m_producerWritten;
  bool fed = false;
  if (!m_ring) {
    while (m_decoder.Channels() <= 0) {
      if (Cancelled() || !ReadPiece(piece)) return fed;
      fed = true;
    }
    if (!AllocateRing()) return fed;
  }
  // Above the refill mark the ring has plenty for the consumer; topping it
  // up by a few packets each time would be the block-by-block decoding the
  // decoding thread is there to avoid.
  if (onlyBelowMark && Lead() >= m_ringFloats / 2) return fed;
  // What the decoder holds back for a full ring goes in before more is read.
  while (Store() && m_producerWritten < until && !Cancelled() && (m_decoder.Resume() || ReadPiece(piece))) fed = true;
  return fed || m_producerWritten != startWritten;
}

float PlaybackDecoder::MaxAbs(int64_t position, int n) const {
  const int slot = static_cast<int>(position % m_ringFloats);
  const int first = std::min(n, m_ringFloats - slot);
  float largest = engine::MaxAbs(m_ring.get() + slot, first);
  if (first < n) largest = std::max(largest, engine::MaxAbs(m_ring.get(), n - first));
  return largest;
}

}  // namespace engine
