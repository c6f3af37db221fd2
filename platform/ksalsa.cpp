// Kernel streaming over ALSA: every hw: PCM device (card C, device D) is
// one filter "hw:C,D" with a render pin for its playback stream and a
// capture pin for its capture stream. A stream's hardware parameter space
// becomes the pin's data ranges, one per sample format; a created pin is the
// PCM opened with exactly the asked format, and a service thread moves its
// packets in order and sets their events.
#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/ksdevice.h"
#include "platform/wavealsa.h"

namespace platform {
namespace {

struct FormatBits {
  snd_pcm_format_t format;
  const KsGuid* subFormat;
  uint32_t bits;
};
const FormatBits kFormats[] = {
    {SND_PCM_FORMAT_S16_LE, &KSDATAFORMAT_SUBTYPE_PCM, 16},
    {SND_PCM_FORMAT_S24_3LE, &KSDATAFORMAT_SUBTYPE_PCM, 24},
    {SND_PCM_FORMAT_S32_LE, &KSDATAFORMAT_SUBTYPE_PCM, 32},
    {SND_PCM_FORMAT_FLOAT_LE, &KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32},
};

// Opens the stream briefly and turns its parameter space into pin data
// ranges. Returns 0, or the negative ALSA error of the open (-EBUSY when
// another program holds the device).
int ProbeStream(const std::string& name, bool capture, KsPinDescription* pin) {
  snd_pcm_t* pcm = nullptr;
  const int opened =
      snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (opened < 0) return opened;
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_any(pcm, hw) >= 0) {
    unsigned channels = 0, minRate = 0, maxRate = 0;
    int dir = 0;
    snd_pcm_hw_params_get_channels_max(hw, &channels);
    snd_pcm_hw_params_get_rate_min(hw, &minRate, &dir);
    snd_pcm_hw_params_get_rate_max(hw, &maxRate, &dir);
    // The parameter space of a plugin can be unbounded; the range fields
    // are 32-bit like the ones a driver reports.
    if (channels > 64) channels = 64;
    for (const FormatBits& f : kFormats)
      if (snd_pcm_hw_params_test_format(pcm, hw, f.format) == 0)
        pin->dataRanges.push_back(MakeAudioRange(*f.subFormat, channels, f.bits, f.bits, minRate, maxRate));
  }
  if (hw) snd_pcm_hw_params_free(hw);
  snd_pcm_close(pcm);
  pin->communication = KSPIN_COMMUNICATION_SINK;
  pin->dataFlow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
  return 0;
}

// Describes one PCM device; streams it lacks give no pin and no alias.
KsFilterDescription DescribePcm(const std::string& path, const std::string& name, bool hasPlayback, bool hasCapture) {
  KsFilterDescription f;
  f.path = path;
  for (int capture = 0; capture < 2; ++capture) {
    if (!(capture ? hasCapture : hasPlayback)) continue;
    KsPinDescription pin;
    const int r = ProbeStream(path, capture != 0, &pin);
    if (r == -EBUSY) f.inUse = true;
    if (r < 0) continue;
    pin.name = name + (capture ? " capture" : " playback");
    f.pins.push_back(pin);
    (capture ? f.captureAlias : f.renderAlias) = SPINT_ACTIVE;
  }
  return f;
}

class AlsaKsStream final : public KsStream {
 public:
  AlsaKsStream(snd_pcm_t* pcm, bool capture, int frameBytes, KsPacketQueue& queue)
      : m_pcm(pcm), m_capture(capture), m_frameBytes(frameBytes), m_queue(queue), m_scratch(8192) {}
  ~AlsaKsStream() override {
    Halt();
    snd_pcm_close(m_pcm);
  }
  int Start() override {
    if (m_thread.joinable()) return kKsOk;
    m_stop.store(false);
    try {
      m_thread = std::thread([this] { Service(); });
    } catch (...) {
      return kKsErrorGenFailure;
    }
    return kKsOk;
  }
  void Halt() override {
    m_stop.store(true);
    m_queue.Wake();
    if (m_thread.joinable()) m_thread.join();
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
  }

