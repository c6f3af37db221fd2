// Remote interval playback, the run entry's half: opening a playback on its
// stream (and handing its decoding to the decoding thread), and destroying
// it. The mixing half runs on the audio thread (engine/audiopath/).
#include "engine/intervalplayback.h"

#include <cstdio>

#include "engine/decodingthread.h"

namespace engine {

IntervalPlayback::~IntervalPlayback() {
  if (m_decodingThread) m_decodingThread->Retire(std::move(m_decoder));
  m_decoder.reset();
  m_stream.reset();
  if (!m_deleteName.empty()) std::remove(m_deleteName.c_str());
}

std::unique_ptr<IntervalPlayback> IntervalPlayback::Open(const net::ChannelGuid& guid, std::shared_ptr<IntervalStream> stream,
                                         const std::string& deleteName, DecodingThread* thread,
                                         std::shared_ptr<codec::VorbisSetupCache> cache, bool primeHere) {
  auto playback = std::make_unique<IntervalPlayback>(guid);
  playback->m_deleteName = deleteName;
  if (!stream) return playback;
  playback->m_stream = std::move(stream);
  if (thread) {
    playback->m_decoder = std::make_shared<PlaybackDecoder>(playback->m_stream.get(), std::move(cache));
    // A channel's first interval may come just before its boundary, on
    // every channel at once (as a jam starts); parsing all their headers
    // would keep the decoding thread busy well into the interval.
    if (primeHere) playback->m_decoder->DecodeStart();
    if (thread->Add(playback->m_decoder)) {
      playback->m_decodingThread = thread;
      return playback;
    }
  }
  // Decoded by whoever mixes it: a cache would then be fed by two threads.
  playback->m_decoder = std::make_shared<PlaybackDecoder>(playback->m_stream.get());
  playback->m_decoder->Decode();
  return playback;
}

}  // namespace engine
