#pragma once
// An audio pin: its audio data ranges, and the connect request that names
// the standard streaming interface, the standard medium and a wave format.
#include <vector>

#include "ks/pin.h"

class CKsAudioPin : public CKsPin {
 public:
  CKsAudioPin(CKsFilter* filter, uint32_t pinId);
  // The pin's properties and audio ranges; E_FAIL without the standard
  // interface and medium.
  int Init() override;

  // Does any of the pin's audio data ranges take this format (plain, or
  // extensible with its sub-format)?
  bool IsFormatSupported(const platform::WaveFormatEx* wfx) const;
  // Puts the format (its extensible part too when cbSize is 22) into the
  // connect request; E_FAIL for a format that does not fit.
  int SetFormat(const platform::WaveFormatEx* wfx);
  // Creates the pin object from the connect request.
  int Instantiate();

  std::vector<platform::KsDataRangeAudio> m_listDataRange;
  platform::KsPinConnect* m_pksPinCreate;
  platform::KsDataFormatWaveFormatEx* m_pksDataFormatWfx;

 private:
  alignas(8) unsigned char m_connect[sizeof(platform::KsPinConnect) + sizeof(platform::KsDataFormat) +
                                     sizeof(platform::WaveFormatExtensible)] = {};
};
