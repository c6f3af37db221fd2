#pragma once
// Kernel streaming without hardware: the filters, pins and data ranges are
// the ones a test describes, and the test plays the device's clock. A
// created pin holds its packets until the test completes them: capture
// packets with the bytes it chooses, render packets by playing them.
#include <mutex>
#include <string>
#include <vector>

#include "platform/ksdevice.h"

namespace platform {

class SimKsApi;

// One created pin.
class SimKsStream final : public KsStream {
 public:
  SimKsStream(SimKsApi& api, std::string path, uint32_t pinId, const WaveFormatEx& format, bool capture,
              KsPacketQueue& queue);
  ~SimKsStream() override;
  int Start() override;
  void Halt() override;

  // Capture: fills the oldest queued packet with bytes (at most its
  // FrameExtent) and completes it. False when none is queued or the pin is
  // not running.
  bool CompleteCapture(const void* bytes, uint32_t count);
  // Render: completes every queued packet and returns what each held.
  std::vector<std::vector<char>> PlayQueued();
  size_t Queued() { return m_queue.Size(); }
  bool Running();
  const std::string m_path;
  const uint32_t m_pinId;
  const WaveFormatEx m_format;
  const bool m_capture;

 private:
  SimKsApi& m_api;
  KsPacketQueue& m_queue;
  std::mutex m_lock;
  bool m_running = false;
};

class SimKsApi final : public KsDeviceApi {
 public:
  std::vector<KsFilterDescription> m_filters;
  // Pins (by filter path and pin id) that refuse a format tag at creation
  // although their ranges take what it describes; tag 0 refuses every one.
  struct Refusal {
    std::string path;
    uint32_t pinId;
    uint16_t formatTag;
  };
  std::vector<Refusal> m_refusals;

  // Every pin creation asked for, in order, with the format tag asked for
  // (those the ranges then refuse included).
  struct Attempt {
    std::string path;
    uint32_t pinId;
    uint16_t formatTag;
    bool operator==(const Attempt& o) const {
      return path == o.path && pinId == o.pinId && formatTag == o.formatTag;
    }
  };
  std::vector<Attempt> Attempts();

  // The created pins still open, oldest first; null when none of that direction.
  SimKsStream* Capture();
  SimKsStream* Render();

 protected:
  std::vector<KsFilterDescription> Describe() override { return m_filters; }
  int OpenStream(const KsFilterDescription& filter, uint32_t pinId, const WaveFormatEx& format, KsPacketQueue& queue,
                 std::unique_ptr<KsStream>* stream) override;
  int CheckConnect(const KsFilterDescription& filter, uint32_t pinId, const WaveFormatEx& asked) override;

 private:
  friend class SimKsStream;
  SimKsStream* Find(bool capture);
  std::mutex m_lock;
  std::vector<Attempt> m_attempts;
  std::vector<SimKsStream*> m_streams;
};

// A pin description: a sink with data flow in (render) or out (capture)
// and the given ranges.
KsPinDescription SimSinkPin(bool capture, std::vector<KsDataRangeAudio> ranges);
// The 16-bit PCM stereo range most cards offer: 1..2 channels, 8..192 kHz.
KsDataRangeAudio SimPcmRange(uint32_t minBits = 16, uint32_t maxBits = 16);

}  // namespace platform
