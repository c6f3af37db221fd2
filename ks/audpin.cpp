/*
 * Reads which audio formats a pin takes and builds the request that creates it. Init picks the
 * usable audio ranges out of the raw reply, IsFormatSupported tests a format against them,
 * SetFormat writes a format into the request and Instantiate sends it. Init has to succeed before
 * the others, and SetFormat has to come before Instantiate, since nothing else here fills in the
 * format.
 */
#include "ks/audpin.h"

#include <cstring>
#include <new>

#include "ks/trace.h"
#include "platform/ksdevice.h"

using namespace platform;

namespace {

// Sub-formats built from a wave format tag share the last three parts.
bool IsWaveSubFormat(const KsGuid& g) {
  // Tagged sub-formats differ only in data1, so the one for tag 0 with data1 copied in must equal
  // g.
  KsGuid tagged = KsGuidFromFormatTag(0);
  tagged.data1 = g.data1;
  return g.data1 <= 0xFFFF && g == tagged;
}

bool Offers(const std::vector<KsIdentifier>& offered, const KsGuid& set, uint32_t id) {
  for (const KsIdentifier& o : offered)
    if (o.Set == set && o.Id == id) return true;
  return false;
}

KsGuid WaveSubFormat(const WaveFormatEx* wfx) {
  if (wfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return KsGuidFromFormatTag(wfx->wFormatTag);
  // The extensible tag promises that the larger structure lies behind wfx.
  return reinterpret_cast<const WaveFormatExtensible*>(wfx)->SubFormat;
}

}  // namespace

// The format sits directly behind the connect header in m_connect, so the one pointer that
// Instantiate passes on reaches both.
CKsAudioPin::CKsAudioPin(CKsFilter* filter, uint32_t pinId)
    : CKsPin(filter, pinId),
      m_pksPinCreate(new (m_connect) KsPinConnect),
      m_pksDataFormatWfx(new (m_connect + sizeof(KsPinConnect)) KsDataFormatWaveFormatEx) {}

int CKsAudioPin::Init() {
  if (CKsPin::Init() != S_OK) return E_FAIL;
  KsMultipleItem head;
  memcpy(&head, m_dataRanges.data(), sizeof head);
  size_t offset = sizeof head;
  for (uint32_t i = 0; i < head.Count && offset + sizeof(KsDataFormat) <= m_dataRanges.size(); ++i) {
    KsDataFormat range;
    memcpy(&range, &m_dataRanges[offset], sizeof range);
    if (range.FormatSize < sizeof range) break;  // a malformed reply ends the list
    const bool audio = range.MajorFormat == KSDATAFORMAT_TYPE_AUDIO || range.MajorFormat == KSDATAFORMAT_TYPE_WILDCARD;
    const bool wave = IsWaveSubFormat(range.SubFormat) || range.SubFormat == KSDATAFORMAT_SUBTYPE_WILDCARD;
    // An audio range that is too short or cut off is skipped; it does not end the list.
    if (audio && wave && range.FormatSize >= sizeof(KsDataRangeAudio) &&
        offset + sizeof(KsDataRangeAudio) <= m_dataRanges.size()) {
      KsDataRangeAudio a;
      memcpy(&a, &m_dataRanges[offset], sizeof a);
      m_listDataRange.push_back(a);
    }
    // Ranges begin at multiples of 8: a FormatSize of 82 moves offset on by 88.
    offset += (range.FormatSize + 7) & ~size_t{7};
  }
  if (!Offers(m_interfaces, KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING) ||
      !Offers(m_mediums, KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE)) {
    KsTrace(kKsTraceWarning, "CKsAudioPin::Init: pin %u lacks the standard interface or medium", m_pinId);
    return E_FAIL;
  }
  m_pksPinCreate->Interface.Set = KSINTERFACESETID_Standard;
  m_pksPinCreate->Interface.Id = KSINTERFACE_STANDARD_STREAMING;
  m_pksPinCreate->Medium.Set = KSMEDIUMSETID_Standard;
  m_pksPinCreate->Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
  m_pksPinCreate->PinId = m_pinId;
  return S_OK;
}

bool CKsAudioPin::IsFormatSupported(const WaveFormatEx* wfx) const {
  KsDataFormat format;
  format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  const KsGuid sub = WaveSubFormat(wfx);
  for (const KsDataRangeAudio& r : m_listDataRange)
    if (KsRangeAccepts(r, format, *wfx, sub)) return true;
  return false;
}

int CKsAudioPin::SetFormat(const WaveFormatEx* wfx) {
  // Checked before anything is written, so a refused format leaves the earlier request as it was.
  const uint32_t size = sizeof(WaveFormatEx) + wfx->cbSize;
  if (size > sizeof(WaveFormatExtensible)) return E_FAIL;
  KsDataFormat& f = m_pksDataFormatWfx->DataFormat;
  f.FormatSize = sizeof(KsDataFormat) + size;
  f.Flags = 0;
  f.SampleSize = wfx->nBlockAlign;
  f.Reserved = 0;
  f.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  f.SubFormat = WaveSubFormat(wfx);
  f.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  memcpy(&m_pksDataFormatWfx->WaveFormatEx, wfx, size);
  return S_OK;
}

int CKsAudioPin::Instantiate() { return CKsPin::Instantiate(m_pksPinCreate); }
