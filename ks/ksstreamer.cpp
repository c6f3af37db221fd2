/*
 * Runs capture and playback as one stream on a single device thread. Create opens capture before
 * render and hands both the same count and size pointers, so render starts from the values capture
 * left there. The thread starts last, since Run uses the pins, buffers and format without a lock.
 */
#include "ks/ksstreamer.h"

#include <cstdio>
#include <new>
#include <thread>

#include "streamer/blockcycle.h"
#include "streamer/openfailure.h"
#include "streamer/openhints.h"

namespace {

void ReportFailure(const CKsEnumFilters& side, bool render) {
  if (side.m_noDevice) {
    ReportAudioOpenFailure(std::string("The audio device could not be opened: no sound card offers ") +
                           (render ? "playback" : "capture") +
                           " through Kernel Streaming. Choose DirectSound or WaveOut to play through " +
                           kSharedAudioPath + kOtherAudioWay);
    return;
  }
  // A failure with neither cause recorded produces no message.
  if (side.m_deviceInUse.empty()) return;
  char text[512];
  snprintf(text, sizeof text,
           "The audio device %s is in use by another program; choose DirectSound or WaveOut to play through %s.",
           side.m_deviceInUse.c_str(), kSharedAudioPath);
  ReportAudioOpenFailure(text);
}

}  // namespace

KsStreamer::~KsStreamer() {
  // The flag is set before the event, so a wait that the event ends finds the loop condition
  // already false. Join must precede the resets because Run uses both sides through these
  // pointers. Create's early returns also come through here, with whatever was opened by then.
  m_stopRequest.store(1);
  m_stopEvent.Set();
  m_thread.Join();
  m_capture.reset();
  m_render.reset();
}

const char* KsStreamer::InputChannelName(int index) {
  if (index == 0) return "KS Left";
  if (index == 1) return "KS Right";
  return nullptr;
}

AudioStreamer* KsStreamer::Create(int sampleRate, int bits, int* blockCount, int* blockSize,
                                  AudioProcessCallback callback, platform::KsApi& api) {
  if (!blockCount || !blockSize || (bits != 16 && bits != 24 && bits != 32) || sampleRate < 1) return nullptr;
  std::unique_ptr<KsStreamer> s(new (std::nothrow) KsStreamer);
  if (!s) return nullptr;
  s->m_capture = std::make_unique<CKsEnumFilters>(api, &s->m_stopEvent);
  if (s->m_capture->EnumFilters(kKsCapture, sampleRate, bits, blockCount, blockSize) != 0) {
    ReportFailure(*s->m_capture, false);
    return nullptr;
  }
  s->m_render = std::make_unique<CKsEnumFilters>(api, &s->m_stopEvent);
  if (s->m_render->EnumFilters(kKsRender, sampleRate, bits, blockCount, blockSize) != 0) {
    ReportFailure(*s->m_render, true);
    return nullptr;
  }
  s->m_sampleRate = sampleRate;
  s->m_inputChannels = 2;
  s->m_outputChannels = 2;
  s->m_bitsPerSample = bits;
  s->m_blockSize = *blockSize;
  s->m_callback = callback;
  // This gives two floats for each sample in the block: 1024 bytes at 16 bits hold 512 samples and
  // get 1024 floats.
  const size_t floats = static_cast<size_t>(*blockSize) * 64 / static_cast<size_t>(bits) / sizeof(float);
  s->m_rawBlock.reset(new (std::nothrow) unsigned char[static_cast<size_t>(*blockSize)]());
  s->m_floats.reset(new (std::nothrow) float[floats]());
  if (!s->m_rawBlock || !s->m_floats) return nullptr;
  KsStreamer* raw = s.get();
  // The lambda holds a plain pointer; if the start fails, the unique_ptr still owns the streamer
  // and destroys it.
  if (!s->m_thread.Start([raw] {
        platform::RaiseCurrentThreadPriority();
        raw->Run();
      }))
    return nullptr;
  return s.release();
}

void KsStreamer::Run() {
  while (!m_stopRequest.load(std::memory_order_relaxed)) {
    const int n = m_capture->ReadCapture(m_rawBlock.get(), m_blockSize);
    // The short sleep keeps a read without data from spinning the thread, and the stop flag is
    // tested again afterwards.
    if (n <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ProcessStereoBlock(m_rawBlock.get(), n, m_bitsPerSample, m_floats.get(), m_callback, m_sampleRate);
    // Only the n bytes just read are written, from the same buffer.
    m_render->WriteRender(m_rawBlock.get(), n);
  }
}

AudioStreamer* CreateKsStreamer(int sampleRate, int bitsPerSample, int* blockCount, int* blockSize,
                                AudioProcessCallback callback) {
  return KsStreamer::Create(sampleRate, bitsPerSample, blockCount, blockSize, callback);
}
