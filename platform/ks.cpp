/*
 * Defines the kernel-streaming GUIDs and the format matching that goes with them. MakeAudioRange
 * builds the ranges a pin offers, KsConnectWaveFormat unpacks the format that follows a connect
 * request, and KsRangeAccepts compares such a format with one range. The wave subformat is passed
 * to that comparison separately, so the caller has to settle it in between.
 */
#include "platform/ks.h"

#include <cstring>

#include "platform/ksdevice.h"

namespace platform {

bool KsGuid::operator==(const KsGuid& o) const {
  return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && memcmp(data4, o.data4, 8) == 0;
}

KsGuid KsGuidFromFormatTag(uint16_t tag) {
  return KsGuid{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

const KsGuid KSCATEGORY_AUDIO{0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const KsGuid KSCATEGORY_RENDER{0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const KsGuid KSCATEGORY_CAPTURE{0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const KsGuid KSDATAFORMAT_TYPE_AUDIO{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const KsGuid KSDATAFORMAT_TYPE_WILDCARD{};
// Values made by a function call may be set only during program start-up. A static initializer in
// another source file may take their addresses but must not rely on their contents.
const KsGuid KSDATAFORMAT_SUBTYPE_PCM = KsGuidFromFormatTag(WAVE_FORMAT_PCM);
const KsGuid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = KsGuidFromFormatTag(WAVE_FORMAT_IEEE_FLOAT);
const KsGuid KSDATAFORMAT_SUBTYPE_WILDCARD{};
const KsGuid KSDATAFORMAT_SPECIFIER_WAVEFORMATEX{0x05589F81, 0xC356, 0x11CE,
                                                 {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const KsGuid KSDATAFORMAT_SPECIFIER_WILDCARD{};
const KsGuid KSINTERFACESETID_Standard{0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const KsGuid KSMEDIUMSETID_Standard{0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const KsGuid KSPROPSETID_Pin{0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
const KsGuid KSPROPSETID_Connection{0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const KsGuid KSPROPSETID_Topology{0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

KsDataRangeAudio MakeAudioRange(const KsGuid& subFormat, uint32_t maxChannels, uint32_t minBits, uint32_t maxBits,
                                uint32_t minRate, uint32_t maxRate) {
  KsDataRangeAudio r;
  // The size covers the whole audio range, 64 bytes of common header plus 20 of limits, and not
  // just the header it is stored in.
  r.DataRange.FormatSize = sizeof(KsDataRangeAudio);
  r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  r.DataRange.SubFormat = subFormat;
  r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  r.MaximumChannels = maxChannels;
  r.MinimumBitsPerSample = minBits;
  r.MaximumBitsPerSample = maxBits;
  r.MinimumSampleFrequency = minRate;
  r.MaximumSampleFrequency = maxRate;
  return r;
}

bool KsConnectWaveFormat(const KsPinConnect* connect, KsDataFormat* dataFormat, WaveFormatEx* wfx,
                         WaveFormatExtensible* extensible) {
  // The format starts right after the connect structure. No buffer length is passed, so the caller
  // must make sure that at least a KsDataFormat follows, and that FormatSize does not exceed what
  // is there.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(connect + 1);
  memcpy(dataFormat, p, sizeof *dataFormat);
  if (dataFormat->FormatSize < sizeof(KsDataFormat) + sizeof(WaveFormatEx)) return false;
  memcpy(wfx, p + sizeof(KsDataFormat), sizeof *wfx);
  *extensible = WaveFormatExtensible{};
  // For a plain tag only this part is filled and SubFormat keeps its default, so the caller must
  // derive the subformat from the tag.
  extensible->Format = *wfx;
  if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The extensible form adds 22 bytes to the 18 of WaveFormatEx, so FormatSize must reach 64 +
    // 40 = 104. A false return here leaves the outputs partly filled.
    if (wfx->cbSize < 22 || dataFormat->FormatSize < sizeof(KsDataFormat) + sizeof(WaveFormatExtensible)) return false;
    memcpy(extensible, p + sizeof(KsDataFormat), sizeof *extensible);
  }
  return true;
}

bool KsRangeAccepts(const KsDataRangeAudio& range, const KsDataFormat& format, const WaveFormatEx& wfx,
                    const KsGuid& waveSubFormat) {
  const KsDataFormat& r = range.DataRange;
  if (!(r.MajorFormat == KSDATAFORMAT_TYPE_AUDIO || r.MajorFormat == KSDATAFORMAT_TYPE_WILDCARD)) return false;
  // A wildcard is honoured only on the range's side; the requested format must name audio itself.
  if (!(format.MajorFormat == KSDATAFORMAT_TYPE_AUDIO)) return false;
  if (!(r.SubFormat == waveSubFormat || r.SubFormat == KSDATAFORMAT_SUBTYPE_WILDCARD)) return false;
  if (!(r.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX || r.Specifier == KSDATAFORMAT_SPECIFIER_WILDCARD))
    return false;
  // Limits are inclusive, and channels have only an upper one: a range of 2 channels, 16 bits and
  // 44100 to 48000 Hz takes 16-bit mono at 48000. The bits compared are the container's, so 24
  // valid bits in 32 count as 32.
  return range.MaximumChannels >= wfx.nChannels && wfx.wBitsPerSample >= range.MinimumBitsPerSample &&
         wfx.wBitsPerSample <= range.MaximumBitsPerSample && wfx.nSamplesPerSec >= range.MinimumSampleFrequency &&
         wfx.nSamplesPerSec <= range.MaximumSampleFrequency;
}

}  // namespace platform
