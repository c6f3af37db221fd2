/*
 * Makes every pin of the filter an audio pin and finds the first one that takes a given wave
 * format.
 */
#include "ks/audfilter.h"

std::unique_ptr<CKsPin> CKsAudioFilter::NewPin(uint32_t pinId) { return std::make_unique<CKsAudioPin>(this, pinId); }

CKsAudioPin* CKsAudioFilter::FindViablePin(const std::vector<CKsPin*>& list, const platform::WaveFormatEx* wfx) {
  for (CKsPin* p : list) {
    CKsAudioPin* pin = dynamic_cast<CKsAudioPin*>(p);
    if (pin && pin->IsFormatSupported(wfx)) return pin;
  }
  return nullptr;
}
