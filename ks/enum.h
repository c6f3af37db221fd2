#pragma once
// Device discovery for one direction, and, once a pin is chosen, that pin
// with its ring of packets. Used by one device thread at a time after
// EnumFilters has returned.
#include <memory>
#include <string>
#include <vector>

#include "ks/audfilter.h"
#include "platform/ksevent.h"

enum KsDirection : int { kKsCapture = 0, kKsRender = 1 };

// Packet limits: the count from the block count, the bytes from the block size.
constexpr int kKsMaxPackets = 128, kKsDefaultPackets = 8;
constexpr int kKsMaxPacketBytes = 8192, kKsDefaultPacketBytes = 512;
// How long a packet wait lasts before it gives up and delivers nothing.
constexpr uint32_t kKsPacketWaitMs = 2000;

// The clamped packet count and packet bytes (a size of 0 counts as unset).
void ClampKsPackets(int* packetCount, int* packetBytes);

class CKsEnumFilters {
 public:
  // stop, when given, ends every packet wait as soon as it is set.
  CKsEnumFilters(platform::KsApi& api, platform::KsEvent* stop);
  ~CKsEnumFilters();

  // Finds the first suitable filter, creates its pin in the first format it
  // takes and runs it; packetCount and packetBytes are clamped in place.
  // 0, or -1 (with m_deviceInUse naming a device another program held, or
  // m_noDevice set when there was none to try).
  int EnumFilters(KsDirection direction, int sampleRate, int bitsPerSample, int* packetCount, int* packetBytes);

  // Capture: the bytes of the next completed packet (at most size), or 0
  // when none completed within the wait or the stop was set.
  int ReadCapture(void* buffer, int size);
  // Render: 0 once bytes are submitted, non-zero when no packet came free
  // (stop, time-out) or the submission failed.
  int WriteRender(const void* buffer, int bytes);

  int m_sampleRate = 0;
  int m_bitsPerSample = 0;
  int m_captureIndex = -1;
  int m_runState = 0;
  CKsAudioFilter* m_renderFilter = nullptr;
  CKsAudioPin* m_renderPin = nullptr;
  CKsAudioFilter* m_captureFilter = nullptr;
  CKsAudioPin* m_capturePin = nullptr;
  int m_packetCount = 0;
  int m_totalBytes = 0;
  int m_packetBytes = 0;
  std::unique_ptr<unsigned char[]> m_data;
  std::unique_ptr<platform::KsEvent[]> m_events;
  std::unique_ptr<KsPacket[]> m_packets;

  std::string m_deviceInUse;
  // The format the pin was created with.
  platform::WaveFormatExtensible m_format;
  // Set when no filter at all serves the direction (no sound card). After
  // the format: the packed format keeps its alignment only where it was.
  bool m_noDevice = false;

 private:
  int DiscoverFilters(KsDirection direction);
  CKsAudioPin* CreatePin(CKsAudioFilter* filter, KsDirection direction, const platform::WaveFormatEx* wfx);
  void SubmitRead(int index);

  platform::KsApi& m_api;
  platform::KsEvent* m_stop;
  std::vector<std::unique_ptr<CKsAudioFilter>> m_filters;
  std::vector<platform::KsEvent*> m_waitList;  // the packet events, then the stop event
};
