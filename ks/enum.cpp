/*
 * Opens one audio direction on a kernel streaming device and moves sound through a ring of
 * fixed-size packets. EnumFilters comes first: it finds filters, gets a pin, cuts one buffer into
 * packets with an event each and sets the pin running. After that the device thread calls
 * ReadCapture or WriteRender. A set event marks a packet this side may use, a reset one a packet
 * that is with the pin. The pin works directly on that buffer, so it must be closed before the
 * packets are freed.
 */
#include "ks/enum.h"

#include <cstring>
#include <new>

#include "ks/trace.h"

using namespace platform;

namespace {

WaveFormatExtensible MakeFormat(int sampleRate, int bits, bool extensible) {
  WaveFormatExtensible f;
  f.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = static_cast<uint32_t>(sampleRate);
  // Bytes per stereo frame: 16 bits give 16 * 2 / 8 = 4, which at 48000 Hz makes 192000 bytes per
  // second.
  f.Format.nBlockAlign = static_cast<uint16_t>(bits * 2 / 8);
  f.Format.nAvgBytesPerSec = static_cast<uint32_t>(sampleRate) * f.Format.nBlockAlign;
  f.Format.wBitsPerSample = static_cast<uint16_t>(bits);
  // 22 is the size of the fields set below: 2 bytes of valid bits, 4 of channel mask and 16 of
  // sub-format.
  f.Format.cbSize = extensible ? 22 : 0;
  if (extensible) {
    f.wValidBitsPerSample = static_cast<uint16_t>(bits);
    f.dwChannelMask = 3;  // front left, front right
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  }
  return f;
}

bool AliasEnabled(KsApi& api, const std::string& path, const KsGuid& category) {
  uint32_t flags = 0;
  if (api.GetDeviceInterfaceAlias(path, category, &flags) != kKsOk) return false;
  // An alias with no flags at all is refused too, not just a removed one.
  return flags != 0 && !(flags & SPINT_REMOVED);
}

}  // namespace

// Too small a count takes the default, too large a value the limit: 0 packets become 8, 200 become
// 128, 9000 bytes become 8192 and 0 bytes become 512.
void ClampKsPackets(int* packetCount, int* packetBytes) {
  if (*packetCount < 1) *packetCount = kKsDefaultPackets;
  if (*packetCount > kKsMaxPackets) *packetCount = kKsMaxPackets;
  if (*packetBytes > kKsMaxPacketBytes) *packetBytes = kKsMaxPacketBytes;
  if (*packetBytes <= 0) *packetBytes = kKsDefaultPacketBytes;
}

CKsEnumFilters::CKsEnumFilters(KsApi& api, KsEvent* stop) : m_api(api), m_stop(stop) {}

CKsEnumFilters::~CKsEnumFilters() {
  // The pin returns its packets (setting their events) when it closes, so
  // it goes before the packets and events do.
  for (CKsAudioPin* pin : {m_renderPin, m_capturePin}) {
    if (!pin || !pin->IsValid()) continue;
    pin->SetState(KSSTATE_PAUSE);
    pin->SetState(KSSTATE_STOP);
    pin->Close();
  }
  m_filters.clear();
}

int CKsEnumFilters::DiscoverFilters(KsDirection direction) {
  std::vector<std::string> paths;
  if (m_api.EnumerateDeviceInterfaces(KSCATEGORY_AUDIO, &paths) != kKsOk) return E_FAIL;
  const KsGuid& second = direction == kKsRender ? KSCATEGORY_RENDER : KSCATEGORY_CAPTURE;
  for (const std::string& path : paths) {
    if (!AliasEnabled(m_api, path, second)) continue;
    auto filter = std::make_unique<CKsAudioFilter>(m_api, path.c_str());
    if (filter->Instantiate() != S_OK) {
      // The first device found busy is remembered, so that EnumFilters can tell "in use" from "no
      // device" when no filter is left.
      if (filter->m_openError == kKsErrorSharingViolation && m_deviceInUse.empty()) m_deviceInUse = path;
      continue;
    }
    filter->EnumerateNodes();
    if (filter->EnumeratePins() != S_OK) continue;
    m_filters.push_back(std::move(filter));
  }
  return m_filters.empty() ? E_FAIL : S_OK;
}

