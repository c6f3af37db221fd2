#pragma once
// What both kernel-streaming implementations share: a filter is described
// once (its aliases, pins, data ranges and nodes) and this layer answers the
// enumeration, the property requests, the connect request and the pin
// states from that description; an implementation only supplies the
// descriptions and, for a created pin, the stream that moves its packets.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ks.h"

namespace platform {

struct KsPinDescription {
  uint32_t communication = KSPIN_COMMUNICATION_SINK;
  uint32_t dataFlow = KSPIN_DATAFLOW_IN;
  std::vector<KsIdentifier> interfaces;  // empty: standard streaming
  std::vector<KsIdentifier> mediums;     // empty: the standard medium
  std::vector<KsDataRangeAudio> dataRanges;
  KsPinCInstances instances{1, 0}, globalInstances{1, 0};
  KsGuid category;
  std::string name;
};

struct KsFilterDescription {
  std::string path;
  // Alias flags in the render and capture categories; 0 = no alias there.
  uint32_t renderAlias = 0, captureAlias = 0;
  // Held by another program: opening the filter is a sharing violation.
  bool inUse = false;
  std::vector<KsPinDescription> pins;
  std::vector<KsGuid> nodes;  // topology node types
};

// A range of subFormat (a wave format GUID) with the specifier WAVEFORMATEX.
KsDataRangeAudio MakeAudioRange(const KsGuid& subFormat, uint32_t maxChannels, uint32_t minBits, uint32_t maxBits,
                                uint32_t minRate, uint32_t maxRate);

// The format that the data format after a connect request stands for, when
// it is a wave format; false for anything else.
bool KsConnectWaveFormat(const KsPinConnect* connect, KsDataFormat* dataFormat, WaveFormatEx* wfx,
                         WaveFormatExtensible* extensible);

// Does the range take this data format and wave format (major format,
// sub-format, specifier, channels, bits and rate)?
bool KsRangeAccepts(const KsDataRangeAudio& range, const KsDataFormat& format, const WaveFormatEx& wfx,
                    const KsGuid& waveSubFormat);

// The packets submitted to one pin, oldest first. The submitting thread and
// the stream's own thread both use it; completion sets a packet's event
// after its results are written.
class KsPacketQueue {
 public:
  KsPacketQueue();
  void Push(KsStreamHeader* header, KsOverlapped* overlapped);
  // The oldest packet, or false after timeoutMs with none queued.
  bool WaitFront(int timeoutMs, KsStreamHeader** header);
  bool Front(KsStreamHeader** header);
  // Completes the oldest packet (if it is still header) with dataUsed bytes.
  void CompleteFront(KsStreamHeader* header, uint32_t dataUsed, int status);
  // Completes every queued packet as aborted, with no data.
  void CancelAll();
  size_t Size();
  void Wake();

 private:
  struct Entry {
    KsStreamHeader* header;
    KsOverlapped* overlapped;
  };
  static void Complete(const Entry& e, uint32_t dataUsed, int status);
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<Entry> m_ring;  // reserved up front; grows only past the packet limit
  size_t m_head = 0, m_count = 0;
};

// The data path of one created pin: moves the queue's packets while running.
class KsStream {
 public:
  virtual ~KsStream() = default;
  virtual int Start() = 0;
  // Stops moving packets; those queued stay queued. Returns once the stream
  // no longer touches any packet.
  virtual void Halt() = 0;
};

class KsDeviceApi : public KsApi {
 public:
  int EnumerateDeviceInterfaces(const KsGuid& category, std::vector<std::string>* paths) override;
  int GetDeviceInterfaceAlias(const std::string& path, const KsGuid& aliasCategory, uint32_t* flags) override;
  int CreateFile(const std::string& path, KsFile** filter) override;
  int CreatePin(KsFile* filter, const KsPinConnect* connect, uint32_t access, KsFile** pin) override;

 protected:
  // The filters present now; asked again at every enumeration.
  virtual std::vector<KsFilterDescription> Describe() = 0;
  // A stream for pin pinId of filter in exactly this wave format, moving the
  // packets of queue; kKsOk, or the error the device gave.
  virtual int OpenStream(const KsFilterDescription& filter, uint32_t pinId, const WaveFormatEx& format,
                         KsPacketQueue& queue, std::unique_ptr<KsStream>* stream) = 0;
  // Called first for every pin creation with the wave format as asked
  // (extensible or plain); an error refuses the creation. Accepts by default.
  virtual int CheckConnect(const KsFilterDescription& filter, uint32_t pinId, const WaveFormatEx& asked) {
    return kKsOk;
  }

 private:
  const KsFilterDescription* Find(const std::string& path);
  std::mutex m_lock;
  std::vector<KsFilterDescription> m_filters;
  bool m_described = false;
};

}  // namespace platform