 private:
  void Service() {
    const long scratchFrames = static_cast<long>(m_scratch.size()) / m_frameBytes;
    if (m_capture) snd_pcm_start(m_pcm);
    while (!m_stop.load()) {
      KsStreamHeader* h = nullptr;
      if (!m_queue.WaitFront(m_capture ? 0 : 20, &h)) {
        // A capture with no packet queued loses what it records, but keeps
        // running so that its clock does not stall.
        if (m_capture) AlsaReadFrames(m_pcm, m_scratch.data(), scratchFrames < 64 ? scratchFrames : 64, m_frameBytes, m_stop);
        continue;
      }
      long frames = (m_capture ? h->FrameExtent : h->DataUsed) / static_cast<uint32_t>(m_frameBytes);
      long moved;
      if (m_capture) {
        moved = AlsaReadFrames(m_pcm, h->Data, frames, m_frameBytes, m_stop);
      } else {
        // A stream not yet running (first packet, or after an underrun)
        // gets one packet of silence ahead, so the next one has time to come.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
          AlsaWriteFrames(m_pcm, m_scratch.data(), frames < scratchFrames ? frames : scratchFrames, m_frameBytes,
                          m_stop);
        moved = AlsaWriteFrames(m_pcm, h->Data, frames, m_frameBytes, m_stop);
      }
      if (m_stop.load() && moved < frames) break;  // still queued: the stop or close returns it
      m_queue.CompleteFront(h, m_capture ? static_cast<uint32_t>(moved * m_frameBytes) : h->DataUsed, kKsOk);
    }
  }

  snd_pcm_t* m_pcm;
  const bool m_capture;
  const int m_frameBytes;
  KsPacketQueue& m_queue;
  std::vector<char> m_scratch;  // zeros: the silence ahead, and where unwanted capture goes
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class AlsaKs final : public KsDeviceApi {
 public:
  explicit AlsaKs(std::vector<std::string> names) : m_names(std::move(names)) {}

 protected:
  std::vector<KsFilterDescription> Describe() override {
    RouteAlsaErrorsToDebugOutput();
    std::vector<KsFilterDescription> filters;
    if (!m_names.empty()) {
      for (const std::string& n : m_names) {
        KsFilterDescription f = DescribePcm(n, n, true, true);
        if (!f.pins.empty() || f.inUse) filters.push_back(f);
      }
      return filters;
    }
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) DescribeCard(card, &filters);
    return filters;
  }

  int OpenStream(const KsFilterDescription& filter, uint32_t pinId, const WaveFormatEx& format, KsPacketQueue& queue,
                 std::unique_ptr<KsStream>* stream) override {
    if (format.wFormatTag != WAVE_FORMAT_PCM) return kKsErrorNoMatch;
    const bool capture = filter.pins[pinId].dataFlow == KSPIN_DATAFLOW_OUT;
    // Periods of about 4 ms: the packets are the client's buffering, the
    // PCM only bridges the service thread's wake-ups.
    const int period = format.nSamplesPerSec / 250 > 0 ? static_cast<int>(format.nSamplesPerSec / 250) : 64;
    snd_pcm_t* pcm =
        AlsaOpenPcm(filter.path, capture, format.nChannels, static_cast<int>(format.nSamplesPerSec), format.wBitsPerSample, period, 4);
    if (!pcm) {
      snd_pcm_t* probe = nullptr;
      const int r = snd_pcm_open(&probe, filter.path.c_str(),
                                 capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
      if (r == 0) snd_pcm_close(probe);
      return r == -EBUSY ? kKsErrorSharingViolation : kKsErrorNoMatch;
    }
    stream->reset(new AlsaKsStream(pcm, capture, format.nBlockAlign, queue));
    return kKsOk;
  }

 private:
  static void DescribeCard(int card, std::vector<KsFilterDescription>* filters) {
    const std::string ctlName = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0) return;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_malloc(&info);
    int device = -1;
    while (info && snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
      bool has[2] = {false, false};
      std::string name;
      for (int capture = 0; capture < 2; ++capture) {
        snd_pcm_info_set_device(info, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(info, 0);
        snd_pcm_info_set_stream(info, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
        has[capture] = snd_ctl_pcm_info(ctl, info) >= 0;
        if (has[capture]) name = snd_pcm_info_get_name(info);
      }
      const std::string path = ctlName + "," + std::to_string(device);
      KsFilterDescription f = DescribePcm(path, name, has[0], has[1]);
      if (!f.pins.empty() || f.inUse) filters->push_back(f);
    }
    if (info) snd_pcm_info_free(info);
    snd_ctl_close(ctl);
  }

  const std::vector<std::string> m_names;
};

}  // namespace

KsApi& AlsaKsApi() {
  static AlsaKs api({});
  return api;
}

KsApi& SystemKsApi() { return AlsaKsApi(); }

std::unique_ptr<KsApi> NewAlsaKsApi(const std::vector<std::string>& pcmNames) {
  return std::make_unique<AlsaKs>(pcmNames);
}

}  // namespace platform