// Tries the pin whose ranges match first. Capture stops there; render goes on to offer the format
// to each audio pin of the filter.
CKsAudioPin* CKsEnumFilters::CreatePin(CKsAudioFilter* filter, KsDirection direction, const WaveFormatEx* wfx) {
  const std::vector<CKsPin*>& pins = direction == kKsRender ? filter->m_listRenderPins : filter->m_listCapturePins;
  CKsAudioPin* pin = CKsAudioFilter::FindViablePin(pins, wfx);
  if (pin && pin->SetFormat(wfx) == S_OK && pin->Instantiate() == S_OK) return pin;
  if (direction == kKsCapture) return nullptr;
  if (!pin) KsTrace(kKsTraceWarning, "Could not find a Render pin that supports the given wave format");
  // A driver may take a format its ranges do not show: every render pin is asked.
  for (CKsPin* p : pins) {
    CKsAudioPin* candidate = dynamic_cast<CKsAudioPin*>(p);
    if (candidate && candidate->SetFormat(wfx) == S_OK && candidate->Instantiate() == S_OK) return candidate;
  }
  return nullptr;
}

int CKsEnumFilters::EnumFilters(KsDirection direction, int sampleRate, int bits, int* packetCount, int* packetBytes) {
  ClampKsPackets(packetCount, packetBytes);
  m_sampleRate = sampleRate;
  m_bitsPerSample = bits;
  const bool render = direction == kKsRender;
  if (DiscoverFilters(direction) != S_OK || m_filters.empty()) {
    m_noDevice = m_deviceInUse.empty();
    KsReport(render ? "No filters available for rendering\n" : "No filters available for capturing\n");
    return -1;
  }
  // Just the first filter is asked for a pin; the others are kept until the destructor.
  CKsAudioFilter* filter = m_filters.front().get();
  CKsAudioPin* pin = nullptr;
  // The extensible form is offered before the plain one, and m_format is left holding the form
  // that gave a pin.
  for (bool extensible : {true, false}) {
    m_format = MakeFormat(sampleRate, bits, extensible);
    pin = CreatePin(filter, direction, &m_format.Format);
    if (pin) break;
  }
  if (!pin) {
    KsReport(render ? "Can't create pin for rendering!\n" : "Can't create pin for capturing!\n");
    return -1;
  }
  (render ? m_renderFilter : m_captureFilter) = filter;
  (render ? m_renderPin : m_capturePin) = pin;

  m_packetCount = *packetCount;
  m_packetBytes = *packetBytes;
  // With the defaults this is 8 * 512 = 4096 bytes; the clamped limits give 128 * 8192 = 1048576,
  // well within an int.
  m_totalBytes = m_packetCount * m_packetBytes;
  m_data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(m_totalBytes)]());
  m_events.reset(new (std::nothrow) KsEvent[static_cast<size_t>(m_packetCount)]);
  m_packets.reset(new (std::nothrow) KsPacket[static_cast<size_t>(m_packetCount)]());
  // The nothrow allocations turn lack of memory into a -1 here. The pin is already stored in its
  // member, so the destructor still closes it.
  if (!m_data || !m_events || !m_packets) return -1;
  m_waitList.clear();
  for (int i = 0; i < m_packetCount; ++i) {
    KsPacket& p = m_packets[i];
    p.header.Size = sizeof p.header;
    p.header.PresentationTime.Numerator = 1;
    p.header.PresentationTime.Denominator = 1;
    p.header.FrameExtent = static_cast<uint32_t>(m_packetBytes);
    p.header.DataUsed = render ? static_cast<uint32_t>(m_packetBytes) : 0;
    p.header.Data = m_data.get() + static_cast<size_t>(i) * static_cast<size_t>(m_packetBytes);
    p.overlapped.hEvent = &m_events[i];
    m_events[i].Set();  // free from the start
    m_waitList.push_back(&m_events[i]);
  }
  // The stop event must come last: its index then equals m_packetCount, which WriteRender takes as
  // "no packet".
  if (m_stop) m_waitList.push_back(m_stop);
  m_runState = 3;
  if (pin->SetState(KSSTATE_RUN) != S_OK) {
    KsReport("Error in pPin->SetState(KSSTATE_RUN) !\n");
    return -1;
  }
  return 0;
}

