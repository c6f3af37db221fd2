#pragma once
// One local channel: what the user sends to the server and hears locally.
//
// The list and the settings change on the GUI thread under m_localLock; the
// audio thread walks the list under that lock for its whole pass, and fills
// m_uploadQueue (whose own lock it takes inside m_localLock). The peak is
// written by the audio thread and read by the GUI thread without a lock.
// The upload side (encoder, prepared announcement, per-interval files)
// belongs to the run entry alone and is used without m_localLock.
#include <atomic>
#include <memory>
#include <string>

#include "codec/vorbisencoder.h"
#include "engine/channelprocess.h"
#include "engine/intervaldownload.h"
#include "engine/sampleblockqueue.h"
#include "engine/wavfilewriter.h"
#include "net/netmessage.h"

namespace engine {

struct LocalChannel {
  LocalChannel() = default;
  ~LocalChannel() { ClearInterval(); }
  LocalChannel(const LocalChannel&) = delete;
  LocalChannel& operator=(const LocalChannel&) = delete;

  void DropPendingBegin() {
    if (m_pendingBegin) m_pendingBegin->Release();
    m_pendingBegin = nullptr;
  }
  // Everything of the upload in progress goes: encoder, announcement, the
  // interval's WAV (finalised) and stream file, and the waiting blocks.
  void ClearInterval() {
    m_encoder.reset();
    DropPendingBegin();
    m_intervalWav.reset();
    m_intervalFile.Close();
    m_uploadQueue.Clear();
  }

  int m_id = 0;  // 0..31, the channel number on the wire and the key of every operation
  int m_source = 0;
  int m_bitrate = 64;
  float m_volume = 1.0f;
  float m_pan = 0.0f;
  uint8_t m_mute = 0;
  uint8_t m_solo = 0;
  uint8_t m_broadcast = 0;
  uint8_t m_broadcasting = 0;  // audio thread, under m_localLock
  ChannelProcessCallback m_processCallback = nullptr;
  void* m_processUser = nullptr;
  SampleBlockQueue m_uploadQueue;
  std::atomic<double> m_peak{0.0};
  uint8_t m_newInterval = 1;
  std::unique_ptr<codec::VorbisStreamEncoder> m_encoder;
  int m_encoderBitrate = 0;
  // The interval announcement, held (one reference) until its first data goes out.
  net::NetMessage* m_pendingBegin = nullptr;
  std::string m_name;
  // Holds the current interval's ChannelGuid and, when local intervals are
  // kept, writes its stream file. It never starts a playback.
  IntervalDownload m_intervalFile;
  std::unique_ptr<WavFileWriter> m_intervalWav;
};

}  // namespace engine