void CKsEnumFilters::SubmitRead(int index) {
  KsPacket& p = m_packets[index];
  // Reset before the submission, because a read may complete at once and a later reset would wipe
  // out its signal.
  m_events[index].Reset();
  p.header.FrameExtent = static_cast<uint32_t>(m_packetBytes);
  p.header.DataUsed = 0;
  const int r = m_capturePin->ReadData(&p);
  // A packet that could not be submitted comes back at once, empty.
  if (r != kKsErrorIoPending && r != kKsOk) m_events[index].Set();
}

int CKsEnumFilters::ReadCapture(void* buffer, int size) {
  if (!m_capturePin || !m_packets) return 0;
  // The first call hands the whole ring to the pin; from then on each call takes the oldest packet
  // and queues it again.
  if (m_captureIndex == -1) {
    for (int i = 0; i < m_packetCount; ++i) SubmitRead(i);
    m_captureIndex = 0;
  }
  KsEvent* wait[2] = {&m_events[m_captureIndex], m_stop};
  // Anything but index 0 is the stop event or a time-out. m_captureIndex stays put, so the next
  // call waits for the same packet and the order of the sound is kept.
  if (WaitForEvents(wait, m_stop ? 2 : 1, kKsPacketWaitMs) != 0) return 0;
  KsPacket& p = m_packets[m_captureIndex];
  int n = static_cast<int>(p.header.DataUsed);
  // The packet is queued again below whatever was copied, so size has to be at least m_packetBytes
  // to be sure of getting all of it.
  if (n > size) n = size;
  if (n > 0) memcpy(buffer, p.header.Data, static_cast<size_t>(n));
  // The copy has to be finished by now, since the pin may overwrite the data as soon as the packet
  // is queued.
  SubmitRead(m_captureIndex);
  m_captureIndex = m_captureIndex + 1 == m_packetCount ? 0 : m_captureIndex + 1;
  return n;
}

int CKsEnumFilters::WriteRender(const void* buffer, int bytes) {
  if (!m_renderPin || !m_packets) return 1;
  // Unlike capture, this takes whichever packet is free rather than the next in turn.
  const int i = WaitForEvents(m_waitList.data(), static_cast<int>(m_waitList.size()), kKsPacketWaitMs);
  if (i < 0 || i >= m_packetCount) return 1;
  KsPacket& p = m_packets[i];
  // One call fills at most one packet: with 512-byte packets, 700 bytes offered submit 512, and a
  // negative count submits none.
  const int n = bytes < m_packetBytes ? (bytes > 0 ? bytes : 0) : m_packetBytes;
  memcpy(p.header.Data, buffer, static_cast<size_t>(n));
  p.header.FrameExtent = static_cast<uint32_t>(n);
  p.header.DataUsed = static_cast<uint32_t>(n);
  m_events[i].Reset();
  const int r = m_renderPin->WriteData(&p);
  if (r != kKsErrorIoPending && r != kKsOk) {
    // The pin did not take the packet and will not signal it, so it is marked free again;
    // otherwise the ring would lose one packet with each failure.
    m_events[i].Set();
    return 1;
  }
  return 0;
}
